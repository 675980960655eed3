#pragma once
// DDE conversations with a server program (Program Manager), on local sockets.
//
//   TDdeClientConv dde;                      // no conversation yet
//   dde.SetConnectMode(TConnectMode::ddeManual);
//   if (dde.SetLink("Progman", "Progman")) {  // manual: only stores the names
//       dde.SetConnectMode(TConnectMode::ddeAutomatic);  // opens; may throw EDdeError
//       dde.ExecuteMacro("[CreateGroup(Zelmora)]", false);
//       dde.SetConnectMode(TConnectMode::ddeManual);     // the conversation stays open
//   }
//   // the destructor closes the conversation
//
// The wire, shared by client and server:
//
//   socket     DdeSocketDir() + "/" + service name, a QLocalSocket / QLocalServer
//              on that full path; one connection is one conversation.
//   frame      uint32 little-endian length (1 .. kDdeMaxFrame), then that many bytes.
//   open       client: one frame, the topic name's bytes ("Progman");
//              server: one frame of one byte, kDdeYes (open) or kDdeNo (refused,
//              then it closes the connection).
//   execute    client: one frame, the command text (UTF-8) with its closing zero
//              byte; server: one frame of one byte, kDdeYes (done) or kDdeNo
//              (refused). Every execute is answered, in order. A client that
//              does not wait reads the answer later: before a command it waits
//              for, or when it closes the conversation.
//   close      the client closes the connection; the server then ends the
//              conversation once it has read everything sent before.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class QLocalSocket;

// The longest frame body; a length outside 1 .. kDdeMaxFrame breaks the conversation.
inline constexpr int kDdeMaxFrame = 65536;
// The one-byte answers to an open and to an execute.
inline constexpr char kDdeYes = 0x01;
inline constexpr char kDdeNo = 0x00;

// The folder of the servers' sockets: $ZELMORA_DDE_DIR when set and not empty,
// else $XDG_RUNTIME_DIR/zelmora-dde, else /tmp/zelmora-dde-<uid>. Created with
// mode 0700 when missing (its parent must exist). Empty when it is not a
// directory of its own (a symbolic link counts as not), not owned by the user,
// or reachable by group or others: a conversation there could be overheard.
QString DdeSocketDir();
// Why DdeSocketDir() is empty, as a sentence naming the folder
// ("Der DDE-Ordner /tmp/zelmora-dde-0 gehört einem anderen Benutzer ...");
// empty when it is not.
QString DdeSocketDirProblem();
// DdeSocketDir() + "/" + service; empty when DdeSocketDir() is.
QString DdeSocketPath(const QString& service);

// Writes one frame and waits until it has left the socket's buffer (at most
// timeoutMs). False when body is empty or too long, or the write fails.
bool DdeWriteFrame(QLocalSocket& socket, const QByteArray& body, int timeoutMs = 5000);
// Reads one frame, waiting at most timeoutMs for all of it. nullopt on a
// timeout, a closed connection or a length out of range.
std::optional<QByteArray> DdeReadFrame(QLocalSocket& socket, int timeoutMs);

// For a server that reads as data arrives: takes the first whole frame off the
// front of buffer into body. Incomplete leaves buffer as it is; Invalid means a
// length out of range, and the conversation is to be closed.
enum class TDdeFrameStatus { Incomplete, Complete, Invalid };
TDdeFrameStatus DdeTakeFrame(QByteArray& buffer, QByteArray& body);
// The bytes of one frame holding body (no check of its length).
QByteArray DdeFrame(const QByteArray& body);

// Raised when a conversation cannot be opened; what() is
// "Kann DDE-Konversation nicht verbinden".
class EDdeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called once when no server answers an open, with the service name; returns
// true when it started a server. The client then tries again for up to
// kDdeStartWaitMs before it gives up. None is set at first (no retry).
// SetDdeServerStarter returns the previous one; nullptr removes it.
using TDdeServerStarter = std::function<bool(const QString& service)>;
TDdeServerStarter SetDdeServerStarter(TDdeServerStarter starter);
inline constexpr int kDdeStartWaitMs = 2000;

enum class TConnectMode { ddeAutomatic, ddeManual };

// The DDE client component: one conversation with one service and topic.
class TDdeClientConv {
public:
    TDdeClientConv();
    ~TDdeClientConv();  // closes the conversation (CloseLink)
    TDdeClientConv(const TDdeClientConv&) = delete;
    TDdeClientConv& operator=(const TDdeClientConv&) = delete;

    // ddeAutomatic at creation, with no link. Switching to ddeAutomatic with a
    // link set opens the conversation (EDdeError when no server answers or it
    // refuses the topic); switching to ddeManual leaves an open one open.
    void SetConnectMode(TConnectMode mode);

    // Sets the service and topic and closes a conversation with others. In
    // manual mode only stores the names and yields true; in automatic mode it
    // opens the conversation and yields whether that worked (no exception).
    bool SetLink(const std::string& service, const std::string& topic);
    const std::string& DdeService() const { return service_; }
    const std::string& DdeTopic() const { return topic_; }

    // Opens the conversation with the link's service and topic; false when no
    // server answers or it refuses. True at once when it is open already.
    bool OpenLink();
    // Closes the conversation once the server has answered every command
    // sent (each answer waited for at most 5 s), so none is lost.
    void CloseLink();
    bool Connected() const;

    // Sends cmd with its closing zero byte as one execute transaction. With
    // waitFlg the result is the server's answer (true: done); without it the
    // call returns once the frame is written, true when it was. False when no
    // conversation is open or cmd is too long for a frame.
    bool ExecuteMacro(std::string_view cmd, bool waitFlg);

private:
    bool TryOpen();

    TConnectMode connectMode_ = TConnectMode::ddeAutomatic;
    std::string service_;
    std::string topic_;
    QLocalSocket* socket_ = nullptr;
    int unanswered_ = 0;  // answers of commands sent without waiting, not read yet
};
