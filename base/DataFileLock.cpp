#include "base/DataFileLock.h"

#include "base/ErrorText.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

int OpenForLock(const std::string& resolved, bool bCreate)
{
    // flock needs no write access, so a read-only file can be locked too. O_NONBLOCK keeps a FIFO
    // of this name from stalling the open.
    int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && bCreate)
        fd = ::open(resolved.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST)  // made by someone else in between
        fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd;
}

int Flock(int fd, int op)
{
    // LOCK_NB turns waiting into a failure with EWOULDBLOCK, which the callers read from errno to
    // tell a busy file from other errors.
    int rc;
    do {
        rc = ::flock(fd, op | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

TDataFileLock::~TDataFileLock() { Release(); }

TDataFileLock::TDataFileLock(TDataFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TDataFileLock& TDataFileLock::operator=(TDataFileLock&& other) noexcept
{
    // Without this check, moving a lock onto itself would close its descriptor and lose the lock.
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TDataFileLock::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::string ResolvedPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        p = path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : resolved).string();
}

std::string DataFileTag(const std::string& resolved)
{
    // FNV-1a: the same on every build and machine, unlike std::hash.
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : resolved) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("zelmora-") + hex;
}

TLockResult TryLockDataFile(const std::string& path, TDataFileLock& lock)
{
    lock.Release();
    const int fd = OpenForLock(ResolvedPath(path), true);
    if (fd < 0)
        return TLockResult::kNoFile;
    if (Flock(fd, LOCK_EX) != 0) {
        const bool bBusy = errno == EWOULDBLOCK;
        ::close(fd);
        return bBusy ? TLockResult::kInUse : TLockResult::kNoFile;
    }
    lock.fd_ = fd;
    return TLockResult::kLocked;
}

bool DataFileInUse(const std::string& path)
{
    const int fd = OpenForLock(ResolvedPath(path), false);
    if (fd < 0)
        return false;
    const bool bBusy = Flock(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return bBusy;
}

bool PrivateDir(const std::string& dir) { return PrivateDirProblem(dir).empty(); }

std::string PrivateDirProblem(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("kann nicht angelegt werden (") + ErrorText(errno) + ")";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::string("kann nicht gelesen werden (") + ErrorText(errno) + ")";
    if (S_ISLNK(st.st_mode))
        return "ist ein Verweis, kein eigener Ordner";
    if (!S_ISDIR(st.st_mode))
        return "ist kein Ordner";
    if (st.st_uid != ::getuid())
        return "gehört einem anderen Benutzer (Nummer " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0)
        return "ist auch für andere Benutzer offen";
    return {};
}

std::string InstanceSocketPath(const std::string& path)
{
    std::string dir;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        dir = xdg;
    } else {
        const std::string run = "/run/user/" + std::to_string(::getuid());
        std::error_code ec;
        dir = std::filesystem::is_directory(run, ec) ? run : "/tmp/runtime-" + std::to_string(::getuid());
        // Anyone may make a folder in /tmp: use it only when it is ours alone.
        if (dir != run && !PrivateDir(dir))
            return {};
    }
    return (std::filesystem::path(dir) / DataFileTag(ResolvedPath(path))).string();
}
