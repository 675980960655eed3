#include "store/FileIo.h"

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
