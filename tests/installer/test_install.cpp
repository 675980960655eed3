// The installer through its three windows: the navigation, the new-directory
// flow, the check of the target directory, the copy run tick by tick with its
// faults, and the end of the installation with Program Manager (a recording
// DDE server on a private folder), WIN.INI and the read-me.

#include "installer/Fileform.h"
#include "installer/Forms.h"
#include "installer/Instrun.h"
#include "installer/Main.h"

#include "platform/Application.h"
#include "platform/FileCtrl.h"
#include "platform/Gauges.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"
#include "support/DdeTestServer.h"
#include "support/Faults.h"
#include "support/Recorders.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The tests compare these texts letter for letter with what the message boxes show, so a change of
// wording in the installer has to be repeated here.
const char* const kSuccess = "Die Installation wurde erfolgreich durchgeführt.";
const char* const kFailure = "Die Installation konnte leider nicht (vollständig) druchgeführt werden.";
const char* const kCancel = "Wirklich die Installation abbrechen ?";
const char* const kNoServer = "Kann DDE-Konversation nicht verbinden";

// Takes one byte more than the text has, which is the string's closing NUL: "[ab]" gives five
// bytes. The commands are compared with that NUL, so one sent without it does not match.
QByteArray Z(const std::string& text) { return QByteArray(text.c_str(), qsizetype(text.size() + 1)); }

// Makes file contents that can be computed again when the copy is compared, so nothing has to be
// kept. The step of 13 is odd, so 256 bytes pass before the pattern repeats; a lost, doubled or
// shifted piece shows up. Seed 'D' (68) starts 68, 81, 94, and another seed gives another file.
std::string Bytes(std::size_t n, char seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(seed + i * 13);
    return s;
}

// The three windows as the program creates them, in a temporary world of
// their own: WIN.INI, the DDE folder, a recording launcher and quit, and a
// scripted message box. The timer is stopped: Tick() is one of its ticks.
struct Installer {
    // The members are built in this order and destroyed in the reverse one. The folder comes first
    // because root and both environment variables are derived from it, and it goes last, after the
    // variables are restored.
    TempDir tmp;
    // Resolved once here because the directory lists report paths with links resolved. Were the
    // temporary folder reached through a link, comparisons with an unresolved root would fail.
    std::string root = fs::canonical(tmp.Path()).string();
    // As members, both variables are set before the constructor's body runs, so the forms never
    // come to life with the real WIN.INI or DDE folder in view.
    ScopedEnv windir{"WINDIR", (root + "/win").c_str()};
    ScopedEnv ddedir{"ZELMORA_DDE_DIR", (root + "/dde").c_str()};
    ScriptedDialog dlg;
    RecordingLauncher launcher;
    RecordingTerminate terminate;

    Installer()
    {
        fs::create_directory(root + "/win");
        fs::create_directory(root + "/dde");
        // The folder has to belong to this user alone: with rights for the group, the conversation
        // is refused, as the "open dde" row of endFailureLeavesARetry shows. Setting the mode
        // makes the tests independent of the umask.
        fs::permissions(root + "/dde", fs::perms::owner_all);
        CreateInstallForms();
        frmInstallRun->Timer1->stop();
        frmMain->show();
    }
    ~Installer()
    {
        // Runs before the members are destroyed, so the windows go while the scripted box, the
        // launcher and the recorded quit are still in place.
        FreeInstallForms();
        // The cursor belongs to the process, not to the forms. Tests such as readErrorDuringTick
        // and cancelDuringRun end with the hourglass, which the next test would otherwise start
        // with.
        SetScreenCursor(TCursor::crDefault);
    }

    std::string Path(const std::string& rel) const { return root + "/" + rel; }

    // The medium: the three source files with these sizes in root/rel.
    void Medium(const std::string& rel, std::size_t readme = 40, std::size_t data = 120,
                std::size_t exe = 900)
    {
        // The default sizes make 1060 bytes in all. Two names differ from those in the target: DA~
        // arrives as DAT and EX~ as EXE, while the read-me keeps its name.
        tmp.Write(rel + "/LIESMICH.TXT", Bytes(readme, 'L'));
        tmp.Write(rel + "/ZELMORA.DA~", Bytes(data, 'D'));
        tmp.Write(rel + "/ZELMORA.EX~", Bytes(exe, 'E'));
        // The mode is set explicitly because happyPathByTheTimer expects the installed program to
        // have 0755 as well.
        fs::permissions(Path(rel + "/ZELMORA.EX~"), fs::perms(0755));
    }

    // Through the welcome window to the copy window with these directories.
    void GoOn(const std::string& source, const std::string& target)
    {
        // Leaves open which window is in front at the end: targetUnusableInCommands uses it for
        // directories that are refused as well. A QVERIFY that fails in here returns from this
        // helper only; the test is marked as failed but runs on.
        frmMain->Button1->click();
        QVERIFY(frmFileCtrls->DirectoryListBox1->SetDirectory(source));
        QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(target));
        frmFileCtrls->butWeiter->click();
    }

    // One tick of Timer1, with the handler's edge around it as the timer has.
    void Tick()
    {
        // The read error in readErrorDuringTick is expected as a message box and not as an
        // exception that ends the test, so the handler is called inside the guard.
        RunGuarded([] { frmInstallRun->Timer1Timer(); });
    }
    void RunAll()
    {
        // One tick for each of the three files; the third also ends the installation. Runs that
        // stop early can use it too, since the ticks left over add no message and copy nothing.
        // The start button must be enabled, because click() on a disabled button does nothing.
        frmInstallRun->butInstallStart->click();
        for (int i = 0; i < 3; ++i)
            Tick();
    }

    std::optional<std::string> RunValue() const
    {
        // ReadString gives back its default when the key is missing, so a value that no test
        // writes tells a missing key (nullopt) from an empty one (an empty string). The file name
        // has no folder, so WINDIR decides which WIN.INI is read.
        const std::string v = TIniFile("WIN.INI").ReadString("windows", "run", "\x01");
        return v == "\x01" ? std::nullopt : std::optional<std::string>(v);
    }
};

