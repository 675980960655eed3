// The reminder's windows in a Wayland session: a headless weston of this
// test's own, the windows as Wayland clients through Qt's Wayland plugin.
// Each window opens and takes keys through its native window, a message box
// too; a second start of the program hands over to the first and passes on
// the activation token it was started with.
//
// Debian 12's weston gives its headless back end no seat and has no
// activation protocol: no window of any client is ever active there. Where
// a seat's keyboard focus would make a window active as it appears, the
// test makes it the active one itself, then sends the keys through its
// native window; the hand-over is seen where the Wayland plugin reads the
// token from.
#include "base/Values.h"
#include "platform/Application.h"
#include "platform/MessageDialog.h"
#include "platform/SingleInstance.h"
#include "rules/Clock.h"
#include "store/PersTerm.h"
#include "support/ListLines.h"
#include "support/ProgramFixture.h"
#include "support/Record.h"
#include "support/Weston.h"
#include "support/WhenModal.h"
#include "support/WindowTestSupport.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

void WaitShown(QWidget* w)
{
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->windowHandle());
    QVERIFY(w->windowHandle()->handle());
}

class TWaylandFixture : public TProgramFixture {
public:
    TWaylandFixture()
    {
        using namespace std::chrono;
        Enter(dir.Path());
        SetClockForTest(local_days{year{2001} / March / 10} + hours{10});
        TPersTerm file(kDataFileName);
        for (const TRec& t : {TRec(1, "01.02.2001").Text("Rechnung").Interval(2).Meld(3).State(2),
                              TRec(2, "12.03.2001").Text("Zahnarzt").Interval(2).Meld(3).State(1)}) {
            file.GoEnd();
            file.WriteToFile(t);
        }
    }
};

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT

    std::unique_ptr<TWaylandFixture> fx;

private slots:
    void init() { fx = std::make_unique<TWaylandFixture>(); }
    void cleanup()
    {
        QVERIFY2(fx->dlg.Unscripted().empty(),
                 fx->dlg.Unscripted().empty() ? "" : fx->dlg.Unscripted()[0].c_str());
        fx.reset();
    }

    void runsOnWayland() { QCOMPARE(QGuiApplication::platformName(), QString("wayland")); }

    // The list window with its lines; Alt+T switches to all appointments.
    void listWindow()
    {
        TfrmTermList& f = fx->Start();
        WaitShown(&f);
        QCOMPARE(ListLines(f.lbTermList), QStringList({"01.02.01 Rechnung", "12.03.01 Zahnarzt"}));
        f.lbTermList->setFocus();
        WaylandKey(&f, Qt::Key_T, Qt::AltModifier);
        // A button acts a moment after its letter.
        QTRY_COMPARE(f.labListArt->text(), QStringLiteral("   a l l e   T e r m i n e   "));
        // Down picks the first line.
        WaylandKey(&f, Qt::Key_Down);
        QCOMPARE(f.lbTermList->selectionModel()->selectedRows().size(), 1);
    }

    // The edit window over it: typed into, Alt+N for a new entry, and ENDE
    // by Enter asks about the change.
    void editWindow()
    {
        TfrmTermList& f = fx->Start();
        WaitShown(&f);
        QString typed;
        bool shown = false;
        WhenModal([&](QWidget* w) {
            auto* edit = qobject_cast<TfrmTermAend*>(w);
            if (!edit)
                return;
            shown = QTest::qWaitForWindowExposed(edit);
            edit->edText->setFocus();
            WaylandKey(edit, Qt::Key_End);
            WaylandKey(edit, Qt::Key_X);
            typed = edit->edText->text();
            fx->dlg.Answer(TModalResult::mrNo);
            edit->butEnde->setFocus();
            WaylandKey(edit, Qt::Key_Return);
        });
        f.butAendern->click();
        QVERIFY(shown);
        QCOMPARE(typed, QString("Rechnungx"));
        QCOMPARE(BoxTexts(fx->dlg), QStringList({QString::fromUtf8("Der Eintrag wurde geändert. "
                                                                   "Änderungen speichern ?")}));
        QVERIFY(!frmTermAend->isVisible());
    }

    // F1 opens the help beside the list window, Escape closes it; the About
    // window closes with Enter.
    void helpAndAbout()
    {
        TfrmTermList& f = fx->Start();
        WaitShown(&f);
        WaylandKey(&f, Qt::Key_F1);
        WaitShown(frmHelp);
        QCOMPARE(frmHelp->mHelp->toPlainText().split('\n').value(1),
                 QString("\t\tHilfe zum Fenster: Termine anzeigen"));
        WaylandKey(frmHelp, Qt::Key_Escape);
        QVERIFY(!frmHelp->isVisible());

        f.miAbout->trigger();
        WaitShown(frmAbout);
        WaylandKey(frmAbout, Qt::Key_Return);
        QVERIFY(!frmAbout->isVisible());
    }

    // The program's own message box: shown, its text there, Alt+N answers.
    void messageBox()
    {
        TMessageDialog dialog;
        QString text;
        WhenModal([&](QWidget* w) {
            if (!QTest::qWaitForWindowExposed(w))
                return;
            for (const QLabel* l : w->findChildren<QLabel*>())
                if (l->text().contains(QStringLiteral("löschen")))
                    text = l->text();
            WaylandKey(w, Qt::Key_N, Qt::AltModifier);
        });
        QCOMPARE(dialog.Show("Diesen Eintrag wirklich löschen ?", TMsgDlgType::mtConfirmation, mbYes | mbNo),
                 TModalResult::mrNo);
        QCOMPARE(text, QString::fromUtf8("Diesen Eintrag wirklich löschen ?"));
    }

    // The program started a second time on the file: it ends at once, the
    // first copy's window comes back out of the minimised state, and the
    // activation token of the second start is where Qt's Wayland plugin
    // reads it when the window asks to be activated. (A compositor with the
    // activation protocol would take the token from there and activate the
    // window; Debian 12's weston has none, so it stays.)
    void secondStartHandsOverItsToken()
    {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        TSingleInstance single;
        QCOMPARE(single.Claim(kDataFileName), TSingleInstance::TStart::kFirst);
        TfrmTermList& f = fx->Start();
        WaitShown(&f);
        int raised = 0;
        single.SetOnRaise([&](const QString& token) {
            ++raised;
            frmTermList->BringToFront(token);
        });
        f.setWindowState(Qt::WindowMinimized);

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("zelmora-test-token"));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(QString::fromStdString(fx->dir.Path().string()));
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&second, &QProcess::finished);
        second.start(QStringLiteral(ZELMORA_EXE), {});
        // The first copy answers from this loop, so it must run meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(raised, 1);
        QVERIFY(!(f.windowState() & Qt::WindowMinimized));
        QVERIFY(f.isVisible());
        QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), QString("zelmora-test-token"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }
};

int main(int argc, char** argv) { return WestonTestMain<TestWayland>(argc, argv, QStringLiteral("Zelmora")); }

#include "test_wayland.moc"
