/*
 * Carries conversations as length-prefixed frames over local sockets, with blocking waits on the
 * client's side. An open goes from OpenLink to TryOpen, which finds the socket in the private
 * folder, connects, sends the topic and wants a yes; when that fails, a starter may launch the
 * server and the open is tried again. Commands then go out through ExecuteMacro on the same
 * socket. Answers come back in order and carry no mark of their command, so the count of unread
 * ones has to stay in step with the stream.
 */
#include "platform/Dde.h"

#include "base/DataFileLock.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 5000;
constexpr int kRetryPauseMs = 50;

TDdeServerStarter& ServerStarter()
{
    static TDdeServerStarter starter;
    return starter;
}

// An unset variable and one set to nothing both come back empty, so callers need only isEmpty().
QString Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

// Reads exactly n bytes, waiting until deadline.
std::optional<QByteArray> ReadExactly(QLocalSocket& socket, qint64 n, const QDeadlineTimer& deadline)
{
    QByteArray out;
    while (out.size() < n) {
        // Buffered bytes are taken before the state is looked at, so an answer that arrived just
        // before the server closed the connection is still read. Asking for the missing bytes only
        // leaves the next frame in the socket.
        if (socket.bytesAvailable() > 0) {
            out += socket.read(n - out.size());
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return std::nullopt;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0)
            return std::nullopt;
    }
    return out;
}

}  // namespace

namespace {

QString DdeFolder()
{
    QString dir = Env("ZELMORA_DDE_DIR");
    if (dir.isEmpty()) {
        const QString runtime = Env("XDG_RUNTIME_DIR");
        dir = runtime.isEmpty() ? QStringLiteral("/tmp/zelmora-dde-%1").arg(::getuid())
                                : runtime + QStringLiteral("/zelmora-dde");
    }
    return dir;
}

}  // namespace

QString DdeSocketDir()
{
    const QString dir = DdeFolder();
    if (!PrivateDir(dir.toLocal8Bit().toStdString()))
        return {};
    return dir;
}

QString DdeSocketDirProblem()
{
    const QString dir = DdeFolder();
    const std::string problem = PrivateDirProblem(dir.toLocal8Bit().toStdString());
    if (problem.empty())
        return {};
    return QStringLiteral("Der DDE-Ordner %1 %2; dort kann keine Konversation sicher stattfinden.")
        .arg(dir, QString::fromLocal8Bit(problem.c_str()));
}

QString DdeSocketPath(const QString& service)
{
    const QString dir = DdeSocketDir();
    // An empty folder must stay an empty path: with the service name added it would point into the
    // root folder.
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + service;
}

// The body "Progman" becomes 07 00 00 00 and its 7 bytes, 11 in all.
QByteArray DdeFrame(const QByteArray& body)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

bool DdeWriteFrame(QLocalSocket& socket, const QByteArray& body, int timeoutMs)
{
    if (body.isEmpty() || body.size() > kDdeMaxFrame || socket.state() != QLocalSocket::ConnectedState)
        return false;
    const QByteArray frame = DdeFrame(body);
    if (socket.write(frame) != frame.size())
        return false;
    // All partial writes of the frame share this one deadline. waitForBytesWritten takes -1 as no
    // limit, so the time passed to it is kept at 0 or above.
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
    return true;
}

std::optional<QByteArray> DdeReadFrame(QLocalSocket& socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto head = ReadExactly(socket, 4, deadline);
    if (!head)
        return std::nullopt;
    // The range is checked before the body is awaited, so a wrong length costs no further waiting.
    // Header and body share one deadline.
    const quint32 length = qFromLittleEndian<quint32>(head->constData());
    if (length < 1 || length > quint32(kDdeMaxFrame))
        return std::nullopt;
    return ReadExactly(socket, length, deadline);
}

// Four bytes are enough to answer Invalid, before the body is there. With 07 00 00 00 and 5 more
// bytes the answer is Incomplete; with 7 more, 11 bytes are removed and whatever follows stays as
// the start of the next frame. body is written only on Complete.
TDdeFrameStatus DdeTakeFrame(QByteArray& buffer, QByteArray& body)
{
    if (buffer.size() < 4)
        return TDdeFrameStatus::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    if (length < 1 || length > quint32(kDdeMaxFrame))
        return TDdeFrameStatus::Invalid;
    if (buffer.size() < 4 + qsizetype(length))
        return TDdeFrameStatus::Incomplete;
    body = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return TDdeFrameStatus::Complete;
}