// Turns the recorded texts into a QStringList, so that one comparison checks number, order and
// wording of the boxes together. Tests that index Boxes() afterwards rely on this comparison
// having fixed the count.
QStringList Texts(const ScriptedDialog& dlg)
{
    QStringList out;
    for (const auto& t : dlg.Texts())
        out << QString::fromStdString(t);
    return out;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Qt Test runs the slots in the order declared here, and a slot with a _data partner once for each
// row. The forms are global, so every test function builds its own Installer, which creates them
// anew and frees them at the end; no test depends on an earlier one.
class TestInstallWindows : public QObject {
    Q_OBJECT
private slots:
    void windowsAtStart();
    void controlsInPlace_data();
    void controlsInPlace();
    void tabOrder();
    void welcomeLineOpensBeside();
    void backAndOnAgain();
    void closeBoxAsksToCancel_data();
    void closeBoxAsksToCancel();
    void newDirectory_data();
    void newDirectory();
    void newDirectoryRefusedByFileSystem();
    void targetUnusableInCommands_data();
    void targetUnusableInCommands();
    void happyPathByTheTimer();
    void runValue_data();
    void runValue();
    void runEntryInUpperCaseWhereItIsFoundSo();
    void stepsOfTheGauge();
    void missingSources_data();
    void missingSources();
    void targetDirRefused();
    void fullDisk();
    void dataFileKeptOnReinstall();
    void halfCopiedDataFileCopiedAgain();
    void sameFileThroughLink();
    void endFailureLeavesARetry_data();
    void endFailureLeavesARetry();
    void readErrorDuringTick();
    void cancelDuringRun_data();
    void cancelDuringRun();
};

void TestInstallWindows::windowsAtStart()
{
    Installer in;
    QVERIFY(frmMain->isVisible());
    QVERIFY(!frmFileCtrls->isVisible());
    QVERIFY(!frmInstallRun->isVisible());
    // The casts give the list a single element type; the three globals are pointers to different
    // form classes, from which the loop could not deduce one.
    for (TForm* w : {static_cast<TForm*>(frmMain), static_cast<TForm*>(frmFileCtrls),
                     static_cast<TForm*>(frmInstallRun)}) {
        QCOMPARE(w->windowTitle(), QString("QX Install 1.01"));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    }
    QCOMPARE(frmMain->Client()->size(), QSize(427, 283));
    QCOMPARE(frmFileCtrls->Client()->size(), QSize(595, 396));
    QCOMPARE(frmInstallRun->Client()->size(), QSize(425, 332));
    // Both lists start in the process's current directory; the labels show it.
    const std::string cwd = fs::canonical(fs::current_path()).string();
    // The current directory is resolved before the comparison, as the list reports it without
    // links.
    QCOMPARE(frmFileCtrls->DirectoryListBox1->Directory(), cwd);
    QCOMPARE(frmFileCtrls->PathLabel2->toolTip(), Q(cwd));
    // Stopping the timer in the Installer leaves its interval as the form set it, so the value can
    // still be read here: one tick, and with it one file, per second.
    QCOMPARE(frmInstallRun->Timer1->interval(), 1000);
    QCOMPARE(frmInstallRun->gauInstProgress->Progress(), 0);
    QCOMPARE(frmInstallRun->gauInstProgress->ForeColor(), QColor(Qt::yellow));
    QCOMPARE(frmInstallRun->gauInstProgress->Color(), QColor(Qt::black));
}

// Each place is x, y, width and height within the named parent, so the same spot has other numbers
// in a group box than in the window's client area.
void TestInstallWindows::controlsInPlace_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("welcome title") << "frmMain"
                                   << "ZELMORA"
                                   << "Client" << QRect(57, 80, 312, 32) << "Z E L M O R A";
    QTest::newRow("welcome line") << "frmMain"
                                  << "Label3"
                                  << "Client" << QRect(57, 168, 320, 22) << "Terminvergesslichkeit.";
    QTest::newRow("welcome button") << "frmMain"
                                    << "Button1"
                                    << "Client" << QRect(169, 224, 89, 33) << "&Start";
    QTest::newRow("source box") << "frmFileCtrls"
                                << "GroupBox1"
                                << "Client" << QRect(8, 8, 201, 289) << " Quelle ";
    QTest::newRow("target box") << "frmFileCtrls"
                                << "GroupBox2"
                                << "Client" << QRect(224, 8, 361, 289) << " Ziel ";
    QTest::newRow("source path label") << "frmFileCtrls"
                                       << "PathLabel1"
                                       << "GroupBox1" << QRect(16, 56, 135, 13) << "";
    // This field is a child of the group box, the button for the new directory is not. In client
    // coordinates the field is at 224+208 = 432 and 8+72 = 80, so it shares its left edge with the
    // button at (432, 112) and ends 12 pixels above it.
    QTest::newRow("new name field") << "frmFileCtrls"
                                    << "edDir"
                                    << "GroupBox2" << QRect(208, 72, 137, 20) << "";
    // Although drawn inside the source box, the list is a child of the client area. Moving it into
    // the box would change both its parent and its numbers.
    QTest::newRow("source list") << "frmFileCtrls"
                                 << "DirectoryListBox1"
                                 << "Client" << QRect(20, 80, 181, 146) << "";
    QTest::newRow("target drive box") << "frmFileCtrls"
                                      << "DriveComboBox2"
                                      << "Client" << QRect(236, 266, 177, 19) << "";
    QTest::newRow("new directory button") << "frmFileCtrls"
                                          << "butNewDir"
                                          << "Client" << QRect(432, 112, 137, 25) << "&neues Verz. anlegen";
    QTest::newRow("go on") << "frmFileCtrls"
                           << "butWeiter"
                           << "Client" << QRect(475, 328, 89, 33) << "&weiter";
    QTest::newRow("cancel files") << "frmFileCtrls"
                                  << "butAbbruch"
                                  << "Client" << QRect(35, 328, 89, 33) << "&abbrechen";
    QTest::newRow("start copying") << "frmInstallRun"
                                   << "butInstallStart"
                                   << "Client" << QRect(140, 144, 145, 25) << "&Installation starten";
    QTest::newRow("file label") << "frmInstallRun"
                                << "lblDatei"
                                << "Client" << QRect(48, 184, 345, 16) << "";
    QTest::newRow("gauge") << "frmInstallRun"
                           << "gauInstProgress"
                           << "Client" << QRect(48, 208, 345, 25) << "";
    QTest::newRow("back") << "frmInstallRun"
                          << "butZurueck"
                          << "Client" << QRect(48, 272, 89, 33) << QString::fromUtf8("&zurück");
    QTest::newRow("cancel run") << "frmInstallRun"
                                << "butAbbruch"
                                << "Client" << QRect(304, 272, 89, 33) << "&abbrechen";
}

void TestInstallWindows::controlsInPlace()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    Installer in;
    // A name that is neither of the first two falls through to the copy window, so a misspelt
    // window in a new row shows up only when its control is not found or is out of place.
    TForm* w = window == "frmMain"        ? static_cast<TForm*>(frmMain)
               : window == "frmFileCtrls" ? static_cast<TForm*>(frmFileCtrls)
                                          : static_cast<TForm*>(frmInstallRun);
    w->show();
    // The search goes through all depths of this one window, which is why the parent is compared
    // separately. It must start at the right window, as butAbbruch exists in two of them.
    auto* c = w->findChild<QWidget*>(control);
    QVERIFY(c);
    QCOMPARE(c->parentWidget()->objectName(), parent);
    QCOMPARE(QRect(c->pos(), c->size()), place);
    // A button's or group box's caption is compared even when it is empty. A label is compared
    // only when the row names a text: the path and file labels change at run time. For lists,
    // fields and the gauge the caption column is ignored.
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        QCOMPARE(b->text(), caption);
    else if (auto* l = qobject_cast<QLabel*>(c); l && !caption.isEmpty())
        QCOMPARE(l->text(), caption);
    else if (auto* g = qobject_cast<QGroupBox*>(c))
        QCOMPARE(g->title(), caption);
}

