#include "store/PersTerm.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kRecSize = static_cast<off_t>(kTerminSize);

off_t OffsetOf(std::int32_t n) { return static_cast<off_t>(n) * kRecSize; }

// Reads one whole record at n; false at the end of the file (also inside a
// partial tail) and on a read error.
bool ReadRecord(int fd, std::int32_t n, TTerminBytes& out)
{
    std::size_t done = 0;
    while (done < kTerminSize) {
        const ssize_t got =
            pread(fd, out.data() + done, kTerminSize - done, OffsetOf(n) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteRecord(int fd, std::int32_t n, const TTerminBytes& in)
{
    std::size_t done = 0;
    while (done < kTerminSize) {
        const ssize_t put =
            pwrite(fd, in.data() + done, kTerminSize - done, OffsetOf(n) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

TPersTerm::TPersTerm(const std::string& sName, TOpenMode mode) : sFileName(sName), mode_(mode)
{
    bOpened = mode == TOpenMode::ReadOnly ? OpenReadOnly(sName) : OpenFile(sName);
    pCurrent = std::make_unique<TTermin>();
}

TPersTerm::~TPersTerm()
{
    if (bOpened)
        close(fd_);  // nothing is buffered here, so a failing close loses nothing
    sFileName.clear();
}

bool TPersTerm::OpenFile(const std::string& sName)
{
    fd_ = open(sName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        // Create it, but never truncate: a file that exists and merely cannot
        // be opened for writing keeps its appointments.
        const int created = open(sName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (created < 0)
            return false;
        close(created);
        fd_ = open(sName.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return false;
    }
    lPos_ = 0;
    return true;
}

bool TPersTerm::OpenReadOnly(const std::string& sName)
{
    fd_ = open(sName.c_str(), O_RDONLY | O_CLOEXEC);
    lPos_ = 0;
    return fd_ >= 0;
}

bool TPersTerm::Fetch(std::int32_t n, TTerminBytes& out) const
{
    if (!memWrites_.empty())
        if (const auto it = memWrites_.find(n); it != memWrites_.end()) {
            out = it->second;
            return true;
        }
    return ReadRecord(fd_, n, out);
}

std::int32_t TPersTerm::RecCount() const
{
    if (!bOpened)
        return -1;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_size < 0)
        return -1;
    const off_t n = st.st_size / kRecSize;
    return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

bool TPersTerm::Seek(std::int32_t n)
{
    const std::int32_t count = RecCount();
    if (count < 0 || n < 0 || n > count)
        return false;
    lPos_ = n;
    return true;
}

std::int32_t TPersTerm::RecNo() const { return bOpened ? lPos_ : -2; }

bool TPersTerm::GoTop() { return Seek(0); }

bool TPersTerm::GoEnd()
{
    const std::int32_t count = RecCount();
    return count >= 0 && Seek(count);
}

bool TPersTerm::ReadNext(TTermin& buffer)
{
    if (!bOpened)
        return false;
    TTerminBytes raw;
    if (!Fetch(lPos_, raw))
        return false;
    buffer.Bytes() = raw;
    pCurrent->Bytes() = raw;
    ++lPos_;
    return true;
}

bool TPersTerm::ReadCurrent()
{
    if (!bOpened)
        return false;
    TTerminBytes raw;
    if (!Fetch(lPos_, raw))
        return false;
    pCurrent->Bytes() = raw;
    return true;
}

bool TPersTerm::GoRecNo(std::int32_t n) { return Seek(n) && ReadCurrent(); }

bool TPersTerm::GoRecNoGet(std::int32_t n, TTermin& dest)
{
    if (!GoRecNo(n))
        return false;
    GetRecord(dest);
    return true;
}

bool TPersTerm::DataToFile()
{
    if (!bOpened)
        return false;
    if (mode_ == TOpenMode::ReadOnly) {
        if (lPos_ >= RecCount())
            return false;
        memWrites_[lPos_] = pCurrent->Bytes();
        return true;
    }
    return WriteRecord(fd_, lPos_, pCurrent->Bytes());
}

bool TPersTerm::WriteAt(std::int32_t n)
{
    const std::int32_t back = RecNo();
    if (back < 0 || !Seek(n) || !DataToFile())
        return false;
    return Seek(back);
}

bool TPersTerm::WriteToFile(const TTermin& source)
{
    SetRecord(source);
    return DataToFile();
}
