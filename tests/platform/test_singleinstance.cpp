// One reminder per data file: the first start holds the file, a later start
// on the same file hands over to it and ends, one that gets no answer says
// so; and the program itself started twice on one file.
#include "platform/SingleInstance.h"

#include "support/DataFile.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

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

    // A lock without anyone listening: a copy of another user, or one whose
    // socket went away.
    void lockWithoutAnswerIsARunningCopy()
    {
        TDataFileLock lock;
        QCOMPARE(TryLockDataFile(file, lock), TLockResult::kLocked);
        TSingleInstance later;
        QCOMPARE(later.Claim(file), TStart::kRunning);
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
