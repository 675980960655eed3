// The DDE client and its wire: the socket folder, frames, and conversations
// with a recording server on a private folder.

#include "platform/Dde.h"

#include "support/DdeTestServer.h"
#include "support/TempDir.h"

#include <QLocalSocket>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the closing NUL, which QByteArray(text) alone would leave out. Z("[A]") is 4 bytes,
// because a command reaches the server with its terminator.
QByteArray Z(const char* text) { return QByteArray(text, qsizetype(std::strlen(text) + 1)); }

// Uses lstat, so a symbolic link would report its own mode and not its target's. If the path is
// missing, st stays zeroed and the result is 0, which can't be mistaken for 0700.
mode_t Mode(const std::filesystem::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Drops the file type and keeps the permission, set-id and sticky bits: 040700 for a folder
    // becomes 0700.
    return st.st_mode & 07777;
}

}  // namespace

// The conversation tests point ZELMORA_DDE_DIR at a folder of their own, so client and server meet
// there and not on a socket of the running session. The folder and the variable are declared
// before server and client: locals die in reverse order, so the socket is gone before its folder
// is.
class TestDde : public QObject {
    Q_OBJECT
private slots:
    void socketDirChoice_data();
    void socketDirChoice();
    void socketDirRefused_data();
    void socketDirRefused();
    void frames_data();
    void frames();
    void framesOverASocket();
    void executeWithoutWaiting();
    void executeWaitingTakesTheAnswer();
    void manualLinkOpensNothing();
    void noServer();
    void topicRefused();
    void destructionEndsTheConversation();
    void starterCalledOnceThenRetried();
    void starterThatStartsNothing();
};

void TestDde::socketDirChoice_data()
{
    QTest::addColumn<bool>("setOwn");
    QTest::addColumn<bool>("setRuntime");
    QTest::addColumn<QString>("expected");  // relative to the temp dir, or absolute
    QTest::newRow("own folder wins") << true << true << "own";
    QTest::newRow("runtime folder") << false << true << "rt/zelmora-dde";
    // This path is absolute because with both variables unset the choice doesn't depend on the
    // test's folder. The uid keeps the users of one machine apart in the shared /tmp.
    QTest::newRow("neither: tmp with uid")
        << false << false << QStringLiteral("/tmp/zelmora-dde-%1").arg(::getuid());
}

void TestDde::socketDirChoice()
{
    QFETCH(bool, setOwn);
    QFETCH(bool, setRuntime);
    QFETCH(QString, expected);
    TempDir tmp;
    // Only rt is made beforehand. The folder "own", or zelmora-dde below rt, has to be created by
    // DdeSocketDir itself.
    std::filesystem::create_directory(tmp / "rt");
    const std::string own = tmp.File("own"), rt = tmp.File("rt");
    ScopedEnv e1("ZELMORA_DDE_DIR", setOwn ? own.c_str() : nullptr);
    ScopedEnv e2("XDG_RUNTIME_DIR", setRuntime ? rt.c_str() : nullptr);
    // "rt/zelmora-dde" becomes a path below the temp dir, while a leading slash marks a path to be
    // taken as it stands.
    const QString want =
        expected.startsWith('/') ? expected : QString::fromStdString(tmp.File(expected.toStdString()));

    // This call comes first because it creates the folder whose mode the next line reads.
    QCOMPARE(DdeSocketDir(), want);
    QCOMPARE(Mode(want.toStdString()), mode_t(0700));
    QCOMPARE(DdeSocketPath("Progman"), want + "/Progman");
}

// Each fault is a keyword that socketDirRefused turns into a state on disk. Every row has just one
// thing wrong, so a refusal can be traced to it.
void TestDde::socketDirRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("group may enter") << "mode 0750";
    QTest::newRow("others may enter") << "mode 0701";
    QTest::newRow("symbolic link to a private folder") << "link";
    QTest::newRow("a plain file") << "file";
    QTest::newRow("owned by another user") << "owner";
    QTest::newRow("parent missing") << "no parent";
}

