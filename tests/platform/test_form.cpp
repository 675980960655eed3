// The form base: client size below the menu, border, centring, Enter and
// Escape, the close query, labels, fonts, and SendMessage between forms.
#include "platform/Form.h"

#include "platform/WinApi.h"
#include "support/ScriptedDialog.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace {

// Test double for the form base. The two hooks count their calls, and the flags let a test make
// the query refuse or either hook throw. The defaults allow closing and throw nothing, so a test
// sets only the flag it is about.
class TTestForm : public TForm {
public:
    // There is no menu, so the client size is also the window size. centredEachTimeItIsShown
    // computes with these same numbers, 300 and 200, and has to change with them.
    TTestForm() : TForm("frmTest") { SetClientSize(300, 200); }

    bool bAllowClose = true;
    bool bThrowInQuery = false;
    bool bThrowInShow = false;
    int iCloseQueries = 0;
    int iShows = 0;

protected:
    bool FormCloseQuery() override
    {
        // Counted before the throw, so a query that fails still counts as asked. closeAsksTheQuery
        // expects a count of 1 in its throwing row too.
        ++iCloseQueries;
        // The throw comes before bAllowClose is read, so the flag has no say once this is set.
        if (bThrowInQuery)
            throw std::runtime_error("Abfrage gescheitert");
        return bAllowClose;
    }
    void FormShow() override
    {
        // Counted first here as well, so a showing whose hook fails is still counted.
        ++iShows;
        if (bThrowInShow)
            throw std::runtime_error("Anzeige gescheitert");
    }
};

// A form with the kinds of control Enter comes from.
class TKeyForm : public TForm {
public:
    // No button is made the default here. The tests call setDefault themselves, so that the same
    // form serves with and without a default button.
    TKeyForm() : TForm("frmKeys")
    {
        SetClientSize(400, 300);
        edText = Place(new QLineEdit(Client()), "edText", 8, 8, 200, 24);
        lbList = Place(new QListWidget(Client()), "lbList", 8, 40, 200, 100);
        lbList->addItems({"eins", "zwei"});
        lbList->setCurrentRow(0);
        butFirst = Place(new QPushButton("&Erster", Client()), "butFirst", 8, 150, 90, 25);
        butDefault = Place(new QPushButton("&ENDE", Client()), "butDefault", 108, 150, 90, 25);
        // Each click adds the button's object name to pressed, in the order of the clicks. A test
        // can thus see which button was pressed, and a button pressed twice would appear twice.
        for (QPushButton* b : {butFirst, butDefault})
            connect(b, &QPushButton::clicked, this, [this, b] { pressed << b->objectName(); });
    }
    QLineEdit* edText;
    QListWidget* lbList;
    QPushButton* butFirst;
    QPushButton* butDefault;
    QStringList pressed;
};

