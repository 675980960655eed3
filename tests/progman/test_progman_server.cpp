// The real progman program on a private socket folder with temporary XDG
// homes: the installer's commands through the installer's own routines, the
// files checked by desktop-file-validate and read back as a desktop reads
// them; refused transactions and broken conversations that change nothing;
// a peer of another user; the session start of the run list; the copy from
// an installation medium; the idle end and the start on demand.

#include "installer/Progman.h"
#include "platform/Dde.h"
#include "platform/ProgmanStart.h"
#include "platform/SysUtils.h"

#include "support/DesktopEntryReader.h"
#include "support/Faults.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

QByteArray Z(const std::string& text) { return QByteArray(text.c_str(), qsizetype(text.size() + 1)); }

std::vector<std::string> Tree(const fs::path& root)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> Entry(const fs::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadDesktopEntry(f.readAll().toStdString()).value_or(std::map<std::string, std::string>{});
}

std::vector<std::string> Exec(const fs::path& file)
{
    return ExecWords(Entry(file)["Exec"]).value_or(std::vector<std::string>{"?"});
}

// desktop-file-validate's verdict: empty when it accepts every file.
QString Validate(const std::vector<fs::path>& files)
{
    QStringList args;
    for (const auto& f : files)
        args << QString::fromStdString(f.string());
    QProcess p;
    p.start("desktop-file-validate", args);
    if (!p.waitForFinished(20000))
        return "desktop-file-validate did not run";
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode() == 0 && !out.contains(": error:") ? QString() : out;
}

// The applications menu as a desktop builds it from the world's homes.
QStringList MenuTree(const struct World& w);

void MakeProgram(const fs::path& path, const std::string& script)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << script;
    ::chmod(path.c_str(), 0755);
}

// A private world: the socket folder, the XDG homes, the Windows directory
// and a home; the test's own DDE client uses the same socket folder.
struct World {
    TempDir tmp;
    fs::path root = fs::canonical(tmp.Path());
    fs::path dde = root / "dde", data = root / "home/data", config = root / "home/config", win = root / "win";
    fs::path xdgDirs = root / "etc/xdg";  // the system-wide config folders
    ScopedEnv ddeDir{"ZELMORA_DDE_DIR", dde.c_str()};
    std::vector<std::unique_ptr<QProcess>> servers;

    World()
    {
        fs::create_directory(dde);
        fs::permissions(dde, fs::perms::owner_all);
    }
    ~World()
    {
        for (auto& p : servers) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZELMORA_DDE_DIR", QString::fromStdString(dde.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
        env.insert("XDG_CONFIG_DIRS", QString::fromStdString(xdgDirs.string()));
        env.insert("WINDIR", QString::fromStdString(win.string()));
        env.insert("HOME", QString::fromStdString((root / "home").string()));
        return env;
    }

