#pragma once
// TfrmFileCtrls: the directory window. The source and the target directory
// are chosen in two directory lists, a new target directory can be made, and
// "&weiter" hands both to the copy window. Closing it asks, as "&abbrechen"
// does, whether to cancel the installation.

#include "platform/Form.h"

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDirectoryListBox;
class TDriveComboBox;

class TfrmFileCtrls : public TForm {
    Q_OBJECT
public:
    TfrmFileCtrls();

    QGroupBox* GroupBox1;
    QLabel* Label6;
    QLabel* PathLabel1;
    QLabel* Label8;
    QGroupBox* GroupBox2;
    QLabel* Label2;
    QLabel* PathLabel2;
    QLabel* Label1;
    QLabel* Label3;
    QLineEdit* edDir;
    TDirectoryListBox* DirectoryListBox1;
    TDriveComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox2;
    TDriveComboBox* DriveComboBox2;
    QPushButton* butNewDir;
    QPushButton* butWeiter;
    QPushButton* butAbbruch;
    QLabel* Image1;

    void butNewDirClick();
    void butWeiterClick();
    void butAbbruchClick();
    void WMUserShow(TMessage& msg);

protected:
    bool FormCloseQuery() override;
};

extern TfrmFileCtrls* frmFileCtrls;

// Asks "Wirklich die Installation abbrechen ?" and tells the program to quit
// on Yes; true then.
bool AskCancelInstallation();
