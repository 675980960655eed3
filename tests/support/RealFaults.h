#pragma once
// Real faults of the file system for tests that run as root: a file the
// kernel refuses to change (immutable), a read-only mount, a size-limited
// file system, and running a step as another user. Each setter returns why
// it could not set up its fault ("" when it did), so that the test can skip
// with that reason; each undoes itself when it goes.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// chattr +i on a file for one scope.
class ScopedImmutable {
public:
    explicit ScopedImmutable(std::string path) : path_(std::move(path))
    {
        if (::geteuid() != 0)
            why_ = "making a file immutable needs root";
        else if (std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) != 0)
            why_ = "this file system has no immutable files";
    }
    ~ScopedImmutable()
    {
        if (why_.empty())
            std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    const std::string& Why() const { return why_; }

private:
    std::string path_;
    std::string why_;
};

// A mount of a file system on an empty directory for one scope: a tmpfs of
// a given size, or a read-only view of another directory.
class ScopedMount {
public:
    enum TKind { kTmpfs, kReadOnlyView };
    // kTmpfs: a tmpfs of size arg ("4k") at at; kReadOnlyView: the directory
    // arg shown read-only at at.
    ScopedMount(TKind kind, const std::filesystem::path& at, const std::string& arg) : at_(at)
    {
        std::error_code ec;
        std::filesystem::create_directories(at_, ec);
        if (::geteuid() != 0) {
            why_ = "mounting needs root";
            return;
        }
        const bool ok = kind == kTmpfs
                            ? ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + arg).c_str()) == 0
                            : ::mount(arg.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!ok) {
            why_ = std::string("cannot mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (kind == kReadOnlyView &&
            ::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            why_ = std::string("cannot make the mount read-only: ") + std::strerror(errno);
    }
    ~ScopedMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    const std::string& Why() const { return why_; }

private:
    std::filesystem::path at_;
    std::string why_;
    bool mounted_ = false;
};

// Runs the scope's file accesses as the unprivileged user "nobody" (root
// passes every permission check, so a file of mode 000 is no fault for it).
class ScopedNobody {
public:
    ScopedNobody()
    {
        if (::geteuid() != 0)
            why_ = "changing the user needs root";
        else if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
            why_ = std::string("cannot become nobody: ") + std::strerror(errno);
    }
    ~ScopedNobody()
    {
        if (why_.empty()) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
    ScopedNobody(const ScopedNobody&) = delete;
    ScopedNobody& operator=(const ScopedNobody&) = delete;
    const std::string& Why() const { return why_; }

private:
    std::string why_;
};
