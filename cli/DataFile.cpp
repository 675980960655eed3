#include "cli/DataFile.h"

#include "store/PersTerm.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

TFileState ProbeDataFile(const std::string& sPath)
{
    // Without blocking: a FIFO would wait for a writer for good.
    const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? TFileState::Missing : TFileState::Unreadable;
    struct stat st {};
    // A file larger than the store opens is refused here too, before a
    // listing reads it for minutes.
    const bool bRegular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_size / static_cast<off_t>(kTerminSize) <= TPersTerm::kMaxRecords;
    close(fd);
    return bRegular ? TFileState::Readable : TFileState::Unreadable;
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
