#pragma once
// TfrmHelp: the help window "Zelmora - Hilfe". It stays hidden until a window
// opens it: show it, then send it WM_USER with the topic in wParam (0: the
// list window's help, any other value: the edit window's).

#include "base/Messages.h"
#include "platform/Application.h"
#include "platform/Form.h"

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmHelp : public TForm {
    Q_OBJECT
public:
    TfrmHelp();

    QPlainTextEdit* mHelp;
    QPushButton* btEnde;
    QLabel* Image1;
    QLabel* Image2;
    // The application-wide cursor from before the window was last filled.
    TCursor SavedCursor = TCursor::crDefault;

    void btEndeClick();

protected:
    // Every way of closing gives the saved cursor back, not only ENDE.
    void closeEvent(QCloseEvent* e) override;

private:
    void WMUser(TMessage& msg);
};

extern TfrmHelp* frmHelp;