void TestInstallWindows::tabOrder()
{
    Installer in;
    // Follows the focus chain as the Tab key would, passing over widgets that take no tab focus or
    // are disabled. The inner loop ends only at a widget that qualifies, so the first one must be
    // enabled and reachable by Tab; then the walk comes back to it at the latest.
    const auto chain = [](QWidget* first, int n) {
        QStringList names;
        QWidget* w = first;
        for (int i = 0; i < n; ++i) {
            names << w->objectName();
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled());
        }
        return names;
    };
    // One name more than there are stops: eight controls and then the first again, which proves
    // that the round closes and nothing else is in it. The order starts in the target list and
    // crosses between the two boxes, so it does not follow the positions on the screen.
    QCOMPARE(chain(frmFileCtrls->DirectoryListBox2, 9),
             (QStringList{"DirectoryListBox2", "DriveComboBox2", "butNewDir", "DirectoryListBox1",
                          "DriveComboBox1", "edDir", "butWeiter", "butAbbruch", "DirectoryListBox2"}));
    QCOMPARE(chain(frmInstallRun->butInstallStart, 4),
             (QStringList{"butInstallStart", "butAbbruch", "butZurueck", "butInstallStart"}));
}

void TestInstallWindows::welcomeLineOpensBeside()
{
    Installer in;
    // The label and the button both open the directory window, but only the button hides the
    // welcome window. The button is therefore clicked second, with the directory window already
    // open.
    QTest::mouseClick(frmMain->Label3, Qt::LeftButton);
    QVERIFY(frmFileCtrls->isVisible());
    QVERIFY(frmMain->isVisible());
    frmMain->Button1->click();
    QVERIFY(frmFileCtrls->isVisible());
    QVERIFY(!frmMain->isVisible());
}

void TestInstallWindows::backAndOnAgain()
{
    Installer in;
    fs::create_directories(in.Path("eins"));
    fs::create_directories(in.Path("zwei"));
    in.GoOn(in.root, in.Path("eins"));
    QVERIFY(frmInstallRun->isVisible());
    QVERIFY(!frmFileCtrls->isVisible());
    QCOMPARE(frmInstallRun->lblSource->text(), Q(in.root + "/"));
    QCOMPARE(frmInstallRun->lblDestin->text(), Q(in.Path("eins/")));
    // The copy window holds the directory window's handle.
    QCOMPARE(frmInstallRun->FileCtrlsWnd, frmFileCtrls->Handle());

    frmInstallRun->butZurueck->click();
    QVERIFY(frmFileCtrls->isVisible());
    QVERIFY(!frmInstallRun->isVisible());
    // Going back must not reset the lists; going on again must take over the new choice, both in
    // TargetDir, which the copying uses, and in the label.
    QCOMPARE(frmFileCtrls->DirectoryListBox2->Directory(), in.Path("eins"));  // as it was left
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(in.Path("zwei")));
    frmFileCtrls->butWeiter->click();
    QCOMPARE(frmInstallRun->TargetDir, in.Path("zwei/"));
    QCOMPARE(frmInstallRun->lblDestin->text(), Q(in.Path("zwei/")));

    // The root as the target ends with its one delimiter.
    frmInstallRun->butZurueck->click();
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory("/"));
    frmFileCtrls->butWeiter->click();
    QCOMPARE(frmInstallRun->TargetDir, std::string("/"));
    // Neither a plain target below the source directory nor the root itself leads to a question or
    // a warning.
    QVERIFY(in.dlg.Boxes().empty());
}

void TestInstallWindows::closeBoxAsksToCancel_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("yes");
    QTest::newRow("directory window, No") << "frmFileCtrls" << false;
    QTest::newRow("directory window, Yes") << "frmFileCtrls" << true;
    QTest::newRow("copy window, No") << "frmInstallRun" << false;
    QTest::newRow("copy window, Yes") << "frmInstallRun" << true;
    // This name is no window: it selects the button of the directory window in place of the close
    // box. The test checks for it by this exact text.
    QTest::newRow("directory window's abbrechen, Yes") << "butAbbruch" << true;
}

void TestInstallWindows::closeBoxAsksToCancel()
{
    QFETCH(QString, window);
    QFETCH(bool, yes);
    Installer in;
    fs::create_directories(in.Path("ziel"));
    // Every row first goes on to the copy window, and those for the directory window come back
    // from it, so the question is tried after a complete way through the windows.
    in.GoOn(in.root, in.Path("ziel"));
    if (window == "frmFileCtrls" || window == "butAbbruch")
        frmInstallRun->butZurueck->click();
    in.dlg.Answer(yes ? TModalResult::mrYes : TModalResult::mrNo);
    TForm* w = window == "frmInstallRun" ? static_cast<TForm*>(frmInstallRun) : frmFileCtrls;
    // Close() reports whether the window may close, so it must match the answer. A click reports
    // nothing; for the button only the question and the recorded quit are left to check.
    if (window == "butAbbruch")
        frmFileCtrls->butAbbruch->click();
    else
        QCOMPARE(w->Close(), yes);
    QCOMPARE(Texts(in.dlg), QStringList{kCancel});
    QCOMPARE(in.dlg.Boxes()[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    // The quit is only recorded, so the program lives on after Yes and the windows can still be
    // looked at.
    QCOMPARE(in.terminate.iCalls, yes ? 1 : 0);
    if (!yes)
        QVERIFY(w->isVisible());
}

void TestInstallWindows::newDirectory_data()
{
    QTest::addColumn<QString>(
        "start");  // the target list's directory, relative to the temp dir ("/": the root)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");  // to the question, if one comes
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("listAfter");  // relative to the temp dir
    // The boxes use \r as their line break. "@" stands for the temporary folder, whose name
    // differs in each run; newDirectory puts it into the recorded texts before comparing.
    const QString q = QStringLiteral("Wirklich das Verzeichnis\r\r%1\r\ranlegen ?");
    QTest::newRow("nested names, both made")
        << "basis"
        << "A/B" << int(TModalResult::mrYes) << QStringList{q.arg("@/basis/A/B")} << "basis/A/B";
    QTest::newRow("trailing delimiter")
        << "basis"
        << "C/" << int(TModalResult::mrYes) << QStringList{q.arg("@/basis/C/")} << "basis/C";
    QTest::newRow("answer No: nothing made")
        << "basis"
        << "A" << int(TModalResult::mrNo) << QStringList{q.arg("@/basis/A")} << "basis";
    // The question comes before the look at the disk: even for a directory that exists, the user
    // first answers Yes and is then told so. Hence two boxes.
    QTest::newRow("exists already") << "basis"
                                    << "da" << int(TModalResult::mrYes)
                                    << QStringList{q.arg("@/basis/da"),
                                                   "Bedienungsproblem:\r\rDas Verzeichnis \r\r@/basis/da\r\r"
                                                   "existiert bereits."}
                                    << "basis";
    // mrNone means that no answer is prepared, because no question may come; the warning is the
    // only box.
    QTest::newRow("empty: no question")
        << "basis"
        << "" << int(TModalResult::mrNone)
        << QStringList{"Bedienungsproblem:\r\rEs ist kein Verzeichnis angegeben."} << "basis";
    // The name is not trimmed, so two blanks are asked about like any other name, and the blanks
    // appear in the question.
    QTest::newRow("blanks count as a name")
        << "basis"
        << "  " << int(TModalResult::mrNo) << QStringList{q.arg("@/basis/  ")} << "basis";
    // Answered with No, so the test leaves nothing behind in the real root directory. What counts
    // is the question, which must say "/ABC" and not "//ABC".
    QTest::newRow("at the root: one delimiter")
        << "/"
        << "ABC" << int(TModalResult::mrNo) << QStringList{q.arg("/ABC")} << "/";
}

void TestInstallWindows::newDirectory()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QString, listAfter);
    Installer in;
    fs::create_directories(in.Path("basis/da"));
    // "/" in a row means the real root; anything else lies below the temporary folder.
    const auto abs = [&](const QString& rel) {
        return rel == "/" ? std::string("/") : in.Path(rel.toStdString());
    };
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(abs(start)));
    frmFileCtrls->edDir->setText(typed);
    if (answer != int(TModalResult::mrNone))
        in.dlg.Answer(TModalResult(answer));
    frmFileCtrls->butNewDir->click();

    // Compared with the folder's name replaced: a question about root + "/basis/A/B" becomes one
    // about "@/basis/A/B".
    QCOMPARE(Texts(in.dlg).replaceInStrings(Q(in.root), "@"), boxes);
    QCOMPARE(frmFileCtrls->DirectoryListBox2->Directory(), abs(listAfter));
    QCOMPARE(frmFileCtrls->PathLabel2->toolTip(), Q(abs(listAfter)));
    QCOMPARE(frmFileCtrls->DriveComboBox2->Drive(), std::string("/"));
    QCOMPARE(frmFileCtrls->edDir->text(), typed);  // kept in every case
    // Only the first row, whose list ends at basis/A/B, may have made basis/A. In the row with the
    // answer No the list stays at "basis", so the directory must not exist, though its name was
    // typed.
    QCOMPARE(fs::exists(in.Path("basis/A")), listAfter.startsWith("basis/A"));
}