void TestDde::socketDirRefused()
{
    QFETCH(QString, fault);
    TempDir tmp;
    const auto dir = tmp / "dde";
    // The mode is set with chmod because the one create_directory gives depends on the umask. The
    // "owner" row gets 0700, which leaves the foreign owner as its only fault.
    if (fault == "mode 0750" || fault == "mode 0701" || fault == "owner") {
        std::filesystem::create_directory(dir);
        ::chmod(dir.c_str(), fault == "mode 0750" ? 0750 : fault == "mode 0701" ? 0701 : 0700);
        // Giving a folder away needs privileges, so an ordinary user's run skips this row instead
        // of failing it.
        if (fault == "owner" && ::chown(dir.c_str(), 65534, 65534) != 0)
            QSKIP("cannot give the folder to another user");
    } else if (fault == "link") {
        // The target is a private 0700 folder that would be accepted by itself. A check that
        // followed the link would therefore pass, and this row would catch it.
        std::filesystem::create_directory(tmp / "real");
        ::chmod((tmp / "real").c_str(), 0700);
        std::filesystem::create_directory_symlink(tmp / "real", dir);
    } else if (fault == "file") {
        tmp.Write("dde", "x");
    }
    // The folder "missing" is never made: DdeSocketDir may create the last level of the path, but
    // not its parents.
    const std::string path = fault == "no parent" ? tmp.File("missing/dde") : dir.string();
    ScopedEnv e("ZELMORA_DDE_DIR", path.c_str());

    QCOMPARE(DdeSocketDir(), QString());
    // The refusal has to carry over to the path. Joining an empty folder with the name would give
    // "/Progman", a socket in the root directory.
    QCOMPARE(DdeSocketPath("Progman"), QString());
}

// A frame is a four-byte length, lowest byte first, followed by the body. "rest" is what must
// remain in the buffer: the bytes after a complete frame, or the whole input when no frame could
// be taken.
void TestDde::frames_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rest");
    const QByteArray big(kDdeMaxFrame, 'x');
    QTest::newRow("one byte") << DdeFrame("\x01") << int(TDdeFrameStatus::Complete) << QByteArray("\x01")
                              << QByteArray();
    // The length 03 00 00 00 is 3, so "abc" is taken and X stays for the next frame. The literal
    // is split because \x00 followed by abc would be read as one long hex escape. The size 8 is
    // given since the text contains NULs.
    QTest::newRow("little-endian length")
        << QByteArray("\x03\x00\x00\x00"
                      "abcX",
                      8)
        << int(TDdeFrameStatus::Complete) << QByteArray("abc") << QByteArray("X");
    QTest::newRow("largest body") << DdeFrame(big) << int(TDdeFrameStatus::Complete) << big << QByteArray();
    QTest::newRow("head incomplete") << QByteArray("\x03\x00", 2) << int(TDdeFrameStatus::Incomplete)
                                     << QByteArray() << QByteArray("\x03\x00", 2);
    // The head promises 3 bytes but only 2 have come (4 + 2 = 6 in all). The head must stay in the
    // buffer too, or the frame could not be completed later.
    QTest::newRow("body incomplete") << QByteArray("\x03\x00\x00\x00"
                                                   "ab",
                                                   6)
                                     << int(TDdeFrameStatus::Incomplete) << QByteArray()
                                     << QByteArray("\x03\x00\x00\x00"
                                                   "ab",
                                                   6);
    // A length of 0 is refused outright, so an empty body can never be a valid frame.
    QTest::newRow("length 0") << QByteArray("\x00\x00\x00\x00", 4) << int(TDdeFrameStatus::Invalid)
                              << QByteArray() << QByteArray("\x00\x00\x00\x00", 4);
    // 01 00 01 00 is 65537, one more than 65536. The verdict is Invalid although no body is there:
    // the length is judged before waiting for data. These bytes are written out by hand and must
    // follow any change of kDdeMaxFrame.
    QTest::newRow("length one over the largest")
        << QByteArray("\x01\x00\x01\x00", 4) << int(TDdeFrameStatus::Invalid) << QByteArray()
        << QByteArray("\x01\x00\x01\x00", 4);
}

void TestDde::frames()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rest);
    QByteArray got;
    // DdeTakeFrame works on the buffer in place and hands the body out through got, so body and
    // rest can only be compared after this call. Unless a frame is complete, got stays empty.
    QCOMPARE(int(DdeTakeFrame(buffer, got)), status);
    QCOMPARE(got, body);
    QCOMPARE(buffer, rest);
}