TDdeServerStarter SetDdeServerStarter(TDdeServerStarter starter)
{
    TDdeServerStarter previous = std::move(ServerStarter());
    ServerStarter() = std::move(starter);
    return previous;
}

TDdeClientConv::TDdeClientConv() = default;

TDdeClientConv::~TDdeClientConv() { CloseLink(); }

void TDdeClientConv::SetConnectMode(TConnectMode mode)
{
    // Stored before the open, so the object stays automatic after the exception and a later
    // SetLink tries to open again.
    connectMode_ = mode;
    if (mode == TConnectMode::ddeAutomatic && !service_.empty() && !OpenLink()) {
        // The refused folder is the cause that a user can mend: name it.
        const QString problem = DdeSocketDirProblem();
        throw EDdeError(problem.isEmpty()
                            ? std::string("Kann DDE-Konversation nicht verbinden")
                            : "Kann DDE-Konversation nicht verbinden.\r\r" + problem.toStdString());
    }
}

bool TDdeClientConv::SetLink(const std::string& service, const std::string& topic)
{
    if (service != service_ || topic != topic_)
        CloseLink();
    service_ = service;
    topic_ = topic;
    return connectMode_ == TConnectMode::ddeManual || OpenLink();
}

bool TDdeClientConv::Connected() const { return socket_ && socket_->state() == QLocalSocket::ConnectedState; }

bool TDdeClientConv::OpenLink()
{
    if (Connected())
        return true;
    if (TryOpen())
        return true;
    // A copy, so a starter that installs another one does not replace the function being run.
    const TDdeServerStarter starter = ServerStarter();
    if (!starter || !starter(QString::fromStdString(service_)))
        return false;
    // The server needs a moment to put its socket in place.
    const QDeadlineTimer deadline(kDdeStartWaitMs);
    // About 40 tries fit into the 2000 ms when each fails at once. The deadline is looked at only
    // between tries, so one that waits for a connection or an answer can run past it.
    while (!deadline.hasExpired()) {
        QThread::msleep(kRetryPauseMs);
        if (TryOpen())
            return true;
    }
    return false;
}

// Afterwards socket_ is either null or holds a conversation the server accepted. CloseLink first
// clears away a socket whose connection was lost, with its count of unread answers. An empty topic
// is turned down because a frame cannot be empty.
bool TDdeClientConv::TryOpen()
{
    CloseLink();
    const QString path = DdeSocketPath(QString::fromStdString(service_));
    if (path.isEmpty() || topic_.empty())
        return false;
    socket_ = new QLocalSocket;
    socket_->connectToServer(path);
    if (!socket_->waitForConnected(kConnectTimeoutMs) ||
        !DdeWriteFrame(*socket_, QByteArray::fromStdString(topic_))) {
        CloseLink();
        return false;
    }
    const auto answer = DdeReadFrame(*socket_, kAnswerTimeoutMs);
    if (!answer || *answer != QByteArray(1, kDdeYes)) {
        CloseLink();
        return false;
    }
    return true;
}

void TDdeClientConv::CloseLink()
{
    if (!socket_)
        return;
    // A socket closed with answers unread resets the connection, and the
    // server may lose commands it has not read yet: take the answers first.
    for (; unanswered_ > 0 && Connected(); --unanswered_)
        if (!DdeReadFrame(*socket_, kAnswerTimeoutMs))
            break;
    // The first answer that fails to come ends the loop above, so a silent server costs one wait
    // of 5 s, not one for each command.
    socket_->abort();
    delete socket_;
    socket_ = nullptr;
    unanswered_ = 0;
}

// After two commands sent without waiting, unanswered_ is 2; a third that waits reads and drops
// those two answers, yes or no, and returns its own. The closing zero counts towards the frame, so
// the longest cmd is 65535 bytes.
bool TDdeClientConv::ExecuteMacro(std::string_view cmd, bool waitFlg)
{
    if (!Connected())
        return false;
    QByteArray body(cmd.data(), qsizetype(cmd.size()));
    body.append('\0');
    if (!DdeWriteFrame(*socket_, body))
        return false;
    if (!waitFlg) {
        ++unanswered_;
        return true;
    }
    // The answers to the commands sent without waiting come first.
    for (; unanswered_ > 0; --unanswered_)
        if (!DdeReadFrame(*socket_, kAnswerTimeoutMs))
            return false;
    const auto answer = DdeReadFrame(*socket_, kAnswerTimeoutMs);
    return answer && *answer == QByteArray(1, kDdeYes);
}