void TestInstallWindows::newDirectoryRefusedByFileSystem()
{
    Installer in;
    fs::create_directories(in.Path("basis"));
    // Declared after the Installer, so the lock is taken off before the temporary folder is
    // removed.
    const ScopedFault locked = ScopedFault::Immutable(in.Path("basis"));
    SKIP_UNLESS(locked);
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(in.Path("basis")));
    frmFileCtrls->edDir->setText("neu");
    in.dlg.Answer(TModalResult::mrYes);
    RunGuarded([] { frmFileCtrls->butNewDirClick(); });  // as the button's edge does
    // The first box is the question, already answered with Yes; mid(1) leaves it out. The refusal
    // arrives as an error box, and the list stays in the directory it was in.
    QCOMPARE(Texts(in.dlg).mid(1), QStringList{"Dateizugriff verweigert"});
    QCOMPARE(in.dlg.Boxes()[1].type, TMsgDlgType::mtError);
    QCOMPARE(frmFileCtrls->DirectoryListBox2->Directory(), in.Path("basis"));
}

// These signs have a meaning where the target is used later. Commas, parentheses and brackets
// delimit the parts of a command such as [Additem(...,Zelmora,,,-1,-1,...,)], so a target "a,b"
// would add a parameter; blanks separate the programs in the run value of WIN.INI.
void TestInstallWindows::targetUnusableInCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("blank") << "mit Blank" << true;
    QTest::newRow("comma") << "a,b" << true;
    QTest::newRow("opening parenthesis") << "a(b" << true;
    QTest::newRow("closing parenthesis") << "a)b" << true;
    QTest::newRow("opening bracket") << "a[b" << true;
    QTest::newRow("closing bracket") << "a]b" << true;
    QTest::newRow("double quote") << "a\"b" << true;
    QTest::newRow("other signs pass") << "Ziel-1_2.x+~'" << false;
}

void TestInstallWindows::targetUnusableInCommands()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    Installer in;
    const std::string target = in.Path(name.toStdString());
    fs::create_directories(target);
    in.GoOn(in.root, target);
    if (refused) {
        QCOMPARE(Texts(in.dlg), QStringList{Q("Bedienungsproblem:\r\rDas Zielverzeichnis \r\r" + target +
                                              "\r\rdarf keine Leerzeichen, Kommas, Klammern oder "
                                              "Anführungszeichen enthalten.")});
        QCOMPARE(in.dlg.Boxes()[0].type, TMsgDlgType::mtWarning);
    } else {
        QVERIFY(in.dlg.Boxes().empty());
    }
    // One window is visible in either case: a refusal keeps the user in the directory window,
    // where another target can be chosen.
    QCOMPARE(frmFileCtrls->isVisible(), refused);
    QCOMPARE(frmInstallRun->isVisible(), !refused);
}