    // Starts progman (or program) with args; waits until it answers on its socket.
    // quiet: its standard error is dropped, for a server that is to complain a lot.
    QProcess* Start(const QStringList& args, const QString& program = PROGMAN_PROGRAM,
                    const QProcessEnvironment* env = nullptr, bool quiet = false)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env ? *env : Env());
        p->setProcessChannelMode(QProcess::SeparateChannels);
        if (quiet)
            p->setStandardErrorFile(QProcess::nullDevice());
        p->start(program, args);
        if (!p->waitForStarted(5000))
            return nullptr;
        servers.push_back(std::move(p));
        return WaitForSocket() ? servers.back().get() : nullptr;
    }
    // As Start, but the server runs as the user nobody, in folders made its own.
    QProcess* StartAsNobody(const QStringList& args)
    {
        for (const fs::path& p : {root, dde, root / "home"}) {
            fs::create_directories(p);
            if (::chown(p.c_str(), kNobody, kNobody) != 0)
                return nullptr;
        }
        ::chmod(root.c_str(), 0755);
        // The build may lie below a folder only its owner may enter: nobody runs a copy from here.
        const fs::path program = root / "progman-nobody";
        std::error_code ec;
        fs::copy_file(PROGMAN_PROGRAM, program, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return nullptr;
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(Env());
        p->setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(97);
        });
        p->start(QString::fromStdString(program.string()), args);
        if (!p->waitForStarted(5000))
            return nullptr;
        servers.push_back(std::move(p));
        return WaitForSocket() ? servers.back().get() : nullptr;
    }
    // Why nobody cannot reach the folders made its own here; empty when it can.
    std::string NobodyCannotReach() const
    {
        for (fs::path p = root.parent_path();; p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
                return "another user may not enter " + p.string() + ", where the test's folders lie";
            if (p == p.root_path())
                return {};
        }
    }
    bool WaitForSocket() const
    {
        for (int i = 0; i < 200; ++i) {
            QLocalSocket s;
            s.connectToServer(QString::fromStdString((dde / kProgmanService).string()));
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(25);
        }
        return false;
    }
    std::unique_ptr<QLocalSocket> Connect() const
    {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(QString::fromStdString((dde / kProgmanService).string()));
        return s->waitForConnected(2000) ? std::move(s) : nullptr;
    }
    // A conversation opened on the raw wire; nullptr when refused.
    std::unique_ptr<QLocalSocket> Open() const
    {
        auto s = Connect();
        if (!s || !DdeWriteFrame(*s, "Progman") || DdeReadFrame(*s, 5000) != QByteArray(1, kDdeYes))
            return nullptr;
        return s;
    }
    fs::path Item(const std::string& file) const { return data / "applications/zelmora-progman" / file; }
};

