// One reminder per data file: the first start holds the file, a later start
// on the same file hands over to it and ends, one that gets no answer says
// so; and the program itself started twice on one file.
#include "platform/SingleInstance.h"

#include "base/DataFileLock.h"

#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using TStart = TSingleInstance::TStart;

// A running copy: claims the file in a thread of its own and answers there.
class TRunningCopy : public QThread {
public:
    explicit TRunningCopy(std::string path) : path_(std::move(path))
    {
        start();
        ready_.acquire();
    }
    ~TRunningCopy() override
    {
        quit();
        wait();
    }
    TStart claimed = TStart::kRunning;
    std::atomic<int> raised{0};
    QString token;  // the last hand-over's; read once raised has counted it

protected:
    void run() override
    {
        TSingleInstance single;
        claimed = single.Claim(path_);
        single.SetOnRaise([this](const QString& t) {
            token = t;
            ++raised;
        });
        ready_.release();
        exec();
    }

private:
    std::string path_;
    QSemaphore ready_;
};

// Counts the opens of one file from now on. Every lock attempt opens the
// data file, so a second open by a later start shows that its first attempt
// found no one listening and it is trying again.
class TOpenWatch {
public:
    explicit TOpenWatch(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TOpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    bool Watching() const { return fd_ >= 0; }

    // True once the file has been opened n times; false when stop turns true first.
    bool WaitForOpens(int n, const std::atomic<bool>& stop)
    {
        while (opens_ < n) {
            if (stop)
                return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);  // wakes to look at stop again
            alignas(inotify_event) char buf[4096];
            ssize_t got;
            while ((got = ::read(fd_, buf, sizeof buf)) > 0)
                for (char* at = buf; at < buf + got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(at);
                    if (e->mask & IN_OPEN)
                        ++opens_;
                    at += sizeof(inotify_event) + e->len;
                }
        }
        return true;
    }

private:
    int fd_;
    int opens_ = 0;
};

// A later start's Claim in a thread of its own, so that the test can act
// as the first copy meanwhile.
class TLaterStart {
public:
    TLaterStart(std::string path, std::chrono::milliseconds wait)
        : thread_([this, path = std::move(path), wait] {
              TSingleInstance later;
              later.SetWaitForListen(wait);
              result = later.Claim(path);
              done = true;
          })
    {
    }
    ~TLaterStart() { Join(); }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<bool> done{false};
    TStart result = TStart::kFirst;

private:
    std::thread thread_;
};

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    std::string file;
    std::string bytes;

