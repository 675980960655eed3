#pragma once
// TDesktopNotifier: notifications through the desktop's notification service
// (org.freedesktop.Notifications) on a D-Bus connection, the session bus in
// the program.
//
//   auto* notifier = new TDesktopNotifier(QDBusConnection::sessionBus(), &app);
//   QObject::connect(notifier, &TDesktopNotifier::DefaultAction, ...);  // the user chose it
//   notifier->Notify("Zelmora: fällige Termine", "01.02.01 Rechnung\n12.03.01 Zahnarzt");
//
// Every call is asynchronous: a slow or missing service never holds up the
// windows. Without a connection or a service the notice is dropped and one
// line goes to standard error, the first time only; the program goes on.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // One notification with the program's title (AppTitle) and icon. body is plain text,
    // lines separated by "\n"; it is escaped where the service reads markup.
    // Clicking the notification (its default action) emits DefaultAction,
    // with the activation token the service sent for the click (empty when
    // it sent none): on Wayland a window comes to the front only with one.
    void Notify(const QString& summary, const QString& body);

signals:
    void DefaultAction(const QString& activationToken);

private slots:
    void ActivationToken(uint id, const QString& token);
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    void Send(const QString& summary, const QString& body, bool bMarkup);
    void Warn(const QString& why);

    QDBusConnection bus_;
    QSet<uint> shown_;  // ids of this program's notifications still open
    // The token the service sends just before the action it belongs to.
    QHash<uint, QString> tokens_;
    bool bWarned_ = false;
};
