/*
 * Ties appointment entry numbers to calendar UIDs and keeps that tie in a small text file beside
 * the data file. ReadUidBook loads the file or makes one, and Parse fills the book through
 * RememberUid, which keeps the maps foreign and byUid exact inverses. UidOf and EntryNoOfUid then
 * translate between number and UID from memory alone. What RememberUid and ForgetUid change
 * reaches the disk only through SaveUidBook, or through a caller that writes UidBookText itself.
 */
#include "cli/Identity.h"

#include "base/DataFileLock.h"
#include "base/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUidStart = "zelmora-";
// Parse demands exactly this length, so another value would make every existing book count as
// damaged.
constexpr std::size_t kIdentityDigits = 32;

bool IsHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

std::optional<std::string> NewIdentity()
{
    unsigned char bytes[kIdentityDigits / 2];
    // A short or failed read gives no identity rather than a partly random one.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return std::nullopt;
    static const char* const kHex = "0123456789abcdef";
    std::string s;
    for (const unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7", so 16 bytes give 32 digits.
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

}  // namespace

std::string UidBookText(const TUidBook& book) { return UidBookTextWith(book, {}); }

// Merges two ascending sequences: with 3 and 9 in the book and 5 in more, the lines come out as 3,
// 5, 9. It relies on more being sorted and does not check it.
std::string UidBookTextWith(const TUidBook& book,
                            const std::vector<std::pair<std::int32_t, std::string_view>>& more)
{
    std::string s = book.sIdentity + "\n";
    const auto line = [&s](std::int32_t no, std::string_view uid) {
        s += std::to_string(no);
        s += ' ';
        s += uid;
        s += '\n';
    };
    auto it = book.foreign.begin();
    for (const auto& [no, uid] : more) {
        for (; it != book.foreign.end() && it->first < no; ++it)
            line(it->first, it->second);
        line(no, uid);
    }
    for (; it != book.foreign.end(); ++it)
        line(it->first, it->second);
    return s;
}

namespace {

// Writes text into a new temporary file beside path; its name, or none.
std::optional<std::string> WriteTemporary(const std::string& path, const std::string& text)
{
    std::string sTemp = path + ".XXXXXX";
    // mkstemp puts the real name into sTemp. The file lies in the book's own folder because a hard
    // link cannot cross file systems.
    const int fd = mkstemp(sTemp.data());
    if (fd < 0)
        return std::nullopt;
    bool bOk = true;
    // write may take only part of the text, so the loop goes on from done. A result of 0 counts as
    // failure and cannot loop forever.
    for (std::size_t done = 0; bOk && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        bOk = n > 0;
        if (bOk)
            done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file readable by its owner only, hence the wider mode. The sync comes
    // before the caller links the file, so that the name does not lead to content still unwritten.
    bOk = bOk && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close stands first so that it runs after a failure too.
    bOk = close(fd) == 0 && bOk;
    if (!bOk) {
        unlink(sTemp.c_str());
        return std::nullopt;
    }
    return sTemp;
}

// Reads the book's text; false when there is none or it is damaged. Its
// lines are taken where they lie, not copied whole again.
bool Parse(std::string_view text, TUidBook& book)
{
    const auto next = [&text](std::string_view& line) {
        if (text.empty())
            return false;
        // A last line without a line end is taken whole; the clamp below keeps remove_prefix
        // within the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        return true;
    };
    std::string_view line;
    if (!next(line) || line.size() != kIdentityDigits || !IsHex(std::string(line)))
        return false;
    book.sIdentity = line;
    while (next(line)) {
        const auto blank = line.find(' ');
        // INT32_MAX has ten digits; the limit also keeps std::stoll from overflowing. A line of
        // another form is skipped and the rest still read. Only the first blank separates, so a
        // UID may hold blanks.
        if (blank == std::string_view::npos || blank == 0 || blank > 10 || blank + 1 == line.size())
            continue;
        const std::string no(line.substr(0, blank));
        if (no.find_first_not_of("0123456789") != std::string::npos || std::stoll(no) > INT32_MAX)
            continue;
        RememberUid(book, static_cast<std::int32_t>(std::stoll(no)), std::string(line.substr(blank + 1)));
    }
    return true;
}

// The whole file at path; none when it cannot be opened.
std::optional<std::string> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buf[65536];
    // The last block usually fills only part of the buffer and fails the stream; gcount still
    // tells the bytes to keep.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        text.append(buf, static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string UidBookPath(const std::string& sDataPath) { return ResolvedPath(sDataPath) + ".uid"; }

TUidBook ReadUidBook(const std::string& sDataPath, bool bCreate)
{
    TUidBook book;
    // Set before any return, so that UidOf has a form to fall back on.
    book.sLegacyPrefix = DataFileTag(ResolvedPath(sDataPath)) + "-";
    const std::string path = UidBookPath(sDataPath);
    // The second pass comes only after link found the name taken, and reads the book that is there
    // by then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const std::optional<std::string> text = ReadWhole(path)) {
            if (!Parse(*text, book))
                book.sIdentity.clear();  // damaged: the path's form, nothing overwritten
            return book;
        }
        if (!bCreate)
            return book;
        // Made whole, then linked under its name: of two programs that make
        // one at once, the first wins and the other reads it.
        book.bNotSaved = true;
        const std::optional<std::string> id = NewIdentity();
        if (!id)
            return book;
        // A copy, so that the failures below return the book without an identity that was never
        // stored.
        TUidBook fresh = book;
        fresh.sIdentity = *id;
        const std::optional<std::string> temp = WriteTemporary(path, UidBookText(fresh));
        if (!temp)
            return book;
        const bool bLinked = link(temp->c_str(), path.c_str()) == 0;
        // Kept at once, as unlink may change errno.
        const int linkErr = errno;
        unlink(temp->c_str());
        if (bLinked) {
            // The new name lives in the folder: unsynced, a power cut could
            // take it and the next identity would give other UIDs.
            const std::string folder = std::filesystem::path(path).parent_path().string();
            const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool bSynced = dir >= 0 && fsync(dir) == 0;
            if (dir >= 0)
                close(dir);
            // The book is already linked here, so it keeps its identity even when the folder could
            // not be synced.
            fresh.bNotSaved = !bSynced;
            return fresh;
        }
        if (linkErr != EEXIST)
            return book;
        book.bNotSaved = false;
    }
    return book;
}

bool SaveUidBook(const std::string& sDataPath, const TUidBook& book)
{
    // Without an identity the first line would be blank and Parse would refuse the whole book.
    if (book.sIdentity.empty())
        return false;
    return ReplaceFile(UidBookPath(sDataPath), UidBookText(book));
}

void RememberUid(TUidBook& book, std::int32_t lEntryNo, const std::string& sUid)
{
    // The first entry wins for both number and UID; to change one, call ForgetUid first. The cast
    // matters where char is signed: UTF-8 bytes would be negative and pass for control characters.
    if (sUid.empty() || book.byUid.count(sUid) || book.foreign.count(lEntryNo) ||
        std::any_of(sUid.begin(), sUid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return;
    book.foreign.emplace(lEntryNo, sUid);
    book.byUid.emplace(sUid, lEntryNo);
}

void ForgetUid(TUidBook& book, std::int32_t lEntryNo)
{
    if (const auto it = book.foreign.find(lEntryNo); it != book.foreign.end()) {
        // Erased first, since the key is read from the entry that the next line removes.
        book.byUid.erase(it->second);
        book.foreign.erase(it);
    }
}

std::string UidOf(const TUidBook& book, std::int32_t lEntryNo)
{
    if (const auto it = book.foreign.find(lEntryNo); it != book.foreign.end())
        return it->second;
    if (book.sIdentity.empty())
        return book.sLegacyPrefix + std::to_string(lEntryNo);
    return kUidStart + book.sIdentity + "-" + std::to_string(lEntryNo);
}

std::optional<std::int32_t> EntryNoOfUid(const TUidBook& book, const std::string& sUid)
{
    // Remembered UIDs go first, as in UidOf. A number read from a prefix does not say that such an
    // appointment exists.
    if (const auto it = book.byUid.find(sUid); it != book.byUid.end())
        return it->second;
    const auto numberAfter = [&sUid](const std::string& sPrefix) -> std::optional<std::int32_t> {
        // A bare prefix is refused here, as std::stoll throws on an empty string.
        if (sPrefix.empty() || sUid.rfind(sPrefix, 0) != 0 || sUid.size() == sPrefix.size() ||
            sUid.size() - sPrefix.size() > 10)
            return std::nullopt;
        const std::string digits = sUid.substr(sPrefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || std::stoll(digits) > INT32_MAX)
            return std::nullopt;
        return static_cast<std::int32_t>(std::stoll(digits));
    };
    if (!book.sIdentity.empty())
        if (const auto no = numberAfter(kUidStart + book.sIdentity + "-"))
            return no;
    return numberAfter(book.sLegacyPrefix);
}
