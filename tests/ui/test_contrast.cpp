// Every text of the reminder's windows stands out from its own background
// under light and dark palettes (at least 4.5 : 1, WCAG AA), read from the
// drawn windows' pixels; under a light palette the titles keep their black.
#include "base/Values.h"
#include "platform/MessageDialog.h"
#include "rules/Clock.h"
#include "store/PersTerm.h"
#include "support/ProgramFixture.h"
#include "support/Record.h"
#include "support/TextContrast.h"
#include "support/WhenModal.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/aender.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

// What Open is to bring onto the screen. The first three are the same list window in different
// states. Box stands for a message box that Open cannot have ready, because the box lives only
// while its own loop runs.
enum class TWindow { List, ListChosen, ListAll, Edit, Help, About, Box, Menu };

}  // namespace

Q_DECLARE_METATYPE(TWindow)

class TestContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<TProgramFixture> fx;
    // setPalette works on the whole process, so cleanup puts this one back before the next row.
    QPalette saved;

    // Starts the program and returns the widget whose pixels are to be read. The windows take the
    // palette in force at this moment, so the caller sets it first.
    QWidget* Open(TWindow window)
    {
        TfrmTermList& list = fx->Start();
        switch (window) {
        case TWindow::List:
            return &list;
        case TWindow::ListChosen:
            list.lbTermList->setCurrentRow(0);
            return &list;
        case TWindow::ListAll:
            list.butListArtClick();
            return &list;
        case TWindow::Edit:
            // Counts lines from 1. show() returns at once, while the list window's own button
            // would run this window modally and hold Open until it closed.
            frmTermAend->iListPos = 1;
            frmTermAend->show();
            return frmTermAend;
        case TWindow::Help:
            list.miHilfeClick();
            return frmHelp;
        case TWindow::About:
            list.miAboutClick();
            return frmAbout;
        // Just a non-null result for the check in texts(), which shows the box itself and reads
        // that instead.
        case TWindow::Box:
            return &list;
        case TWindow::Menu:
            // Its first item chosen, as the keyboard leaves it.
            list.miHelp->popup(list.mapToGlobal(QPoint(0, 0)));
            list.miHelp->setActiveAction(list.miHilfe);
            return list.miHelp;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { saved = QApplication::palette(); }
    void init()
    {
        using namespace std::chrono;
        fx = std::make_unique<TProgramFixture>();
        fx->Enter(fx->dir.Path());
        SetClockForTest(local_days{year{2001} / March / 10} + hours{10});
        TPersTerm file(kDataFileName);
        // On 10.03.2001 Zahnarzt is due, 12.03. less 3 days being 09.03., and Steuer is not,
        // 31.05. less 7 days being 24.05. So the due list has a line to choose, and the list of
        // all has one more.
        for (const TTermin& t :
             {TTermin(TRec(1, "12.03.2001").Text("Zahnarzt").Interval(2).Meld(3).State(1)),
              TTermin(TRec(2, "31.05.2001").Text("Steuer").Interval(2).Meld(7).State(1))}) {
            file.GoEnd();
            file.WriteToFile(t);
        }
    }
    void cleanup()
    {
        fx.reset();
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
        } windows[] = {{"list", TWindow::List},           {"list with a chosen line", TWindow::ListChosen},
                       {"list of all", TWindow::ListAll}, {"edit", TWindow::Edit},
                       {"help", TWindow::Help},           {"About", TWindow::About},
                       {"message box", TWindow::Box},     {"Hilfe menu", TWindow::Menu}};
        // Six windows run under each palette; the chosen line and the menu join where bChosenLine
        // is set, which makes eight.
        for (const TTestPalette& p : TestPalettes())
            for (const auto& w : windows)
                if ((w.window != TWindow::ListChosen && w.window != TWindow::Menu) || p.bChosenLine)
                    QTest::addRow("%s, %s", p.name, w.name)
                        << p.palette << w.window << false
                        << (p.bLight ? QStringList{"labListArt"} : QStringList());
        QTest::newRow("turned dark, list")
            << MakePalette(kFusionDark) << TWindow::ListChosen << true << QStringList();
        QTest::newRow("turned light, list")
            << MakePalette(kAdwaitaLight) << TWindow::ListChosen << true << QStringList{"labListArt"};
    }

    void texts()
    {
        QFETCH(QPalette, palette);
        QFETCH(TWindow, window);
        QFETCH(bool, switched);
        QFETCH(QStringList, black);
        const bool bDark = palette.color(QPalette::Window).lightness() < 128;
        // For "turned dark" bDark is true, so the windows are made under kAdwaitaLight and get
        // kFusionDark only after Open.
        QApplication::setPalette(switched ? MakePalette(bDark ? kAdwaitaLight : kFusionDark) : palette);
        QWidget* w = Open(window);
        QVERIFY(w);
        if (switched) {
            QApplication::setPalette(palette);
            // Change events still waiting in the queue are delivered before the pixels are read.
            QCoreApplication::sendPostedEvents();
        }
        std::vector<TTextContrast> texts;
        if (window == TWindow::Box) {
            // The program's real box, looked at from inside its own loop.
            WhenModal([&texts](QWidget* box) {
                // Copied out here because the box is gone once Show returns; pressing OK is what
                // lets it return.
                texts = TextContrasts(box);
                PressButton(box, "OK");
            });
            TMessageDialog().Show("Bedienungsproblem: Bitte vorher den Termin markieren, der erledigt ist.",
                                  TMsgDlgType::mtInformation, mbOK);
        } else {
            texts = TextContrasts(w);
        }
        // Without this a window in which no text was found would pass, having no failures to
        // report.
        QVERIFY(!texts.empty());
        const QString failures = ContrastFailures(texts, black);
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
    }
};

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
