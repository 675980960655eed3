// The date field: which typed characters it lets through, that editing keys
// keep working, and the date check on the field with its message and focus.
#include "rules/Clock.h"
#include "support/ScriptedDialog.h"
#include "ui/Datum_ed.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

// A small window around the field, with another field and a default button.
struct TDatumWindow {
    TDatumWindow() : de(new TDatumEdit(&w)), other(new QLineEdit(&w)), ok(new QPushButton("&OK", &w))
    {
        de->setGeometry(10, 10, 81, 24);
        other->setGeometry(10, 40, 81, 24);
        ok->setGeometry(10, 70, 81, 24);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++iOkPressed; });
        w.show();
    }
    // Must stay the first member: members are built in the order of their declaration, and the
    // three widgets take it as their parent. The parent also deletes them, so the plain pointers
    // need no cleanup.
    QDialog w;
    TDatumEdit* de;
    QLineEdit* other;
    QPushButton* ok;
    int iOkPressed = 0;
};

}  // namespace

class TestDatum : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDialog> dlg;

private slots:
    // With the clock in 1997, the short years in the checkDatum rows land between 1900 and 1999:
    // 97 becomes 1997 and 0 becomes 1900.
    void init()
    {
        using namespace std::chrono;
        SetClockForTest(local_days{year{1997} / April / 9} + hours{10});
        dlg = std::make_unique<ScriptedDialog>();
    }
    void cleanup()
    {
        // Copied before the dialog script is destroyed, and checked last: a failing QVERIFY leaves
        // the function at once, and the clock would then stay set for the next test.
        const std::vector<std::string> unscripted = dlg->Unscripted();
        dlg.reset();
        SetClockForTest(std::nullopt);
        QVERIFY(unscripted.empty());
    }

    void typedCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digits and points") << "12.04.1997"
                                           << "12.04.1997";
        // The digits and the point pass in their order: 1, 2, ".", 0, 4 give "12.04".
        QTest::newRow("letters dropped") << "1a2b.c04"
                                         << "12.04";
        QTest::newRow("blank, minus, slash and comma dropped") << "1 -/,2"
                                                               << "12";
        QTest::newRow("umlaut and euro dropped") << QString::fromUtf8("3ä€4") << "34";
        QTest::newRow("upper-case letters dropped") << "X9Y"
                                                    << "9";
    }
    void typedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TDatumWindow win;
        // Sends one key event for each character. Characters below 128 get their real key code;
        // the others, such as "ä" and "€", have none here and go as Key_unknown, so the field can
        // know them only by the event's text.
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, win.de,
                                c.unicode() < 128 ? QTest::asciiToKey(c.toLatin1()) : Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
        QCOMPARE(win.de->text(), shown);
        // The field counts as modified as soon as one character has passed, which happens in every
        // row.
        QCOMPARE(win.de->isModified(), !shown.isEmpty());
    }

    // Each row sets the text and the cursor, presses one key, then types typedAfter; an empty
    // typedAfter sends nothing. Key and modifiers travel as int and are cast back in the test.
    void editingKeys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typedAfter");
        QTest::addColumn<QString>("shown");
        const int none = Qt::NoModifier;
        QTest::newRow("backspace") << "123" << 3 << int(Qt::Key_Backspace) << none << ""
                                   << "12";
        QTest::newRow("delete") << "123" << 0 << int(Qt::Key_Delete) << none << ""
                                << "23";
        // The cursor goes from 2 to 1, so the 3 lands between the digits: "132".
        QTest::newRow("left, then a digit") << "12" << 2 << int(Qt::Key_Left) << none << "3"
                                            << "132";
        QTest::newRow("home, then a digit") << "12" << 2 << int(Qt::Key_Home) << none << "3"
                                            << "312";
        QTest::newRow("select all, then a digit")
            << "12.04" << 5 << int(Qt::Key_A) << int(Qt::ControlModifier) << "7"
            << "7";
        // A dropped letter must not touch the selection either. If it reached the field, it would
        // replace the whole text and leave "x".
        QTest::newRow("select all, then a letter")
            << "12.04" << 5 << int(Qt::Key_A) << int(Qt::ControlModifier) << "x"
            << "12.04";
    }
    void editingKeys()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typedAfter);
        QFETCH(QString, shown);
        TDatumWindow win;
        win.de->setText(start);
        win.de->setCursorPosition(cursor);
        QTest::keyClick(win.de, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClicks(win.de, typedAfter);
        QCOMPARE(win.de->text(), shown);
    }

    // Text that does not come from typing is not filtered.
    void pastedAndSetTextPass()
    {
        TDatumWindow win;
        win.de->setText("ab.1");
        QCOMPARE(win.de->text(), QString("ab.1"));
        win.de->clear();
        // A validator on the field would refuse this paste, so the filter may act on key input
        // only.
        QGuiApplication::clipboard()->setText("x.2");
        win.de->paste();
        QCOMPARE(win.de->text(), QString("x.2"));
    }

    // Enter still reaches the window's default button.
    void enterPressesTheDefaultButton()
    {
        TDatumWindow win;
        win.de->setFocus();
        // The field has to leave the Return key to its dialog, which then clicks the default
        // button; a filter that swallowed every key except digits and points would break this.
        QTest::keyClick(win.de, Qt::Key_Return);
        QCOMPARE(win.iOkPressed, 1);
    }

    // An empty message means the check passes, and "after" is the date rewritten as DD.MM.YYYY.
    // With a message, the text must stay just as it was entered.
    void checkDatum_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("after");
        QTest::newRow("two-digit year into this century") << "1.2.97"
                                                          << ""
                                                          << "01.02.1997";
        QTest::newRow("four-digit year") << "8.4.1996"
                                         << ""
                                         << "08.04.1996";
        QTest::newRow("year 0") << "1.2.0"
                                << ""
                                << "01.02.1900";
        // February allows 29 days here although 1997 is no leap year, while 31 April below is
        // refused. Code that uses a checked date can therefore still meet a day that doesn't
        // exist.
        QTest::newRow("29 February of a common year passes") << "29.02.1997"
                                                             << ""
                                                             << "29.02.1997";
        QTest::newRow("31 April") << "31.4.1997" << QString::fromUtf8("Bedienungsproblem: ungültiger Tag")
                                  << "31.4.1997";
        QTest::newRow("empty month part")
            << "12.05" << QString::fromUtf8("Bedienungsproblem: ungültiger Monat") << "12.05";
        // Differs from the row above by one character, yet the complaint is about the whole date
        // and not the month.
        QTest::newRow("one character after the point")
            << "12.5" << QString::fromUtf8("Bedienungsproblem: ungültiges Datum") << "12.5";
        QTest::newRow("no point") << "1997" << QString::fromUtf8("Bedienungsproblem: ungültiges Datum")
                                  << "1997";
        // Day and month are both unreadable, and it is the month that gets reported.
        QTest::newRow("pasted letters")
            << "ab.cd.ef" << QString::fromUtf8("Bedienungsproblem: ungültiger Monat") << "ab.cd.ef";
        QTest::newRow("empty field") << "" << QString::fromUtf8("Bedienungsproblem: ungültiges Datum") << "";
    }
    void checkDatum()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, after);
        TDatumWindow win;
        win.de->setFocus();
        // setText would clear the modified flag, so it can't stand in for insert here.
        win.de->insert(text);  // as pasted: unfiltered, and the field counts as modified
        QCOMPARE(win.de->isModified(), !text.isEmpty());
        // Moves the focus away first, so that finding it on the date field afterwards can only be
        // the work of CheckDatum. After a good date it has to stay on the other field.
        win.other->setFocus();
        const bool ok = CheckDatum(win.de);
        QCOMPARE(ok, message.isEmpty());
        QCOMPARE(win.de->text(), after);
        if (ok) {
            QVERIFY(dlg->Boxes().empty());
            // Setting the text of a QLineEdit clears this flag, so CheckDatum has to put it back
            // after rewriting "1.2.97" as "01.02.1997".
            QVERIFY(win.de->isModified());  // the rewrite keeps what was typed counting as typed
            QCOMPARE(win.w.focusWidget(), static_cast<QWidget*>(win.other));
        } else {
            // Exactly one message is expected. The size is checked first because a failing
            // QCOMPARE returns, so Boxes()[0] is not read from an empty list.
            QCOMPARE(dlg->Boxes().size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(dlg->Boxes()[0].text), message);
            QCOMPARE(dlg->Boxes()[0].type, TMsgDlgType::mtError);
            QCOMPARE(dlg->Boxes()[0].buttons, TMsgDlgButtons{mbOK});
            QCOMPARE(win.w.focusWidget(), static_cast<QWidget*>(win.de));
        }
    }
};

QTEST_MAIN(TestDatum)
#include "test_datum_ed.moc"
