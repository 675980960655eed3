#include "installer/FileCopy.h"

#include "base/MessageDlg.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file descriptor closed when it goes, unless closed before with Close().
class TFile {
public:
    explicit TFile(int fd) : fd_(fd) {}
    ~TFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    int Fd() const { return fd_; }
    void Close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw EInOutError(errno);
    }

private:
    int fd_;
};

int OpenExisting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

off_t SizeOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EInOutError(errno);
    return st.st_size;
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

ssize_t ReadBlock(int fd, char* buf, std::size_t n)
{
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0)
            return r;
        if (errno != EINTR)
            throw EInOutError(errno);
    }
}

// Bytes written; a full disk writes 0 instead of failing.
ssize_t WriteBlock(int fd, const char* buf, std::size_t n)
{
    for (;;) {
        const ssize_t w = ::write(fd, buf, n);
        if (w >= 0)
            return w;
        if (errno == ENOSPC || errno == EDQUOT)
            return 0;
        if (errno != EINTR)
            throw EInOutError(errno);
    }
}

// A new file beside path, named after it, removed when it goes unless
// renamed over path. Its descriptor is the caller's to close.
class TTempFile {
public:
    explicit TTempFile(const std::string& path) : path_(path)
    {
        const auto slash = path.rfind('/');
        temp_ = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    }
    ~TTempFile()
    {
        if (fd_ >= 0 && !renamed_)
            ::unlink(temp_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    int Fd() const { return fd_; }
    bool RenameOver()
    {
        renamed_ = ::rename(temp_.c_str(), path_.c_str()) == 0;
        return renamed_;
    }

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

std::optional<std::int32_t> SourceFileSize(const std::string& path)
{
    const int fd = OpenExisting(path);
    if (fd < 0)
        return std::nullopt;
    TFile f(fd);
    const auto size = static_cast<std::int32_t>(static_cast<std::uint32_t>(SizeOf(fd)));
    f.Close();
    return size;
}

std::int16_t CopyFileBlocks(const std::string& source, const std::string& target)
{
    const int in = OpenExisting(source);
    if (in < 0)
        return kCopyNoSource;
    TFile src(in);
    if (SameFile(source, target)) {
        src.Close();
        return kCopyDone;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0)
        throw EInOutError(errno);
    const mode_t mode = (st.st_mode & 0777) | S_IWUSR;
    // Written beside the target and renamed over it only when whole: a full
    // disk leaves the old file as it was, and a running program (the reminder
    // while it is updated) keeps its old file until it ends.
    TTempFile temp(target);
    if (temp.Fd() < 0)
        return kCopyNoTarget;
    TFile dst(temp.Fd());
    ::fchmod(temp.Fd(), mode);  // the umask must not take bits away

    char buffer[128];
    ssize_t nRead = 0, nWritten = 0;
    do {
        nRead = ReadBlock(in, buffer, sizeof buffer);
        nWritten = WriteBlock(temp.Fd(), buffer, std::size_t(nRead));
    } while (nRead != 0 && nWritten == nRead);

    if (SizeOf(temp.Fd()) != SizeOf(in))
        return kCopySizeDiffers;
    // Without the data on the disk, a crash right after the rename could
    // leave an empty file in the old one's place.
    if (::fsync(temp.Fd()) != 0) {
        if (errno == ENOSPC || errno == EDQUOT)
            return kCopySizeDiffers;
        throw EInOutError(errno);
    }
    dst.Close();
    src.Close();
    return temp.RenameOver() ? kCopyDone : kCopyNoTarget;
}

bool CopyFileChecked(const std::string& source, const std::string& target)
{
    const std::int16_t code = CopyFileBlocks(source, target);
    if (code < 0)
        SetScreenCursor(TCursor::crDefault);
    switch (code) {
    case kCopyDone:
        return true;
    case kCopyNoSource:
        MessageDlg("Systemproblem:\r\rDie Datei " + source + "\r\r" + " ließ sich nicht öffnen.",
                   TMsgDlgType::mtWarning, mbOK);
        break;
    default:
        MessageDlg("Systemproblem:\r\rDie Datei " + target + "\r\r" +
                       " konnte nicht (vollständig) kopiert werden.",
                   TMsgDlgType::mtWarning, mbOK);
        break;
    }
    return false;
}

std::uint16_t CopyStep(std::int32_t fileSize, std::int32_t totalSize)
{
    if (totalSize == 0)
        return 1;
    // The product wraps as 32-bit arithmetic does (a file over 21 MB makes
    // it wrap); INT32_MIN / -1 wraps to itself there.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileSize) * 100u);
    const std::int32_t quotient = (product == INT32_MIN && totalSize == -1) ? INT32_MIN : product / totalSize;
    const auto step = static_cast<std::uint16_t>(static_cast<std::uint32_t>(quotient));
    return step == 0 ? 1 : step;
}
