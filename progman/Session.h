#pragma once
// The session start: the programs of the run list of WIN.INI, and the
// autostart entry that runs it at the next login.
//
//   StartRunList(TIniFile(kIniFileName).ReadString(kIniSectionWindows, kIniKeyRun, kIniRunDefault));
//   EnsureAutostartEntry(QCoreApplication::applicationFilePath());

#include <QString>

#include <string_view>

// Starts every program of run (blank-separated; "ERROR" counts as empty),
// each resolved without regard to ASCII case as WinExec resolves it, detached,
// in its own folder, or in the home folder when the user may not write there
// (a program of a system folder keeps its data file in the home folder, as
// when started from the menu). A program not found, or not started, is
// skipped with one line on standard error. Returns how many started.
int StartRunList(std::string_view run);

// $XDG_CONFIG_HOME/autostart/zelmora-progman.desktop (~/.config when unset),
// the same name as the system-wide entry, which it then stands in for.
QString AutostartFile();

// The folder a server from an installation medium copies itself into:
// $XDG_DATA_HOME/zelmora (~/.local/share when unset).
QString ServerCopyDir();

// True when program runs from an installation medium: the installer
// ("install", any case) stands beside it.
bool RunsFromMedium(const QString& program);

// Copies program to ServerCopyDir()/zelmora-progman (replacing an older copy
// at once, so a running copy goes on) and returns the copy's path; empty when
// that fails (told on standard error).
QString CopyServer(const QString& program);

// Makes sure the user's autostart entry exists and names an existing
// program: when it is missing, or names one that is gone, writes one that
// starts program with --session. An entry that names an existing program is
// left as it is. False when the entry was needed and could not be written.
bool EnsureAutostartEntry(const QString& program);