QStringList MenuTree(const World& w)
{
    QProcess p;
    QProcessEnvironment env = w.Env();
    p.setProcessEnvironment(env);
    p.start("/usr/bin/python3", {MENU_TREE_SCRIPT});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {"menu_tree.py failed: " + QString::fromUtf8(p.readAllStandardError())};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The server's answer to one execute frame on s.
std::optional<QByteArray> Answer(QLocalSocket& s, const QByteArray& body)
{
    if (!DdeWriteFrame(s, body))
        return std::nullopt;
    return DdeReadFrame(s, 5000);
}

pid_t PeerPid(QLocalSocket& s)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(s.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

}  // namespace

class TestProgmanServer : public QObject {
    Q_OBJECT
private slots:
    void installersCommandsMakeAValidSubmenu();
    void unwritableMenuIsReportedToTheInstaller();
    void refusedTransactionChangesNothing_data();
    void refusedTransactionChangesNothing();
    void brokenConversationsAreClosed_data();
    void brokenConversationsAreClosed();
    void silentAndHalfConversationsHoldUpNoOne();
    void busyPeersLeaveASlotForANewConversation();
    void longPathsHoldUpNoOne();
    void peerThatNeverReadsIsClosed();
    void peerOfAnotherUserIsRefused();
    void secondServerLeavesTheFirst();
    void sessionStartsTheRunList();
    void sessionStartsOnlyTheInstalledProgram_data();
    void sessionStartsOnlyTheInstalledProgram();
    void programOfAFolderTheUserMayNotWriteStartsInTheHome();
    void serverFromAMediumGoesOnAsItsCopy();
    void systemInstallationReachesEveryLogin();
    void onDemandServerEndsWhenIdle();
    void clientStartsTheServerOnDemand();
};

void TestProgmanServer::installersCommandsMakeAValidSubmenu()
{
    World w;
    QVERIFY(w.Start({}));
    const std::string t = (w.root / "Ziel").string() + "/";
    MakeProgram(t + "ZELMORA.EXE", "exit 0\n");
    std::ofstream(t + "LIESMICH.TXT") << "Liesmich\n";

    ProgmanCreateGroup("Zelmora", "");
    ProgmanAddItem("Zelmora", t + "zelmora.exe", "Zelmora", t);
    ProgmanAddItem("Zelmora", "NOTEPAD.EXE " + t + "LIESMICH.TXT", "Liesmich", t);

    const fs::path program = w.Item("Zelmora-Zelmora.desktop"), readMe = w.Item("Zelmora-Liesmich.desktop");
    const fs::path group = w.data / "desktop-directories/zelmora-progman-Zelmora.directory";
    QCOMPARE(Tree(w.root / "home"), (std::vector<std::string>{
                                        "config/autostart/zelmora-progman.desktop",
                                        "config/menus/applications-merged/zelmora-progman.menu",
                                        "data/applications/zelmora-progman/Zelmora-Liesmich.desktop",
                                        "data/applications/zelmora-progman/Zelmora-Zelmora.desktop",
                                        "data/desktop-directories/zelmora-progman-Zelmora.directory",
                                        "data/icons/hicolor/32x32/apps/zelmora.png",
                                    }));
    QCOMPARE(Validate({program, readMe, group, w.config / "autostart/zelmora-progman.desktop"}), QString());
    QCOMPARE(Exec(program), std::vector<std::string>{t + "ZELMORA.EXE"});
    QCOMPARE(Entry(program)["Path"], t);
    QCOMPARE(Exec(readMe), (std::vector<std::string>{"xdg-open", t + "LIESMICH.TXT"}));
    QCOMPARE(Entry(group)["Name"], std::string("Zelmora"));
    // As a desktop builds its menu: the submenu with its two entries, and nothing else.
    QCOMPARE(MenuTree(w),
             (QStringList{"Zelmora/Liesmich: xdg-open " + QString::fromStdString(t) + "LIESMICH.TXT",
                          "Zelmora/Zelmora: " + QString::fromStdString(t) + "ZELMORA.EXE"}));

    // The autostart entry starts this server's session start.
    const std::vector<std::string> session{fs::canonical(PROGMAN_PROGRAM).string(), kProgmanSessionOption};
    QCOMPARE(Exec(w.config / "autostart/zelmora-progman.desktop"), session);
}

// A menu folder the user may not write: the installer's routines learn that
// the group was not made.
void TestProgmanServer::unwritableMenuIsReportedToTheInstaller()
{
    World w;
    QVERIFY(w.Start({}));
    fs::create_directories(w.data);
    const ScopedFault locked = ScopedFault::Immutable(w.data.string());
    SKIP_UNLESS(locked);
    QVERIFY(!ProgmanCreateGroup("Zelmora", ""));
    QVERIFY(!ProgmanAddItem("Zelmora", "/bin/true", "Zelmora", "/"));
    QCOMPARE(Tree(w.data), std::vector<std::string>{});
}

void TestProgmanServer::refusedTransactionChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unknown command") << Z("[CreateGroup(A)][DeleteGroup(A)]");
    QTest::newRow("unbalanced brackets") << Z("[CreateGroup(A)");
    QTest::newRow("unbalanced quotes") << Z("[CreateGroup(\"A)]");
    QTest::newRow("show a group that is not there") << Z("[CreateGroup(A)][ShowGroup(B,1)]");
    QTest::newRow("no zero byte") << QByteArray("[CreateGroup(A)]");
    QTest::newRow("zero byte inside") << QByteArray("[CreateGroup(A)]\0[CreateGroup(B)]", 34);
    QTest::newRow("not UTF-8") << Z("[CreateGroup(A\xC3)]");
    QTest::newRow("over the size limit") << Z("[CreateGroup(" + std::string(9000, 'a') + ")]");
}

void TestProgmanServer::refusedTransactionChangesNothing()
{
    QFETCH(QByteArray, body);
    World w;
    QVERIFY(w.Start({}));
    const auto s = w.Open();
    QVERIFY(s);
    QCOMPARE(Answer(*s, body), QByteArray(1, kDdeNo));
    QCOMPARE(Tree(w.data), std::vector<std::string>{});
    QVERIFY(!fs::exists(w.config / "menus"));
    // The conversation and the server go on.
    QCOMPARE(Answer(*s, Z("[CreateGroup(Gut)]")), QByteArray(1, kDdeYes));
    QCOMPARE(Tree(w.data), std::vector<std::string>{"desktop-directories/zelmora-progman-Gut.directory"});
}