// Both helpers on a real connection, with a frame too long to write and a
// length the reader must refuse.
void TestDde::framesOverASocket()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    DdeTestServer server;  // only its socket is used: Talk answers the "topic"
    QVERIFY(server.Listening());
    QLocalSocket s;
    s.connectToServer(server.Path());
    QVERIFY(s.waitForConnected(1000));
    // Neither refused frame may leave a byte on the socket: the server would read it ahead of the
    // topic, and the exchange below would go wrong.
    QVERIFY(!DdeWriteFrame(s, QByteArray()));
    QVERIFY(!DdeWriteFrame(s, QByteArray(kDdeMaxFrame + 1, 'x')));
    QVERIFY(DdeWriteFrame(s, "Progman"));
    QCOMPARE(DdeReadFrame(s, 5000), std::optional<QByteArray>(QByteArray(1, kDdeYes)));
    QVERIFY(DdeWriteFrame(s, QByteArray(kDdeMaxFrame, 'y')));
    QCOMPARE(DdeReadFrame(s, 5000), std::optional<QByteArray>(QByteArray(1, kDdeYes)));
    QCOMPARE(DdeReadFrame(s, 100), std::optional<QByteArray>());  // nothing more comes
    // Written raw, because DdeWriteFrame refuses an empty body and so cannot send this head.
    s.write(QByteArray("\x00\x00\x00\x00", 4));                   // the server ends the conversation
    s.waitForBytesWritten(1000);
    // The server lists a conversation only once it has ended, so this has to come after the zero
    // length above.
    const auto convs = server.WaitForConversations(1);
    QCOMPARE(convs.size(), std::size_t(1));
    QCOMPARE(convs[0].commands, std::vector<QByteArray>{QByteArray(kDdeMaxFrame, 'y')});
}

void TestDde::executeWithoutWaiting()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    DdeTestServer server;
    {
        // The inner scope destroys the client, and that ends the conversation. Without it the
        // server would have nothing to report below.
        TDdeClientConv dde;
        // A new client is in automatic mode, where SetLink connects at once. Manual mode first
        // separates the two steps: SetLink stores the names, and the switch to automatic opens the
        // conversation.
        dde.SetConnectMode(TConnectMode::ddeManual);
        QVERIFY(dde.SetLink("Progman", "Progman"));
        dde.SetConnectMode(TConnectMode::ddeAutomatic);
        QVERIFY(dde.Connected());
        QVERIFY(dde.ExecuteMacro("[ShowGroup(Zelmora,1)]", false));
        QVERIFY(dde.ExecuteMacro("[Additem(/x/zelmora.exe,Zelmora,,,-1,-1,/x/,)]", false));
        dde.SetConnectMode(TConnectMode::ddeManual);
        QVERIFY(dde.Connected());  // manual again leaves the conversation open
        QVERIFY(dde.ExecuteMacro("[ShowGroup(Äpfel,1)]", false));
    }
    const auto convs = server.WaitForConversations(1);
    QCOMPARE(convs.size(), std::size_t(1));
    QCOMPARE(convs[0].topic, QByteArray("Progman"));
    // The commands arrive in the order sent, each with its NUL, and Ä travels as the UTF-8 bytes
    // C3 84. The outer parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    QCOMPARE(convs[0].commands, (std::vector<QByteArray>{Z("[ShowGroup(Zelmora,1)]"),
                                                         Z("[Additem(/x/zelmora.exe,Zelmora,,,-1,-1,/x/,)]"),
                                                         Z("[ShowGroup(\xc3\x84pfel,1)]")}));
}

void TestDde::executeWaitingTakesTheAnswer()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    for (const char answer : {kDdeYes, kDdeNo}) {
        // Each turn has a server and a client of its own. The client is declared last and so goes
        // first, before the next turn's server uses the same folder.
        DdeTestServer server(DdeTestServer::Options{.executeAnswer = answer});
        TDdeClientConv dde;
        QVERIFY(dde.SetLink("Progman", "Progman"));  // automatic mode: opens at once
        QVERIFY(dde.ExecuteMacro("[A()]", false));   // its answer must not be taken for the next one's
        // Only a waiting call reports the server's answer. Under kDdeNo the call above still
        // returns true, while this one returns false.
        QCOMPARE(dde.ExecuteMacro("[B()]", true), answer == kDdeYes);
    }
}