// The whole road with the real timer: a new directory ZELMORA, three files
// one per tick, three conversations with Program Manager, WIN.INI, the
// success message, the read-me, the end.
void TestInstallWindows::happyPathByTheTimer()
{
    Installer in;
    in.Medium("medium");
    frmMain->Button1->click();
    QVERIFY(frmFileCtrls->DirectoryListBox1->SetDirectory(in.Path("medium")));
    // The target starts as the temporary folder. Making ZELMORA moves the list into it, so going
    // on right afterwards takes the new directory without a further choice.
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(in.root));
    frmFileCtrls->edDir->setText("ZELMORA");
    in.dlg.Answer(TModalResult::mrYes);
    frmFileCtrls->butNewDir->click();
    frmFileCtrls->butWeiter->click();
    DdeTestServer progman;
    QVERIFY(progman.Listening());

    QStringList shownFiles;
    // Notes the label at each tick but drops a repeated name, so the list shows the order of the
    // files and does not depend on how many ticks the timer fits in.
    QObject::connect(frmInstallRun->Timer1, &QTimer::timeout, [&] {
        if (shownFiles.isEmpty() || shownFiles.last() != frmInstallRun->lblDatei->text())
            shownFiles << frmInstallRun->lblDatei->text();
    });
    // 20 ms in place of a second keeps the test short. No tick can come before the event loop runs
    // in QTRY_COMPARE, so the state right after the click can be checked first.
    frmInstallRun->Timer1->start(20);
    frmInstallRun->butInstallStart->click();
    QVERIFY(!frmInstallRun->butInstallStart->isEnabled());
    QVERIFY(!frmInstallRun->butZurueck->isEnabled());
    QCOMPARE(ScreenCursor(), TCursor::crHourGlass);
    // Runs the event loop until the quit is recorded. It is the last step of the installation, so
    // everything checked below has happened by then.
    QTRY_COMPARE(in.terminate.iCalls, 1);

    // Built from the temporary folder and not from TargetDir, which is in upper case once the
    // installation has ended and then no longer spells the real directory.
    const std::string T = in.Path("ZELMORA/");
    QCOMPARE(shownFiles, (QStringList{"LIESMICH.TXT", "ZELMORA.DAT", "ZELMORA.EXE"}));
    QCOMPARE(in.tmp.Read("ZELMORA/LIESMICH.TXT"), Bytes(40, 'L'));
    QCOMPARE(in.tmp.Read("ZELMORA/ZELMORA.DAT"), Bytes(120, 'D'));
    QCOMPARE(in.tmp.Read("ZELMORA/ZELMORA.EXE"), Bytes(900, 'E'));
    QCOMPARE(fs::status(T + "ZELMORA.EXE").permissions(), fs::perms(0755));
    QCOMPARE(frmInstallRun->gauInstProgress->Progress(), 100);
    QVERIFY(!frmInstallRun->butAbbruch->isEnabled());
    QCOMPARE(ScreenCursor(), TCursor::crDefault);

    // The group, the program's icon and the read-me's icon each get a conversation of their own.
    // The last two show the group first, so that the item goes into Zelmora. The comparison is
    // exact down to upper and lower case.
    const auto convs = progman.WaitForConversations(3);
    QCOMPARE(convs.size(), std::size_t(3));
    for (const auto& c : convs)
        QCOMPARE(c.topic, QByteArray("Progman"));
    QCOMPARE(convs[0].commands, std::vector<QByteArray>{Z("[CreateGroup(Zelmora)]")});
    QCOMPARE(convs[1].commands,
             (std::vector<QByteArray>{Z("[ShowGroup(Zelmora,1)]"),
                                      Z("[Additem(" + T + "zelmora.exe,Zelmora,,,-1,-1," + T + ",)]")}));
    QCOMPARE(convs[2].commands, (std::vector<QByteArray>{Z("[ShowGroup(Zelmora,1)]"),
                                                         Z("[Additem(NOTEPAD.EXE " + T +
                                                           "LIESMICH.TXT,Liesmich,,,-1,-1," + T + ",)]")}));

    // Below the shared /tmp the session start finds the program only by its
    // exact name, so that is the entry.
    QCOMPARE(in.RunValue(), std::optional<std::string>(T + "ZELMORA.EXE "));
    QCOMPARE(ResolvePathNoCase(T + "ZELMORA.EXE"), std::optional<std::string>(T + "ZELMORA.EXE"));
    // The first box is the question about the new directory; the success message must be the only
    // one after it.
    QCOMPARE(Texts(in.dlg).mid(1), QStringList{kSuccess});
    QCOMPARE(in.dlg.Boxes()[1].type, TMsgDlgType::mtInformation);
    QCOMPARE(in.launcher.starts.size(), std::size_t(1));
    QCOMPARE(in.launcher.starts[0].program, std::string("xdg-open"));
    QCOMPARE(in.launcher.starts[0].args, std::vector<std::string>{T + "LIESMICH.TXT"});
    QCOMPARE(frmInstallRun->TargetDir, AsciiUpper(T));
}

// Rows give the run value before and after. "/X@" expands to a longer path with the same file
// name, ZELMORA.EXE, and so plays an earlier installation in another directory.
void TestInstallWindows::runValue_data()
{
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<QString>("before");  // @ stands for the entry, @lower for it in lower case
    QTest::addColumn<QString>("after");
    QTest::newRow("missing key") << false << ""
                                 << "@ ";
    QTest::newRow("ERROR counts as missing") << true << "ERROR"
                                             << "@ ";
    QTest::newRow("empty value") << true << ""
                                 << "@ ";
    // What was there is kept as it stands behind the new entry, with its double blank and its
    // blank at the end.
    QTest::newRow("existing value kept behind") << true << "A.EXE  B.EXE "
                                                << "@ A.EXE  B.EXE ";
    QTest::newRow("already present") << true << "A.EXE @ B.EXE"
                                     << "A.EXE @ B.EXE";
    QTest::newRow("already present at the end") << true << "A.EXE @"
                                                << "A.EXE @";
    QTest::newRow("in lower case, the same program: replaced") << true << "@lower"
                                                               << "@ ";
    // The old entry goes out together with one separating blank and the new one goes to the front:
    // "A.EXE old B.EXE" becomes "new A.EXE B.EXE".
    QTest::newRow("an earlier installation elsewhere is replaced") << true << "A.EXE /X@ B.EXE"
                                                                   << "@ A.EXE B.EXE";
    // The right entry is present already, so it stays where it is and only the other one is taken
    // out; nothing is put in front.
    QTest::newRow("present, and an earlier one too") << true << "/X@ @"
                                                     << "@";
    // The whole file name counts. ZELMORAX.EXE merely begins like the program's name and must not
    // be taken for an earlier installation.
    QTest::newRow("another program of the folder stays") << true << "/X/ZELMORAX.EXE"
                                                         << "@ /X/ZELMORAX.EXE";
}

void TestInstallWindows::runValue()
{
    QFETCH(bool, hasKey);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Installer in;
    DdeTestServer progman;
    const std::string target = in.Path("Ziel/");
    // The entry comes from the installer's own function, because its case depends on the folder.
    // These rows therefore test where it goes in the value; happyPathByTheTimer and
    // runEntryInUpperCaseWhereItIsFoundSo pin down its spelling.
    const QString entry = Q(RunEntryOf(target + "ZELMORA.EXE"));
    // "@lower" has to be replaced first. The other way round, its "@" would be taken for the entry
    // and leave the entry followed by "lower".
    const auto expand = [&](QString s) { return s.replace("@lower", entry.toLower()).replace("@", entry); };
    // The keys around run, and the section before it, are there to show that writing one value
    // leaves its neighbours alone.
    in.tmp.Write("win/WIN.INI", "[Desktop]\nWallpaper=x\n[windows]\nload=\n" +
                                    (hasKey ? "run=" + expand(before).toStdString() + "\n" : std::string()) +
                                    "device=y\n");
    const std::string old = in.tmp.Read("win/WIN.INI");
    // Calls the end of the installation directly, without windows or copying. The server is still
    // needed: without a group in Program Manager there would be no success message.
    frmInstallRun->TargetDir = target;
    frmInstallRun->FinishInstallation(true);

    QCOMPARE(Q(in.RunValue().value_or("<none>")), expand(after));
    // When the value is right already, the file must be the same byte for byte, not merely hold an
    // equal value.
    if (after == before && hasKey)
        QCOMPARE(in.tmp.Read("win/WIN.INI"), old);  // nothing written
    QCOMPARE(TIniFile("WIN.INI").ReadString("Desktop", "Wallpaper", ""), std::string("x"));
    QCOMPARE(TIniFile("WIN.INI").ReadString("windows", "device", ""), std::string("y"));
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
}

