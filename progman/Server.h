#pragma once
// The DDE server for service and topic "Progman" on the platform's local
// socket (the wire is in platform/Dde.h).
//
//   TProgmanMenus menus(TMenuHomes::FromEnvironment());
//   TProgmanServer server(menus);
//   using S = TProgmanServer::TStart;
//   if (server.TakeLock(false) == S::Ready && server.Listen() == S::Ready)
//       app.exec();
//
// Only peers of the server's own user are served; another user's connection
// is closed before a byte of it is read. Each conversation opens with the
// topic "Progman" (without regard to case); each execute transaction is one
// command text with its closing zero byte, carried out all or none by the
// menus and answered yes or no. A transaction refused (too long, no closing
// zero byte or one inside it, not UTF-8, not the command language, or the
// menus refuse it) changes nothing; a frame length out of range or a
// conversation silent for the timeout, also in the middle of a frame, is
// closed. Conversations are served side by side, so none holds up another:
// with every slot taken, a new conversation takes the slot of the one silent
// the longest, and a peer that leaves too many answers unread is closed.

#include "progman/Menus.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>

class QLocalServer;
class QLocalSocket;

class TProgmanServer : public QObject {
    Q_OBJECT
public:
    explicit TProgmanServer(TProgmanMenus& menus, QObject* parent = nullptr);
    ~TProgmanServer() override;

    // Takes the service's lock (a file beside its socket). Another server
    // holding it: with waitForLock this waits until it ends, else the result
    // is Busy. Failed when the socket folder is unsafe or the lock cannot be
    // made (told on standard error).
    enum class TStart { Ready, Busy, Failed };
    TStart TakeLock(bool waitForLock);
    // Listens on the socket, once the lock is taken; Failed when the socket
    // cannot be made (told on standard error).
    TStart Listen();

    // A conversation silent this long is closed (default 10 s).
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    // With ms > 0, idle() is emitted once no conversation has been open for ms.
    void SetIdleMs(int ms);

signals:
    void idle();

private:
    void Accept();
    void Serve(QLocalSocket* socket);
    bool Execute(const QByteArray& body);
    void ConversationEnded();

    TProgmanMenus& menus_;
    QLocalServer* server_ = nullptr;
    class QTimer* idleTimer_ = nullptr;
    int lockFd_ = -1;
    int open_ = 0;
    // When each open conversation last sent a frame (or opened).
    std::unordered_map<QLocalSocket*, std::chrono::steady_clock::time_point> lastHeard_;
    int timeoutMs_ = 10000;
};