// A form with a menu, mnemonics of every kind, a disabled button, two
// buttons sharing a letter, and two radio choices: one on the form, one in a
// group box, the group box standing between them in the tab order.
class TAltForm : public TForm {
public:
    // The letters are chosen to collide or to stand alone. E belongs to a menu and to butEnde, L
    // to cbErledigt and butDel, S to butSave and to an item inside a closed menu. N belongs to a
    // disabled button, and T and Q to nothing. The altKeys rows depend on this, so a changed
    // caption may change what a row tests.
    TAltForm() : TForm("frmAlt")
    {
        menuDatei = MenuBar()->addMenu("&Datei");
        menuDatei->addAction("B&eenden");
        menuEinstellungen = MenuBar()->addMenu("&Einstellungen");
        menuEinstellungen->addAction("&Selbststart");
        SetClientSize(400, 300);
        QWidget* c = Client();
        edText = Place(new QLineEdit("Chorprobe", c), "edText", 8, 8, 200, 24);
        rbRegelm = Place(new QRadioButton(" &regelm\u00e4\u00dfig", c), "rbRegelm", 8, 40, 100, 17);
        rbEinmalig = Place(new QRadioButton(" e&inmalig", c), "rbEinmalig", 8, 60, 100, 17);
        // Checked from the start, so that rbRegelm is unchecked unless a test or a key selects it.
        // altKeys and arrowsInAChoice rely on this.
        rbEinmalig->setChecked(true);
        box = Place(new QGroupBox(c), "box", 120, 40, 120, 80);
        // The parent is the box and not the client area. Qt makes radio buttons exclusive among
        // those with the same parent, so these three form a choice separate from rbRegelm and
        // rbEinmalig.
        rbWoche = Place(new QRadioButton(" &woechentlich", box), "rbWoche", 8, 8, 100, 17);
        rbMonat = Place(new QRadioButton(" &monatlich", box), "rbMonat", 8, 28, 100, 17);
        rbJahr = Place(new QRadioButton(" &j\u00e4hrlich", box), "rbJahr", 8, 48, 100, 17);
        rbJahr->setChecked(true);
        edName = Place(new QLineEdit("Meyer", c), "edName", 250, 40, 100, 24);
        // edName is passed as the label's field, which is what lets Alt+A lead to it.
        NewLabel(c, "labName", "N&ame", 250, 70, -1, -1, edName);
        cbErledigt = Place(new QCheckBox(" er&ledigt", c), "cbErledigt", 8, 130, 100, 17);
        butNew = Place(new QPushButton("&neu", c), "butNew", 8, 160, 80, 25);
        // Disabled so that the tests can check two things: Alt+N counts as a letter without a
        // control, and Tab passes the button by.
        butNew->setEnabled(false);
        butSave = Place(new QPushButton("&speichern", c), "butSave", 100, 160, 80, 25);
        butDel = Place(new QPushButton("&l\u00f6schen", c), "butDel", 200, 160, 80, 25);
        butEnde = Place(new QPushButton("&ENDE", c), "butEnde", 300, 160, 80, 25);
        // The wanted tab order, written out because the box's radio buttons have to come between
        // rbEinmalig and edName. The chains in tabChain_data follow from this list.
        QWidget* const order[] = {edText, rbRegelm,   rbEinmalig, rbWoche, rbMonat, rbJahr,
                                  edName, cbErledigt, butNew,     butSave, butDel,  butEnde};
        // Each call puts one widget right after its predecessor, so the loop starts at 1 and has
        // to run in list order. Twelve widgets give eleven calls.
        for (std::size_t i = 1; i < std::size(order); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        for (QPushButton* b : {butNew, butSave, butDel, butEnde})
            connect(b, &QPushButton::clicked, this, [this, b] { pressed << b->objectName(); });
    }
    QMenu* menuDatei;
    QMenu* menuEinstellungen;
    QLineEdit* edText;
    QRadioButton* rbRegelm;
    QRadioButton* rbEinmalig;
    QGroupBox* box;
    QRadioButton* rbWoche;
    QRadioButton* rbMonat;
    QRadioButton* rbJahr;
    QLineEdit* edName;
    QCheckBox* cbErledigt;
    QPushButton* butNew;
    QPushButton* butSave;
    QPushButton* butDel;
    QPushButton* butEnde;
    QStringList pressed;
};

// Gives "-" when nothing has the focus, so a comparison fails with a readable value instead of
// following a null pointer.
QString FocusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "-"; }

// The menu of the form that is open, "-" for none.
QString OpenMenu(const TAltForm& form)
{
    // The title comes back with its ampersand, so expected values are written as "&Datei". If both
    // menus were open, the first in this list would be reported.
    for (const QMenu* m : {form.menuDatei, form.menuEinstellungen})
        if (m->isVisible())
            return m->title();
    return "-";
}

// Shows a window and waits until it is the active one. QApplication::focusWidget() is null while
// no window of the program is active, so the focus and key tests need this wait before they look
// at the focus or send keys.
void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

// Qt Test runs each slot whose name ends in _data first, then the slot of the same name once for
// each row. Every test builds its own forms, so no form state passes from one to the next.
// MessageBeepCount() runs on across tests, which is why they compare differences and not totals.
class TestForm : public QObject {
    Q_OBJECT

private slots:
    // The client area has exactly the asked size, below the menu bar when
    // there is one, also when the font or the menu change afterwards.
    void clientSize_data()
    {
        // The flags say what happens before and what after SetClientSize. The values of each row
        // below are streamed in the order of these columns.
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
        // Kept as a lambda because the menus are filled at one of two places, before or after the
        // size is set, depending on the row.
        const auto addItems = [&] {
            form.MenuBar()->addMenu("&Datei")->addAction("B&eenden");
            form.MenuBar()->addMenu("&Hilfe");
        };
        if (!fontAfterSize)
            form.SetWindowFont("System", fontHeight);
        if (menu && !itemsAfterSize)
            addItems();
        // The pivot of the test. A font or menu set before this call is already known when the
        // size is asked for. One set after it has to make the form adjust its height again by
        // itself.
        form.SetClientSize(596, 371);
        if (fontAfterSize)
            form.SetWindowFont("System", fontHeight);
        if (menu && itemsAfterSize)
            addItems();
        form.show();
        // Geometry is read only after the window is exposed, when the layout of the menu bar has
        // been settled.
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Without a menu the bar counts as 0, so the checks below hold for both cases. If the bar
        // were 20 pixels high, the client area would start at y = 20 and the window would measure
        // 596 by 391.
        const int bar = menu ? form.MenuBar()->height() : 0;
        if (menu) {
            QVERIFY(bar > 0);
            // Compares the bar's real height with what its present font and items need at this
            // width. A height kept from before a later font or menu change would fail here.
            QCOMPARE(bar, form.MenuBar()->heightForWidth(596));
            QCOMPARE(form.MenuBar()->geometry(), QRect(0, 0, 596, bar));
        }
        QCOMPARE(form.Client()->geometry(), QRect(0, bar, 596, 371));
        QCOMPARE(form.size(), QSize(596, 371 + bar));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
    }