// In a folder that no one else may write to, all the way up, the entry is
// written in upper case as ever: the session start finds it so.
void TestInstallWindows::runEntryInUpperCaseWhereItIsFoundSo()
{
    // Placed beside the test program because the shared temporary folder cannot fulfil the
    // condition. mkdtemp fills in the six X in place, so they must be the end of the string.
    std::string sSafe = QCoreApplication::applicationDirPath().toStdString() + "/ziel-XXXXXX";
    if (!mkdtemp(sSafe.data()))
        QSKIP("no folder beside the test program");
    // Owns the folder, not the memory: the deleter removes the directory named by the string's
    // buffer. The string must not be changed from here on, or the pointer could go stale. With the
    // error code, a removal that fails does not throw while the test is being left.
    const std::unique_ptr<char, void (*)(char*)> removeAtEnd(sSafe.data(), [](char* p) {
        std::error_code ec;
        fs::remove_all(p, ec);
    });
    // Asks the same lookup that the session start depends on. Where it does not find the folder
    // under its upper-case name, the entry would rightly keep its case and the test would have
    // nothing to show.
    if (!ResolvePathNoCase(AsciiUpper(sSafe)))
        QSKIP("the test program's folder lies below one that others may write to");
    Installer in;
    DdeTestServer progman;
    const std::string target = sSafe + "/";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the installation ends and looks for it.
    std::ofstream(target + "ZELMORA.EXE") << "x";
    frmInstallRun->TargetDir = target;
    frmInstallRun->FinishInstallation(true);
    QCOMPARE(in.RunValue(), std::optional<std::string>(AsciiUpper(target) + "ZELMORA.EXE "));
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
}

void TestInstallWindows::stepsOfTheGauge()
{
    Installer in;
    // The sizes add up to 1000, so each step is a whole percentage: 10 of 1000 gives 1, 30 gives 3
    // and 1000 gives 100. No rounding enters the expected values.
    in.Medium("medium", 10, 20, 970);
    fs::create_directories(in.Path("ziel"));
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    frmInstallRun->butInstallStart->click();
    QCOMPARE(frmInstallRun->TotalSize, 1000);
    QList<int> progress;
    QList<int> spoken;  // what a screen reader reads of the gauge
    QStringList files;
    // Qt keeps this interface itself, so it must not be deleted here. It is read after each tick
    // to show that assistive technology gets the same numbers as the screen.
    QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(frmInstallRun->gauInstProgress);
    QVERIFY(gauge && gauge->valueInterface());
    QCOMPARE(gauge->role(), QAccessible::ProgressBar);
    QCOMPARE(gauge->text(QAccessible::Name), QString("Fortschritt"));
    for (int i = 0; i < 3; ++i) {
        in.Tick();
        progress << frmInstallRun->gauInstProgress->Progress();
        spoken << gauge->valueInterface()->currentValue().toInt();
        files << frmInstallRun->lblDatei->text();
    }
    QCOMPARE(progress, (QList<int>{1, 3, 100}));
    QCOMPARE(spoken, progress);
    QCOMPARE(gauge->text(QAccessible::Value), QString("100 %"));
    QCOMPARE(files, (QStringList{"LIESMICH.TXT", "ZELMORA.DAT", "ZELMORA.EXE"}));
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
}

void TestInstallWindows::missingSources_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("the data file") << QStringList{"ZELMORA.DA~"};
    // The names are given in another order than the installer's own, to show that the boxes follow
    // the installer's list and not the rows.
    QTest::newRow("two, told in list order") << QStringList{"ZELMORA.EX~", "LIESMICH.TXT"};
    QTest::newRow("all three") << QStringList{"ZELMORA.DA~", "LIESMICH.TXT", "ZELMORA.EX~"};
}

void TestInstallWindows::missingSources()
{
    QFETCH(QStringList, missing);
    Installer in;
    in.Medium("medium");
    fs::create_directories(in.Path("ziel"));
    for (const QString& m : missing)
        fs::remove(in.Path("medium/" + m.toStdString()));
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    // The click already looks for all three files, and reports each missing one in its own box,
    // before anything is copied. The tick after it must find nothing to do.
    frmInstallRun->butInstallStart->click();
    in.Tick();

    QStringList expected;
    for (const char* name : {"LIESMICH.TXT", "ZELMORA.DA~", "ZELMORA.EX~"})
        if (missing.contains(name))
            expected << QStringLiteral("Die benötigte Datei \r\r%1\r\rexistiert nicht.").arg(name);
    QCOMPARE(Texts(in.dlg), expected);
    for (const auto& b : in.dlg.Boxes())
        QCOMPARE(b.type, TMsgDlgType::mtError);
    // Empty even though some sources were there: one missing file keeps all the others from being
    // copied.
    QVERIFY(fs::is_empty(in.Path("ziel")));
    QVERIFY(!frmInstallRun->CopyPending);
    QVERIFY(frmInstallRun->butInstallStart->isEnabled());
    QVERIFY(frmInstallRun->butZurueck->isEnabled());
    QCOMPARE(ScreenCursor(), TCursor::crDefault);

    // With the files there, the next start runs from the first one.
    in.Medium("medium");
    DdeTestServer progman;
    in.dlg.Clear();
    in.RunAll();
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
    QCOMPARE(in.tmp.Read("ziel/ZELMORA.EXE"), Bytes(900, 'E'));
}

void TestInstallWindows::targetDirRefused()
{
    Installer in;
    in.Medium("medium");
    fs::create_directories(in.Path("ziel"));
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    // The lock comes after GoOn, so the target is accepted normally and the refusal first shows in
    // the copying. It is lifted before the temporary folder is removed, as it was declared later.
    const ScopedFault locked = ScopedFault::Immutable(in.Path("ziel"));
    SKIP_UNLESS(locked);
    in.RunAll();

    // Two boxes: a warning that names the file, then an error for the run as a whole. The ticks
    // that follow in RunAll add none.
    QCOMPARE(Texts(in.dlg), (QStringList{Q("Systemproblem:\r\rDie Datei " + in.Path("ziel/LIESMICH.TXT") +
                                           "\r\r konnte nicht (vollständig) kopiert werden."),
                                         kFailure}));
    QCOMPARE(in.dlg.Boxes()[0].type, TMsgDlgType::mtWarning);
    QCOMPARE(in.dlg.Boxes()[1].type, TMsgDlgType::mtError);
    QVERIFY(frmInstallRun->butInstallStart->isEnabled());
    QVERIFY(frmInstallRun->butZurueck->isEnabled());
    // The files are counted from 1: the read-me, the data file, the program. After a failure the
    // number stays at the file that failed, which is where a retry begins.
    QCOMPARE(frmInstallRun->CurrentFile, std::int16_t(1));
    // Gives a conversation started by mistake time to arrive; without the wait, the count of 0
    // could simply be read too early.
    QTest::qWait(50);
    QCOMPARE(progman.Opened(), 0);
    QCOMPARE(in.RunValue(), std::optional<std::string>());
    QVERIFY(in.launcher.starts.empty());
    QCOMPARE(in.terminate.iCalls, 0);
}

