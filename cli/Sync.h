#pragma once
// Two-way sync of a data file with a calendar folder: one iCalendar file per
// event, the folder that vdirsyncer keeps in step with a CalDAV server.
//
// What was synced last lies beside the data file (the file its name leads to
// once every link is resolved, as every side file) in "<data file>.sync": per
// appointment its entry number, its file, and fingerprints of both sides, so
// that a run changes only what changed since. A file of the folder whose
// size, time and inode are as noted is not read again; while the folder's
// own change time is as noted, its listing is not read either (vdir writers replace
// a file by a rename, which changes the folder's change time).
//
// Every file is written to a temporary file in the folder and renamed, and
// the state is written last (after the data file and the folder are on
// disk). A run cut off at any point leaves the state of the run before; the
// next run then finds its own files and appointments again by UID and by
// content and pairs them instead of adding them a second time.
//
// An edit here goes into the folder's file as a change of what the mapping
// owns and what changed; the rest of another calendar's event (a text
// beyond Windows-1252, a time and zone, an end, other properties and
// alarms) stays as it was written. An event that cannot take the edit so
// (another alarm would still give its day) is written whole, and its
// version before is kept as "<data file>.Vorher-<time>-<file>", named on err.
// What an appointment holds of an event
// only in part is told once, when the event is taken in.
//
// A change on both sides: the data file's version goes into the folder, the
// folder's is kept beside the data file ("<data file>.Konflikt-<time>-<file>")
// and named in one line on err. A file that the mapping cannot express or
// read is never changed or removed here and is named on err once, in the
// first run that finds it so.

#include <chrono>
#include <dirent.h>
#include <functional>
#include <iosfwd>
#include <string>

class TDateiIdxTermine;

struct TSyncSummary {
    int iNew = 0;
    int iChanged = 0;
    int iDeleted = 0;
    int iConflicts = 0;
};

// How long RunSync waits for the window's answer before it tells that none
// came and ends with kExitFailure; the window may still finish its run.
inline constexpr std::chrono::milliseconds kHandOverLimit{120000};

// What a test wants to see of a run or cut it off at, as a crash or a power
// cut would (it may end the process there): changed is called after each
// change a run makes (a file of the folder written or removed, an
// appointment written or deleted) with the number of changes so far. The
// program never sets it.
struct TSyncIo {
    std::function<void(int iChanges)> changed;
    // How long a run handed to the window may take until its answer; a test
    // makes it short.
    std::chrono::milliseconds handOverLimit = kHandOverLimit;
    // When set, they stand for the system's calls that read the folder, so
    // that a test can make them fail part way.
    std::function<int(int fd)> dup;
    std::function<dirent*(DIR* dir)> readdir;
    // When set, the wall clock (nanoseconds since 1970) that tells whether the
    // folder's last change lies far enough back for its time to be noted.
    std::function<std::int64_t()> wallClock;
};
TSyncIo& SyncIo();
void ResetSyncIo();

// A run stops before it changes anything when the appointments of the last
// run are gone on one side (every one, or more than half of them and more
// than five: an emptied folder, a share not mounted, another collection), or
// when the folder lies on another file system than at the last run and some
// are gone from it: that looks lost, not deleted. bForceDelete (--sync
// ... --force-delete) runs it all the same.
struct TSyncOptions {
    bool bForceDelete = false;
};

// "Abgeglichen: 3 neu, 1 geändert, 0 gelöscht, 0 Konflikte."
std::string SummaryLine(const TSyncSummary& sum);

// Syncs the open store of the data file sDataFile (its lists built) with the
// folder sDir; the store's lists are kept in step with every change. The
// exit status: kExitOk, or kExitFailure with the reason on err when the
// folder or a file cannot be used (the state is then left as it was), or the
// store met a problem on the way (told on err too).
int SyncFolder(TDateiIdxTermine& datei, const std::string& sDataFile, const std::string& sDir,
               TSyncSummary& sum, std::ostream& err, const TSyncOptions& opt = {});

// zelmora --sync DIR: when a reminder window runs on the data file, the run
// is handed to it through its socket, which syncs and answers (within
// SyncIo().handOverLimit, else that is told and the status is kExitFailure); otherwise
// the data file's lock is taken here for the run. The summary goes to out.
int RunSync(const std::string& sDataFile, const std::string& sDir, std::ostream& out, std::ostream& err,
            const TSyncOptions& opt = {});

// zelmora --sync-conflict OURS THEIRS: vdirsyncer's command for an event
// changed in the folder (OURS, as the window wrote it) and on the server
// (THEIRS) since its last run. The server's version is kept beside the data
// file as Zelmora keeps its own conflicts, OURS is written into THEIRS so
// that vdirsyncer takes it for both sides, and one line on err says where
// the other version lies; the next sync (the window's) tells it again. An
// unreadable file ends with kExitFailure and changes nothing.
int ResolveConflict(const std::string& sDataFile, const std::string& sOurs, const std::string& sTheirs,
                    std::ostream& err);

// Where ResolveConflict leaves its lines for the next sync, one a line.
std::string UntoldConflictsPath(const std::string& sDataFile);

// The window's side of the hand-over. A request line is "sync <folder>\n"
// (an absolute path without control characters; any other is refused);
// the answer is "synced <status> <length of out> <length of err>\n" and the
// two texts.
bool IsSyncRequest(const std::string& sLine, std::string& sDir, TSyncOptions& opt);
std::string SyncAnswer(int iStatus, const std::string& sOut, const std::string& sErr);
