#pragma once
// The system calls under the record file, replaceable so that tests can make
// a read or a write fail where the machine offers no real fault for it
// (an I/O error on a record already on disk, a disk that fills in the middle
// of a run). The program never changes them. A build reads from several
// threads at once, so a replacement must be safe to call that way.

#include <functional>
#include <sys/types.h>

struct TFileIo {
    std::function<ssize_t(int fd, void* buf, size_t count, off_t offset)> pread;
    std::function<ssize_t(int fd, const void* buf, size_t count, off_t offset)> pwrite;
};

// The calls in use; ::pread and ::pwrite unless a test put others in place.
TFileIo& FileIo();
// Puts the system's own calls back.
void ResetFileIo();
