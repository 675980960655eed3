#include "store/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TFileIo SystemIo() { return {::pread, ::pwrite, ::fdatasync, ::ftruncate}; }

}  // namespace

TFileIo& FileIo()
{
    static TFileIo io = SystemIo();
    return io;
}

void ResetFileIo() { FileIo() = SystemIo(); }

ssize_t ReadBytes(int fd, std::uint8_t* out, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = FileIo().pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Opens name only when it is a regular file: a FIFO would block the open or
// every read for good, a device or a directory holds no records. Opened
// without blocking, so that a FIFO is seen before anything waits on it.
int OpenRegular(const std::string& name, int flags)
{
    const int fd = open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & ~O_ACCMODE) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
