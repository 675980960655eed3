#pragma once
// Starting a program (WinExec) and the beep (MessageBeep).
//
//   WinExec("NOTEPAD.EXE " + sTargetDir + "LIESMICH.TXT", SW_SHOWNORMAL);
//   if (r > 0) MessageBeep(0);
//
// WinExec never goes through a shell: the command line is split at blanks,
// the first piece names the program and the rest are its arguments, as they
// are. The program's path is resolved without regard to ASCII case (callers
// give upper-case paths); NOTEPAD.EXE stands for the desktop's text editor,
// so "NOTEPAD.EXE /X/LIESMICH.TXT" runs xdg-open on the file, whose path is
// resolved the same way. A bare program name is looked for in the current
// directory, then along PATH. The program starts detached, in the current
// directory, without the caller's standard channels. Tests replace the launcher and see what would have run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int SW_SHOWNORMAL = 1;

// Starts program with args detached, in dir (the current directory when
// empty), its standard input, output and error on /dev/null: a program that
// outlives its caller then holds none of the caller's channels, so a script
// that reads the caller's output is not kept waiting. True when it started.
bool StartDetachedWithoutChannels(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& dir = {});

// A result above 31 means started; 2: the program was not found; 0: it could
// not be started. Callers here do not look at it.
unsigned WinExec(std::string_view cmdLine, int cmdShow);

// The pieces of a command line: split at blanks, runs of blanks count as one.
std::vector<std::string> SplitCommandLine(std::string_view cmdLine);

// How a path looked up without regard to case came out (LookUpPathNoCase).
enum class TPathStatus { Found, NotFound, Ambiguous, Unsafe };

// What a command line starts, found as WinExec finds it: the first piece is
// the program (resolved without regard to case; a bare name is looked for in
// baseDir, then along PATH), the rest are its arguments as they are. NOTEPAD.EXE
// (any case) becomes xdg-open, its file arguments resolved without regard to
// case. A relative path is taken from baseDir; an empty baseDir is the current
// directory, and then the results stay relative as given ("./PROG").
// nullopt when the line names no program, the program is not found, or the
// program or a file of NOTEPAD.EXE is ambiguous or unsafe (LookUpPathNoCase);
// status, when given, tells which.
struct TCommandStart {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const TCommandStart&) const = default;
};
std::optional<TCommandStart> ResolveCommandLine(std::string_view cmdLine, const std::string& baseDir = {},
                                                TPathStatus* status = nullptr);

// The existing file or folder that path names without regard to ASCII case,
// component by component, every name that differs only in case tried.
// Found: exactly one existing path matches. Ambiguous: more than one does
// (also the exact name beside another in another case). Unsafe: a component
// lies in a folder that another user may write to (not the user's or root's,
// or writable by its group or others) and is not there by its exact name, or
// that entry is not the user's or root's: another user could have put it
// there. A relative path is taken from the current directory; . and .. are
// taken as the file system has them.
struct TPathLookup {
    TPathStatus status;
    std::string path;  // when Found
};
TPathLookup LookUpPathNoCase(std::string_view path);
// The path when LookUpPathNoCase finds it, else nullopt.
std::optional<std::string> ResolvePathNoCase(std::string_view path);

// The run list's entry for the program at path (its exact name): the
// upper-case form in which the entries are written, where the session start
// finds path again through it without regard to case; else path itself,
// which is found wherever the file lies (also below a folder that others may
// write to, where a name in another case is refused).
std::string RunEntryOf(const std::string& path);

// Starts program (a path, or a bare name looked up in PATH) with its
// arguments, detached; true when it started. SetLauncher returns the previous
// launcher, so a test can put it back; nullptr puts the real one back.
using TLauncher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
TLauncher SetLauncher(TLauncher launcher);

// The desktop's beep; every call is counted, so tests see the beeps.
void MessageBeep(unsigned type);
int MessageBeepCount();