void TestProgmanServer::brokenConversationsAreClosed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("topicFirst");
    QTest::newRow("other topic") << DdeFrame("Shell") << false;
    QTest::newRow("frame of length 0") << QByteArray(4, '\0') << true;
    QTest::newRow("frame over the wire's limit") << QByteArray("\x01\x00\x01\x00", 4) << true;
    QTest::newRow("topic frame over the wire's limit") << QByteArray("\xff\xff\xff\xff", 4) << false;
}

void TestProgmanServer::brokenConversationsAreClosed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, topicFirst);
    World w;
    QVERIFY(w.Start({}));
    const auto s = topicFirst ? w.Open() : w.Connect();
    QVERIFY(s);
    s->write(bytes);
    QVERIFY(s->waitForBytesWritten(2000));
    // At most a refusal, then the end of the conversation.
    while (s->state() == QLocalSocket::ConnectedState && s->waitForReadyRead(5000))
        QCOMPARE(s->readAll(), DdeFrame(QByteArray(1, kDdeNo)));
    QCOMPARE(s->state(), QLocalSocket::UnconnectedState);
    QVERIFY(w.Open());
    QCOMPARE(Tree(w.data), std::vector<std::string>{});
    QVERIFY(!fs::exists(w.config / "menus"));
}

void TestProgmanServer::silentAndHalfConversationsHoldUpNoOne()
{
    World w;
    QVERIFY(w.Start({"--timeout-ms=1500"}));
    const auto silent = w.Connect();
    const auto halfHead = w.Open();
    const auto halfBody = w.Open();
    QVERIFY(silent && halfHead && halfBody);
    halfHead->write(QByteArray("\x20\x00", 2));
    halfBody->write(DdeFrame(Z("[CreateGroup(Halb)]")).left(10));
    QVERIFY(halfHead->waitForBytesWritten(1000) && halfBody->waitForBytesWritten(1000));

    ProgmanCreateGroup("Zelmora", "");
    QVERIFY(fs::exists(w.data / "desktop-directories/zelmora-progman-Zelmora.directory"));

    // The server closes the three after the timeout, with nothing written for them.
    for (QLocalSocket* s : {silent.get(), halfHead.get(), halfBody.get()})
        QVERIFY(s->state() == QLocalSocket::UnconnectedState || s->waitForDisconnected(10000));
    QVERIFY(!fs::exists(w.data / "desktop-directories/zelmora-progman-Halb.directory"));
}

// Every slot is held by a conversation that keeps sending; the installer's
// conversation still gets in, in the slot of the one silent the longest.
void TestProgmanServer::busyPeersLeaveASlotForANewConversation()
{
    World w;
    QVERIFY(w.Start({"--timeout-ms=600000"}));
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < 32; ++i) {
        peers.push_back(w.Open());
        QVERIFY(peers.back());
    }
    constexpr int kSilent = 5;
    for (int i = 0; i < 32; ++i)
        if (i != kSilent)
            QCOMPARE(Answer(*peers[std::size_t(i)], Z("[CreateGroup(Rege)]")), QByteArray(1, kDdeYes));

    QVERIFY(ProgmanCreateGroup("Zelmora", ""));
    QVERIFY(fs::exists(w.data / "desktop-directories/zelmora-progman-Zelmora.directory"));
    QLocalSocket& silent = *peers[kSilent];
    QVERIFY(silent.state() == QLocalSocket::UnconnectedState || silent.waitForDisconnected(10000));
    for (int i = 0; i < 32; ++i)
        if (i != kSilent)
            QCOMPARE(Answer(*peers[std::size_t(i)], Z("[CreateGroup(Rege)]")), QByteArray(1, kDdeYes));
}

// Items whose paths climb thousands of folders up, without the peer waiting
// for its answers: the installer's routines are answered within their time-out.
void TestProgmanServer::longPathsHoldUpNoOne()
{
    World w;
    QVERIFY(w.Start({}));
    const auto heavy = w.Open();
    QVERIFY(heavy);
    std::string climb = "/";
    while (climb.size() < 8000)
        climb += "../";
    const QByteArray item = Z("[CreateGroup(Lang)][AddItem(" + climb + "bin/true,T)]");
    QVERIFY(item.size() <= 8192);  // the longest transaction the server takes
    for (int i = 0; i < 2; ++i)
        heavy->write(DdeFrame(item));
    QVERIFY(heavy->waitForBytesWritten(5000));

    QVERIFY(ProgmanCreateGroup("Zelmora", ""));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(DdeReadFrame(*heavy, 10000), QByteArray(1, kDdeYes));
    QCOMPARE(ExecWords(Entry(w.Item("Lang-T.desktop"))["Exec"]),
             std::vector<std::string>{climb + "bin/true"});
}

