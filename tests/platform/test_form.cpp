// The form base: client size below the menu, border, centring, Enter and
// Escape, the close query, labels, fonts, and SendMessage between forms.
#include "platform/Form.h"

#include "support/ScriptedDialog.h"
#include "support/WhenModal.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace {

class TTestForm : public TForm {
public:
    TTestForm() : TForm("frmTest") { SetClientSize(300, 200); }

    bool bAllowClose = true;
    bool bThrowInQuery = false;
    bool bThrowInShow = false;
    int iCloseQueries = 0;
    int iShows = 0;

protected:
    bool FormCloseQuery() override
    {
        ++iCloseQueries;
        if (bThrowInQuery)
            throw std::runtime_error("Abfrage gescheitert");
        return bAllowClose;
    }
    void FormShow() override
    {
        ++iShows;
        if (bThrowInShow)
            throw std::runtime_error("Anzeige gescheitert");
    }
};

// A form with the kinds of control Enter comes from.
class TKeyForm : public TForm {
public:
    TKeyForm() : TForm("frmKeys")
    {
        SetClientSize(400, 300);
        edText = Place(new QLineEdit(Client()), "edText", 8, 8, 200, 24);
        lbList = Place(new QListWidget(Client()), "lbList", 8, 40, 200, 100);
        lbList->addItems({"eins", "zwei"});
        lbList->setCurrentRow(0);
        butFirst = Place(new QPushButton("&Erster", Client()), "butFirst", 8, 150, 90, 25);
        butDefault = Place(new QPushButton("&ENDE", Client()), "butDefault", 108, 150, 90, 25);
        for (QPushButton* b : {butFirst, butDefault})
            connect(b, &QPushButton::clicked, this, [this, b] { pressed << b->objectName(); });
    }
    QLineEdit* edText;
    QListWidget* lbList;
    QPushButton* butFirst;
    QPushButton* butDefault;
    QStringList pressed;
};

