// progman: the Program Manager stand-in. Installed as zelmora-progman.
//
//   zelmora-progman              serve DDE until ended
//   zelmora-progman --server     serve, and end after a minute without conversations
//                                (the start on demand by a DDE client)
//   zelmora-progman --session    start the run list of WIN.INI, then serve for the
//                                session (the desktop's autostart entry)
//
// For tests: --idle-ms=N and --timeout-ms=N set the idle end and the timeout
// of a silent conversation.
#include "base/WinIni.h"
#include "platform/IniFile.h"
#include "platform/ProgmanStart.h"
#include "progman/Menus.h"
#include "progman/Server.h"
#include "progman/Session.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kOnDemandIdleMs = 60000;

int Usage()
{
    std::fprintf(stderr, "Aufruf: %s [%s | %s]\n", kProgmanProgram, kProgmanServerOption,
                 kProgmanSessionOption);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool session = false;
    int idleMs = 0, timeoutMs = 0;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String(kProgmanSessionOption))
            session = true;
        else if (arg == QLatin1String(kProgmanServerOption))
            idleMs = kOnDemandIdleMs;
        else if (arg.startsWith("--idle-ms="))
            idleMs = arg.mid(10).toInt();
        else if (arg.startsWith("--timeout-ms="))
            timeoutMs = arg.mid(13).toInt();
        else
            return Usage();
    }

    // A server from an installation medium goes on as its copy in the
    // user's data home, so the medium can go and the autostart entry stays good;
    // that copy's session start gives way to a system installation's server.
    const QString self = QCoreApplication::applicationFilePath();
    QString goOnAs;
    if (RunsFromMedium(self))
        goOnAs = CopyServer(self);
    else if (session && SessionServer(self) != self)
        goOnAs = SessionServer(self);
    if (!goOnAs.isEmpty()) {
        const QByteArray path = QFile::encodeName(goOnAs);
        argv[0] = const_cast<char*>(path.constData());
        ::execv(path.constData(), argv);
        std::fprintf(stderr, "progman: kann %s nicht starten\n", path.constData());
    }

    if (session)
        StartRunList(TIniFile(kIniFileName).ReadString(kIniSectionWindows, kIniKeyRun, kIniRunDefault));

    TProgmanMenus menus(TMenuHomes::FromEnvironment());
    TProgmanServer server(menus);
    if (timeoutMs > 0)
        server.SetTimeoutMs(timeoutMs);
    // The session's server waits for one started on demand to end; any other
    // start leaves the serving to the server that runs.
    switch (server.TakeLock(session)) {
    case TProgmanServer::TStart::Ready:
        break;
    case TProgmanServer::TStart::Busy:
        return 0;
    case TProgmanServer::TStart::Failed:
        return 1;
    }
    EnsureAutostartEntry(self);  // in place before the first conversation
    if (server.Listen() != TProgmanServer::TStart::Ready)
        return 1;
    if (idleMs > 0) {
        QObject::connect(&server, &TProgmanServer::idle, &app, &QCoreApplication::quit);
        server.SetIdleMs(idleMs);
    }
    return app.exec();
}
