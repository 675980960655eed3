// Desktop notifications on a private session bus: what the service gets
// (name, summary, body written for its markup or not, the icon, the default
// action), the default action coming back, and a missing bus or service told
// once on standard error without stopping anything.
#include "platform/Application.h"
#include "platform/Notify.h"
#include "support/NotifyServer.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Catches what goes to standard error (file descriptor 2) while it lives.
class TStderrCapture {
public:
    TStderrCapture() : saved_(dup(2))
    {
        std::fflush(stderr);
        FILE* f = std::fopen(dir_.File("err").c_str(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~TStderrCapture() { Restore(); }
    QString Text()
    {
        Restore();
        return QString::fromStdString(dir_.Read("err"));
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    int saved_;
};

}  // namespace

// A service that takes the question for its capabilities and never answers
// it; notices it records.
class TSilentNotifyServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit TSilentNotifyServer(QDBusConnection bus) : bus_(bus)
    {
        registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    bool Registered() const { return registered_; }
    QStringList bodies;

public slots:
    QStringList GetCapabilities(const QDBusMessage& message)
    {
        message.setDelayedReply(true);  // and no reply ever comes
        return {};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        bodies << body;
        return uint(bodies.size());
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

class TestNotify : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetAppTitle("Zelmora"); }

    void call_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString text = QString::fromUtf8("01.02.26 Müller & Söhne <Rechnung>\n03.02.26 Zahnarzt");
        QTest::newRow("service reads markup")
            << QStringList{"actions", "body", "body-markup"}
            << QString::fromUtf8("01.02.26 Müller &amp; Söhne &lt;Rechnung&gt;\n03.02.26 Zahnarzt");
        QTest::newRow("service reads plain text") << QStringList{"actions", "body"} << text;
    }

    void call()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TRecordingNotifyServer server(bus.Connect("server"), capabilities);
        QVERIFY(server.Registered());
        TDesktopNotifier notifier(bus.Connect("client"));
        notifier.Notify(QString::fromUtf8("Zelmora: fällige Termine"),
                        QString::fromUtf8("01.02.26 Müller & Söhne <Rechnung>\n03.02.26 Zahnarzt"));
        QTRY_COMPARE(server.Calls().size(), std::size_t(1));
        const TNotifyCall& c = server.Calls().front();
        QCOMPARE(c.appName, QString("Zelmora"));
        QCOMPARE(c.summary, QString::fromUtf8("Zelmora: fällige Termine"));
        QCOMPARE(c.body, body);
        QCOMPARE(c.actions, QStringList({"default", "Anzeigen"}));
        QCOMPARE(c.imageSize, QSize(32, 32));
        QCOMPARE(c.expireTimeout, -1);
    }

    void serviceThatNeverTellsItsCapabilitiesStillGetsTheNotice()
    {
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TSilentNotifyServer server(bus.Connect("server"));
        QVERIFY(server.Registered());
        TDesktopNotifier notifier(bus.Connect("client"));
        notifier.Notify("Zelmora: fällige Termine", "Müller & Söhne");
        QTRY_COMPARE_WITH_TIMEOUT(server.bodies, QStringList{"Müller & Söhne"}, 20000);
    }

    // Only the default action of this program's own notification counts; it
    // carries the activation token the service sent for that click alone.
    void defaultAction()
    {
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TRecordingNotifyServer server(bus.Connect("server"), {});
        TDesktopNotifier notifier(bus.Connect("client"));
        QSignalSpy chosen(&notifier, &TDesktopNotifier::DefaultAction);
        notifier.Notify("a", "b");
        QTRY_COMPARE(server.Calls().size(), std::size_t(1));
        server.InvokeAction(7, "default");   // another program's
        server.InvokeAction(1, "Anzeigen");  // not the default action
        server.InvokeAction(1, "default", "token-1");
        QTRY_COMPARE(chosen.count(), 1);
        QTest::qWait(100);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QString("token-1"));
        server.InvokeAction(1, "default");
        QTRY_COMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(1).at(0).toString(), QString());
    }

    void unreachable_data()
    {
        QTest::addColumn<bool>("bBus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("no notification service on the bus") << true;
    }

    // The notices are dropped, the first failure is told in one line, and
    // nothing stops.
    void unreachable()
    {
        QFETCH(bool, bBus);
        TPrivateBus bus;
        QVERIFY(bus.Started());
        TempDir nowhere;
        const QDBusConnection connection =
            bBus ? bus.Connect("client")
                 : QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(nowhere.File("bus")),
                                                 "nowhere");
        TStderrCapture err;
        {
            TDesktopNotifier notifier(connection);
            notifier.Notify("a", "b");
            notifier.Notify("a", "b");
            QTest::qWait(bBus ? 500 : 0);
        }
        QDBusConnection::disconnectFromBus("nowhere");
        const QString text = err.Text();
        QVERIFY2(text.startsWith("Zelmora: keine Desktop-Benachrichtigung möglich: "), qPrintable(text));
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.endsWith('\n'));
    }
};

QTEST_MAIN(TestNotify)
#include "test_notify.moc"
