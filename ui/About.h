#pragma once
// TfrmAbout: the About window "über Zelmora", shown without blocking and
// hidden again with ENDE.

#include "platform/Form.h"

class QFrame;
class QLabel;
class QPushButton;

class TfrmAbout : public TForm {
    Q_OBJECT
public:
    TfrmAbout();

    QLabel* lblTitel;
    QLabel* lblVersion;
    QFrame* Panel1;
    QPushButton* btEnde;
    QLabel* Image1;
    QLabel* Image2;

    // The program's start-up step for this window, run once after it has been
    // created: no maximize box, and the version line.
    void Init();

    void btEndeClick();
};

extern TfrmAbout* frmAbout;
