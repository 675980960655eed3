/*
 * Starts a dbus-daemon from a generated configuration, reads the address it prints and hands out
 * named connections to it. An object on one of them exports its slots as the notification service,
 * so a client's call on another connection ends up in Notify() and from there in a list the test
 * reads; InvokeAction() sends signals the other way. Qt's event loop delivers the calls, so a test
 * has to let it run before it looks at the list. Declare the bus first, as its destructor drops
 * the connections the others use.
 */
#pragma once
// A private D-Bus session bus for one test (a dbus-daemon of its own, no
// service files, so nothing of the machine answers on it) and a small
// notification service on it that records every call.
//
//   TPrivateBus bus;                        // QVERIFY(bus.Started())
//   TRecordingNotifyServer server(bus.Connect("server"), {"body-markup"});
//   TDesktopNotifier notifier(bus.Connect("client"));
//   notifier.Notify("Zelmora: fällige Termine", "...");
//   QTRY_COMPARE(server.Calls().size(), 1);

#include "support/TempDir.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <fstream>
#include <string>
#include <vector>

class TPrivateBus {
public:
    TPrivateBus()
    {
        const std::string config = dir_.File("bus.conf");
        // The temporary stream closes at the end of this statement, so the whole configuration is
        // on disk before the daemon reads it.
        std::ofstream(config)
            << "<busconfig><type>session</type>"
               "<listen>unix:path="
            << dir_.File("bus")
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        // Without forking, the daemon stays the very process that daemon_ holds and can kill; its
        // address arrives on standard output.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--config-file=") + QString::fromStdString(config)});
        // Waits up to 5 seconds for the start and again for the first output. On failure address_
        // stays empty, which is what Started() tests.
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~TPrivateBus()
    {
        // Qt keeps connections by name in a process-wide table, so they would outlast this object
        // if not dropped here.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    bool Started() const { return !address_.isEmpty(); }
    QString Address() const { return address_; }

    // A connection of its own to the bus, under a name unique in the process.
    QDBusConnection Connect(const QString& name)
    {
        // The object's address as suffix keeps "client" on this bus apart from "client" on another
        // bus alive at the same time.
        const QString unique = name + QString::number(reinterpret_cast<quintptr>(this));
        names_ << unique;
        return QDBusConnection::connectToBus(address_, unique);
    }

private:
    // Declared before daemon_ and so destroyed after it: the folder holds the daemon's
    // configuration and socket.
    TempDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// One Notify call as the service received it.
struct TNotifyCall {
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QSize imageSize;  // of the "image-data" hint; empty without one
    int expireTimeout = 0;
};

// Qt derives each method's D-Bus signature from the slot's parameter types, so changing one of
// them stops clients' calls from matching.
class TRecordingNotifyServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    TRecordingNotifyServer(QDBusConnection bus, QStringList capabilities)
        : bus_(bus), capabilities_(std::move(capabilities))
    {
        // The object comes before the name, so whoever sees the service on the bus finds it ready
        // to answer.
        registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~TRecordingNotifyServer() override
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    bool Registered() const { return registered_; }
    // The list grows with later calls, so a reference to one element may dangle after the next
    // Notify().
    const std::vector<TNotifyCall>& Calls() const { return calls_; }

    // Tells every client that the user chose the notification id's action;
    // with a token, the activation token for it goes first, as services on
    // Wayland send it.
    void InvokeAction(uint id, const QString& key, const QString& token = QString())
    {
        if (!token.isEmpty()) {
            // Sent on the same connection as the action below, so clients receive the two in this
            // order.
            QDBusMessage activation = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActivationToken"));
            activation << id << token;
            bus_.send(activation);
        }
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        bus_.send(signal);
    }

public slots:
    QStringList GetCapabilities() { return capabilities_; }
    // The return value goes first in the reply and the reference parameters follow: "recorder",
    // "test", "1", "1.2".
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recorder");
    }
    uint Notify(const QString& appName, uint /*replacesId*/, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        TNotifyCall call{appName, appIcon, summary, body, actions, QSize(), expireTimeout};
        if (hints.contains(QStringLiteral("image-data"))) {
            // A structure inside a variant arrives still packed, and its fields must be read in
            // exactly the order they were written.
            const QDBusArgument arg = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
            int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
            bool alpha = false;
            QByteArray data;
            arg.beginStructure();
            arg >> width >> height >> stride >> alpha >> bits >> channels >> data;
            arg.endStructure();
            // A 16 x 16 picture with a stride of 64 needs exactly 1024 bytes; one that does not
            // add up leaves imageSize empty.
            if (data.size() == stride * height && channels == 4 && bits == 8)
                call.imageSize = QSize(width, height);
        }
        calls_.push_back(call);
        // Notification n is element n - 1 of the list, also when the client asked to replace an
        // earlier one.
        return uint(calls_.size());  // ids from 1
    }

private:
    QDBusConnection bus_;
    QStringList capabilities_;
    bool registered_ = false;
    std::vector<TNotifyCall> calls_;
};
