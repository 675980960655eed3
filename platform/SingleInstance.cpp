#include "platform/SingleInstance.h"

#include "base/PeerUser.h"
#include "platform/InstanceRequest.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <thread>

namespace {

// A running copy answers at once; one that does not within this time is
// taken as unreachable (stopped, hung, or another user's).
constexpr int kAnswerMs = 2000;
// How often a later start tries again while the lock's holder is not
// listening yet.
constexpr std::chrono::milliseconds kRetryPause{20};
// The longest request line heard: a folder's path with room to spare.
constexpr qint64 kMostRequestBytes = 64 * 1024;

const QByteArray kRaise = QByteArray(kInstanceRaise.data(), qsizetype(kInstanceRaise.size()));
const QByteArray kRaised = QByteArray(kInstanceRaised.data(), qsizetype(kInstanceRaised.size()));

}  // namespace

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const std::string& path)
{
    return QString::fromStdString(InstanceSocketPath(path));
}

TSingleInstance::TStart TSingleInstance::Claim(const std::string& path, const QString& activationToken)
{
    const QString name = ServerName(path);
    const auto until = std::chrono::steady_clock::now() + waitForListen_;
    for (;;) {
        switch (TryLockDataFile(path, lock_)) {
        case TLockResult::kLocked:
            return Listen(name);
        case TLockResult::kNoFile:
            return TStart::kFirst;  // the store cannot open it either and says so
        case TLockResult::kInUse:
            break;
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kAnswerMs))
            return AskToRaise(socket, activationToken);
        // A copy that has just taken the lock listens a moment later; any
        // other failure will not mend by waiting.
        const QLocalSocket::LocalSocketError err = socket.error();
        if (err != QLocalSocket::ServerNotFoundError && err != QLocalSocket::ConnectionRefusedError)
            return TStart::kRunning;
        if (std::chrono::steady_clock::now() >= until)
            return TStart::kRunning;
        std::this_thread::sleep_for(kRetryPause);
    }
}

TSingleInstance::TStart TSingleInstance::AskToRaise(QLocalSocket& socket, const QString& activationToken)
{
    const QByteArray token = activationToken.toUtf8();
    socket.write(UsableToken(token.toStdString()) ? kRaise + ' ' + token + '\n' : kRaise + '\n');
    if (!socket.waitForBytesWritten(kAnswerMs))
        return TStart::kRunning;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerMs))
            return TStart::kRunning;
    return socket.readLine() == kRaised ? TStart::kHandedOver : TStart::kRunning;
}

TSingleInstance::TStart TSingleInstance::Listen(const QString& name)
{
    // The lock is ours, so a socket left under the name is a dead copy's.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstance::Answer);
    server_->listen(name);  // without it a later start shows its box instead
    return TStart::kFirst;
}

void TSingleInstance::Answer()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // Only this user's processes are heard: another user's "sync DIR"
        // would import that user's calendar into this user's file.
        if (!PeerIsOwnUser(static_cast<int>(peer->socketDescriptor()))) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                // A line that never ends is not held without end.
                if (peer->bytesAvailable() > kMostRequestBytes)
                    peer->abort();
                return;
            }
            const QByteArray line = peer->readLine();
            std::string token;
            const TInstanceRequest request = ReadInstanceRequest(line.toStdString(), token);
            if (request == TInstanceRequest::kOther && onRequest_) {
                disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
                onRequest_(line.toStdString(),
                           [peer = QPointer<QLocalSocket>(peer)](const std::string& answer) {
                               if (!peer)
                                   return;
                               peer->write(answer.data(), static_cast<qint64>(answer.size()));
                               peer->flush();
                               peer->disconnectFromServer();
                           });
                return;
            }
            if (request == TInstanceRequest::kRaise) {
                if (onRaise_)
                    onRaise_(QString::fromStdString(token));
                peer->write(kRaised);
                peer->flush();
            }
            peer->disconnectFromServer();
        });
    }
}