void TestInstallWindows::fullDisk()
{
    Installer in;
    in.Medium("medium", 40, 120, 200 * 1024);
    fs::create_directories(in.Path("ziel"));
    // The limit leaves room for the read-me and the data file, while the 200 * 1024 bytes of the
    // program do not fit. So the fault strikes the third file, with two already in place.
    const ScopedFault small = ScopedFault::SmallDisk(in.Path("ziel"), 64);
    SKIP_UNLESS(small);
    in.tmp.Write("win/WIN.INI", "[windows]\nrun=A.EXE\n");
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    in.RunAll();

    QCOMPARE(Texts(in.dlg), (QStringList{Q("Systemproblem:\r\rDie Datei " + in.Path("ziel/ZELMORA.EXE") +
                                           "\r\r konnte nicht (vollständig) kopiert werden."),
                                         kFailure}));
    QCOMPARE(in.tmp.Read("ziel/LIESMICH.TXT"), Bytes(40, 'L'));
    QVERIFY(!fs::exists(in.Path("ziel/ZELMORA.EXE")));  // no cut program left behind
    // Compared as a whole file: after a failed copy, no entry may point at a program that is not
    // there.
    QCOMPARE(in.tmp.Read("win/WIN.INI"), std::string("[windows]\nrun=A.EXE\n"));
    QVERIFY(frmInstallRun->butInstallStart->isEnabled());
    QCOMPARE(frmInstallRun->CurrentFile, std::int16_t(3));
    QTest::qWait(50);
    QCOMPARE(progman.Opened(), 0);
}

void TestInstallWindows::dataFileKeptOnReinstall()
{
    Installer in;
    in.Medium("medium");
    // Shorter than the 120 bytes on the medium and different in content, so overwriting it would
    // be noticed. An existing program is replaced, an existing data file is not.
    in.tmp.Write("ziel/ZELMORA.DAT", "the user's appointments");
    in.tmp.Write("ziel/ZELMORA.EXE", "an older program");
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    in.RunAll();
    QCOMPARE(in.tmp.Read("ziel/ZELMORA.DAT"), std::string("the user's appointments"));
    QCOMPARE(in.tmp.Read("ziel/ZELMORA.EXE"), Bytes(900, 'E'));
    // The kept file counts as done, so the gauge still reaches its end.
    QCOMPARE(frmInstallRun->gauInstProgress->Progress(), 100);
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
}

// A full disk leaves no cut data file behind, which a retry would keep as
// the user's; once there is room, the retry completes the installation.
void TestInstallWindows::halfCopiedDataFileCopiedAgain()
{
    Installer in;
    in.Medium("medium", 40, 200 * 1024, 900);
    fs::create_directories(in.Path("ziel"));
    const ScopedFault small = ScopedFault::SmallDisk(in.Path("ziel"), 64);
    SKIP_UNLESS(small);
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    in.RunAll();
    QCOMPARE(Texts(in.dlg).last(), QString(kFailure));
    QVERIFY(!fs::exists(in.Path("ziel/ZELMORA.DAT")));
    QCOMPARE(frmInstallRun->CurrentFile, std::int16_t(2));

    // Enlarges the same small disk instead of replacing it, so the read-me copied before is still
    // there for the retry.
    QVERIFY(ScopedFault::Resize(in.Path("ziel"), 1024));
    in.dlg.Clear();
    // Two ticks are enough, since the run takes up at file 2 and does not copy the read-me again.
    // RunAll is not used, so that a restart from the first file would be noticed.
    frmInstallRun->butInstallStart->click();
    in.Tick();
    in.Tick();
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
    QCOMPARE(in.tmp.Read("ziel/ZELMORA.DAT"), Bytes(200 * 1024, 'D'));
    QCOMPARE(in.tmp.Read("ziel/ZELMORA.EXE"), Bytes(900, 'E'));
    QCOMPARE(frmInstallRun->gauInstProgress->Progress(), 100);
}

void TestInstallWindows::sameFileThroughLink()
{
    Installer in;
    in.Medium("medium");
    fs::create_directory_symlink(in.Path("medium"), in.Path("link"));
    DdeTestServer progman;
    frmMain->Button1->click();
    QVERIFY(frmFileCtrls->DirectoryListBox1->SetDirectory(in.Path("medium")));
    // The list resolves the link: the target is the medium itself.
    QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(in.Path("link")));
    // Source and target are now the same directory under the same path.
    QCOMPARE(frmFileCtrls->DirectoryListBox2->Directory(), in.Path("medium"));
    // The medium's own folder is asked for: No stays in the directory window.
    in.dlg.Answer(TModalResult::mrNo);
    frmFileCtrls->butWeiter->click();
    QVERIFY(frmFileCtrls->isVisible());
    QVERIFY(!frmInstallRun->isVisible());
    QCOMPARE(in.dlg.Boxes().back().type, TMsgDlgType::mtConfirmation);
    QVERIFY(Texts(in.dlg).back().contains(Q(in.Path("medium"))));
    in.dlg.Clear();
    in.dlg.Answer(TModalResult::mrYes);
    frmFileCtrls->butWeiter->click();
    QVERIFY(frmInstallRun->isVisible());
    in.dlg.Clear();
    // Even given through the link, the read-me is one file with its source.
    frmInstallRun->TargetDir = in.Path("link/");
    in.RunAll();
    // Opening a target for writing normally empties it. As the source is the same file here, that
    // would destroy the read-me before it was read, so its full 40 bytes must still be there.
    QCOMPARE(in.tmp.Read("medium/LIESMICH.TXT"), Bytes(40, 'L'));
    QCOMPARE(in.tmp.Read("medium/ZELMORA.DAT"), Bytes(120, 'D'));
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
}

// Builds the closing message for one missing part. Each row has a single fault, so a second line
// in the list would mean that the end of the installation reports too much.
QString Incomplete(const QString& missing)
{
    return "Die Installation ist unvollständig. Es fehlt:\r\r- " + missing +
           "\r\r\"Installation starten\" versucht es noch einmal, \"abbrechen\" beendet sie.";
}

void TestInstallWindows::endFailureLeavesARetry_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("texts");
    const QString menu = "die Programmgruppe Zelmora im Menü";
    // Each row lists two boxes: the cause first, then what is missing. The four faults of the
    // conversation all lack the program group; only a refused WIN.INI lacks the start at login.
    QTest::newRow("no Program Manager") << "no server" << QStringList{kNoServer, Incomplete(menu)};
    QTest::newRow("Program Manager refuses")
        << "refused"
        << QStringList{"Systemproblem:\r\rDer Programm-Manager hat die Programmgruppe Zelmora nicht "
                       "(vollständig) angelegt.",
                       Incomplete(menu)};
    // A DDE folder that is not this user's alone is refused; the box says why.
    QTest::newRow("DDE folder open to others")
        << "open dde"
        << QStringList{"Kann DDE-Konversation nicht verbinden.\r\rDer DDE-Ordner <dde> ist auch für andere "
                       "Benutzer offen; dort kann keine Konversation sicher stattfinden.",
                       Incomplete(menu)};
    QTest::newRow("DDE folder made by another user")
        << "foreign dde"
        << QStringList{"Kann DDE-Konversation nicht verbinden.\r\rDer DDE-Ordner <dde> gehört einem anderen "
                       "Benutzer (Nummer 65534); dort kann keine Konversation sicher stattfinden.",
                       Incomplete(menu)};
    // The server answers Yes in this row, so the program group is made and must not be listed as
    // missing.
    QTest::newRow("WIN.INI refused") << "win.ini"
                                     << QStringList{
                                            "Kann nicht nach WIN.INI schreiben",
                                            Incomplete("der Start von Zelmora bei der Anmeldung (WIN.INI)")};
}

