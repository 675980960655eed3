#pragma once
// The system calls under the record file, replaceable so that tests can make
// a read, a write or a sync fail where the machine offers no real fault for
// it (an I/O error on a record already on disk, a disk that fills in the
// middle of a run, a write cut short), and can see the order of the calls.
// The program never changes them. A build reads from several threads at
// once, so a replacement must be safe to call that way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

struct TFileIo {
    std::function<ssize_t(int fd, void* buf, size_t count, off_t offset)> pread;
    std::function<ssize_t(int fd, const void* buf, size_t count, off_t offset)> pwrite;
    std::function<int(int fd)> fdatasync;
    std::function<int(int fd, off_t length)> ftruncate;
};

// The calls in use; the system's own unless a test put others in place.
TFileIo& FileIo();
// Puts the system's own calls back.
void ResetFileIo();

// Reads up to size bytes at offset through FileIo, again after an
// interruption; the number of bytes read, short only at the end of the
// file, or -1 on a read error.
ssize_t ReadBytes(int fd, std::uint8_t* out, std::size_t size, off_t offset);

// Opens name (open's flags; O_NONBLOCK and O_CLOEXEC are added for the open)
// only when it is a regular file: a FIFO would block the open or every read
// for good, a device or a directory holds no records. -1 with errno set
// otherwise.
int OpenRegular(const std::string& name, int flags);
