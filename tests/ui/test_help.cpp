// The help window (its two topics, the cursor it sets and gives back, its
// closing) and the About window.
#include "platform/Application.h"
#include "support/HelpWindows.h"
#include "support/ScriptedDialog.h"
#include "support/WindowTestSupport.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/HelpText.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Sends the help and About windows their messages, clicks and keys, and reads back text, focus,
// geometry and the screen cursor. Each test, and each row of a data table, gets new windows from
// init(), and cleanup() destroys them before it checks that no message box came up. The screen
// cursor belongs to the whole process, so it is reset before the windows are made and again after
// they are gone. Expected texts are read from HelpTextMain() and HelpTextEdit() at run time, so a
// new wording needs no change here.
QStringList Lines(const std::vector<std::string>& text)
{
    QStringList out;
    for (const std::string& line : text)
        out << QString::fromStdString(line);
    return out;
}

// The split keeps empty parts, so an empty opening line comes out as an empty first entry.
QStringList Shown(const TfrmHelp& f) { return f.mHelp->toPlainText().split(QLatin1Char('\n')); }

// show() returns before the window system has activated the window, and
// QApplication::focusWidget() needs an active one, hence the wait.
void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// How a caller opens help: show, then the topic.
void OpenHelp(TfrmHelp& f, WPARAM topic)
{
    f.show();
    SendMessage(f.Handle(), WM_USER, topic, 0);
}

}  // namespace

// QFETCH and addColumn() need the type known to Qt. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<WPARAM>)

class TestHelp : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDialog> dlg;
    // Owns both windows; help and about point into it and are valid from init() to cleanup().
    std::unique_ptr<THelpWindows> windows;
    TfrmHelp* help = nullptr;
    TfrmAbout* about = nullptr;

