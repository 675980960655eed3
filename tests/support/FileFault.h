#pragma once
// A fault layer under the record file: for one scope, the record file's reads
// or writes that a rule picks fail with an errno, where the machine offers no
// real fault for them (an I/O error on a record already on disk). A code
// under test that keeps retrying a failed call would loop for ever; after
// kGiveUp failures the layer ends the test program with a message. A build
// reads from several threads at once, so the rules must not keep state.

#include "store/FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
    // Every sync of the file's data fails with err.
    static FileFault Syncs(int err)
    {
        FileFault f(err, {}, {});
        auto failed = f.failed_;
        FileIo().fdatasync = [failed, err](int) {
            ++*failed;
            errno = err;
            return -1;
        };
        return f;
    }
    // A write that the rule picks puts only its first `bytes` bytes there, as
    // a disk that fills does; when bRestFails, a write that begins inside a
    // record (the rest of one cut short) fails with err, one that begins at a
    // record's start goes through.
    static FileFault ShortWrites(std::size_t bytes, bool bRestFails, int err, TRule rule)
    {
        FileFault f(err, {}, {});
        auto failed = f.failed_;
        FileIo().pwrite = [=](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
            if (count == 0 || !rule(offset / 120, (offset + static_cast<off_t>(count) - 1) / 120))
                return ::pwrite(fd, buf, count, offset);
            if (offset % 120 != 0 && bRestFails) {
                if (++*failed == kGiveUp)
                    std::abort();
                errno = err;
                return -1;
            }
            return ::pwrite(fd, buf, count < bytes ? count : bytes, offset);
        };
        return f;
    }

    ~FileFault()
    {
        if (bOwner_)
            ResetFileIo();
    }
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;
    FileFault(FileFault&& other) noexcept : failed_(other.failed_), bOwner_(other.bOwner_)
    {
        other.bOwner_ = false;
    }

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
    bool bOwner_ = true;
};

// For a child process that stands for a power cut: the record file's
// nthWrite-th write puts only its first `bytes` and the process ends there
// (status 0), the writes before go through.
inline void EndProcessAtWrite(int nthWrite, std::size_t bytes)
{
    auto writes = std::make_shared<int>(0);
    FileIo().pwrite = [writes, nthWrite, bytes](int fd, const void* buf, size_t count,
                                                off_t offset) -> ssize_t {
        if (++*writes == nthWrite) {
            [[maybe_unused]] const ssize_t put = ::pwrite(fd, buf, std::min(count, bytes), offset);
            ::_exit(0);
        }
        return ::pwrite(fd, buf, count, offset);
    };
}

// The record file's writes, syncs and truncations in the order they were
// made, as long as it lives: "w3" a write that begins in record 3, "s" a
// sync, "t3" the file cut to 3 records. The calls themselves go through.
class FileCalls {
public:
    FileCalls()
    {
        auto log = log_;
        FileIo().pwrite = [log](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
            log->push_back("w" + std::to_string(offset / 120));
            return ::pwrite(fd, buf, count, offset);
        };
        FileIo().fdatasync = [log](int fd) {
            log->push_back("s");
            return ::fdatasync(fd);
        };
        FileIo().ftruncate = [log](int fd, off_t length) {
            log->push_back("t" + std::to_string(length / 120));
            return ::ftruncate(fd, length);
        };
    }
    ~FileCalls() { ResetFileIo(); }
    FileCalls(const FileCalls&) = delete;
    FileCalls& operator=(const FileCalls&) = delete;

    const std::vector<std::string>& Log() const { return *log_; }
    void Clear() { log_->clear(); }

private:
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};