void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    // The client area has exactly the asked size, below the menu bar when
    // there is one, also when the font or the menu change afterwards.
    void clientSize_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("fontAfterSize");
        QTest::addColumn<bool>("itemsAfterSize");
        QTest::addColumn<int>("fontHeight");
        QTest::newRow("no menu") << false << false << false << 13;
        QTest::newRow("menu, System 13") << true << false << false << 13;
        QTest::newRow("menu, larger font set after the size") << true << true << false << 24;
        QTest::newRow("menu, items added after the size") << true << false << true << 13;
    }
    void clientSize()
    {
        QFETCH(bool, menu);
        QFETCH(bool, fontAfterSize);
        QFETCH(bool, itemsAfterSize);
        QFETCH(int, fontHeight);
        TForm form("frmTermList");
        const auto addItems = [&] {
            form.MenuBar()->addMenu("&Datei")->addAction("B&eenden");
            form.MenuBar()->addMenu("&Hilfe");
        };
        if (!fontAfterSize)
            form.SetWindowFont("System", fontHeight);
        if (menu && !itemsAfterSize)
            addItems();
        form.SetClientSize(596, 371);
        if (fontAfterSize)
            form.SetWindowFont("System", fontHeight);
        if (menu && itemsAfterSize)
            addItems();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const int bar = menu ? form.MenuBar()->height() : 0;
        if (menu) {
            QVERIFY(bar > 0);
            QCOMPARE(bar, form.MenuBar()->heightForWidth(596));
            QCOMPARE(form.MenuBar()->geometry(), QRect(0, 0, 596, bar));
        }
        QCOMPARE(form.Client()->geometry(), QRect(0, bar, 596, 371));
        QCOMPARE(form.size(), QSize(596, 371 + bar));
        QCOMPARE(form.minimumSize(), form.maximumSize());
    }

    void dropDownMenusTakeTheWindowFont()
    {
        TForm form("frmMenus");
        form.SetWindowFont("System", 13);
        QMenu* datei = form.MenuBar()->addMenu("&Datei");
        QMenu* sub = datei->addMenu("&Mehr");
        form.SetClientSize(200, 100);
        form.show();
        QCOMPARE(datei->font(), form.font());
        QCOMPARE(sub->font(), form.font());
        form.hide();
    }

    void largerFontGivesATallerMenuBar()
    {
        TForm small("frmSmall"), large("frmLarge");
        small.SetWindowFont("System", 13);
        large.SetWindowFont("System", 26);
        for (TForm* f : {&small, &large}) {
            f->MenuBar()->addMenu("&Datei");
            f->SetClientSize(200, 100);
        }
        QVERIFY(large.MenuBar()->height() > small.MenuBar()->height());
        QCOMPARE(large.Client()->size(), QSize(200, 100));
    }

    void centredEachTimeItIsShown()
    {
        TTestForm form;
        const QRect area = form.screen()->availableGeometry();
        const QPoint centre(area.x() + (area.width() - 300) / 2, area.y() + (area.height() - 200) / 2);
        form.show();
        QCOMPARE(form.pos(), centre);
        form.hide();
        form.move(5, 5);
        form.show();
        QCOMPARE(form.pos(), centre);
    }

    void borderAndIcon()
    {
        TTestForm form;
        form.show();
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form.objectName(), QString("frmTest"));
        QCOMPARE(form.windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
        QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
    }

    // The help window removes the box again each time it is filled, while visible.
    void removingTheMaximizeBoxKeepsTheFormShown()
    {
        TTestForm form;
        form.show();
        form.RemoveMaximizeBox();
        QVERIFY(form.isVisible());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // Enter presses the default button from an edit field or a list; a
    // focused button takes Enter itself; nothing else becomes default.
    void enter_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<bool>("defaultEnabled");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<QStringList>("pressed");
        QTest::newRow("edit field presses the default")
            << "edText" << true << true << false << QStringList{"butDefault"};
        QTest::newRow("list presses the default")
            << "lbList" << true << true << false << QStringList{"butDefault"};
        QTest::newRow("keypad enter in the edit field")
            << "edText" << true << true << true << QStringList{"butDefault"};
        QTest::newRow("focused other button presses itself")
            << "butFirst" << true << true << false << QStringList{"butFirst"};
        QTest::newRow("focused default button")
            << "butDefault" << true << true << false << QStringList{"butDefault"};
        QTest::newRow("disabled default presses nothing")
            << "edText" << true << false << false << QStringList{};
        QTest::newRow("no default, edit field presses nothing")
            << "edText" << false << true << false << QStringList{};
        QTest::newRow("no default, focus leaving a button")
            << "butFirst>edText" << false << true << false << QStringList{};
    }
    void enter()
    {
        QFETCH(QString, focus);
        QFETCH(bool, withDefault);
        QFETCH(bool, defaultEnabled);
        QFETCH(bool, keypad);
        QFETCH(QStringList, pressed);
        TKeyForm form;
        form.butDefault->setDefault(withDefault);
        form.butDefault->setEnabled(defaultEnabled);
        ShowActive(form);
        QWidget* target = nullptr;
        for (const QString& name : focus.split('>')) {
            target = form.findChild<QWidget*>(name);
            QVERIFY(target);
            target->setFocus();
            QCOMPARE(QApplication::focusWidget(), target);
        }
        QTest::keyClick(target, keypad ? Qt::Key_Enter : Qt::Key_Return,
                        keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(form.pressed, pressed);
        QVERIFY(form.isVisible());
    }

    void escapeNeverCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("edit field") << "edText";
        QTest::newRow("list") << "lbList";
        QTest::newRow("button") << "butFirst";
    }
    void escapeNeverCloses()
    {
        QFETCH(QString, focus);
        TKeyForm form;
        form.butDefault->setDefault(true);
        ShowActive(form);
        QWidget* target = form.findChild<QWidget*>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(form.isVisible());
        QVERIFY(form.pressed.isEmpty());
    }

    void escapeDoesNotEndAModalShowing()
    {
        TTestForm form;
        bool visibleAfterEscape = false;
        WhenModal([&](QWidget* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            visibleAfterEscape = w->isVisible();
            form.Close();
        });
        form.exec();
        QVERIFY(visibleAfterEscape);
    }

    void closeAsksTheQuery_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("throwing");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("allowed") << true << false << true << QStringList{};
        QTest::newRow("refused") << false << false << false << QStringList{};
        QTest::newRow("query throws: shown, and the form stays")
            << true << true << false << QStringList{"Abfrage gescheitert"};
    }
    void closeAsksTheQuery()
    {
        QFETCH(bool, allow);
        QFETCH(bool, throwing);
        QFETCH(bool, closed);
        QFETCH(QStringList, boxes);
        ScriptedDialog dlg;
        TTestForm form;
        form.bAllowClose = allow;
        form.bThrowInQuery = throwing;
        form.show();
        QCOMPARE(form.Close(), closed);
        QCOMPARE(form.isVisible(), !closed);
        QCOMPARE(form.iCloseQueries, 1);
        QStringList texts;
        for (const auto& t : dlg.Texts())
            texts << QString::fromStdString(t);
        QCOMPARE(texts, boxes);
        // The close box takes the same way.
        form.iCloseQueries = 0;
        form.show();
        QCOMPARE(form.close(), closed);
        QCOMPARE(form.iCloseQueries, 1);
    }

    void closeEndsAModalShowingOnlyWhenAllowed()
    {
        TTestForm form;
        form.bAllowClose = false;
        int refusedWhileModal = 0;
        WhenModal([&](QWidget*) {
            if (!form.Close() && form.isVisible())
                ++refusedWhileModal;
            form.bAllowClose = true;
            form.Close();
        });
        form.exec();
        QCOMPARE(refusedWhileModal, 1);
        QVERIFY(!form.isVisible());
    }

    void formShowRunsAtEveryShowing()
    {
        TTestForm form;
        QCOMPARE(form.iShows, 0);
        form.show();
        form.show();
        QCOMPARE(form.iShows, 1);
        form.hide();
        form.show();
        QCOMPARE(form.iShows, 2);
    }

    void formShowThatThrowsIsShownAndTheFormAppears()
    {
        ScriptedDialog dlg;
        TTestForm form;
        form.bThrowInShow = true;
        form.show();
        QVERIFY(form.isVisible());
        QCOMPARE(dlg.Texts(), std::vector<std::string>{"Anzeige gescheitert"});
        QCOMPARE(dlg.Boxes()[0].type, TMsgDlgType::mtError);
    }

    void label_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("withBuddy");
        QTest::addColumn<QString>("text");
        QTest::newRow("mnemonic with its field") << "&Datum" << true << "&Datum";
        QTest::newRow("mnemonic without a field drops the ampersand")
            << "Melde&zeit:" << false << "Meldezeit:";
        QTest::newRow("double ampersand without a field") << "A&&B" << false << "A&B";
        QTest::newRow("plain caption") << "Tage vor dem Termin" << false << "Tage vor dem Termin";
    }
    void label()
    {
        QFETCH(QString, caption);
        QFETCH(bool, withBuddy);
        QFETCH(QString, text);
        TTestForm form;
        auto* field = new QLineEdit(form.Client());
        QLabel* label =
            NewLabel(form.Client(), "Label4", caption, 520, 136, 42, 16, withBuddy ? field : nullptr);
        QCOMPARE(label->objectName(), QString("Label4"));
        QCOMPARE(label->geometry(), QRect(520, 136, 42, 16));
        QCOMPARE(label->text(), text);
        QCOMPARE(label->buddy(), withBuddy ? field : nullptr);
    }

    void labelMnemonicMovesTheFocusToItsField()
    {
        TTestForm form;
        auto* edText = Place(new QLineEdit(form.Client()), "edText", 8, 8, 100, 24);
        auto* edMeldezeit = Place(new QLineEdit(form.Client()), "edMeldezeit", 8, 40, 30, 24);
        NewLabel(form.Client(), "Label1", "Melde&zeit:", 50, 40, -1, -1, edMeldezeit);
        ShowActive(form);
        edText->setFocus();
        QTest::keyClick(edText, Qt::Key_Z, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), edMeldezeit);
    }

    void placeWithOwnSize()
    {
        TTestForm form;
        auto* b = Place(new QPushButton("&neuer Eintrag", form.Client()), "butNewEntry", 16, 16);
        QCOMPARE(b->pos(), QPoint(16, 16));
        QCOMPARE(b->size(), b->sizeHint());
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("shownBold");
        QTest::newRow("Arial") << "Arial" << 19 << false << false;
        QTest::newRow("Arial bold") << "Arial" << 16 << true << true;
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << 11 << true << true;
        QTest::newRow("System is always bold") << "System" << 13 << false << true;
    }
    void fonts()
    {
        QFETCH(QString, family);
        QFETCH(int, height);
        QFETCH(bool, bold);
        QFETCH(bool, shownBold);
        const QFontInfo info(MakeFont(family, height, bold));
        QCOMPARE(info.family(), QString("Liberation Sans"));
        QCOMPARE(info.pixelSize(), height);
        QCOMPARE(info.bold(), shownBold);
    }

    void windowFontReachesTheControls()
    {
        TTestForm form;
        form.SetWindowFont("MS Sans Serif", 11, true);
        auto* label = NewLabel(form.Client(), "Label6", "Verzeichnis:", 16, 32);
        const QFontInfo info(label->font());
        QCOMPARE(info.family(), QString("Liberation Sans"));
        QCOMPARE(info.pixelSize(), 11);
        QVERIFY(info.bold());
    }

    // ---- handles and SendMessage ----

    void handlesAreDistinct()
    {
        TTestForm a, b;
        QVERIFY(a.Handle() != 0);
        QVERIFY(b.Handle() != 0);
        QVERIFY(a.Handle() != b.Handle());
    }

    void sendMessageReturnsAfterTheHandler()
    {
        TTestForm main, edit, help;
        QStringList log;
        main.OnMessage(WM_USER + 1, [&](TMessage& m) {
            log << QString("main %1 %2 %3").arg(m.Msg).arg(m.WParam).arg(m.LParam);
            m.Result = 7;
        });
        help.OnMessage(WM_USER, [&](TMessage& m) { log << QString("help %1").arg(m.WParam); });
        edit.OnMessage(WM_USER + 5, [&](TMessage&) {
            log << "edit begins";
            log << QString("help gave %1").arg(SendMessage(help.Handle(), WM_USER, 1, 0));
            log << QString("main gave %1").arg(SendMessage(main.Handle(), WM_USER + 1, 0, -5));
            log << "edit ends";
        });
        log << "before";
        SendMessage(edit.Handle(), WM_USER + 5, 0, 0);
        log << "after";
        QCOMPARE(log, (QStringList{"before", "edit begins", "help 1", "help gave 0", "main 1025 0 -5",
                                   "main gave 7", "edit ends", "after"}));
    }

    void sendMessageWithoutReceiver()
    {
        int calls = 0;
        auto form = std::make_unique<TTestForm>();
        form->OnMessage(WM_USER, [&](TMessage& m) {
            ++calls;
            m.Result = 1;
        });
        const HWND h = form->Handle();
        QCOMPARE(SendMessage(h, WM_USER + 1, 0, 0), 0L);  // no handler for this number
        QCOMPARE(SendMessage(0, WM_USER, 0, 0), 0L);      // no window
        QCOMPARE(SendMessage(h, WM_USER, 0, 0), 1L);
        form.reset();
        QCOMPARE(SendMessage(h, WM_USER, 0, 0), 0L);  // the window is gone
        QCOMPARE(calls, 1);
    }

    void laterHandlerReplacesTheEarlier()
    {
        TTestForm form;
        QStringList log;
        form.OnMessage(WM_USER, [&](TMessage&) { log << "first"; });
        form.OnMessage(WM_USER, [&](TMessage&) { log << "second"; });
        SendMessage(form.Handle(), WM_USER, 0, 0);
        QCOMPARE(log, QStringList{"second"});
    }

    void handlerThatThrowsIsShownAndTheSenderGoesOn()
    {
        ScriptedDialog dlg;
        TTestForm form;
        form.OnMessage(WM_USER, [](TMessage& m) {
            m.Result = 3;
            throw std::runtime_error("Kann DDE-Konversation nicht verbinden");
        });
        QCOMPARE(SendMessage(form.Handle(), WM_USER, 0, 0), 0L);
        QCOMPARE(dlg.Texts(), std::vector<std::string>{"Kann DDE-Konversation nicht verbinden"});
        QCOMPARE(dlg.Boxes()[0].type, TMsgDlgType::mtError);
        QCOMPARE(dlg.Boxes()[0].buttons, TMsgDlgButtons(mbOK));
    }

    void handlerMayCloseItsOwnForm()
    {
        TTestForm form;
        form.show();
        form.OnMessage(WM_USER, [&](TMessage& m) {
            form.OnMessage(WM_USER, [](TMessage&) {});
            form.Close();
            m.Result = 9;
        });
        QCOMPARE(SendMessage(form.Handle(), WM_USER, 0, 0), 9L);
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestForm)
#include "test_form.moc"
