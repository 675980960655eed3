/*
 * Finds the Program Manager server and starts it for a DDE client, looking beside the running
 * executable first and along PATH after that.
 */
#include "platform/ProgmanStart.h"

#include "platform/WinApi.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

bool IsProgram(const std::string& path)
{
    // X_OK also holds for a folder that may be searched, so folders are ruled out separately.
    return ::access(path.c_str(), X_OK) == 0 && !QFileInfo(QString::fromStdString(path)).isDir();
}

}  // namespace

std::optional<std::string> FindProgmanServer(const std::string& besideDir)
{
    // An empty folder name would turn into a path in the root directory, "/zelmora-progman", so it
    // skips this step.
    if (!besideDir.empty())
        for (const char* name : {kProgmanProgram, kProgmanOwnName})
            if (const std::string p = besideDir + "/" + name; IsProgram(p))
                return p;
    const QString onPath = QStandardPaths::findExecutable(QString::fromLatin1(kProgmanProgram));
    if (onPath.isEmpty())
        return std::nullopt;
    return onPath.toStdString();
}

bool StartProgmanServer(const QString& service)
{
    if (service.compare(QLatin1String(kProgmanService), Qt::CaseInsensitive) != 0)
        return false;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the empty folder leaves only the search along PATH.
    const auto program = FindProgmanServer(ec ? std::string() : self.parent_path().string());
    // In the home folder, so that it keeps no medium or build folder busy.
    return program &&
           StartDetachedWithoutChannels(*program, {kProgmanServerOption}, QDir::homePath().toStdString());
}
