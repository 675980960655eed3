// The real message box: titles, icons, buttons, line breaks, and the answers.
#include "platform/MessageDialog.h"

#include "support/WhenModal.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

// Runs TMessageDialog::Show against real QMessageBox windows. Show does not return until its box
// is answered, so each test first leaves a callback with WhenModal and only then calls Show. The
// callback notes what the open box looks like, or whether it closes, and ends it; the comparisons
// follow once Show is back, on the values left in the test's locals. The two types registered here
// can then serve as columns in the data tables.
Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(TModalResult)

namespace {

// Holds copies rather than a pointer to the box, because the tests compare after Show has
// returned.
struct Seen {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;  // captions in the order shown
    QString defaultButton;
};

// Gives back a Seen with its initial values when w is no QMessageBox, so a wrong window ends in a
// failed comparison and not in a null access.
Seen Look(QWidget* w)
{
    Seen s;
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box)
        return s;
    s.title = box->windowTitle();
    s.icon = box->icon();
    s.text = box->text();
    s.format = box->textFormat();
    QList<QAbstractButton*> buttons = box->buttons();
    // The position on screen decides the order, not the order in which buttons() lists them.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (auto* b : buttons)
        s.buttons << b->text();
    // defaultButton() is null when no default is set; the caption then stays empty and matches no
    // expected one.
    if (box->defaultButton())
        s.defaultButton = box->defaultButton()->text();
    return s;
}

