#pragma once
// The system calls under the record file, replaceable so that tests can make
// a read, a write or a sync fail where the machine offers no real fault for
// it (an I/O error on a record already on disk, a disk that fills in the
// middle of a run, a write cut short), and can see the order of the calls.
// The program never changes them. A build reads from several threads at
// once, so a replacement must be safe to call that way.

#include <functional>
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