// A peer that sends and sends but never reads what it is answered: the server
// closes it rather than hold the answers, and goes on serving.
void TestProgmanServer::peerThatNeverReadsIsClosed()
{
    World w;
    QVERIFY(w.Start({}, PROGMAN_PROGRAM, nullptr, true));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (w.dde / kProgmanService).string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const QByteArray topic = DdeFrame("Progman");
    QCOMPARE(::send(fd, topic.constData(), std::size_t(topic.size()), MSG_NOSIGNAL), ssize_t(topic.size()));

    QByteArray chunk;
    for (int i = 0; i < 10000; ++i)
        chunk += DdeFrame(QByteArray(1, '\0'));
    bool closed = false;
    for (qint64 sent = 0; !closed && sent < 16LL * 1024 * 1024;) {
        pollfd p{fd, POLLOUT, 0};
        QVERIFY2(::poll(&p, 1, 20000) == 1, "the server neither reads nor closes");
        if (p.revents & (POLLHUP | POLLERR)) {
            closed = true;
            break;
        }
        const ssize_t n =
            ::send(fd, chunk.constData(), std::size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            closed = true;
    }
    QVERIFY(closed);
    QVERIFY(ProgmanCreateGroup("Zelmora", ""));
}

// The server runs as another user (nobody) in folders of its own; this test,
// root, can reach its socket, and must be turned away unanswered.
void TestProgmanServer::peerOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the server as a second user; the check itself is tested as a function");
    World w;
    if (const std::string why = w.NobodyCannotReach(); !why.empty())
        QSKIP(why.c_str());
    QVERIFY(w.StartAsNobody({}));

    const auto s = w.Connect();
    QVERIFY(s);
    DdeWriteFrame(*s, "Progman");
    QVERIFY(s->state() == QLocalSocket::UnconnectedState || s->waitForDisconnected(5000));
    QCOMPARE(s->readAll(), QByteArray());
    TDdeClientConv dde;
    QVERIFY(dde.SetLink("Progman", "Progman") == false);
}

void TestProgmanServer::secondServerLeavesTheFirst()
{
    World w;
    QProcess* first = w.Start({});
    QVERIFY(first);
    QProcess second;
    second.setProcessEnvironment(w.Env());
    second.start(PROGMAN_PROGRAM, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(w.Open());
}

// The run list names a program in upper case that lies in other-case folders
// (below the test folder, which lies in the shared /tmp and is named exactly),
// one that is missing, and a bare name found along PATH; each program
// notes the folder it was started in.
void TestProgmanServer::sessionStartsTheRunList()
{
    World w;
    const fs::path noted = w.root / "noted";
    fs::create_directory(noted);
    MakeProgram(w.root / "Ziel/Zelmora.exe", "pwd > " + (noted / "zelmora").string() + "\n");
    MakeProgram(w.root / "bin/helfer", "pwd > " + (noted / "helfer").string() + "\n");
    fs::create_directories(w.win);
    std::ofstream(w.win / "WIN.INI") << "[windows]\nrun= "
                                     << w.root.string() + "/" + AsciiUpper("Ziel/ZELMORA.EXE")
                                     << " /NIRGENDS/FEHLT.EXE HELFER\n";
    QProcessEnvironment env = w.Env();
    env.insert("PATH", QString::fromStdString((w.root / "bin").string()) + ":/usr/bin:/bin");

    QProcess* session = w.Start({kProgmanSessionOption}, PROGMAN_PROGRAM, &env);
    QVERIFY(session);
    for (const char* name : {"zelmora", "helfer"})
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(noted / name) && fs::file_size(noted / name) > 0, 10000);
    std::ifstream zelmora(noted / "zelmora"), helfer(noted / "helfer");
    std::string zelmoraDir, helferDir;
    std::getline(zelmora, zelmoraDir);
    std::getline(helfer, helferDir);
    QCOMPARE(zelmoraDir, (w.root / "Ziel").string());
    QCOMPARE(helferDir, (w.root / "bin").string());

    // The programs may have started before the error output reached the pipe:
    // it is gathered until its line is whole.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += session->readAllStandardError()).endsWith('\n'), 10000);
    // ... and then serves for the session: by its answer every line of the
    // run list's start has been written.
    ProgmanCreateGroup("Zelmora", "");
    QVERIFY(fs::exists(w.data / "desktop-directories/zelmora-progman-Zelmora.directory"));
    session->waitForReadyRead(0);
    err += session->readAllStandardError();
    QCOMPARE(QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts),
             QStringList{"progman: /NIRGENDS/FEHLT.EXE: nicht gefunden"});
}

