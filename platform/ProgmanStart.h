#pragma once
// The Program Manager stand-in as a program: its names, and its start on
// demand when a DDE client finds no server.
//
//   SetDdeServerStarter(StartProgmanServer);   // once, at the client program's start
//
// Installed, the server is zelmora-progman on PATH (a name of its own, so it
// hides no system command); in a build folder and on an installation medium
// it may also be progman, its own name.

#include <QString>

#include <optional>
#include <string>

inline constexpr const char* kProgmanService = "Progman";
inline constexpr const char* kProgmanProgram = "zelmora-progman";
inline constexpr const char* kProgmanOwnName = "progman";
// The server's options: serve and end after a minute without conversations;
// start the run list of WIN.INI and serve for the session.
inline constexpr const char* kProgmanServerOption = "--server";
inline constexpr const char* kProgmanSessionOption = "--session";

// The server program to start: zelmora-progman or progman in besideDir (the
// calling program's folder), else zelmora-progman along PATH; nullopt when
// there is none. Only executable files count.
std::optional<std::string> FindProgmanServer(const std::string& besideDir);

// A TDdeServerStarter: for the service "Progman" (without regard to case)
// starts the program FindProgmanServer finds beside the running program with
// --server, detached and without the caller's standard input, output and
// error (they lead to /dev/null); true when it started. Other services: false.
bool StartProgmanServer(const QString& service);
