// Every text of the installer's windows stands out from its own background
// under light and dark palettes (at least 4.5 : 1, WCAG AA), read from the
// drawn windows' pixels; under a light palette the welcome window's titles
// keep their black.
#include "installer/Fileform.h"
#include "installer/Forms.h"
#include "installer/Instrun.h"
#include "installer/Main.h"
#include "platform/Gauges.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace {

enum class TWindow { Welcome, Folders, Copy };

const QStringList kTitles = {"Label1", "ZELMORA", "Label2", "Label3"};

}  // namespace

Q_DECLARE_METATYPE(TWindow)

class TestInstallContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> tmp;
    std::unique_ptr<ScopedEnv> windir;
    std::unique_ptr<ScopedChdir> cd;
    QPalette saved;

    QWidget* Open(TWindow window)
    {
        CreateInstallForms();
        frmInstallRun->Timer1->stop();
        switch (window) {
        case TWindow::Welcome:
            frmMain->show();
            return frmMain;
        case TWindow::Folders:
            frmFileCtrls->show();
            return frmFileCtrls;
        case TWindow::Copy:
            frmInstallRun->SourceDir = tmp->Path().string() + "/";
            frmInstallRun->TargetDir = tmp->Path().string() + "/ziel/";
            frmInstallRun->show();
            frmInstallRun->gauInstProgress->SetProgress(50);
            return frmInstallRun;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { saved = QApplication::palette(); }
    void init()
    {
        tmp = std::make_unique<TempDir>();
        windir = std::make_unique<ScopedEnv>("WINDIR", (tmp->Path() / "win").c_str());
        cd = std::make_unique<ScopedChdir>(tmp->Path());
    }
    void cleanup()
    {
        FreeInstallForms();
        cd.reset();
        windir.reset();
        tmp.reset();
        QApplication::setPalette(saved);
    }

    void texts_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<TWindow>("window");
        // true: the windows are made under the other palette, light or dark,
        // and the desktop turns while they are open.
        QTest::addColumn<bool>("switched");
        // Objects whose text is black, as it always was under a light palette.
        QTest::addColumn<QStringList>("black");
        const struct {
            const char* name;
            TWindow window;
        } windows[] = {{"welcome", TWindow::Welcome}, {"folders", TWindow::Folders}, {"copy", TWindow::Copy}};
        for (const TTestPalette& p : TestPalettes())
            for (const auto& w : windows)
                // The lists show their directory's line chosen.
                if (w.window != TWindow::Folders || p.bChosenLine)
                    QTest::addRow("%s, %s", p.name, w.name)
                        << p.palette << w.window << false
                        << (p.bLight && w.window == TWindow::Welcome ? kTitles : QStringList());
        QTest::newRow("turned dark, welcome")
            << MakePalette(kFusionDark) << TWindow::Welcome << true << QStringList();
        QTest::newRow("turned light, welcome")
            << MakePalette(kAdwaitaLight) << TWindow::Welcome << true << kTitles;
    }

    void texts()
    {
        QFETCH(QPalette, palette);
        QFETCH(TWindow, window);
        QFETCH(bool, switched);
        QFETCH(QStringList, black);
        const bool bDark = palette.color(QPalette::Window).lightness() < 128;
        QApplication::setPalette(switched ? MakePalette(bDark ? kAdwaitaLight : kFusionDark) : palette);
        QWidget* w = Open(window);
        QVERIFY(w);
        if (switched) {
            QApplication::setPalette(palette);
            QCoreApplication::sendPostedEvents();
        }
        const std::vector<TTextContrast> texts = TextContrasts(w);
        QVERIFY(!texts.empty());
        const QString failures = ContrastFailures(texts, black);
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
    }
};

QTEST_MAIN(TestInstallContrast)
#include "test_install_contrast.moc"
