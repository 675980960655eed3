#include "cli/DataFile.h"

#include "base/DataFileLock.h"
#include "base/ReplaceFile.h"
#include "cli/Cli.h"
#include "store/DateiIdxTermine.h"
#include "store/FileIo.h"
#include "store/PersTerm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What is at sPath, a regular file of at most maxBytes (none: -1) readable.
TFileState Probe(const std::string& sPath, off_t maxBytes)
{
    // Without blocking: a FIFO would wait for a writer for good.
    const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? TFileState::Missing : TFileState::Unreadable;
    struct stat st {};
    const bool bRegular =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (maxBytes < 0 || st.st_size <= maxBytes);
    close(fd);
    return bRegular ? TFileState::Readable : TFileState::Unreadable;
}

}  // namespace

TFileState ProbeDataFile(const std::string& sPath)
{
    // A file larger than the store opens is refused here too, before a
    // listing reads it for minutes.
    return Probe(sPath, static_cast<off_t>(TPersTerm::kMaxRecords + 1) * static_cast<off_t>(kTerminSize) - 1);
}

TFileState ProbeCalendarFile(const std::string& sPath) { return Probe(sPath, -1); }

TFdClose::~TFdClose()
{
    if (fd >= 0)
        close(fd);
}

namespace {

// The records of a file whose last step was cut short (a crash) as the
// store's read-only opening gives them, as they were before the step, in a
// memory file that the passes read instead; the file is not changed. -1
// when it cannot be read.
int UndoneCopy(const std::string& sPath)
{
    const TPersTerm store(sPath, TOpenMode::ReadOnly);
    if (!store.IsOpened())
        return -1;
    const int fd = memfd_create("zelmora-records", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(TPersTerm::kReadBlock) * kTerminSize);
    for (std::int32_t first = 0; first < store.RecCount(); first += TPersTerm::kReadBlock) {
        const std::int32_t got = store.ReadRecords(first, TPersTerm::kReadBlock, block.data());
        if (got < 0 || !WriteAll(fd, std::string_view(reinterpret_cast<const char*>(block.data()),
                                                      static_cast<std::size_t>(got) * kTerminSize))) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

std::optional<int> OpenToRead(const std::string& sPath, TFdClose& fd, std::ostream& err)
{
    std::error_code ec;
    switch (ProbeDataFile(sPath)) {
    case TFileState::Missing:
        return std::nullopt;
    case TFileState::Readable:
        fd.fd = std::filesystem::exists(JournalPath(sPath), ec) ? UndoneCopy(sPath)
                                                                : OpenRegular(sPath, O_RDONLY);
        if (fd.fd >= 0)
            return std::nullopt;
        break;
    case TFileState::Unreadable:
        break;
    }
    err << CannotReadMessage(sPath) << "\n";
    return kExitFailure;
}

std::unique_ptr<TDateiIdxTermine> LockAndOpen(const std::string& sPath, TDataFileLock& lock, bool& bInUse,
                                              std::ostream& err)
{
    bInUse = false;
    switch (TryLockDataFile(sPath, lock)) {
    case TLockResult::kInUse:
        bInUse = true;
        return nullptr;
    case TLockResult::kNoFile:
        err << CannotWriteMessage(sPath) << "\n";
        return nullptr;
    case TLockResult::kLocked:
        break;
    }
    auto datei = std::make_unique<TDateiIdxTermine>(sPath);
    if (!datei->IsOpened()) {
        err << CannotWriteMessage(sPath) << "\n";
        return nullptr;
    }
    return datei;
}

std::string CannotReadMessage(const std::string& sPath)
{
    return "Die Datei " + sPath + " kann nicht gelesen werden.";
}

std::string CannotWriteMessage(const std::string& sPath)
{
    return "Kann nicht nach " + sPath + " schreiben.";
}

bool TellProblems(const std::vector<TProblem>& problems, const std::string& sPath, std::ostream& err)
{
    std::vector<std::string> told;
    for (const TProblem& p : problems) {
        std::string sLine;
        switch (p.kind) {
        case TProblemKind::kRead:
            sLine = CannotReadMessage(sPath);
            break;
        case TProblemKind::kWrite:
        case TProblemKind::kWriteBack:
            sLine = CannotWriteMessage(sPath);
            break;
        case TProblemKind::kMemory:
        case TProblemKind::kRule:
        case TProblemKind::kInternal:
            sLine = "zelmora: " + p.sText;
            break;
        }
        if (std::find(told.begin(), told.end(), sLine) == told.end()) {
            err << sLine << "\n";
            told.push_back(std::move(sLine));
        }
    }
    return !problems.empty();
}