void TestProgmanServer::sessionStartsOnlyTheInstalledProgram_data()
{
    QTest::addColumn<bool>("otherUser");  // the twin is another user's, in a folder everyone may write to
    QTest::addColumn<QString>("twin");    // the twin folder beside zel: "empty" or "full"
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("why");
    QTest::newRow("another user's twin in a shared folder")
        << true << "full" << false
        << ": liegt in einem Verzeichnis, in das andere Benutzer schreiben dürfen; nicht gestartet";
    QTest::newRow("another user's empty twin in a shared folder")
        << true << "empty" << false
        << ": liegt in einem Verzeichnis, in das andere Benutzer schreiben dürfen; nicht gestartet";
    QTest::newRow("own empty twin is passed by") << false << "empty" << true << "";
    QTest::newRow("own full twin is ambiguous") << false << "full" << false
                                                << ": mehrdeutig, mehrere Dateien passen ohne Rücksicht auf "
                                                   "Groß- und Kleinschreibung; nicht gestartet";
}

// The installed program is zel/ZELMORA.EXE, named in upper case by the run
// list; beside zel lies a twin ZEL, empty or with a ZELMORA.EXE of its own.
// The session runs as a user of its own (nobody) when the test is root; the
// twin of another user then is a third user's.
void TestProgmanServer::sessionStartsOnlyTheInstalledProgram()
{
    QFETCH(bool, otherUser);
    QFETCH(QString, twin);
    QFETCH(bool, started);
    QFETCH(QString, why);
    const bool root = ::geteuid() == 0;
    if (otherUser && !root)
        QSKIP("needs root to make the folders of two other users");
    constexpr uid_t kThirdUser = 54321;
    World w;
    const fs::path noted = w.root / "noted", parent = w.root / (otherUser ? "geteilt" : "eigen");
    fs::create_directories(noted);
    MakeProgram(parent / "zel/ZELMORA.EXE", "echo > " + (noted / "echt").string() + "\n");
    fs::create_directories(parent / "ZEL");
    if (twin == "full")
        MakeProgram(parent / "ZEL/ZELMORA.EXE", "echo > " + (noted / "zwilling").string() + "\n");
    MakeProgram(w.root / "ende", "echo > " + (noted / "ende").string() + "\n");
    if (root) {
        QCOMPARE(::chown(noted.c_str(), kNobody, kNobody), 0);
        if (otherUser) {
            ::chmod(parent.c_str(), 01777);
            QCOMPARE(::chown((parent / "zel").c_str(), kNobody, kNobody), 0);
            for (const fs::path& p : {parent / "ZEL", parent / "ZEL/ZELMORA.EXE"})
                if (fs::exists(p))
                    QCOMPARE(::chown(p.c_str(), kThirdUser, kThirdUser), 0);
        }
    }
    const std::string entry = parent.string() + "/ZEL/ZELMORA.EXE";
    fs::create_directories(w.win);
    std::ofstream(w.win / "WIN.INI") << "[windows]\nrun=" << entry << " " << (w.root / "ende").string()
                                     << "\n";

    QProcess* session = root ? w.StartAsNobody({kProgmanSessionOption}) : w.Start({kProgmanSessionOption});
    QVERIFY(session);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(noted / "ende"), 10000);
    if (started)
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(noted / "echt"), 10000);
    QVERIFY(!fs::exists(noted / "zwilling"));
    if (!started) {
        const QString line = "progman: " + QString::fromStdString(entry) + why + "\n";
        QString errors;
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += QString::fromUtf8(session->readAllStandardError())).contains(line), 10000);
        QCOMPARE(errors, line);
        QVERIFY(!fs::exists(noted / "echt"));
    }
}

