#include "base/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TReplaceIo SystemIo() { return {::fsync, ::rename}; }

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TReplaceIo& ReplaceIo()
{
    static TReplaceIo io = SystemIo();
    return io;
}

void ResetReplaceIo() { ReplaceIo() = SystemIo(); }

std::filesystem::path LinkTarget(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return path;
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec)
            return path;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
}

bool ReplaceFile(const std::filesystem::path& given, const std::string& data)
{
    const std::filesystem::path path = LinkTarget(given);
    std::string tmpl = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ReplaceIo().fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ReplaceIo().rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename lives in the folder: synced too, or a power cut may bring the old file back.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ReplaceIo().fsync(dir);  // the file itself is in place and whole already
        ::close(dir);
    }
    return true;
}
