// The handler's edge, the general error display, the title, the cursor, and
// the end of the program.
#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/MessageDialog.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"
#include "support/Recorders.h"
#include "support/ScriptedDialog.h"
#include "support/WhenModal.h"

#include <QAction>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <stdexcept>

// Each test drives the application layer with real Qt buttons, actions, timers and forms and
// checks what comes out at the other end. TReceiver supplies a handler that fails once, TQueryForm
// a form whose consent to close the test sets beforehand. Error boxes either go to a
// ScriptedDialog and are read back from it, or open for real and are answered by a WhenModal
// callback. Title and screen cursor belong to the whole process, so a passing test leaves them at
// "Zelmora" and crDefault for the next.
Q_DECLARE_METATYPE(TCursor)

namespace {

// Throws on its first call, counts the calls after it.
class TReceiver : public QObject {
public:
    int iCalls = 0;
    bool bGotArgument = false;
    void Handler()
    {
        // The count goes up before the throw, so the failed call is counted too: two events leave
        // iCalls at 2 with one exception.
        if (iCalls++ == 0)
            throw EInOutError(ENOSPC);
    }
    void HandlerWithArgument(bool checked)
    {
        // Stored before Handler is called, so the argument is kept even for the call that throws.
        bGotArgument = checked;
        Handler();
    }
};

class TQueryForm : public TForm {
public:
    TQueryForm() : TForm("frmMain") { SetClientSize(200, 100); }
    bool bAllowClose = true;

protected:
    bool FormCloseQuery() override { return bAllowClose; }
};

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitApplication("Zelmora"); }

    // An exception escaping a handler is shown once, as an error box, and
    // the next event reaches its handler again.
    void handlerEdge_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("button, member handler") << "member";
        QTest::newRow("button, lambda") << "lambda";
        QTest::newRow("checkable button, handler takes the argument") << "argument";
        QTest::newRow("menu item") << "action";
        QTest::newRow("timer tick") << "timer";
    }
    // Sends at least two events through one source. The first makes the handler throw, the second
    // must still arrive, and only one box may have been shown.
    void handlerEdge()
    {
        QFETCH(QString, source);
        ScriptedDialog dlg;
        TReceiver r;
        QPushButton button;
        QAction action;
        QTimer timer;
        if (source == "member")
            ConnectEvent(&button, &QPushButton::clicked, &r, &TReceiver::Handler);
        else if (source == "lambda")
            ConnectEvent(&button, &QPushButton::clicked, &r, [&r] { r.Handler(); });
        else if (source == "argument") {
            button.setCheckable(true);
            ConnectEvent(&button, &QPushButton::clicked, &r, &TReceiver::HandlerWithArgument);
        } else if (source == "action")
            ConnectEvent(&action, &QAction::triggered, &r, &TReceiver::Handler);
        else
            ConnectEvent(&timer, &QTimer::timeout, &r, &TReceiver::Handler);

        if (source == "timer") {
            // With an interval of 0 the timer ticks whenever the event loop is idle, so more than
            // two ticks may come before the stop. Hence the check for at least 2 here, and for
            // exactly 2 with the other sources.
            timer.start(0);
            QTRY_VERIFY(r.iCalls >= 2);
            timer.stop();
        } else {
            // click() and trigger() call the handler before they return. An exception that got
            // past the connection would leave this loop on the first pass, and the second event
            // would never be sent.
            for (int i = 0; i < 2; ++i)
                source == "action" ? action.trigger() : button.click();
            QCOMPARE(r.iCalls, 2);
        }
        QCOMPARE(dlg.Texts(), std::vector<std::string>{"Disk voll"});
        QCOMPARE(dlg.Boxes()[0].type, TMsgDlgType::mtError);
        QCOMPARE(dlg.Boxes()[0].buttons, TMsgDlgButtons(mbOK));
        if (source == "argument")
            QVERIFY(r.bGotArgument == button.isChecked());
    }

    void handlerGoneEndsTheConnection()
    {
        QPushButton button;
        auto r = std::make_unique<TReceiver>();
        // Starts past the throwing call, so the handler itself would raise nothing and the test is
        // about the connection alone.
        r->iCalls = 1;
        ConnectEvent(&button, &QPushButton::clicked, r.get(), &TReceiver::Handler);
        r.reset();
        button.click();  // would touch the freed receiver
    }

    // The real box of the general error display: the application title over the text.
    void errorBoxUnderTheTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("title set") << "Zelmora"
                                   << "Zelmora";
        // This row depends on the name of the built test program, expected here with a capital
        // first letter.
        QTest::newRow("no title: the program file's name") << ""
                                                           << "Test_platform_application";
    }
    void errorBoxUnderTheTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        SetAppTitle(title);
        QCOMPARE(AppTitle(), shown);
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QStringList seenButtons;
        // Has to be set up before the click, which does not return until the box is closed. The
        // values are copied out and compared later, because a failed check in here would leave
        // only the lambda, not the test.
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            for (auto* b : box->buttons())
                seenButtons << b->text();
            PressButton(w, "OK");
        });
        QPushButton button;
        TReceiver r;
        ConnectEvent(&button, &QPushButton::clicked, &r,
                     [] { throw std::runtime_error("Kann nach WIN.INI nicht schreiben"); });
        button.click();
        // Put back before the comparisons: a failing QCOMPARE returns at once and would leave this
        // row's title to the tests after it.
        SetAppTitle("Zelmora");
        QCOMPARE(seenTitle, shown);
        QCOMPARE(seenText, QString("Kann nach WIN.INI nicht schreiben"));
        QCOMPARE(seenIcon, QMessageBox::Critical);
        // The button's text keeps the ampersand that marks its Alt letter.
        QCOMPARE(seenButtons, QStringList{"&OK"});
    }

    // The cast gives null for a dialog of another class as well as for none.
    void initInstallsTheQtMessageBox() { QVERIFY(dynamic_cast<TMessageDialog*>(GetMessageDialog())); }

    // One value, not a stack: any number of hourglasses end with one default.
    void cursor_data()
    {
        // A column of this type needs TCursor declared to Qt's meta type system, as done at the
        // top.
        QTest::addColumn<QList<TCursor>>("sets");
        QTest::addColumn<TCursor>("read");
        QTest::addColumn<int>("shape");  // -1: no cursor over the windows' own
        using C = TCursor;
        QTest::newRow("hourglass") << QList<C>{C::crHourGlass} << C::crHourGlass << int(Qt::WaitCursor);
        QTest::newRow("hourglass, then default")
            << QList<C>{C::crHourGlass, C::crDefault} << C::crDefault << -1;
        // Qt itself stacks override cursors, so two plain overrides would need two restores. Here
        // a single default must leave none.
        QTest::newRow("hourglass twice, then default once")
            << QList<C>{C::crHourGlass, C::crHourGlass, C::crDefault} << C::crDefault << -1;
        QTest::newRow("hourglass, then arrow")
            << QList<C>{C::crHourGlass, C::crArrow} << C::crArrow << int(Qt::ArrowCursor);
        QTest::newRow("arrow, hourglass, default")
            << QList<C>{C::crArrow, C::crHourGlass, C::crDefault} << C::crDefault << -1;
        QTest::newRow("saved value put back")
            << QList<C>{C::crArrow, C::crHourGlass, C::crArrow} << C::crArrow << int(Qt::ArrowCursor);
    }
    void cursor()
    {
        QFETCH(QList<TCursor>, sets);
        QFETCH(TCursor, read);
        QFETCH(int, shape);
        for (TCursor c : sets)
            SetScreenCursor(c);
        QCOMPARE(ScreenCursor(), read);
        const QCursor* over = QGuiApplication::overrideCursor();
        // Qt returns null when no override is set, which becomes the -1 of the table.
        QCOMPARE(over ? int(over->shape()) : -1, shape);
        SetScreenCursor(TCursor::crDefault);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void closingTheMainFormTerminates_data()
    {
        QTest::addColumn<bool>("mainForm");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<int>("terminates");
        QTest::newRow("main form closed") << true << true << 1;
        QTest::newRow("main form refuses") << true << false << 0;
        QTest::newRow("other form closed") << false << true << 0;
    }
    void closingTheMainFormTerminates()
    {
        QFETCH(bool, mainForm);
        QFETCH(bool, allow);
        QFETCH(int, terminates);
        // Counts the requests to terminate, so the test can tell a close that ends the program
        // from one that doesn't.
        RecordingTerminate rec;
        TQueryForm main, other;
        TQueryForm& closed = mainForm ? main : other;
        closed.bAllowClose = allow;
        int seen = -1;
        QTimer::singleShot(0, [&] {
            closed.Close();
            // Read before the exit below, which ends the loop by hand in the rows where no
            // termination is expected.
            seen = rec.iCalls;
            QCoreApplication::exit(0);
        });
        other.show();
        QCOMPARE(ApplicationRun(main), 0);
        QCOMPARE(MainForm(), &main);
        QCOMPARE(seen, terminates);
    }

    // The real end: the loop of a modal form and the main loop both end, and
    // modal showings work again afterwards.
    void terminateEndsEveryLoop()
    {
        TQueryForm main, modal;
        bool modalReturned = false;
        QTimer::singleShot(0, [&] {
            // Queued before exec(), so it fires inside the modal form's loop while the main loop
            // waits beneath it. Terminate must therefore end both, the inner one first.
            QTimer::singleShot(0, [] { Terminate(); });
            modal.exec();
            modalReturned = true;
        });
        QCOMPARE(ApplicationRun(main), 0);
        QVERIFY(modalReturned);

        bool shown = false;
        WhenModal([&](QWidget*) {
            shown = true;
            modal.Close();
        });
        // If the earlier termination still held, this loop would end before the callback ran and
        // shown would stay false.
        modal.exec();
        QVERIFY(shown);
    }

    void beepWithAnApplication()
    {
        // The counter runs for the whole process, so only the difference counts.
        const int before = MessageBeepCount();
        MessageBeep(0);
        QCOMPARE(MessageBeepCount(), before + 1);
    }
};

QTEST_MAIN(TestApplication)
#include "test_application.moc"
