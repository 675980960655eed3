/*
 * Builds the window in which the installer's source and target folders are picked, and hands both
 * to the window that does the copying. The constructor lays out two frames, each with a directory
 * list and a drive box, and connects the buttons. Going on checks the target, fills the fields of
 * frmInstallRun, shows it and hides this window; a WM_USER message brings this one back. So
 * frmInstallRun must exist before the button for going on is pressed. The cancel button and
 * closing the window go through the same question.
 */
#include "installer/Fileform.h"

#include "base/MessageDlg.h"
#include "installer/Instrun.h"
#include "platform/Application.h"
#include "platform/FileCtrl.h"
#include "platform/SysUtils.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

// Null until it is assigned; the constructor does not set it.
TfrmFileCtrls* frmFileCtrls = nullptr;

namespace {

// A directory as the copy window takes it: ending with the delimiter.
std::string WithDelimiter(std::string dir)
{
    // The test for empty comes first because back() must not be called on an empty string.
    // "/mnt/usb" becomes "/mnt/usb/", "/" stays as it is, and an empty text becomes "/".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Program Manager's commands and the run list take the target unquoted: a
// blank ends a run entry, the others end or open a command's piece.
bool UsableInCommands(const std::string& dir) { return dir.find_first_of(" ,()[]\"") == std::string::npos; }

}  // namespace

// Returns true only after a Yes, and by then Terminate() has been called; any other answer changes
// nothing and gives false.
bool AskCancelInstallation()
{
    if (MessageDlg("Wirklich die Installation abbrechen ?", TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
        TModalResult::mrYes)
        return false;
    Terminate();
    return true;
}

TfrmFileCtrls::TfrmFileCtrls() : TForm("frmFileCtrls")
{
    SetWindowFont("MS Sans Serif", 11, true);
    SetClientSize(595, 396);
    QWidget* c = Client();
    // Taken after SetWindowFont, so this is the window's own font; the labels inside the frames
    // get it back further down.
    const QFont labels = font();
    const QFont boxes = MakeFont("MS Sans Serif", 19);

    GroupBox1 = Place(new QGroupBox(QStringLiteral(" Quelle "), c), "GroupBox1", 8, 8, 201, 289);
    GroupBox1->setFont(boxes);
    Label6 = NewLabel(GroupBox1, "Label6", QStringLiteral("Verzeichnis:"), 16, 32);
    PathLabel1 = NewLabel(GroupBox1, "PathLabel1", QStringLiteral("PathLabel1"), 16, 56, 135, 13);
    Label8 = NewLabel(GroupBox1, "Label8", QStringLiteral("Laufwerk:"), 16, 240);

    GroupBox2 = Place(new QGroupBox(QStringLiteral(" Ziel "), c), "GroupBox2", 224, 8, 361, 289);
    GroupBox2->setFont(boxes);
    Label2 = NewLabel(GroupBox2, "Label2", QStringLiteral("Verzeichnis:"), 16, 32);
    PathLabel2 = NewLabel(GroupBox2, "PathLabel2", QStringLiteral("PathLabel2"), 16, 56, 135, 13);
    Label1 = NewLabel(GroupBox2, "Label1", QStringLiteral("Laufwerk:"), 16, 240);
    Label3 = NewLabel(GroupBox2, "Label3", QStringLiteral("neues Verzeichnis:"), 208, 56);
    edDir = Place(new QLineEdit(GroupBox2), "edDir", 208, 72, 137, 20);
    // Children of a group box inherit its larger font, so each one is set back to the window's
    // font. The fixed captions are then fitted to their text, while the two path labels keep their
    // 135 by 13 pixels because their text changes with the chosen folder.
    for (QWidget* w :
         {static_cast<QWidget*>(Label6), static_cast<QWidget*>(PathLabel1), static_cast<QWidget*>(Label8),
          static_cast<QWidget*>(Label2), static_cast<QWidget*>(PathLabel2), static_cast<QWidget*>(Label1),
          static_cast<QWidget*>(Label3), static_cast<QWidget*>(edDir)}) {
        w->setFont(labels);
        if (auto* l = qobject_cast<QLabel*>(w); l && l != PathLabel1 && l != PathLabel2)
            l->adjustSize();
    }

    // The lists and drive boxes are children of the client area, not of the frames, so their
    // positions count from the window's corner. They must be created after the frames, since Qt
    // stacks later siblings on top and a frame would otherwise cover them.
    DirectoryListBox1 = Place(new TDirectoryListBox(c), "DirectoryListBox1", 20, 80, 181, 146);
    DirectoryListBox1->SetDirLabel(PathLabel1);
    DriveComboBox1 = Place(new TDriveComboBox(c), "DriveComboBox1", 20, 266, 177, 19);
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox2 = Place(new TDirectoryListBox(c), "DirectoryListBox2", 236, 80, 181, 146);
    DirectoryListBox2->SetDirLabel(PathLabel2);
    DriveComboBox2 = Place(new TDriveComboBox(c), "DriveComboBox2", 236, 266, 177, 19);
    DriveComboBox2->SetDirList(DirectoryListBox2);
    // The labels name their controls; both frames have the same two labels,
    // so a screen reader hears the frame with them. A drop-down box is read
    // by its chosen drive, and by its label only where the label stands
    // beside it: these say what they are in their description.
    Label3->setBuddy(edDir);
    const std::pair<QLabel*, QWidget*> named[] = {{Label6, DirectoryListBox1},
                                                  {Label8, DriveComboBox1},
                                                  {Label2, DirectoryListBox2},
                                                  {Label1, DriveComboBox2}};
    for (const auto& [label, control] : named) {
        label->setBuddy(control);
        const QGroupBox* frame =
            control == DirectoryListBox1 || control == DriveComboBox1 ? GroupBox1 : GroupBox2;
        // The title " Quelle " and the label "Verzeichnis:" give "Quelle: Verzeichnis"; chopped(1)
        // drops the label's colon.
        const QString spoken = frame->title().trimmed() + QStringLiteral(": ") + label->text().chopped(1);
        if (qobject_cast<QComboBox*>(control))
            control->setAccessibleDescription(spoken);
        else
            control->setAccessibleName(spoken);
    }

    // Lines up with edDir: that field sits at 208 inside a frame starting at 224, which makes 432
    // here too.
    butNewDir =
        Place(new QPushButton(QStringLiteral("&neues Verz. anlegen"), c), "butNewDir", 432, 112, 137, 25);
    butWeiter = Place(new QPushButton(QStringLiteral("&weiter"), c), "butWeiter", 475, 328, 89, 33);
    butAbbruch = Place(new QPushButton(QStringLiteral("&abbrechen"), c), "butAbbruch", 35, 328, 89, 33);
    Image1 = Place(new QLabel(c), "Image1", 281, 328, 33, 33);
    Image1->setPixmap(ProgramIcon().pixmap(32, 32));

    // Tab order: the target's list, drive box and button, the source's list
    // and drive box, the target box's edit field, then the two buttons.
    QWidget::setTabOrder(DirectoryListBox2, DriveComboBox2);
    // Each call puts its second control right after its first, so the calls have to follow the
    // chain from front to back.
    QWidget::setTabOrder(DriveComboBox2, butNewDir);
    QWidget::setTabOrder(butNewDir, DirectoryListBox1);
    QWidget::setTabOrder(DirectoryListBox1, DriveComboBox1);
    QWidget::setTabOrder(DriveComboBox1, edDir);
    QWidget::setTabOrder(edDir, butWeiter);
    QWidget::setTabOrder(butWeiter, butAbbruch);
    DirectoryListBox2->setFocus();

    ConnectEvent(butNewDir, &QPushButton::clicked, this, &TfrmFileCtrls::butNewDirClick);
    ConnectEvent(butWeiter, &QPushButton::clicked, this, &TfrmFileCtrls::butWeiterClick);
    ConnectEvent(butAbbruch, &QPushButton::clicked, this, &TfrmFileCtrls::butAbbruchClick);
    OnMessage(WM_USER, [this](TMessage& m) { WMUserShow(m); });

    RemoveMaximizeBox();
    setWindowTitle(QStringLiteral("QX Install 1.01"));
}

// Creates the typed name below the folder chosen in the target list. On success the list moves
// into the new folder, which thereby becomes the target that butWeiterClick reads.
void TfrmFileCtrls::butNewDirClick()
{
    const std::string name = edDir->text().toStdString();
    if (name.empty()) {
        MessageDlg("Bedienungsproblem:\r\rEs ist kein Verzeichnis angegeben.", TMsgDlgType::mtWarning, mbOK);
        return;
    }
    const std::string path = WithDelimiter(DirectoryListBox2->Directory()) + name;
    if (MessageDlg("Wirklich das Verzeichnis\r\r" + path + "\r\r" + "anlegen ?", TMsgDlgType::mtConfirmation,
                   mbYes | mbNo) != TModalResult::mrYes)
        return;
    if (DirectoryExists(path)) {
        MessageDlg("Bedienungsproblem:\r\rDas Verzeichnis \r\r" + path + "\r\r" + "existiert bereits.",
                   TMsgDlgType::mtWarning, mbOK);
        return;
    }
    ForceDirectories(path);
    // Success is judged by looking for the folder again, not by what ForceDirectories reports.
    if (DirectoryExists(path))
        DirectoryListBox2->SetDirectory(path);
    else
        MessageDlg("Systemproblem:\r\rDas Verzeichnis \r\r" + path + "\r\r" +
                       "konnte nicht angelegt werden ?",
                   TMsgDlgType::mtWarning, mbOK);
}

// Both checks return before frmInstallRun is touched, so a refused target leaves this window open
// and the copy window as it was. "/opt/zelmora" passes the first check, "/opt/my files" fails it
// for its blank.
void TfrmFileCtrls::butWeiterClick()
{
    const std::string target = DirectoryListBox2->Directory();
    if (!UsableInCommands(target)) {
        MessageDlg("Bedienungsproblem:\r\rDas Zielverzeichnis \r\r" + target + "\r\r" +
                       "darf keine Leerzeichen, Kommas, Klammern oder Anführungszeichen enthalten.",
                   TMsgDlgType::mtWarning, mbOK);
        return;
    }
    // A medium is often removed after the installation, and the reminder
    // with it.
    std::error_code ec;
    // equivalent() compares the folders themselves, so a link or another spelling of the same path
    // also brings up the question. When the comparison fails, ec is set and the installation goes
    // on without asking.
    if (std::filesystem::equivalent(DirectoryListBox1->Directory(), target, ec) && !ec &&
        MessageDlg("Das Zielverzeichnis \r\r" + target + "\r\r" +
                       "ist das Verzeichnis der Installationsdateien. Wird es entfernt (etwa ein USB-Stick), "
                       "fehlt auch Zelmora. Trotzdem dorthin installieren ?",
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes)
        return;
    // The fields are filled before the window is shown. Both paths end with the delimiter, and the
    // handle lets the copy window send WM_USER back here.
    frmInstallRun->SourceDir = WithDelimiter(DirectoryListBox1->Directory());
    frmInstallRun->TargetDir = WithDelimiter(target);
    frmInstallRun->FileCtrlsWnd = Handle();
    frmInstallRun->ShowNonModal();
    hide();
}

void TfrmFileCtrls::butAbbruchClick() { AskCancelInstallation(); }

// Undoes the hide() at the end of butWeiterClick; the lists still hold the folders chosen before.
void TfrmFileCtrls::WMUserShow(TMessage&) { ShowNonModal(); }

// A No returns false and keeps the window open.
bool TfrmFileCtrls::FormCloseQuery() { return AskCancelInstallation(); }