// A program of a system folder (root's, as /usr/local/bin) cannot keep its
// data file beside itself: the session of a user starts it in the home folder.
void TestProgmanServer::programOfAFolderTheUserMayNotWriteStartsInTheHome()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the session as a user who may not write a folder");
    World w;
    if (const std::string why = w.NobodyCannotReach(); !why.empty())
        QSKIP(why.c_str());
    const fs::path noted = w.root / "noted";
    fs::create_directories(noted);
    QCOMPARE(::chown(noted.c_str(), kNobody, kNobody), 0);
    MakeProgram(w.root / "sys/zelmora", "pwd > " + (noted / "zelmora").string() + "\n");
    fs::create_directories(w.win);
    std::ofstream(w.win / "WIN.INI") << "[windows]\nrun=" << w.root.string() + "/" + AsciiUpper("sys/zelmora")
                                     << "\n";
    QVERIFY(w.StartAsNobody({kProgmanSessionOption}));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(noted / "zelmora") && fs::file_size(noted / "zelmora") > 0, 10000);
    std::ifstream in(noted / "zelmora");
    std::string dir;
    std::getline(in, dir);
    QCOMPARE(dir, (w.root / "home").string());
}

std::string ExeOf(const QProcess& p)
{
    return fs::read_symlink("/proc/" + std::to_string(p.processId()) + "/exe");
}

// On the medium the server stands beside install and the files it installs;
// it copies itself into the data home, goes on as the copy, and names the
// copy in the autostart entry.
void TestProgmanServer::serverFromAMediumGoesOnAsItsCopy()
{
    World w;
    const fs::path medium = w.root / "medium";
    fs::create_directories(medium);
    fs::copy_file(PROGMAN_PROGRAM, medium / "progman");
    MakeProgram(medium / "install", "exit 0\n");
    for (const char* f : {"LIESMICH.TXT", "ZELMORA.DA~", "ZELMORA.EX~"})
        std::ofstream(medium / f) << "";
    QProcess* server = w.Start({}, QString::fromStdString((medium / "progman").string()));
    QVERIFY(server);

    const fs::path copy = w.data / "zelmora/zelmora-progman";
    QVERIFY(fs::exists(copy));
    QCOMPARE(ExeOf(*server), copy.string());
    QCOMPARE(Exec(w.config / "autostart/zelmora-progman.desktop"),
             (std::vector<std::string>{copy.string(), kProgmanSessionOption}));
    QCOMPARE(Validate({w.config / "autostart/zelmora-progman.desktop"}), QString());
}

