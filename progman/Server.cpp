/*
 * Cuts the bytes of local socket connections into frames and answers with yes or no bytes. The
 * caller takes the lock with TakeLock, then calls Listen; from there Qt signals drive the work:
 * Accept picks the peers, Serve sets up one conversation's handlers, and these pass command frames
 * through Execute to ReadTransaction and the menus. Serve enters a conversation in open_ and
 * lastHeard_, and its disconnected handler takes it out of both.
 */
#include "progman/Server.h"

#include "base/PeerUser.h"
#include "platform/Dde.h"
#include "platform/ProgmanStart.h"
#include "progman/Transaction.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// More at once are not held, so that no one can use up the descriptors; a
// new conversation takes the slot of the one silent the longest.
constexpr int kMostConversations = 32;
// Answers a peer has not read yet; beyond that it is closed, so a peer that
// never reads cannot make the server hold its answers without end.
constexpr qint64 kMostUnreadAnswers = 64 * 1024;

void Complain(const QString& text) { std::fprintf(stderr, "progman: %s\n", text.toLocal8Bit().constData()); }

}  // namespace

TProgmanServer::TProgmanServer(TProgmanMenus& menus, QObject* parent)
    : QObject(parent), menus_(menus), idleTimer_(new QTimer(this))
{
    // The interval stays 0 until SetIdleMs sets one; ConversationEnded takes 0 to mean that idle()
    // is not wanted.
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, &QTimer::timeout, this, &TProgmanServer::idle);
}

TProgmanServer::~TProgmanServer()
{
    // The socket goes before the lock: a server waiting in TakeLock may listen at the same path
    // once the lock is free, and a later close() here could remove its socket file.
    if (server_)
        server_->close();  // removes the socket file
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void TProgmanServer::SetIdleMs(int ms)
{
    idleTimer_->setInterval(ms);
    if (ms > 0 && open_ == 0)
        idleTimer_->start();
    else
        idleTimer_->stop();
}

namespace {

QString SocketPath() { return DdeSocketPath(QString::fromLatin1(kProgmanService)); }

}  // namespace

TProgmanServer::TStart TProgmanServer::TakeLock(bool waitForLock)
{
    const QString path = SocketPath();
    if (path.isEmpty()) {
        Complain(QStringLiteral("kein sicherer Ordner für die DDE-Sockets"));
        return TStart::Failed;
    }
    // The lock tells a live server from a socket file left behind by one
    // that was killed, and two servers starting at once from each other.
    const QByteArray lockPath = (path + QStringLiteral(".lock")).toLocal8Bit();
    // The kernel drops an flock when the last descriptor of this open file closes, also when the
    // process is killed, so the file itself may stay. O_CLOEXEC keeps programs run by exec from
    // inheriting the descriptor and holding the lock on.
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        Complain(QStringLiteral("kann %1 nicht anlegen").arg(QString::fromLocal8Bit(lockPath)));
        return TStart::Failed;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || !waitForLock) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(lockFd_);
            // With -1, Listen refuses and the destructor does not close the descriptor a second
            // time.
            lockFd_ = -1;
            return busy ? TStart::Busy : TStart::Failed;
        }
        while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return TStart::Ready;
}

TProgmanServer::TStart TProgmanServer::Listen()
{
    const QString path = SocketPath();
    if (lockFd_ < 0 || path.isEmpty())
        return TStart::Failed;
    // Needs the lock: the file removed here can then only be a leftover, while without the lock it
    // could be the socket of a running server.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMostConversations);
    if (!server_->listen(path)) {
        Complain(QStringLiteral("kann nicht an %1 horchen: %2").arg(path, server_->errorString()));
        return TStart::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &TProgmanServer::Accept);
    return TStart::Ready;
}

void TProgmanServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsOwnUser(int(socket->socketDescriptor()))) {
            // Serve has not connected a disconnected handler to this socket, so it is deleted
            // here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // With 32 open, the abort brings open_ down to 31 and Serve raises it to 32 again. The
        // disconnected handler also erases the map entry, so longestSilent must not be used after
        // the abort.
        if (open_ >= kMostConversations && !lastHeard_.empty()) {
            const auto longestSilent =
                std::min_element(lastHeard_.begin(), lastHeard_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            Complain(QStringLiteral("alle Konversationen belegt; die am längsten stille wird beendet"));
            longestSilent->first->abort();  // its disconnected() frees the slot
        }
        if (open_ >= kMostConversations) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Serve(socket);
    }
}

void TProgmanServer::Serve(QLocalSocket* socket)
{
    ++open_;
    idleTimer_->stop();
    struct TConversation {
        QByteArray buffer;  // bytes that make no whole frame yet
        bool haveTopic = false;
    };
    const auto conv = std::make_shared<TConversation>();
    lastHeard_[socket] = std::chrono::steady_clock::now();
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    silence->start(timeoutMs_);
    connect(silence, &QTimer::timeout, socket, &QLocalSocket::abort);

    const auto onData = [this, socket, conv, silence] {
        conv->buffer += socket->readAll();
        for (;;) {
            QByteArray body;
            const TDdeFrameStatus status = DdeTakeFrame(conv->buffer, body);
            if (status == TDdeFrameStatus::Incomplete)
                break;
            if (status == TDdeFrameStatus::Invalid) {
                Complain(QStringLiteral("Rahmen mit falscher Länge; Konversation beendet"));
                socket->abort();
                return;
            }
            // Only a whole frame restarts the timer. Bytes that trickle in without completing one
            // do not keep the conversation open.
            silence->start(timeoutMs_);
            lastHeard_[socket] = std::chrono::steady_clock::now();
            // Checked before the frame is acted on, so a transaction that arrives over the limit
            // is not carried out; exactly 65536 waiting bytes still pass.
            if (socket->bytesToWrite() > kMostUnreadAnswers) {
                Complain(QStringLiteral("Gegenstelle liest ihre Antworten nicht; Konversation beendet"));
                socket->abort();
                return;
            }
            if (!conv->haveTopic) {
                const bool ok = body.compare(kProgmanService, Qt::CaseInsensitive) == 0;
                socket->write(DdeFrame(QByteArray(1, ok ? kDdeYes : kDdeNo)));
                if (!ok) {
                    // Unlike abort(), this lets the answer just written go out before the socket
                    // closes.
                    socket->disconnectFromServer();
                    return;
                }
                conv->haveTopic = true;
            } else {
                socket->write(DdeFrame(QByteArray(1, Execute(body) ? kDdeYes : kDdeNo)));
            }
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, onData);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        lastHeard_.erase(socket);
        socket->deleteLater();
        ConversationEnded();
    });
    // Bytes that came before readyRead was connected may bring no further signal, so they are
    // handled now.
    if (socket->bytesAvailable() > 0)
        onData();
}

void TProgmanServer::ConversationEnded()
{
    --open_;
    if (open_ == 0 && idleTimer_->interval() > 0)
        idleTimer_->start();
}

bool TProgmanServer::Execute(const QByteArray& body)
{
    QString why;
    // An empty why stands for success: ReadTransaction clears it first and fills it whenever it
    // returns no commands.
    const auto commands = ReadTransaction(body, why);
    if (commands && !menus_.Execute(*commands))
        why = QStringLiteral("nicht ausgeführt");
    if (!why.isEmpty())
        Complain(QStringLiteral("Transaktion abgelehnt: %1").arg(why));
    return why.isEmpty();
}
