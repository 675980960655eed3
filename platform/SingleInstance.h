#pragma once
// One reminder per data file. The first start on a file holds the file's
// lock (DataFileLock) and listens on a local socket in the user's runtime
// directory whose name stands for the resolved file; a later start on the
// same file finds the lock taken, asks the running copy through that socket
// to bring its main window to the front, and ends without opening the file.
// It hands on the activation token its own start was given (on Wayland the
// compositor lets a window come to the front only with one), so that the
// running copy can use it. Only this user's processes are heard on the
// socket (the peer's credentials, whatever the file's mode lets through).

#include "base/DataFileLock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class TStart {
        kFirst,       // this copy goes on; the file is its own
        kHandedOver,  // the running copy came to the front; this one ends
        kRunning,     // a copy holds the file but did not answer; this one ends
    };

    TSingleInstance();
    ~TSingleInstance() override;

    // Decides for the data file at path. On kFirst the lock is held and the
    // socket listens for as long as this object lives. On a hand-over the
    // running copy gets activationToken (empty: none was given). A copy that
    // holds the lock but does not listen yet (it has only just started) is
    // tried again for as long as SetWaitForListen says and the lock is held.
    TStart Claim(const std::string& path, const QString& activationToken = QString());

    // How long Claim waits for the lock's holder to listen; a few seconds
    // unless set.
    void SetWaitForListen(std::chrono::milliseconds wait) { waitForListen_ = wait; }

    // What a later start on the same file makes this copy do; it passes the
    // activation token it was given, empty when none or one not fit to use.
    void SetOnRaise(std::function<void(const QString& activationToken)> onRaise)
    {
        onRaise_ = std::move(onRaise);
    }

    // What another request line (its line feed included) makes this copy
    // do. reply sends the answer and ends the conversation; it may be called
    // later, from the event loop, and does nothing once the peer has gone.
    using TReply = std::function<void(const std::string& answer)>;
    void SetOnRequest(std::function<void(const std::string& request, TReply reply)> onRequest)
    {
        onRequest_ = std::move(onRequest);
    }

    // The socket's full name for a data file.
    static QString ServerName(const std::string& path);

private:
    TStart AskToRaise(QLocalSocket& socket, const QString& activationToken);
    TStart Listen(const QString& name);
    void Answer();

    TDataFileLock lock_;
    std::chrono::milliseconds waitForListen_{3000};
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const QString&)> onRaise_;
    std::function<void(const std::string&, TReply)> onRequest_;
};