private slots:
    void init()
    {
        dir = std::make_unique<TempDir>();
        file = dir->File("ZELMORA.DAT");
        WriteDataFile(file, {TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
        bytes = ReadFileBytes(file);
    }
    void cleanup()
    {
        QCOMPARE(ReadFileBytes(file), bytes);  // no start ever touches the file
        dir.reset();
    }

    void laterStartOnTheSameFileHandsOver_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("the same name") << "ZELMORA.DAT";
        QTest::newRow("a symbolic link") << "link.dat";
        QTest::newRow("through a linked folder") << "alias/ZELMORA.DAT";
    }
    void laterStartOnTheSameFileHandsOver()
    {
        QFETCH(QString, second);
        fs::create_symlink(file, dir->Path() / "link.dat");
        fs::create_directory_symlink(dir->Path(), dir->Path() / "alias");
        TRunningCopy first(file);
        QCOMPARE(first.claimed, TStart::kFirst);

        TSingleInstance later;
        QCOMPARE(later.Claim((dir->Path() / second.toStdString()).string()), TStart::kHandedOver);
        QTRY_COMPARE(first.raised.load(), 1);
    }

    // The later start's activation token reaches the running copy; one that
    // could break the line or is no short word is not passed on, the
    // hand-over still happens.
    void handOverPassesTheActivationToken_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("passed");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("a token") << "weston-4711_abc.def"
                                 << "weston-4711_abc.def";
        QTest::newRow("with a newline") << "abc\nraise" << QString();
        QTest::newRow("with a blank") << "abc def" << QString();
        QTest::newRow("not ASCII") << QString::fromUtf8("abcä") << QString();
        QTest::newRow("512 characters") << QString(512, 'x') << QString(512, 'x');
        QTest::newRow("513 characters") << QString(513, 'x') << QString();
    }
    void handOverPassesTheActivationToken()
    {
        QFETCH(QString, given);
        QFETCH(QString, passed);
        TRunningCopy first(file);
        QCOMPARE(first.claimed, TStart::kFirst);
        TSingleInstance later;
        QCOMPARE(later.Claim(file, given), TStart::kHandedOver);
        QTRY_COMPARE(first.raised.load(), 1);
        QCOMPARE(first.token, passed);
    }

    void otherFileIsNoSecondStart()
    {
        TRunningCopy first(file);
        TSingleInstance other;
        QCOMPARE(other.Claim(dir->File("OTHER.DAT")), TStart::kFirst);
        QCOMPARE(first.raised.load(), 0);
    }

    void fileIsFreeAgainWhenTheFirstEnds()
    {
        {
            TRunningCopy first(file);
        }
        TSingleInstance next;
        QCOMPARE(next.Claim(file), TStart::kFirst);
    }

    // The first copy has taken the lock but is not listening yet when the
    // later start comes: the later one keeps trying until the first listens
    // (and hands over) or lets the file go (and is the first itself).
    void laterStartInTheFirstCopysFirstMoments_data()
    {
        QTest::addColumn<bool>("bRefusing");
        QTest::addColumn<bool>("bListen");
        QTest::addColumn<TStart>("expected");
        QTest::newRow("the first then listens") << false << true << TStart::kHandedOver;
        QTest::newRow("the first then ends") << false << false << TStart::kFirst;
        // A socket there that refuses connections (a dead copy's, not yet
        // replaced) is no reason to give up either.
        QTest::newRow("its socket refuses, then it listens") << true << true << TStart::kHandedOver;
    }
    void laterStartInTheFirstCopysFirstMoments()
    {
        QFETCH(bool, bRefusing);
        QFETCH(bool, bListen);
        QFETCH(TStart, expected);
        TDataFileLock lock;
        QCOMPARE(TryLockDataFile(file, lock), TLockResult::kLocked);
        const std::string name = TSingleInstance::ServerName(file).toStdString();
        int refusing = -1;
        if (bRefusing) {
            // Bound but not listening: a connect is refused.
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", name.c_str());
            refusing = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QCOMPARE(::bind(refusing, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        }
        TOpenWatch watch(file);
        QVERIFY(watch.Watching());
        // Long enough that only a fault ends it, as the later start is done
        // as soon as the first listens or ends.
        TLaterStart later(file, std::chrono::minutes(5));
        QVERIFY2(watch.WaitForOpens(2, later.done), "the later start gave up at once");

        if (refusing >= 0) {
            ::close(refusing);
            ::unlink(name.c_str());
        }
        if (bListen) {
            QLocalServer server;
            QVERIFY(server.listen(TSingleInstance::ServerName(file)));
            QVERIFY(server.waitForNewConnection(-1));
            QLocalSocket* peer = server.nextPendingConnection();
            while (!peer->canReadLine())
                QVERIFY(peer->waitForReadyRead(-1));
            QCOMPARE(peer->readLine(), QByteArray("raise\n"));
            peer->write("raised\n");
            QVERIFY(peer->waitForBytesWritten(-1));
            later.Join();
        } else {
            lock.Release();
            later.Join();
        }
        QCOMPARE(later.result, expected);
    }

    // A lock without anyone listening, for good: a copy of another user, or
    // one whose socket went away. The later start gives up after its wait.
    void lockWithoutAnswerIsARunningCopy()
    {
        TDataFileLock lock;
        QCOMPARE(TryLockDataFile(file, lock), TLockResult::kLocked);
        TSingleInstance later;
        QCOMPARE(later.Claim(file), TStart::kRunning);
    }

    // Another user's process that reaches the socket (as root may, or one
    // whose folder is open after all) is not heard: it could hand over a sync
    // of its own calendar into this user's file. Its credentials are another
    // user's; its file access stays root's, so that only the peer check
    // keeps it out.
    void anotherUsersRequestIsNotHeard()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second user");
        TRunningCopy first(file);
        QCOMPARE(first.claimed, TStart::kFirst);
        const std::string name = TSingleInstance::ServerName(file).toStdString();
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", name.c_str());
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::seteuid(65534) != 0 || (::setfsuid(0), ::setfsuid(0)) != 0 ||
                ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(2);
            static const char kRequests[] = "raise\nsync /tmp\n";
            (void)!::write(s, kRequests, sizeof kRequests - 1);
            char answer[64];
            const ssize_t n = ::read(s, answer, sizeof answer);  // the server's close ends it
            (void)!::write(fds[1], answer, n > 0 ? static_cast<size_t>(n) : 0);
            ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
        }
        ::close(fds[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        char answer[64] = {};
        const ssize_t got = ::read(fds[0], answer, sizeof answer - 1);
        ::close(fds[0]);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) != 2, "the stranger could not connect");
        QVERIFY2(WEXITSTATUS(status) == 0, got > 0 ? answer : "the stranger was answered");
        QCOMPARE(first.raised.load(), 0);
        // This user's later start is still heard.
        TSingleInstance later;
        QCOMPARE(later.Claim(file), TStart::kHandedOver);
        QTRY_COMPARE(first.raised.load(), 1);
    }

    // A copy that listens but does not answer (stopped, or busy for good).
    void copyThatDoesNotAnswerIsARunningCopy()
    {
        TSingleInstance first;  // its thread is busy below, so it never answers
        QCOMPARE(first.Claim(file), TStart::kFirst);
        TSingleInstance later;
        QCOMPARE(later.Claim(file), TStart::kRunning);
    }

    void socketOfADeadCopyIsTakenOver()
    {
        const QString name = TSingleInstance::ServerName(file);
        {
            std::ofstream(name.toStdString()) << "left behind";
        }
        TRunningCopy first(file);
        QCOMPARE(first.claimed, TStart::kFirst);
        TSingleInstance later;
        QCOMPARE(later.Claim(file), TStart::kHandedOver);
    }

    // The program started twice in one folder: the second ends at once, the
    // first keeps running, the file stays as it was.
    void programStartedTwice()
    {
        const auto start = [&] {
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(QString::fromStdString(dir->Path().string()));
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(ZELMORA_EXE), {});
            return p;
        };
        // Its build writes nothing: both records are due and stay so.
        std::unique_ptr<QProcess> first = start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(TSingleInstance::ServerName(file)), 20000);
        std::unique_ptr<QProcess> second = start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        first->terminate();
        QVERIFY(first->waitForFinished(20000));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
