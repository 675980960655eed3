#pragma once
// A DDE server for tests that records every conversation and its bytes. It
// runs on a thread of its own (a QThread: sockets need its event dispatcher), because the client waits for
// its answers on the test's thread.
//
//   ScopedEnv dir("ZELMORA_DDE_DIR", tmp.Path().c_str());   // a private folder
//   DdeTestServer progman;                                   // service "Progman"
//   ... code under test talks to it ...
//   const auto convs = progman.WaitForConversations(3);
//   QCOMPARE(convs[0].commands[0], QByteArray("[CreateGroup(Zelmora)]", 23));

#include "platform/Dde.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class DdeTestServer {
public:
    struct Conversation {
        QByteArray topic;
        std::vector<QByteArray> commands;  // each frame's bytes as sent, zero byte included
    };
    struct Options {
        QString service = QStringLiteral("Progman");
        bool acceptTopic = true;  // answer the open with yes
        char executeAnswer = kDdeYes;
    };

    DdeTestServer() : DdeTestServer(Options{}) {}
    explicit DdeTestServer(Options options)
        : options_(std::move(options)), path_(DdeSocketPath(options_.service))
    {
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        thread_.reset(QThread::create([&] {
            QLocalServer server;
            QLocalServer::removeServer(path_);
            const bool ok = server.listen(path_);
            {
                std::lock_guard lock(m);
                listening_ = ok;
                ready = true;
                cv.notify_one();  // under the lock: the constructor's cv lives only until it wakes
            }
            if (ok)
                Serve(server);
        }));
        thread_->start();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
    }
    ~DdeTestServer()
    {
        stop_ = true;
        thread_->wait();
        QLocalServer::removeServer(path_);
    }
    DdeTestServer(const DdeTestServer&) = delete;
    DdeTestServer& operator=(const DdeTestServer&) = delete;

    bool Listening() const { return listening_; }
    const QString& Path() const { return path_; }

    // The conversations that have ended (the client closed), in order.
    std::vector<Conversation> Conversations() const
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Waits up to timeoutMs until at least n conversations have ended, and
    // returns all that have.
    std::vector<Conversation> WaitForConversations(std::size_t n, int timeoutMs = 5000) const
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_.size() >= n; });
        return ended_;
    }
    // Conversations opened so far, ended or not.
    int Opened() const { return opened_; }

private:
    void Serve(QLocalServer& server)
    {
        while (!stop_) {
            if (!server.waitForNewConnection(20))
                continue;
            std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
            if (socket)
                Talk(*socket);
        }
    }

    // One conversation: the topic, then executes until the client closes.
    void Talk(QLocalSocket& socket)
    {
        ++opened_;
        Conversation conv;
        QByteArray buffer;
        bool haveTopic = false;
        for (;;) {
            QByteArray body;
            const TDdeFrameStatus status = DdeTakeFrame(buffer, body);
            if (status == TDdeFrameStatus::Invalid)
                break;
            if (status == TDdeFrameStatus::Complete) {
                if (!haveTopic) {
                    haveTopic = true;
                    conv.topic = body;
                    DdeWriteFrame(socket, QByteArray(1, options_.acceptTopic ? kDdeYes : kDdeNo));
                    if (!options_.acceptTopic)
                        break;
                } else {
                    conv.commands.push_back(body);
                    DdeWriteFrame(socket, QByteArray(1, options_.executeAnswer));
                }
                continue;
            }
            if (socket.bytesAvailable() > 0) {
                buffer += socket.readAll();
                continue;
            }
            if (socket.state() != QLocalSocket::ConnectedState || stop_)
                break;
            socket.waitForReadyRead(20);
        }
        socket.abort();
        {
            std::lock_guard lock(mutex_);
            ended_.push_back(std::move(conv));
        }
        changed_.notify_all();
    }

    Options options_;
    QString path_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> listening_ = false;
    std::atomic<int> opened_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Conversation> ended_;
};