void TestDde::manualLinkOpensNothing()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    DdeTestServer server;
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    QVERIFY(dde.SetLink("Progman", "Progman"));
    QCOMPARE(dde.DdeService(), std::string("Progman"));
    QCOMPARE(dde.DdeTopic(), std::string("Progman"));
    QVERIFY(!dde.Connected());
    // Without a conversation the macro is refused by the return value; it neither throws nor
    // connects on its own.
    QVERIFY(!dde.ExecuteMacro("[A()]", false));
    // Gives a connection opened by mistake time to be counted; checked at once, 0 would prove
    // little.
    QTest::qWait(50);
    QCOMPARE(server.Opened(), 0);
}

void TestDde::noServer()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    QVERIFY(dde.SetLink("Progman", "Progman"));
    // Caught by hand because the message matters here too, and QVERIFY_THROWS_EXCEPTION checks
    // only the type.
    try {
        dde.SetConnectMode(TConnectMode::ddeAutomatic);
        QFAIL("no exception");
    } catch (const EDdeError& err) {
        QCOMPARE(QString(err.what()), QString("Kann DDE-Konversation nicht verbinden"));
    }
    QVERIFY(!dde.Connected());
}

// Here a server does listen but says no to the topic. For the caller this ends in the same
// EDdeError as having no server.
void TestDde::topicRefused()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    DdeTestServer server(DdeTestServer::Options{.acceptTopic = false});
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    dde.SetLink("Progman", "Other");
    QVERIFY_THROWS_EXCEPTION(EDdeError, dde.SetConnectMode(TConnectMode::ddeAutomatic));
    // at(0) throws if nothing was recorded, where [0] would read past the end.
    QCOMPARE(server.WaitForConversations(1).at(0).topic, QByteArray("Other"));
}

void TestDde::destructionEndsTheConversation()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    DdeTestServer server;
    // Held by pointer so that the test picks the moment of destruction.
    auto dde = std::make_unique<TDdeClientConv>();
    QVERIFY(dde->SetLink("Progman", "Progman"));
    QVERIFY(dde->ExecuteMacro("[A()]", false));
    // Time for an early end to show up, so that the 0 below means the conversation is really still
    // open.
    QTest::qWait(100);
    QCOMPARE(server.Conversations().size(), std::size_t(0));  // still open
    dde.reset();
    QCOMPARE(server.WaitForConversations(1).size(), std::size_t(1));
}

void TestDde::starterCalledOnceThenRetried()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    // Empty until the starter runs, so the first attempt to connect finds nobody. Being declared
    // before dde, it also outlives the client's conversation.
    std::unique_ptr<DdeTestServer> server;
    QStringList calls;
    const TDdeServerStarter previous = SetDdeServerStarter([&](const QString& service) {
        calls << service;
        server = std::make_unique<DdeTestServer>();
        // true tells the client that a server was started and that connecting again is worthwhile.
        return true;
    });
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    dde.SetLink("Progman", "Progman");
    dde.SetConnectMode(TConnectMode::ddeAutomatic);
    // Put back before the checks: a failing QCOMPARE leaves the function at once, and the lambda
    // refers to locals that would then be gone.
    SetDdeServerStarter(previous);
    QCOMPARE(calls, QStringList{"Progman"});
    QVERIFY(dde.Connected());
}

void TestDde::starterThatStartsNothing()
{
    TempDir tmp;
    ScopedEnv e("ZELMORA_DDE_DIR", tmp.Path().c_str());
    int calls = 0;
    // false means no server was started, so the client gives up with EDdeError. The counter shows
    // that it doesn't ask a second time.
    const TDdeServerStarter previous = SetDdeServerStarter([&](const QString&) {
        ++calls;
        return false;
    });
    TDdeClientConv dde;
    dde.SetConnectMode(TConnectMode::ddeManual);
    dde.SetLink("Progman", "Progman");
    QVERIFY_THROWS_EXCEPTION(EDdeError, dde.SetConnectMode(TConnectMode::ddeAutomatic));
    SetDdeServerStarter(previous);
    QCOMPARE(calls, 1);
}

// Sockets need only a core application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestDde)
#include "test_dde.moc"
