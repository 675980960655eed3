#pragma once
// The session start: the programs of the run list of WIN.INI, and the
// autostart entry that runs it at the next login.
//
//   StartRunList(TIniFile(kIniFileName).ReadString(kIniSectionWindows, kIniKeyRun, kIniRunDefault));
//   EnsureAutostartEntry(QCoreApplication::applicationFilePath());

#include <QString>

#include <string_view>

// Starts every program of run (blank-separated; "ERROR" counts as empty),
// each resolved without regard to ASCII case as WinExec resolves it (never
// where the name is ambiguous or lies where another user could put it), detached,
// in its own folder, or in the home folder when the user may not write there
// (a program of a system folder keeps its data file in the home folder, as
// when started from the menu). A program not found, ambiguous, unsafe or not
// started is skipped with one line on standard error that says which.
// Returns how many started.
int StartRunList(std::string_view run);

// $XDG_CONFIG_HOME/autostart/zelmora-progman.desktop (~/.config when unset),
// the same name as the system-wide entry, which it then stands in for.
QString AutostartFile();

// The folder a server from an installation medium copies itself into:
// $XDG_DATA_HOME/zelmora (~/.local/share when unset).
QString ServerCopyDir();

// True when program runs from an installation medium: the installer
// ("install") and the files it copies stand beside it (names in any case).
// A lone "install", as in /usr/bin, makes no medium.
bool RunsFromMedium(const QString& program);

// Copies program to ServerCopyDir()/zelmora-progman (replacing an older copy
// at once, so a running copy goes on) and returns the copy's path; empty when
// that fails (told on standard error).
QString CopyServer(const QString& program);

// The server a system-wide autostart entry of the same name as the user's
// starts at login: the first such entry along $XDG_CONFIG_DIRS (/etc/xdg when
// unset); empty when there is none or its program is no executable file.
QString SystemServer();

// The server a session start runs as: the system's server when program is
// the medium's copy and a system installation came after it (its entry no
// longer shadows the system's once that server has run), else program.
QString SessionServer(const QString& program);

// Makes sure a server starts at the next login. With a system installation
// (SystemServer() not empty) the system's entry does that: a user's entry
// that would shadow it, one naming the medium's copy or a program that is
// gone, is removed, and none is written. Otherwise, when the user's entry is
// missing, names a program that is gone, or names the medium's copy while
// that differs from program, one is written that starts program with
// --session; an entry that names another existing program is left as it is.
// False when the entry could not be written or removed.
bool EnsureAutostartEntry(const QString& program);