// The next box is looked at into seen, then answered with OK.
void LookThenOk(Seen& seen)
{
    // The callback runs later, inside Show, and writes through the reference, so the caller's Seen
    // must outlive that call.
    WhenModal([&seen](QWidget* w) {
        seen = Look(w);
        PressButton(w, "OK");
    });
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row. The two names must be changed together.
class TestMessageDialog : public QObject {
    Q_OBJECT

private slots:
    void titleAndIcon_data()
    {
        QTest::addColumn<TMsgDlgType>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("warning") << TMsgDlgType::mtWarning << "Warnung" << int(QMessageBox::Warning);
        QTest::newRow("error") << TMsgDlgType::mtError << "Fehler" << int(QMessageBox::Critical);
        QTest::newRow("information") << TMsgDlgType::mtInformation << "Information"
                                     << int(QMessageBox::Information);
        QTest::newRow("confirmation")
            << TMsgDlgType::mtConfirmation << QString::fromUtf8("Bestätigen") << int(QMessageBox::Question);
    }
    void titleAndIcon()
    {
        QFETCH(TMsgDlgType, type);
        QFETCH(QString, title);
        QFETCH(int, icon);
        Seen seen;
        LookThenOk(seen);
        TMessageDialog dlg;
        QCOMPARE(dlg.Show("Text", type, mbOK), TModalResult::mrOK);
        QCOMPARE(seen.title, title);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.text, QString("Text"));
    }

    // Each button set shows its buttons in one fixed order, the first one
    // default, and pressing a button answers with it.
    void buttons_data()
    {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("press");
        QTest::addColumn<TModalResult>("answer");
        // The captions include the & that marks the shortcut letter, while the name to press is
        // written without it.
        QTest::newRow("ok") << unsigned(mbOK) << QStringList{"&OK"} << "OK" << TModalResult::mrOK;
        QTest::newRow("yes no, yes") << unsigned(mbYes | mbNo) << QStringList{"&Ja", "&Nein"} << "Ja"
                                     << TModalResult::mrYes;
        QTest::newRow("yes no, no") << unsigned(mbYes | mbNo) << QStringList{"&Ja", "&Nein"} << "Nein"
                                    << TModalResult::mrNo;
        QTest::newRow("yes no cancel, cancel")
            << unsigned(mbYes | mbNo | mbCancel) << QStringList{"&Ja", "&Nein", "&Abbruch"} << "Abbruch"
            << TModalResult::mrCancel;
        QTest::newRow("ok cancel, ok")
            << unsigned(mbOK | mbCancel) << QStringList{"&OK", "&Abbruch"} << "OK" << TModalResult::mrOK;
        // Joining flags with | gives the same number in any order, so the order shown can only
        // come from the dialog. Pressing Nein also shows that the answer follows the button and
        // not the default, which is Ja here.
        QTest::newRow("all four in order")
            << unsigned(mbCancel | mbOK | mbNo | mbYes) << QStringList{"&Ja", "&Nein", "&OK", "&Abbruch"}
            << "Nein" << TModalResult::mrNo;
    }
    void buttons()
    {
        QFETCH(unsigned, buttons);
        QFETCH(QStringList, captions);
        QFETCH(QString, press);
        QFETCH(TModalResult, answer);
        Seen seen;
        bool pressed = false;
        WhenModal([&](QWidget* w) {
            seen = Look(w);
            pressed = PressButton(w, press.toUtf8().constData());
            // With no such button the box would stay open and Show would never return. Closing it
            // lets the test go on to fail at the check of pressed.
            if (!pressed)
                w->close();
        });
        TMessageDialog dlg;
        const TModalResult result = dlg.Show("Frage ?", TMsgDlgType::mtConfirmation, buttons);
        QVERIFY(pressed);
        QCOMPARE(seen.buttons, captions);
        // first() needs a list that is not empty, so each row must name at least one caption.
        QCOMPARE(seen.defaultButton, captions.first());
        QCOMPARE(result, answer);
    }

    // Escape and the close box give no answer, also where QMessageBox would
    // take the lone button or the cancel button for them.
    void noAnswer_data()
    {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape, ok only") << unsigned(mbOK) << true;
        QTest::newRow("escape, yes no") << unsigned(mbYes | mbNo) << true;
        QTest::newRow("escape, yes no cancel") << unsigned(mbYes | mbNo | mbCancel) << true;
        QTest::newRow("close box, ok only") << unsigned(mbOK) << false;
        QTest::newRow("close box, yes no") << unsigned(mbYes | mbNo) << false;
        QTest::newRow("close box, ok cancel") << unsigned(mbOK | mbCancel) << false;
    }
    void noAnswer()
    {
        QFETCH(unsigned, buttons);
        QFETCH(bool, escape);
        bool stillOpen = false;
        WhenModal([&](QWidget* w) {
            if (escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
            // Has to be read in here, while the box exists; after Show has returned it would tell
            // nothing.
            stillOpen = w->isVisible();
            // A box that ignored Escape or the close is ended by a click on one of its buttons, so
            // the test fails on the answer instead of hanging.
            if (stillOpen)
                w->findChildren<QPushButton*>().first()->click();
        });
        TMessageDialog dlg;
        QCOMPARE(dlg.Show("Frage ?", TMsgDlgType::mtConfirmation, buttons), TModalResult::mrNone);
        QVERIFY(!stillOpen);
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("carriage return is a line break")
            << QByteArray("Es ist kein Termin vorhanden. \rBitte") << "Es ist kein Termin vorhanden. \nBitte";
        // Each carriage return becomes a line feed of its own; a pair is not merged into one.
        QTest::newRow("two carriage returns, an empty line")
            << QByteArray("Bedienungsproblem:\r\rEs ist") << "Bedienungsproblem:\n\nEs ist";
        // C3 B6 are the two UTF-8 bytes of ö. A hex escape swallows every hex digit after it, so
        // this one ends only because s is none; a following letter from a to f would need a split
        // literal.
        QTest::newRow("utf-8 umlauts") << QByteArray("Diesen Eintrag wirklich l\xC3\xB6schen ?")
                                       << QString::fromUtf8("Diesen Eintrag wirklich löschen ?");
        QTest::newRow("markup stays text") << QByteArray("<b>C:\\A</b>") << "<b>C:\\A</b>";
    }
    void text()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        Seen seen;
        LookThenOk(seen);
        // The view points into text without copying, which lasts through the call, as does the
        // temporary dialog.
        TMessageDialog().Show(std::string_view(text.constData(), text.size()), TMsgDlgType::mtInformation,
                              mbOK);
        QCOMPARE(seen.text, shown);
        // text() returns the same string whether or not tags are interpreted, so only the format
        // proves that markup such as <b> is shown literally.
        QCOMPARE(seen.format, Qt::PlainText);
    }

    // A fourth argument replaces the title that goes with the type, here Fehler, but leaves the
    // icon of mtError.
    void otherTitle()
    {
        Seen seen;
        LookThenOk(seen);
        TMessageDialog().Show("Disk voll", TMsgDlgType::mtError, mbOK, "Install");
        QCOMPARE(seen.title, QString("Install"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(TestMessageDialog)
#include "test_message_dialog.moc"