// A system installation: the server in a bin folder beside the system's own
// install, its autostart entry in the system's config folder. A user's entry
// from an earlier install from a medium names the medium's copy. The login
// after that runs the system's server, which copies itself nowhere and drops
// the user's entry; an upgrade of the server file then reaches the next login.
void TestProgmanServer::systemInstallationReachesEveryLogin()
{
    World w;
    const fs::path bin = w.root / "usr/bin", server = bin / kProgmanProgram;
    const fs::path copy = w.data / "zelmora/zelmora-progman";
    const fs::path userEntry = w.config / "autostart/zelmora-progman.desktop";
    fs::create_directories(bin);
    fs::copy_file(PROGMAN_PROGRAM, server);
    MakeProgram(bin / "install", "exit 0\n");
    fs::create_directories(w.xdgDirs / "autostart");
    std::ofstream(w.xdgDirs / "autostart/zelmora-progman.desktop")
        << "[Desktop Entry]\nType=Application\nExec=" << server.string() << " --session\n";
    fs::create_directories(copy.parent_path());
    fs::copy_file(PROGMAN_PROGRAM, copy);
    fs::create_directories(userEntry.parent_path());
    std::ofstream(userEntry) << "[Desktop Entry]\nType=Application\nExec=" << copy.string() << " --session\n";

    // A login as the desktop does it: the user's entry shadows the system's.
    const auto login = [&]() -> QProcess* {
        const fs::path entry =
            fs::exists(userEntry) ? userEntry : w.xdgDirs / "autostart/zelmora-progman.desktop";
        const std::vector<std::string> words = Exec(entry);
        QStringList args;
        for (std::size_t i = 1; i < words.size(); ++i)
            args << QString::fromStdString(words[i]);
        return w.Start(args, QString::fromStdString(words.at(0)));
    };
    QProcess* first = login();
    QVERIFY(first);
    QCOMPARE(ExeOf(*first), server.string());
    QVERIFY(!fs::exists(userEntry));
    QCOMPARE(Tree(w.data), std::vector<std::string>{"zelmora/zelmora-progman"});  // no new copy
    first->terminate();
    QVERIFY(first->waitForFinished(10000));

    // The upgrade puts a new file in the old one's place, as a package does.
    const fs::path upgraded = bin / ".zelmora-progman.neu";
    fs::copy_file(PROGMAN_PROGRAM, upgraded);
    std::ofstream(upgraded, std::ios::app) << "2.0";
    fs::rename(upgraded, server);
    struct stat st {};
    QCOMPARE(::stat(server.c_str(), &st), 0);

    QProcess* second = login();
    QVERIFY(second);
    struct stat running {};
    QCOMPARE(::stat(("/proc/" + std::to_string(second->processId()) + "/exe").c_str(), &running), 0);
    QCOMPARE(running.st_ino, st.st_ino);
    QVERIFY(!fs::exists(userEntry));
}

void TestProgmanServer::onDemandServerEndsWhenIdle()
{
    World w;
    QProcess* server = w.Start({"--idle-ms=500"});
    QVERIFY(server);
    {
        TDdeClientConv dde;  // a conversation keeps it alive ...
        QVERIFY(dde.SetLink("Progman", "Progman"));
        QTest::qWait(1000);
        QCOMPARE(server->state(), QProcess::Running);
        QVERIFY(dde.ExecuteMacro("[CreateGroup(Zelmora)]", true));
    }
    // ... and once none is open it ends by itself.
    QVERIFY(server->waitForFinished(10000));
    QCOMPARE(server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->exitCode(), 0);
}

// No server runs; the client's starter finds zelmora-progman along PATH
// (nothing of the name stands beside this test) and starts it with --server.
void TestProgmanServer::clientStartsTheServerOnDemand()
{
    World w;
    const fs::path bin = w.root / "bin";
    fs::create_directories(bin);
    fs::create_symlink(PROGMAN_PROGRAM, bin / kProgmanProgram);
    const std::string path = bin.string() + ":/usr/bin:/bin";
    ScopedEnv pathEnv("PATH", path.c_str());
    ScopedEnv data("XDG_DATA_HOME", w.data.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", w.config.c_str());
    const TDdeServerStarter previous = SetDdeServerStarter(StartProgmanServer);

    pid_t server = 0;
    {
        TDdeClientConv dde;
        dde.SetConnectMode(TConnectMode::ddeManual);
        QVERIFY(dde.SetLink("Progman", "Progman"));
        dde.SetConnectMode(TConnectMode::ddeAutomatic);
        QVERIFY(dde.ExecuteMacro("[CreateGroup(Zelmora)]", true));
        const auto s = w.Open();
        QVERIFY(s);
        server = PeerPid(*s);
    }
    SetDdeServerStarter(previous);
    QVERIFY(server > 0);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(server));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(cmdline.readAll().split('\0').contains(kProgmanServerOption));
    QVERIFY(fs::exists(w.data / "desktop-directories/zelmora-progman-Zelmora.directory"));
    ::kill(server, SIGTERM);
}

QTEST_GUILESS_MAIN(TestProgmanServer)
#include "test_progman_server.moc"
