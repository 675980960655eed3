#pragma once
// One program at a time on a data file: an advisory lock (flock) on the file
// itself, taken on the file that its name leads to once every link is
// resolved, so that two names of one file share one lock. Another user's
// copy on the same file sees the lock as well. Qt-free, for window-less
// commands as for the reminder's start.
//
// The lock belongs to an open file description: it holds while the
// TDataFileLock lives and goes with it, also when the process dies, so a
// crashed copy leaves no lock behind.

#include <string>

enum class TLockResult {
    kLocked,  // this process holds the lock now
    kInUse,   // another program holds it
    kNoFile,  // the file can neither be opened nor created: there is nothing to guard
};

class TDataFileLock;
TLockResult TryLockDataFile(const std::string& path, TDataFileLock& lock);

class TDataFileLock {
public:
    TDataFileLock() = default;
    ~TDataFileLock();
    TDataFileLock(TDataFileLock&& other) noexcept;
    TDataFileLock& operator=(TDataFileLock&& other) noexcept;
    TDataFileLock(const TDataFileLock&) = delete;
    TDataFileLock& operator=(const TDataFileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    friend TLockResult TryLockDataFile(const std::string& path, TDataFileLock& lock);
    int fd_ = -1;
};

// Takes the lock on the data file at path, creating the file empty where
// nothing is (as the store does; a dangling link is not followed). lock
// holds it on kLocked and is released otherwise.
TLockResult TryLockDataFile(const std::string& path, TDataFileLock& lock);

// True while another program holds the lock on the file at path. Creates
// nothing; a missing or unreadable file is not in use.
bool DataFileInUse(const std::string& path);

// path (a data file, a folder) with every link and "." or ".." resolved,
// made absolute; the part that does not exist (yet) is kept as written.
std::string ResolvedPath(const std::string& path);

// A name that stands for the resolved data file and nothing else, made of
// letters and digits: "zelmora-" and 16 hexadecimal digits.
std::string DataFileTag(const std::string& resolved);

// Makes dir (mode 0700) where nothing is; true when dir is then a folder of
// this user that no one else may enter. A link, another owner or a mode that
// lets others in is refused: sockets placed there could be anyone's.
bool PrivateDir(const std::string& dir);
// The same, telling why not: empty when dir is such a folder (made if need
// be), else the reason in German ("gehört einem anderen Benutzer", ...).
std::string PrivateDirProblem(const std::string& dir);

// The path of the single-copy socket of the reminder on the data file at
// path: DataFileTag in $XDG_RUNTIME_DIR (when absolute), else in
// /run/user/<uid>, else in /tmp/runtime-<uid>, which is made private first;
// empty when that last folder is not (or cannot be made) private.
std::string InstanceSocketPath(const std::string& path);