// The end of the installation fails after the files are copied: the cause
// and what is missing are told, no success; both buttons come back, and once
// the fault is gone the retry completes the installation.
void TestInstallWindows::endFailureLeavesARetry()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, texts);
    Installer in;
    in.Medium("medium");
    fs::create_directories(in.Path("ziel"));
    in.tmp.Write("win/WIN.INI", "[windows]\nrun=A.EXE\n");
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    {
        // Server and lock live only inside this block. Both are gone at its end, which is how the
        // fault is removed before the retry below.
        std::optional<DdeTestServer> progman;
        if (fault != "no server")
            progman.emplace(DdeTestServer::Options{.executeAnswer = fault == "refused" ? kDdeNo : kDdeYes});
        std::optional<ScopedFault> locked;
        if (fault == "win.ini") {
            locked.emplace(ScopedFault::Immutable(in.Path("win")));
            SKIP_UNLESS(*locked);
        }
        const std::string dde = in.root + "/dde";
        if (fault == "open dde")
            fs::permissions(dde, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        // Only the owner changes, the mode stays private, so this row cannot pass by way of the
        // check for a folder open to others. Giving a folder away takes root's rights, hence the
        // skip.
        if (fault == "foreign dde") {
            if (::geteuid() != 0)
                QSKIP("needs root to make the folder another user's (nobody)");
            QCOMPARE(::chown(dde.c_str(), 65534, 65534), 0);
        }
        in.RunAll();
        // Matches both rows that change the folder and gives it back to this user, with a private
        // mode. Without that, the retry would meet the same refusal.
        if (fault.endsWith("dde")) {
            QCOMPARE(::chown(dde.c_str(), ::getuid(), ::getgid()), 0);
            fs::permissions(dde, fs::perms::owner_all);
        }
        // The folder's path is known only at run time; the data rows carry a placeholder for it.
        for (QString& t : texts)
            t.replace("<dde>", Q(dde));
    }
    QCOMPARE(Texts(in.dlg), texts);
    QCOMPARE(in.dlg.Boxes().back().type, TMsgDlgType::mtError);
    // Holds in both directions. WIN.INI is untouched only when it is the fault itself; when
    // Program Manager fails, the entry is written all the same. The two steps do not wait for each
    // other.
    QCOMPARE(in.tmp.Read("win/WIN.INI") == "[windows]\nrun=A.EXE\n", fault == "win.ini");
    QVERIFY(in.launcher.starts.empty());
    QCOMPARE(in.terminate.iCalls, 0);
    QVERIFY(frmInstallRun->butInstallStart->isEnabled());
    QVERIFY(frmInstallRun->butAbbruch->isEnabled());
    QVERIFY(frmInstallRun->butZurueck->isEnabled());
    QCOMPARE(ScreenCursor(), TCursor::crDefault);

    in.dlg.Clear();
    DdeTestServer progman;
    in.RunAll();
    QCOMPARE(Texts(in.dlg), QStringList{kSuccess});
    QCOMPARE(in.terminate.iCalls, 1);
    // In the rows where the first attempt already wrote the entry, the retry must not add it
    // again: it stands once, in front of the A.EXE that was there before.
    QCOMPARE(in.RunValue(), in.Path("ziel/") + "ZELMORA.EXE A.EXE");
    // The retry makes the whole group anew, even in the row where only WIN.INI had failed.
    QCOMPARE(progman.WaitForConversations(3).size(), std::size_t(3));
}

// An error of the file system after the open ends the tick at the error
// display: the run stops where it was, and the way back stays open.
void TestInstallWindows::readErrorDuringTick()
{
    Installer in;
    in.Medium("medium");
    fs::remove(in.Path("medium/ZELMORA.DA~"));
    // Reading this file from its start fails with EIO, which is error 5 on Linux and the number in
    // the expected box. Unlike a missing file, it passes the check at the start.
    fs::create_symlink("/proc/self/mem", in.Path("medium/ZELMORA.DA~"));  // opens, refuses the read
    fs::create_directories(in.Path("ziel"));
    DdeTestServer progman;
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    in.RunAll();
    // The second tick fails and the third does nothing, so there is one box and no closing message
    // about the installation.
    QCOMPARE(Texts(in.dlg), QStringList{"I/O-Fehler 5"});
    QCOMPARE(in.dlg.Boxes()[0].type, TMsgDlgType::mtError);
    QVERIFY(!frmInstallRun->CopyPending);
    QCOMPARE(frmInstallRun->CurrentFile, std::int16_t(2));
    // The tick ended at the error, so the hourglass and the disabled start button remain from the
    // start of the run. The other two buttons must work, as they are the way out.
    QCOMPARE(ScreenCursor(), TCursor::crHourGlass);
    QVERIFY(!frmInstallRun->butInstallStart->isEnabled());
    QVERIFY(frmInstallRun->butZurueck->isEnabled());
    QVERIFY(frmInstallRun->butAbbruch->isEnabled());
    QTest::qWait(50);
    QCOMPARE(progman.Opened(), 0);
}

void TestInstallWindows::cancelDuringRun_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: the run goes on") << false;
    QTest::newRow("Yes: the program ends, the copied files stay") << true;
}

void TestInstallWindows::cancelDuringRun()
{
    QFETCH(bool, yes);
    Installer in;
    in.Medium("medium");
    fs::create_directories(in.Path("ziel"));
    in.GoOn(in.Path("medium"), in.Path("ziel"));
    frmInstallRun->butInstallStart->click();
    // One tick copies the read-me, so the question comes in the middle of the run, with file 2
    // next.
    in.Tick();
    in.dlg.Answer(yes ? TModalResult::mrYes : TModalResult::mrNo);
    frmInstallRun->butAbbruch->click();
    QCOMPARE(Texts(in.dlg), QStringList{kCancel});
    // Yes and No leave the same state below, because the quit is only recorded here. No server is
    // needed: no further tick follows, and the end of the installation is never reached.
    QCOMPARE(in.terminate.iCalls, yes ? 1 : 0);
    QVERIFY(frmInstallRun->CopyPending);  // restored
    QCOMPARE(ScreenCursor(), TCursor::crHourGlass);
    QCOMPARE(frmInstallRun->CurrentFile, std::int16_t(2));
    QCOMPARE(in.tmp.Read("ziel/LIESMICH.TXT"), Bytes(40, 'L'));
}

// Starts a QApplication, which the windows need, and runs the slots. The class is declared in this
// source file, so its moc code has to be included after it, under a name that follows the file's
// own.
QTEST_MAIN(TestInstallWindows)
#include "test_install.moc"