    void dropDownMenusTakeTheWindowFont()
    {
        TForm form("frmMenus");
        // The font is set before any menu exists, so it has to reach menus that are created
        // afterwards, the nested one included.
        form.SetWindowFont("System", 13);
        QMenu* datei = form.MenuBar()->addMenu("&Datei");
        QMenu* sub = datei->addMenu("&Mehr");
        form.SetClientSize(200, 100);
        // The fonts are compared only after the form has been shown.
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
        // The two forms differ only in their font height, 13 against 26, so a difference between
        // the bars can come from nothing else. Neither is shown: the bar's height has to be right
        // without that.
        for (TForm* f : {&small, &large}) {
            f->MenuBar()->addMenu("&Datei");
            f->SetClientSize(200, 100);
        }
        QVERIFY(large.MenuBar()->height() > small.MenuBar()->height());
        // The taller bar must add to the window and not take space from the client area.
        QCOMPARE(large.Client()->size(), QSize(200, 100));
    }

    void centredEachTimeItIsShown()
    {
        TTestForm form;
        const QRect area = form.screen()->availableGeometry();
        // The place of the top left corner when the window is centred in the screen area left free
        // by task bars and the like. An area of 1024 by 768 at the origin would give (1024 - 300)
        // / 2 = 362 and (768 - 200) / 2 = 284.
        const QPoint centre(area.x() + (area.width() - 300) / 2, area.y() + (area.height() - 200) / 2);
        form.show();
        QCOMPARE(form.pos(), centre);
        form.hide();
        // Moves the form away first. Otherwise the second comparison would pass even if only the
        // first showing centred it.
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
        // actualSize may return less than what is asked but not more, so equality shows that the
        // icon has an image of at least 32 by 32.
        QCOMPARE(form.windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
        QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
    }

    // The help window removes the box again each time it is filled, while visible.
    void removingTheMaximizeBoxKeepsTheFormShown()
    {
        TTestForm form;
        form.show();
        // In Qt, changing the flags of a shown window with setWindowFlags hides it, so visibility
        // is checked straight after the call. The flag is already absent at this point, as
        // borderAndIcon shows, so this also covers a repeated removal.
        form.RemoveMaximizeBox();
        QVERIFY(form.isVisible());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // Enter presses the default button from an edit field or a list; a
    // focused button takes Enter itself; nothing else becomes default.
    void enter_data()
    {
        // Either one object name or several joined by '>', which the test focuses one after the
        // other.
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
        // butDefault is the default button here, yet butFirst has the focus and must win.
        QTest::newRow("focused other button presses itself")
            << "butFirst" << true << true << false << QStringList{"butFirst"};
        QTest::newRow("focused default button")
            << "butDefault" << true << true << false << QStringList{"butDefault"};
        QTest::newRow("disabled default presses nothing")
            << "edText" << true << false << false << QStringList{};
        QTest::newRow("no default, edit field presses nothing")
            << "edText" << false << true << false << QStringList{};
        // In a Qt dialog an autoDefault button can become the default when the focus reaches it.
        // Passing over butFirst and then pressing Enter in the edit field shows that nothing of
        // that kind remains.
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
        // Walks the focus along the path. "butFirst>edText" gives two steps, a plain name gives
        // one, and target ends as the last widget, which then receives the key.
        for (const QString& name : focus.split('>')) {
            target = form.findChild<QWidget*>(name);
            QVERIFY(target);
            target->setFocus();
            QCOMPARE(QApplication::focusWidget(), target);
        }
        // Qt has two codes for this key: Key_Return for the main keyboard, and Key_Enter with the
        // keypad modifier for the number block. Both have to behave alike.
        QTest::keyClick(target, keypad ? Qt::Key_Enter : Qt::Key_Return,
                        keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(form.pressed, pressed);
        // A dialog may also close itself on Enter, so the form must still be there afterwards.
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
        // With a default button set, a wrongly handled Escape would show up in pressed as well as
        // in the form's visibility.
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
        // Set up before exec(), because exec() does not return until the form is closed. The
        // callback has to close the form itself, or the test would hang.
        WhenModal([&](QWidget* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            // Recorded before Close(), since after exec() the form is hidden in any case and would
            // tell nothing about Escape.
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
        // The throwing row allows closing. If the form stays open, the exception is the reason and
        // not a refusal by the flag.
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
        // The return value of Close() has to agree with what happened to the window, which the
        // next line checks.
        QCOMPARE(form.Close(), closed);
        QCOMPARE(form.isVisible(), !closed);
        QCOMPARE(form.iCloseQueries, 1);
        QStringList texts;
        for (const auto& t : dlg.Texts())
            texts << QString::fromStdString(t);
        // Compared before the second attempt below, which in the throwing row asks the query again
        // and could add another text.
        QCOMPARE(texts, boxes);
        // The close box takes the same way.
        form.iCloseQueries = 0;
        // In the allowed row this brings back the closed form, and in the others it is still
        // visible. QWidget::close() is then called directly and must ask the query exactly once,
        // like Close().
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
            // The first attempt is refused, so Close() gives false and the form is still visible
            // while exec() runs. Only the second attempt, after the flag is changed, lets exec()
            // return.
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
        // Showing a form that is already visible is not a new showing, so the count stays at 1.
        // Only after hide() does show() count again and make it 2.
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
        // The exception must not come out of show(). It is turned into an error box, and the form
        // appears all the same.
        form.show();
        QVERIFY(form.isVisible());
        QCOMPARE(dlg.Texts(), std::vector<std::string>{"Anzeige gescheitert"});
        // Index 0 exists here, because a failed comparison on the line before would already have
        // left the test.
        QCOMPARE(dlg.Boxes()[0].type, TMsgDlgType::mtError);
    }

    void label_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("withBuddy");
        QTest::addColumn<QString>("text");
        // QLabel treats an ampersand as a mnemonic only when the label has a buddy. With a field
        // the caption therefore stays as it is, and without one the ampersand has to be taken out
        // or it would be seen on the form.
        QTest::newRow("mnemonic with its field") << "&Datum" << true << "&Datum";
        QTest::newRow("mnemonic without a field drops the ampersand")
            << "Melde&zeit:" << false << "Meldezeit:";
        // A doubled ampersand stands for one real character. It has to shrink to "&" and not
        // vanish like the single one.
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
        // The focus starts in the other field, so that the last comparison proves a move.
        edText->setFocus();
        QTest::keyClick(edText, Qt::Key_Z, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), edMeldezeit);
    }

    // ---- the keyboard ----

    // Alt with a character is a mnemonic or nothing, never typed into the
    // field that has the focus (edText, its text selected).
    void altKeys_data()
    {
        QTest::addColumn<int>("key");
        // Keys and modifiers are kept as int in the table and turned back into Qt's types where
        // the key is sent.
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<int>("beeps");
        const int alt = Qt::AltModifier;
        // butEnde has the same letter. The empty pressed list shows that the menu takes precedence
        // and the button is not pressed as well. The focus column is not checked in rows that open
        // a menu.
        QTest::newRow("menu letter also a button's: the menu opens")
            << int(Qt::Key_E) << alt << "&Einstellungen"
            << "edText" << QStringList{} << 0;
        QTest::newRow("menu letter of its own") << int(Qt::Key_D) << alt << "&Datei"
                                                << "edText" << QStringList{} << 0;
        QTest::newRow("menu letter with Shift")
            << int(Qt::Key_E) << int(Qt::AltModifier | Qt::ShiftModifier) << "&Einstellungen"
            << "edText" << QStringList{} << 0;
        // The item "&Selbststart" has this letter too, but its menu is closed, so the button gets
        // it.
        QTest::newRow("button letter presses it") << int(Qt::Key_S) << alt << "-"
                                                  << "edText" << QStringList{"butSave"} << 0;
        QTest::newRow("label letter: its field") << int(Qt::Key_A) << alt << "-"
                                                 << "edName" << QStringList{} << 0;
        // The radio button is both checked and given the focus by its letter.
        QTest::newRow("radio letter: checked") << int(Qt::Key_R) << alt << "-"
                                               << "rbRegelm" << QStringList{} << 0;
        QTest::newRow("letter of no control: beep") << int(Qt::Key_T) << alt << "-"
                                                    << "edText" << QStringList{} << 1;
        QTest::newRow("Q: beep") << int(Qt::Key_Q) << alt << "-"
                                 << "edText" << QStringList{} << 1;
        QTest::newRow("digit: beep") << int(Qt::Key_1) << alt << "-"
                                     << "edText" << QStringList{} << 1;
        QTest::newRow("blank: beep") << int(Qt::Key_Space) << alt << "-"
                                     << "edText" << QStringList{} << 1;
        // A disabled button does not own its letter: the result is the same beep as for a letter
        // that nothing uses.
        QTest::newRow("disabled button's letter: beep") << int(Qt::Key_N) << alt << "-"
                                                        << "edText" << QStringList{} << 1;
    }
    void altKeys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, menu);
        QFETCH(QString, focus);
        QFETCH(QStringList, pressed);
        QFETCH(int, beeps);
        TAltForm form;
        ShowActive(form);
        form.edText->setFocus();
        // With the whole text selected, a single typed character would replace "Chorprobe"
        // entirely, so the text comparison below notices it at once.
        form.edText->selectAll();
        // The starting value is taken after the form is up, so that only beeps caused by the key
        // are counted.
        const int before = MessageBeepCount();
        QTest::keyClick(form.edText, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QTRY_COMPARE(form.pressed, pressed);  // a mnemonic presses its button a moment later
        QCOMPARE(OpenMenu(form), menu);
        // While a menu is open the focus is not compared. The open menu is the result that counts
        // in those rows.
        if (menu == "-")
            QCOMPARE(FocusName(), focus);
        QCOMPARE(MessageBeepCount() - before, beeps);
        QCOMPARE(form.edText->text(), QString("Chorprobe"));
        QCOMPARE(form.edName->text(), QString("Meyer"));
        // The R row alone expects a change. In the others rbRegelm must stay unchecked, as the
        // constructor leaves it.
        QTRY_COMPARE(form.rbRegelm->isChecked(), key == Qt::Key_R);
        QVERIFY(!form.cbErledigt->isChecked());
        // Closes a menu the row may have opened, so that no popup is still up when the form is
        // destroyed.
        form.menuDatei->hide();
        form.menuEinstellungen->hide();
    }

    // Two controls with one letter: each press moves the focus on.
    void sharedLetterMovesTheFocusBetween()
    {
        TAltForm form;
        ShowActive(form);
        form.edText->setFocus();
        QStringList focus;
        for (int i = 0; i < 3; ++i) {
            // The key goes to whichever widget has the focus now, since each press moves it. Two
            // controls and three presses are enough to see the focus come round again.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
            focus << FocusName();
        }
        // Comparing as sets leaves open which of the two comes first. The following lines require
        // that they alternate, for example cbErledigt, butDel, cbErledigt.
        QCOMPARE(QSet<QString>(focus.begin(), focus.end()), QSet<QString>({"cbErledigt", "butDel"}));
        QVERIFY(focus[0] != focus[1]);
        QCOMPARE(focus[2], focus[0]);
        // A shared letter only moves the focus. It neither ticks the check box nor presses the
        // button.
        QVERIFY(!form.cbErledigt->isChecked());
        QCOMPARE(form.pressed, QStringList{});
    }

    // Ctrl+Alt is AltGr on many keyboards, and what it gives is typed.
    void altGrTypes()
    {
        TAltForm form;
        ShowActive(form);
        form.edText->setFocus();
        form.edText->selectAll();
        const int before = MessageBeepCount();
        // sendKeyEvent lets the test state the text "@" itself, as a keyboard layout would deliver
        // it. The key is Q, which with Alt alone beeps in altKeys, so it is the added Ctrl that
        // makes the difference.
        QTest::sendKeyEvent(QTest::Click, form.edText, Qt::Key_Q, QString("@"),
                            Qt::ControlModifier | Qt::AltModifier);
        // The selected text is replaced, so exactly "@" remains.
        QCOMPARE(form.edText->text(), QString("@"));
        QCOMPARE(MessageBeepCount(), before);
    }

    // Tab stops at each choice once, at its checked button (the first when
    // none is checked), and skips disabled controls; Shift+Tab runs back.
    void tabChain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("interval");
        // The stops after leaving edText, ending with edText itself. Of the twelve widgets eight
        // remain: butNew is disabled, one radio button of the form's choice is skipped, and two of
        // the three in the box.
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("one-off, yearly")
            << "rbEinmalig"
            << "rbJahr" << QStringList{"rbEinmalig", "rbJahr", "edName",  "cbErledigt",
                                       "butSave",    "butDel", "butEnde", "edText"};
        QTest::newRow("regular, weekly")
            << "rbRegelm"
            << "rbWoche" << QStringList{"rbRegelm", "rbWoche", "edName",  "cbErledigt",
                                        "butSave",  "butDel",  "butEnde", "edText"};
        QTest::newRow("regular, monthly")
            << "rbRegelm"
            << "rbMonat" << QStringList{"rbRegelm", "rbMonat", "edName",  "cbErledigt",
                                        "butSave",  "butDel",  "butEnde", "edText"};
        QTest::newRow("no interval checked: its first button")
            << "rbEinmalig"
            << "" << QStringList{"rbEinmalig", "rbWoche", "edName",  "cbErledigt",
                                 "butSave",    "butDel",  "butEnde", "edText"};
    }
    void tabChain()
    {
        QFETCH(QString, kind);
        QFETCH(QString, interval);
        QFETCH(QStringList, chain);
        TAltForm form;
        form.findChild<QRadioButton*>(kind)->setChecked(true);
        if (interval.isEmpty()) {
            // Qt does not let the checked button of an exclusive choice be unchecked directly.
            // Exclusiveness is lifted for a moment and restored before the form is shown, which
            // leaves a normal choice with nothing checked.
            form.rbJahr->setAutoExclusive(false);
            form.rbJahr->setChecked(false);
            form.rbJahr->setAutoExclusive(true);
        } else {
            form.findChild<QRadioButton*>(interval)->setChecked(true);
        }
        ShowActive(form);
        form.edText->setFocus();
        QStringList forward;
        // As many presses as there are stops, so the last one has to arrive back at edText.
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << FocusName();
        }
        QCOMPARE(forward, chain);
        QStringList back;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            // Prepending turns the backward walk round, so that it reads in forward order. The
            // first stop, butEnde, ends up last in the list, and the final one, edText, comes
            // first.
            back.prepend(FocusName());
        }
        // The same stops, from edText round to edText.
        QStringList expectedBack = chain;
        // Moves edText from the end to the front. A chain of rbEinmalig ... butEnde, edText
        // becomes edText, rbEinmalig ... butEnde, which is the order that prepending produces.
        expectedBack.prepend(expectedBack.takeLast());
        QCOMPARE(back, expectedBack);
        // Tab only visits: no choice changed on the way.
        QVERIFY(form.findChild<QRadioButton*>(kind)->isChecked());
    }

    // Inside a choice the arrow keys move round it and check the button
    // they reach; a disabled button is passed over.
    void arrowsInAChoice_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("monthDisabled");
        QTest::addColumn<QString>("to");
        QTest::newRow("Down to the next") << "rbWoche" << int(Qt::Key_Down) << false << "rbMonat";
        QTest::newRow("Right to the next") << "rbMonat" << int(Qt::Key_Right) << false << "rbJahr";
        QTest::newRow("Up to the previous") << "rbJahr" << int(Qt::Key_Up) << false << "rbMonat";
        QTest::newRow("Left to the previous") << "rbMonat" << int(Qt::Key_Left) << false << "rbWoche";
        QTest::newRow("Down from the last: round to the first")
            << "rbJahr" << int(Qt::Key_Down) << false << "rbWoche";
        QTest::newRow("Up from the first: round to the last")
            << "rbWoche" << int(Qt::Key_Up) << false << "rbJahr";
        // From rbWoche the next button would be rbMonat. As that is disabled, rbJahr has to be
        // both focused and checked.
        QTest::newRow("disabled button passed over") << "rbWoche" << int(Qt::Key_Down) << true << "rbJahr";
        QTest::newRow("the form's own choice, Down")
            << "rbRegelm" << int(Qt::Key_Down) << false << "rbEinmalig";
        QTest::newRow("the form's own choice, round")
            << "rbEinmalig" << int(Qt::Key_Right) << false << "rbRegelm";
    }
    void arrowsInAChoice()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(bool, monthDisabled);
        QFETCH(QString, to);
        TAltForm form;
        form.rbMonat->setEnabled(!monthDisabled);
        auto* start = form.findChild<QRadioButton*>(from);
        // Checked before the key is sent, so that finding it unchecked afterwards proves that the
        // selection moved. Within the box this also clears rbJahr, which the constructor had
        // checked.
        start->setChecked(true);
        ShowActive(form);
        start->setFocus();
        QTest::keyClick(start, Qt::Key(key));
        QCOMPARE(FocusName(), to);
        QVERIFY(form.findChild<QRadioButton*>(to)->isChecked());
        QVERIFY(!start->isChecked());
        // The other choice is untouched.
        const bool interval = start->parentWidget() == form.box;
        // When the arrows were used in the box, the form's own choice must still be at rbEinmalig.
        // Otherwise the box must still be at rbJahr. Both are the constructor's settings.
        QVERIFY(interval ? form.rbEinmalig->isChecked() : form.rbJahr->isChecked());
    }

    // An edit field selects its whole text when the focus comes to it, but
    // not from a click, which places the cursor, nor when its window comes
    // back with the focus where it was.
    void editSelectsAllOnFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("selected");
        QTest::newRow("Tab") << "Tab" << true;
        QTest::newRow("Shift+Tab") << "Backtab" << true;
        QTest::newRow("label letter") << "mnemonic" << true;
        QTest::newRow("set by the program, as a failed check does") << "setFocus" << true;
        QTest::newRow("set while the window is in the back") << "setFocus behind" << true;
        QTest::newRow("mouse click") << "click" << false;
        QTest::newRow("window back to the front, same field") << "reactivate" << false;
        // Unlike a mere change of the active window, hiding and showing again counts as a new
        // arrival of the focus, so the text is selected.
        QTest::newRow("window hidden and shown again, same field") << "reshow" << true;
    }
    void editSelectsAllOnFocus()
    {
        QFETCH(QString, how);
        QFETCH(bool, selected);
        TAltForm form;
        TTestForm other;
        ShowActive(form);
        // cbErledigt comes directly after edName in the tab order. One Shift+Tab from here
        // therefore reaches the field.
        form.cbErledigt->setFocus();
        if (how == "Tab") {
            // rbJahr is the checked button of the box, so the first Tab lands there and the second
            // goes on to edName.
            form.rbEinmalig->setFocus();
            QTest::keyClick(form.rbEinmalig, Qt::Key_Tab);  // via the interval choice
            QTest::keyClick(form.rbJahr, Qt::Key_Tab);
        } else if (how == "Backtab") {
            QTest::keyClick(form.cbErledigt, Qt::Key_Tab, Qt::ShiftModifier);
        } else if (how == "mnemonic") {
            QTest::keyClick(form.cbErledigt, Qt::Key_A, Qt::AltModifier);
        } else if (how == "setFocus") {
            form.edName->setFocus();
        } else if (how == "reshow") {
            form.edName->setFocus();
            // Placing the cursor removes the selection that setFocus caused. A selection found at
            // the end must then come from showing the window again.
            form.edName->setCursorPosition(2);
            form.hide();
            ShowActive(other);
            ShowActive(form);
        } else if (how == "setFocus behind" || how == "reactivate") {
            if (how == "reactivate") {
                form.edName->setFocus();
                form.edName->setCursorPosition(2);
            }
            // The two cases differ in when the field gets the focus: before the other window comes
            // to the front for "reactivate", after it for "setFocus behind". In the second case
            // the form is inactive, and the field receives the focus event only on activation.
            ShowActive(other);
            if (how == "setFocus behind")
                form.edName->setFocus();
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
        } else {
            // The field is 100 by 24, so this point is at mid height and near the left edge,
            // inside the text.
            QTest::mouseClick(form.edName, Qt::LeftButton, {}, QPoint(20, 12));
        }
        QCOMPARE(FocusName(), QString("edName"));
        QCOMPARE(form.edName->selectedText(), selected ? QString("Meyer") : QString());
        // "Meyer" has five characters, so the cursor must not stand at its end. It is where the
        // click put it, or still at 2 after the window came back.
        if (!selected)
            QVERIFY(form.edName->cursorPosition() < 5);
    }

    // An editable combo box selects its text as an edit field does, and
    // keeps its cursor when its window comes back to the front.
    void comboSelectsAllOnFocus_data()
    {
        QTest::addColumn<bool>("reactivate");
        QTest::addColumn<QString>("selected");
        QTest::newRow("Tab") << false << "Montag";
        QTest::newRow("window back to the front") << true << "";
    }
    void comboSelectsAllOnFocus()
    {
        QFETCH(bool, reactivate);
        QFETCH(QString, selected);
        TTestForm form;
        auto* ed = Place(new QLineEdit(form.Client()), "edText", 8, 8, 100, 24);
        auto* cb = Place(new QComboBox(form.Client()), "cbWochentag", 8, 40, 100, 24);
        cb->setEditable(true);
        // The first item added to an empty combo box becomes the current one, so the edit part
        // shows "Montag".
        cb->addItems({"Montag", "Dienstag"});
        TTestForm other;
        ShowActive(form);
        ed->setFocus();
        QTest::keyClick(ed, Qt::Key_Tab);
        // The focus belongs to the combo box and not to its inner line edit, which uses the box as
        // its focus proxy.
        QCOMPARE(FocusName(), QString("cbWochentag"));
        if (reactivate) {
            // Clears the selection made by Tab, so that an empty selection at the end shows that
            // nothing was selected anew.
            cb->lineEdit()->setCursorPosition(2);
            ShowActive(other);
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QCOMPARE(FocusName(), QString("cbWochentag"));
        }
        QCOMPARE(cb->lineEdit()->selectedText(), selected);
    }

    void placeWithOwnSize()
    {
        TTestForm form;
        // No width or height is given, so the button has to take the size it asks for itself, from
        // its caption and font.
        auto* b = Place(new QPushButton("&neuer Eintrag", form.Client()), "butNewEntry", 16, 16);
        QCOMPARE(b->pos(), QPoint(16, 16));
        QCOMPARE(b->size(), b->sizeHint());
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("bold");
        // Kept apart from the bold flag passed in, because "System" comes out bold even when that
        // is not asked for.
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
        // QFontInfo describes the font actually used, whereas QFont would only repeat the request.
        // The check therefore needs Liberation Sans to be available to the program.
        const QFontInfo info(MakeFont(family, height, bold));
        QCOMPARE(info.family(), QString("Liberation Sans"));
        QCOMPARE(info.pixelSize(), height);
        QCOMPARE(info.bold(), shownBold);
    }

    void windowFontReachesTheControls()
    {
        TTestForm form;
        form.SetWindowFont("MS Sans Serif", 11, true);
        // Created after the font was set and given none of its own, so what it shows has come down
        // from the form.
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
        // Zero must stay free, because sendMessageWithoutReceiver uses it for "no window".
        QVERIFY(a.Handle() != 0);
        QVERIFY(b.Handle() != 0);
        QVERIFY(a.Handle() != b.Handle());
    }

    void sendMessageReturnsAfterTheHandler()
    {
        TTestForm main, edit, help;
        QStringList log;
        // WM_USER is 1024, so this message is logged as 1025. The lParam of -5 checks that a
        // negative value arrives unchanged.
        main.OnMessage(WM_USER + 1, [&](TMessage& m) {
            log << QString("main %1 %2 %3").arg(m.Msg).arg(m.WParam).arg(m.LParam);
            m.Result = 7;
        });
        // Leaves m.Result alone, so the sender has to see 0.
        help.OnMessage(WM_USER, [&](TMessage& m) { log << QString("help %1").arg(m.WParam); });
        edit.OnMessage(WM_USER + 5, [&](TMessage&) {
            log << "edit begins";
            // A send from inside a handler. The receiver's entry must be in the log before this
            // line adds its own, since SendMessage returns only when the receiver has finished.
            log << QString("help gave %1").arg(SendMessage(help.Handle(), WM_USER, 1, 0));
            log << QString("main gave %1").arg(SendMessage(main.Handle(), WM_USER + 1, 0, -5));
            log << "edit ends";
        });
        log << "before";
        SendMessage(edit.Handle(), WM_USER + 5, 0, 0);
        log << "after";
        // The order is the point of the test. Each receiver's line stands before the line with its
        // result, both lie between the begin and the end of edit, and "after" comes last.
        QCOMPARE(log, (QStringList{"before", "edit begins", "help 1", "help gave 0", "main 1025 0 -5",
                                   "main gave 7", "edit ends", "after"}));
    }

    void sendMessageWithoutReceiver()
    {
        int calls = 0;
        // Held by pointer so that the form can be destroyed in the middle of the test while its
        // handle value is kept.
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
        // The same handle and message gave 1 just before. After the form is destroyed, the old
        // value must lead to no receiver and give 0.
        QCOMPARE(SendMessage(h, WM_USER, 0, 0), 0L);  // the window is gone
        // Four messages were sent, but only the third had both a living window and a handler for
        // its number.
        QCOMPARE(calls, 1);
    }

    void laterHandlerReplacesTheEarlier()
    {
        TTestForm form;
        QStringList log;
        form.OnMessage(WM_USER, [&](TMessage&) { log << "first"; });
        // One handler is kept for each message number. A second registration takes the place of
        // the first, so the log has a single entry.
        form.OnMessage(WM_USER, [&](TMessage&) { log << "second"; });
        SendMessage(form.Handle(), WM_USER, 0, 0);
        QCOMPARE(log, QStringList{"second"});
    }

    void handlerThatThrowsIsShownAndTheSenderGoesOn()
    {
        ScriptedDialog dlg;
        TTestForm form;
        form.OnMessage(WM_USER, [](TMessage& m) {
            // Set before the throw on purpose: a result from a handler that failed is dropped, and
            // the sender gets 0 and not 3.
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
            // Replaces the handler that is just running. Its captured reference to form is still
            // used on the next line, so the running handler has to outlive its own replacement.
            form.OnMessage(WM_USER, [](TMessage&) {});
            form.Close();
            m.Result = 9;
        });
        // The result set after the form closed itself must still reach the sender.
        QCOMPARE(SendMessage(form.Handle(), WM_USER, 0, 0), 9L);
        QVERIFY(!form.isVisible());
    }
};

// Provides main() with a QApplication, which widgets need, and runs the slots of TestForm. The
// class is declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestForm)
#include "test_form.moc"
