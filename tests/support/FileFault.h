#pragma once
// A fault layer under the record file: for one scope, the record file's reads
// or writes that a rule picks fail with an errno, where the machine offers no
// real fault for them (an I/O error on a record already on disk). A code
// under test that keeps retrying a failed call would loop for ever; after
// kGiveUp failures the layer ends the test program with a message. A build
// reads from several threads at once, so the rules must not keep state.

#include "store/FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

class FileFault {
public:
    // Which calls fail: by the records first .. last that a call touches.
    using TRule = std::function<bool(off_t first, off_t last)>;
    static constexpr int kGiveUp = 1000;

    static TRule Always()
    {
        return [](off_t, off_t) { return true; };
    }
    static TRule AtRecord(off_t n)
    {
        return [n](off_t first, off_t last) { return first <= n && n <= last; };
    }

    static FileFault Writes(int err, TRule rule) { return FileFault(err, std::move(rule), {}); }
    static FileFault Reads(int err, TRule rule) { return FileFault(err, {}, std::move(rule)); }

    ~FileFault() { ResetFileIo(); }
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;

    // Calls made to fail so far.
    int Failed() const { return failed_->load(); }

private:
    FileFault(int err, TRule writes, TRule reads) : failed_(std::make_shared<std::atomic<int>>(0))
    {
        auto failed = failed_;
        const auto fails = [failed](const TRule& rule, off_t offset, size_t count) {
            if (!rule || count == 0 || !rule(offset / 120, (offset + static_cast<off_t>(count) - 1) / 120))
                return false;
            if (++*failed == kGiveUp) {
                std::fprintf(stderr, "a failing call was retried %d times\n", kGiveUp);
                std::abort();
            }
            return true;
        };
        FileIo().pwrite = [=](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
            if (fails(writes, offset, count)) {
                errno = err;
                return -1;
            }
            return ::pwrite(fd, buf, count, offset);
        };
        FileIo().pread = [=](int fd, void* buf, size_t count, off_t offset) -> ssize_t {
            if (fails(reads, offset, count)) {
                errno = err;
                return -1;
            }
            return ::pread(fd, buf, count, offset);
        };
    }

    std::shared_ptr<std::atomic<int>> failed_;
};
