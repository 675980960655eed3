#pragma once
// Replacing a whole file so that a reader, a full disk or a power cut never
// sees it empty or cut short: the new contents go to a temporary file beside
// it, are synced, and the temporary file is renamed over the old one; the
// folder is synced after the rename. A link stays a link: the file it leads
// to is the one replaced.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// The calls the replacement makes that a test wants to see in their order
// or make fail; the system's own unless a test put others in place.
struct TReplaceIo {
    std::function<int(int fd)> fsync;
    // Both names in the folder dirFd.
    std::function<int(int dirFd, const char* from, const char* to)> rename;
};
TReplaceIo& ReplaceIo();
void ResetReplaceIo();

// The file that path leads to through any chain of symbolic links (the last
// link's target even when that does not exist yet); path itself when it is
// no link. A loop of links ends at the link where it was noticed.
std::filesystem::path LinkTarget(std::filesystem::path path);

// Writes all of data to fd, a write cut short continued where it stopped.
// False when a write fails.
bool WriteAll(int fd, std::string_view data);

// Writes data as the file at path (through its links), keeping an existing
// file's mode, else 0644. False, with the old file as it was and no
// temporary file left, when any step up to the rename fails, also when the
// folder cannot be opened for its sync. False too when the folder's sync
// after the rename fails: the new file is then in place and whole, but a
// power cut may still bring the old one back.
bool ReplaceFile(const std::filesystem::path& path, const std::string& data);

// The same with contents that write puts into the stream it is given, as
// they come, so that they are never held whole. write returns false when
// the contents could not be made: the old file then stays as it was too.
bool ReplaceFile(const std::filesystem::path& path, const std::function<bool(std::ostream&)>& write);

// How a replacement in an open folder goes.
struct TReplaceAt {
    // Before the temporary file's name, so that whoever lists the folder
    // passes it by (a name starting with a dot).
    std::string sTempPrefix;
    // False for many files written in one go, when the caller syncs the
    // file system once after them: each file is then whole or the old one,
    // but a power cut may bring the old one back.
    bool bSync = true;
};

// Writes data as the file sName in the folder dirFd (sName itself, a link
// there is replaced, not followed), keeping an existing file's mode, else
// 0644. False, with the old file as it was and no temporary file left, when
// any step up to the rename fails; with bSync, false too when the folder's
// sync after the rename fails.
bool ReplaceFileAt(int dirFd, const std::string& sName, std::string_view data, const TReplaceAt& how = {});
