#include "base/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TReplaceIo SystemIo()
{
    return {::fsync,
            [](int dirFd, const char* from, const char* to) { return ::renameat(dirFd, from, dirFd, to); }};
}

// A new file of this user alone named prefix and six random characters in
// the folder dir, its name in sTemp; -1 when none can be made.
int MakeTemporary(int dir, const std::string& sPrefix, std::string& sTemp)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        sTemp = sPrefix;
        for (const unsigned char c : random)
            sTemp += kChars[c % (sizeof kChars - 1)];
        const int fd = ::openat(dir, sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The replacement of sName in the folder dir; the folder is synced after
// the rename when bSync.
bool ReplaceIn(int dir, const std::string& sName, const std::string& sTempPrefix, bool bSync,
               const std::function<bool(int fd)>& write)
{
    std::string sTemp;
    const int fd = MakeTemporary(dir, sTempPrefix + sName + ".", sTemp);
    if (fd < 0)
        return false;
    struct stat old {};
    mode_t mode = 0644;
    if (::fstatat(dir, sName.c_str(), &old, 0) == 0)
        mode = old.st_mode & 07777;
    const bool ok = ::fchmod(fd, mode) == 0 && write(fd) && (!bSync || ReplaceIo().fsync(fd) == 0);
    if (::close(fd) != 0 || !ok || ReplaceIo().rename(dir, sTemp.c_str(), sName.c_str()) != 0) {
        ::unlinkat(dir, sTemp.c_str(), 0);
        return false;
    }
    return !bSync || ReplaceIo().fsync(dir) == 0;
}

// A stream buffer that writes to a file descriptor; bad once a write failed.
// What it wrote is handed to the disk as it goes, so that the closing fsync
// of a large file has little left to wait for.
class TFdBuf : public std::streambuf {
public:
    explicit TFdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
    bool Failed() const { return bFailed_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // A large piece goes out as it is, without a copy through the buffer.
        if (n < static_cast<std::streamsize>(sizeof buf_))
            return std::streambuf::xsputn(s, n);
        if (!Flush() || !Write(s, static_cast<std::size_t>(n)))
            return 0;
        return n;
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush()
    {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        setp(buf_, buf_ + sizeof buf_);
        return Write(buf_, n);
    }
    bool Write(const char* data, std::size_t n)
    {
        if (bFailed_ || !WriteAll(fd_, std::string_view(data, n)))
            bFailed_ = true;
        written_ += static_cast<off_t>(n);
        if (!bFailed_ && written_ - started_ >= kStartWriteBack) {
            // Only a hint: the fsync at the end decides.
            ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return !bFailed_;
    }

    static constexpr off_t kStartWriteBack = 4 << 20;
    int fd_;
    bool bFailed_ = false;
    off_t written_ = 0, started_ = 0;  // bytes written, and handed to the disk
    char buf_[65536];
};

bool Replace(const std::filesystem::path& given, const std::function<bool(int fd)>& write)
{
    const std::filesystem::path path = LinkTarget(given);
    // The rename lives in the folder, which is synced after it, or a power
    // cut may bring the old file back. A folder that cannot be opened for
    // that is refused before anything changes.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool bDone = ReplaceIn(dir, path.filename().string(), "", true, write);
    ::close(dir);
    return bDone;
}

}  // namespace

bool WriteAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TReplaceIo& ReplaceIo()
{
    static TReplaceIo io = SystemIo();
    return io;
}

void ResetReplaceIo() { ReplaceIo() = SystemIo(); }

std::filesystem::path LinkTarget(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return path;
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec)
            return path;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
}

bool ReplaceFile(const std::filesystem::path& path, const std::string& data)
{
    return Replace(path, [&data](int fd) { return WriteAll(fd, data); });
}

bool ReplaceFile(const std::filesystem::path& path, const std::function<bool(std::ostream&)>& write)
{
    return Replace(path, [&write](int fd) {
        TFdBuf buf(fd);
        std::ostream out(&buf);
        const bool bMade = write(out);
        out.flush();
        return bMade && !buf.Failed();
    });
}

bool ReplaceFileAt(int dirFd, const std::string& sName, std::string_view data, const TReplaceAt& how)
{
    return ReplaceIn(dirFd, sName, how.sTempPrefix, how.bSync,
                     [&data](int fd) { return WriteAll(fd, data); });
}
