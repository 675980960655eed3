// The installer's three windows in a Wayland session: a headless weston of
// this test's own, the windows as Wayland clients through Qt's Wayland
// plugin. Each window opens, and their letters lead from one to the next.
// As for the reminder's windows, the headless back end has no seat: the test
// makes the window active that the seat's keyboard focus would, then sends
// the keys through its native window.
#include "installer/Fileform.h"
#include "installer/Forms.h"
#include "installer/Instrun.h"
#include "installer/Main.h"
#include "platform/Application.h"
#include "platform/FileCtrl.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/Weston.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <filesystem>

namespace {

bool Shown(QWidget* w)
{
    return w->isVisible() && QTest::qWaitForWindowExposed(w) && w->windowHandle()->handle();
}

}  // namespace

class TestInstallWayland : public QObject {
    Q_OBJECT
private slots:
    void runsOnWayland() { QCOMPARE(QGuiApplication::platformName(), QString("wayland")); }

    // "&Start", "&weiter", "&zurück": each window opens from the one before.
    void windowsOpenAndTakeKeys()
    {
        TempDir tmp;
        const std::string root = std::filesystem::canonical(tmp.Path()).string();
        std::filesystem::create_directory(root + "/ziel");
        ScriptedDialog dlg;
        CreateInstallForms();
        frmInstallRun->Timer1->stop();
        frmMain->show();
        QVERIFY(Shown(frmMain));

        WaylandKey(frmMain, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(frmFileCtrls->isVisible());  // a button acts a moment after its letter
        QVERIFY(Shown(frmFileCtrls));
        QVERIFY(!frmMain->isVisible());
        QVERIFY(frmFileCtrls->DirectoryListBox1->SetDirectory(root));
        QVERIFY(frmFileCtrls->DirectoryListBox2->SetDirectory(root + "/ziel"));

        WaylandKey(frmFileCtrls, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(frmInstallRun->isVisible());
        QVERIFY(Shown(frmInstallRun));
        QVERIFY(!frmFileCtrls->isVisible());

        WaylandKey(frmInstallRun, Qt::Key_Z, Qt::AltModifier);
        QTRY_VERIFY(frmFileCtrls->isVisible());
        QVERIFY(Shown(frmFileCtrls));
        QVERIFY(!frmInstallRun->isVisible());
        QVERIFY(dlg.Texts().empty());
        FreeInstallForms();
    }
};

int main(int argc, char** argv) { return WestonTestMain<TestInstallWayland>(argc, argv, QString()); }

#include "test_install_wayland.moc"
