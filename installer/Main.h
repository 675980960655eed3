#pragma once
// TfrmMain: the installer's welcome window and main form. "&Start" moves on
// to the directory window and hides the welcome window for good; a click on
// "Terminvergesslichkeit." opens the directory window beside it.

#include "platform/Form.h"

class QLabel;
class QPushButton;

class TfrmMain : public TForm {
    Q_OBJECT
public:
    TfrmMain();

    QLabel* Label1;
    QLabel* ZELMORA;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1;
    QLabel* Image2;
    QPushButton* Button1;

    void Button1Click();
    void Label3Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TfrmMain* frmMain;
