#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kRaised = "raised\n";
// A running copy answers at once; one that does not within this time is
// taken as unreachable (stopped, hung, or another user's).
constexpr int kAnswerMs = 2000;

}  // namespace

TSingleInstance::TSingleInstance() = default;

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const std::string& path)
{
    return QString::fromStdString(InstanceSocketPath(path));
}

TSingleInstance::TStart TSingleInstance::Claim(const std::string& path)
{
    const QString name = ServerName(path);
    switch (TryLockDataFile(path, lock_)) {
    case TLockResult::kLocked:
        break;
    case TLockResult::kNoFile:
        return TStart::kFirst;  // the store cannot open it either and says so
    case TLockResult::kInUse: {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(kAnswerMs))
            return TStart::kRunning;
        socket.write(kRaise);
        if (!socket.waitForBytesWritten(kAnswerMs))
            return TStart::kRunning;
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(kAnswerMs))
                return TStart::kRunning;
        return socket.readLine() == kRaised ? TStart::kHandedOver : TStart::kRunning;
    }
    }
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
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine())
                return;
            if (peer->readLine() == kRaise) {
                if (onRaise_)
                    onRaise_();
                peer->write(kRaised);
                peer->flush();
            }
            peer->disconnectFromServer();
        });
    }
}
