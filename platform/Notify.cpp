/*
 * Sends desktop notifications over D-Bus and reports a click on one as a Qt signal. Notify asks
 * the service what it can do, and the answer decides whether Send escapes the body; the reply to
 * Send brings the id, which is kept in shown_. The service's signals refer to that id: a token is
 * stored, the default action takes it out and emits DefaultAction, and closing forgets both.
 * Replies and signals need a running event loop. A missing connection or a failed send ends in
 * Warn.
 */
#include "platform/Notify.h"

#include "platform/Application.h"
#include "platform/Form.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Send offers the action under this key and ActionInvoked compares with it, so both must use the
// same one.
const QString kDefaultAction = QStringLiteral("default");

// The "image-data" hint: raw RGBA pixels, as the service draws them without
// looking for an icon file or an installed icon name.
struct TNotifyImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // These three defaults describe the RGBA8888 pixels that ProgramImage makes; another format
    // there needs other values here.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The order and types of the fields form the D-Bus signature (iiibiiay), so they can't be
// rearranged, and the reading operator must follow the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const TNotifyImage& image)
{
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.data;
    arg.endStructure();
    return arg;
}

// Needed by qDBusRegisterMetaType, which takes both directions, though only writing is used here.
const QDBusArgument& operator>>(const QDBusArgument& arg, TNotifyImage& image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    arg.endStructure();
    return arg;
}

}  // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, and before
// QVariant::fromValue first uses the type.
Q_DECLARE_METATYPE(TNotifyImage)

namespace {

TNotifyImage ProgramImage()
{
    // RGBA8888 fixes the byte order in memory whatever the machine's. The icon may come out in
    // another size than 32 by 32, so the sizes below are read from the image.
    const QImage img = ProgramIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
    TNotifyImage image;
    image.width = img.width();
    image.height = img.height();
    // Bytes per line, not pixels: a width of 32 with 4 channels gives 128.
    image.rowStride = int(img.bytesPerLine());
    // This constructor copies the pixels, so the result outlives img.
    image.data = QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
    return image;
}

// How long the service may take to tell what it reads.
constexpr int kCapabilitiesMs = 2000;

}  // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
    // Must come before the first Send, since QtDBus can't marshal an unregistered type.
    qDBusRegisterMetaType<TNotifyImage>();
    if (!bus_.isConnected())
        return;
    // The slots are found by their text at run time, so a renamed slot or changed parameter type
    // breaks the connection without a compile error.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                 SLOT(ActivationToken(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(ActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(NotificationClosed(uint, uint)));
}

void TDesktopNotifier::Notify(const QString& summary, const QString& body)
{
    if (!bus_.isConnected()) {
        const QString why = bus_.lastError().message();
        Warn(why.isEmpty() ? QStringLiteral("keine Verbindung zum Sitzungsbus") : why);
        return;
    }
    // Whether the body is read as markup decides how an "&" or "<" of an
    // appointment text must be written.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // A service that takes the question and never answers would hold the
    // notice for good: without an answer in time it goes out as plain text.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kCapabilitiesMs), this);
    // With this as context, the lambda no longer runs once the notifier is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        Send(summary, body, !reply.isError() && reply.value().contains(QStringLiteral("body-markup")));
    });
}

void TDesktopNotifier::Send(const QString& summary, const QString& body, bool bMarkup)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ProgramImage()));
    // The arguments go by position and type: 0u replaces no earlier notification, the empty string
    // names no icon, and -1 leaves the display time to the service. Actions are pairs of key and
    // label. With markup, "A & B" is sent as "A &amp; B".
    call << AppTitle() << 0u << QString() << summary << (bMarkup ? body.toHtmlEscaped() : body)
         << QStringList{kDefaultAction, QStringLiteral("Anzeigen")} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The id is known only now; signals are matched against shown_ from here on.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            Warn(reply.error().message());
        else
            shown_.insert(reply.value());
    });
}

void TDesktopNotifier::ActivationToken(uint id, const QString& token)
{
    // Tokens for other programs' notifications are dropped, so tokens_ doesn't fill up with them.
    if (shown_.contains(id))
        tokens_.insert(id, token);
}

void TDesktopNotifier::ActionInvoked(uint id, const QString& actionKey)
{
    // The signal goes to every client of the service; only ours count.
    const QString token = tokens_.take(id);
    // take() has already removed the token, so it serves one click only; without a stored one it
    // is empty.
    if (shown_.contains(id) && actionKey == kDefaultAction)
        emit DefaultAction(token);
}

void TDesktopNotifier::NotificationClosed(uint id, uint /*reason*/)
{
    shown_.remove(id);
    tokens_.remove(id);
}

void TDesktopNotifier::Warn(const QString& why)
{
    if (bWarned_)
        return;
    bWarned_ = true;
    QString line = AppTitle() + QString::fromUtf8(": keine Desktop-Benachrichtigung möglich: ") + why;
    // Keeps the report on one line even when the D-Bus error text has several.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}