private slots:
    void init()
    {
        dlg = std::make_unique<ScriptedDialog>();
        SetScreenCursor(TCursor::crDefault);
        windows = std::make_unique<THelpWindows>();
        help = &windows->help;
        about = &windows->about;
    }

    void cleanup()
    {
        // The borrowed pointers go first, before the windows they point to.
        help = nullptr;
        about = nullptr;
        windows.reset();
        SetScreenCursor(TCursor::crDefault);
        // The message argument may be evaluated even when the check holds, so front() must not be
        // reached on an empty list.
        QVERIFY2(dlg->Boxes().empty(), dlg->Boxes().empty() ? "" : dlg->Boxes().front().text.c_str());
        dlg.reset();
    }

    void topics_data()
    {
        QTest::addColumn<std::vector<WPARAM>>("topics");
        QTest::addColumn<QStringList>("expected");
        const QStringList main = Lines(HelpTextMain());
        const QStringList edit = Lines(HelpTextEdit());
        QTest::newRow("topic 0: list window") << std::vector<WPARAM>{0} << main;
        QTest::newRow("topic 1: edit window") << std::vector<WPARAM>{1} << edit;
        QTest::newRow("any other topic: edit window") << std::vector<WPARAM>{7} << edit;
        // The topics go to one window in turn and the last one decides: 0, then 1 must leave the
        // edit text alone.
        QTest::newRow("edit after list replaces it") << std::vector<WPARAM>{0, 1} << edit;
        QTest::newRow("list after edit replaces it") << std::vector<WPARAM>{1, 0} << main;
        QTest::newRow("same topic twice is not doubled") << std::vector<WPARAM>{0, 0} << main;
    }

    // Line for line, the opening empty line included.
    void topics()
    {
        QFETCH(std::vector<WPARAM>, topics);
        QFETCH(QStringList, expected);
        for (WPARAM t : topics)
            OpenHelp(*help, t);
        QCOMPARE(Shown(*help), expected);
        QVERIFY(help->isVisible());
        QVERIFY(help->mHelp->isVisible());
        // Filling leaves the text cursor at the start, so the window opens at the top of the text.
        QCOMPARE(help->mHelp->textCursor().position(), 0);
    }

    void fillingTakesTheFocusAndNoMaximizeBox()
    {
        ShowActive(*help);
        // The focus starts on the button, so finding it in the text afterwards proves that filling
        // moved it.
        help->btEnde->setFocus();
        for (WPARAM t : {0u, 1u, 0u})
            SendMessage(help->Handle(), WM_USER, t, 0);
        QCOMPARE(QApplication::focusWidget(), help->mHelp);
        QVERIFY(!(help->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(help->mHelp->isReadOnly());
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("before");
        QTest::newRow("ENDE gives the hourglass back") << "ENDE" << int(TCursor::crHourGlass);
        // With the hourglass alone, a window that sets one fixed cursor on closing could pass;
        // this second value rules that out.
        QTest::newRow("ENDE gives the default back") << "ENDE" << int(TCursor::crDefault);
        QTest::newRow("Enter in the text presses ENDE") << "Enter" << int(TCursor::crHourGlass);
        QTest::newRow("close box gives the cursor back") << "close box" << int(TCursor::crHourGlass);
        QTest::newRow("Escape closes as ENDE does") << "Escape" << int(TCursor::crHourGlass);
    }

    // While the window is filled the arrow holds; closing it in any way
    // brings back the cursor from before and only hides the window.
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(int, before);
        // Set before the topic is sent, because filling is the moment at which the cursor is saved
        // and replaced by the arrow.
        SetScreenCursor(TCursor(before));
        ShowActive(*help);
        SendMessage(help->Handle(), WM_USER, 0, 0);
        QCOMPARE(ScreenCursor(), TCursor::crArrow);

        // Both keys are sent to the text field, so the window has to react to them although the
        // text has the focus.
        if (how == "ENDE")
            help->btEnde->click();
        else if (how == "Enter")
            QTest::keyClick(help->mHelp, Qt::Key_Return);
        else if (how == "Escape")
            QTest::keyClick(help->mHelp, Qt::Key_Escape);
        else
            help->close();

        QVERIFY(!help->isVisible());
        QCOMPARE(ScreenCursor(), TCursor(before));
        // Hidden, not gone: it opens again with its text.
        OpenHelp(*help, 1);
        QCOMPARE(Shown(*help), Lines(HelpTextEdit()));
    }

    // The saved cursor is the one from before the last filling, not the
    // arrow of the filling before it.
    void refillKeepsTheCursorFromBefore()
    {
        // The hourglass at the end would mean that the second filling saved nothing, the arrow
        // that it saved the cursor of a window already filled.
        SetScreenCursor(TCursor::crHourGlass);
        OpenHelp(*help, 0);
        SetScreenCursor(TCursor::crDefault);
        OpenHelp(*help, 1);
        help->btEnde->click();
        QCOMPARE(ScreenCursor(), TCursor::crDefault);
    }

    void helpWindowLayout()
    {
        QCOMPARE(help->objectName(), QString("frmHelp"));
        QCOMPARE(help->windowTitle(), QString("Zelmora - Hilfe"));
        QCOMPARE(help->Client()->size(), QSize(561, 406));
        QCOMPARE(Geometry(help->mHelp), QRect(16, 16, 529, 329));
        QCOMPARE(Geometry(help->btEnde), QRect(240, 360, 89, 33));
        QCOMPARE(help->btEnde->text(), QString("&ENDE"));
        QVERIFY(help->btEnde->isDefault());
        // The picture ends at 512 + 33 = 545, flush with the text at 16 + 529, which leaves a
        // margin of 16 in the client width of 561.
        QCOMPARE(Geometry(help->Image1), QRect(512, 360, 33, 33));
        QCOMPARE(Geometry(help->Image2), QRect(16, 360, 33, 33));
        QCOMPARE(help->mHelp->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(help->mHelp->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(!help->isVisible());
    }

    void aboutWindow()
    {
        QCOMPARE(about->objectName(), QString("frmAbout"));
        QCOMPARE(about->windowTitle(), QString::fromUtf8("über Zelmora"));
        QCOMPARE(about->Client()->size(), QSize(454, 278));
        QCOMPARE(about->lblTitel->text(), QString("\"Zelmora\" - Programm zum Erinnern an Termine "));
        QCOMPARE(Geometry(about->lblTitel), QRect(24, 24, 401, 16));
        QVERIFY(about->lblTitel->alignment() & Qt::AlignHCenter);
        QCOMPARE(about->lblVersion->text(), QString("Version: 2.03"));
        QCOMPARE(Geometry(about->lblVersion), QRect(48, 168, 145, 16));
        QCOMPARE(Geometry(about->Panel1), QRect(0, 216, 454, 60));
        QCOMPARE(about->btEnde->parentWidget(), about->Panel1);
        QCOMPARE(Geometry(about->btEnde), QRect(184, 16, 89, 33));
        QVERIFY(about->btEnde->isDefault());
        QCOMPARE(Geometry(about->Image1), QRect(16, 16, 32, 32));
        QCOMPARE(Geometry(about->Image2), QRect(408, 16, 32, 32));
        QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!about->isVisible());
    }

    void aboutEndeHides_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ENDE clicked") << "ENDE";
        QTest::newRow("Enter presses ENDE") << "Enter";
        QTest::newRow("Escape closes as ENDE does") << "Escape";
    }

    void aboutEndeHides()
    {
        QFETCH(QString, how);
        ShowActive(*about);
        // Enter goes to the window itself, so the default button must take it; Escape goes to the
        // button and must still close the window.
        if (how == "Enter")
            QTest::keyClick(about, Qt::Key_Return);
        else if (how == "Escape")
            QTest::keyClick(about->btEnde, Qt::Key_Escape);
        else
            about->btEnde->click();
        QVERIFY(!about->isVisible());
        // Showing it again proves that closing hid the window and did not destroy it.
        ShowActive(*about);
        QVERIFY(about->isVisible());
    }
};

QTEST_MAIN(TestHelp)
#include "test_help.moc"
