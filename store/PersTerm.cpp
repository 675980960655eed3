#include "store/PersTerm.h"

#include "base/DataFileLock.h"
#include "base/ReplaceFile.h"
#include "store/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kRecSize = static_cast<off_t>(kTerminSize);
constexpr std::int32_t kAheadRecords = TPersTerm::kReadBlock;

off_t OffsetOf(std::int32_t n) { return static_cast<off_t>(n) * kRecSize; }

// Writes size bytes at offset; a short write is continued until all are
// written. When the rest fails, old (what the file held there, size bytes)
// is put back over the part already written, so that no record is left half
// new and half old; without old (an append) that part lies behind the last
// whole record, where no record is read.
bool WriteBytes(int fd, const std::uint8_t* in, std::size_t size, off_t offset, const std::uint8_t* old)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = FileIo().pwrite(fd, in + done, size - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (old && done > 0)
                WriteBytes(fd, old, done, offset, nullptr);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

constexpr char kJournalMagic[8] = {'Z', 'E', 'L', 'J', 'O', 'U', 'R', '1'};
constexpr char kJournalMagicSides[8] = {'Z', 'E', 'L', 'J', 'O', 'U', 'R', '2'};

// A journal as WriteNewRecords leaves it: the magic, the file's old size (8
// bytes), the number of slots (4), then each slot's record number (4) and its
// old bytes, little-endian as the records are. With the second magic the
// side files follow: their number (4), then each one's path length (4) and
// path, whether it was there (1), its old length (8) and old bytes.
struct TOldSide {
    std::string sPath;
    bool bExisted = false;
    std::string sText;
};

struct TJournal {
    off_t oldSize = 0;
    std::vector<std::pair<std::int32_t, TTerminBytes>> slots;
    std::vector<TOldSide> sides;
};

template <class T> void PutLe(std::string& out, T v)
{
    for (std::size_t i = 0; i < sizeof v; ++i)
        out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}

template <class T> T GetLe(const std::string& in, std::size_t at)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<T>(v);
}

// The journal beside the data file; nullopt when there is none or it is no
// journal of this program (then it is left alone).
std::optional<TJournal> ReadJournal(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    constexpr std::size_t kHead = sizeof kJournalMagic + 8 + 4;
    if (text.size() < kHead)
        return std::nullopt;
    const bool bSides =
        text.compare(0, sizeof kJournalMagicSides, kJournalMagicSides, sizeof kJournalMagicSides) == 0;
    if (!bSides && text.compare(0, sizeof kJournalMagic, kJournalMagic, sizeof kJournalMagic) != 0)
        return std::nullopt;
    TJournal j;
    j.oldSize = static_cast<off_t>(GetLe<std::int64_t>(text, sizeof kJournalMagic));
    const auto n = GetLe<std::uint32_t>(text, sizeof kJournalMagic + 8);
    const std::size_t slotsEnd = kHead + static_cast<std::size_t>(n) * (4 + kTerminSize);
    if (j.oldSize < 0 || text.size() < slotsEnd || (!bSides && text.size() != slotsEnd))
        return std::nullopt;
    for (std::size_t i = 0, at = kHead; i < n; ++i, at += 4 + kTerminSize) {
        TTerminBytes old;
        std::memcpy(old.data(), text.data() + at + 4, kTerminSize);
        j.slots.emplace_back(GetLe<std::int32_t>(text, at), old);
    }
    if (!bSides)
        return j;
    std::size_t at = slotsEnd;
    const auto left = [&](std::uint64_t need) { return text.size() - at >= need; };
    if (!left(4))
        return std::nullopt;
    const auto sides = GetLe<std::uint32_t>(text, at);
    at += 4;
    for (std::uint32_t i = 0; i < sides; ++i) {
        TOldSide side;
        if (!left(4))
            return std::nullopt;
        const auto pathLen = GetLe<std::uint32_t>(text, at);
        at += 4;
        if (pathLen == 0 || !left(std::uint64_t{pathLen} + 1 + 8))
            return std::nullopt;
        side.sPath = text.substr(at, pathLen);
        at += pathLen;
        side.bExisted = text[at] != 0;
        at += 1;
        const auto textLen = GetLe<std::uint64_t>(text, at);
        at += 8;
        if (!left(textLen))
            return std::nullopt;
        side.sText = text.substr(at, static_cast<std::size_t>(textLen));
        at += static_cast<std::size_t>(textLen);
        j.sides.push_back(std::move(side));
    }
    if (at != text.size())
        return std::nullopt;
    return j;
}

// What a side file holds now; nullopt when it cannot be read (a missing one
// reads as not there).
std::optional<TOldSide> ReadSide(const std::string& sPath)
{
    TOldSide side;
    side.sPath = sPath;
    const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::optional<TOldSide>(side) : std::nullopt;
    side.bExisted = true;
    char buf[8192];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        side.sText.append(buf, static_cast<std::size_t>(got));
    }
    close(fd);
    return side;
}

// Puts a side file back as the journal holds it; one that holds it still
// (the step never reached it) is left alone.
bool RestoreSide(const TOldSide& side)
{
    const std::optional<TOldSide> now = ReadSide(side.sPath);
    if (now && now->bExisted == side.bExisted && now->sText == side.sText)
        return true;
    if (side.bExisted)
        return ReplaceFile(side.sPath, side.sText);
    return unlink(side.sPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::string JournalPath(const std::string& sDataFile) { return ResolvedPath(sDataFile) + ".journal"; }

TPersTerm::TPersTerm(const std::string& sName, TOpenMode mode) : sFileName(sName), iMode(mode)
{
    bOpened = mode == TOpenMode::ReadOnly ? OpenReadOnly(sName) : OpenFile(sName);
    pCurrent = std::make_unique<TTermin>();
}

TPersTerm::~TPersTerm()
{
    // A step left running (an exception on the way) is undone now rather than at the next opening.
    CancelNewRecords();
    if (bOpened)
        close(iFd);  // nothing is buffered here, so a failing close loses nothing
}

bool TPersTerm::OpenFile(const std::string& sName)
{
    iFd = OpenRegular(sName, O_RDWR);
    if (iFd < 0 && errno == ENOENT) {
        // Create it only where nothing is: a file that exists and merely
        // cannot be opened for writing keeps its appointments, and a dangling
        // link is not followed to create its target.
        const int created = open(sName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (created < 0)
            return false;
        close(created);
        iFd = OpenRegular(sName, O_RDWR);
    }
    return iFd >= 0 && CountRecords() && UndoCutRun();
}

bool TPersTerm::UndoCutRun()
{
    const std::string sJournal = JournalPath(sFileName);
    const std::optional<TJournal> j = ReadJournal(sJournal);
    if (!j)
        return true;
    if (IsReadOnly()) {
        // The file stays as it is; what is read of it is what it held before the run.
        for (const auto& [r, old] : j->slots)
            if (r >= 0 && r < lCount)
                std::memcpy(pImage.get() + static_cast<std::size_t>(r) * kTerminSize, old.data(),
                            kTerminSize);
        lCount =
            std::min(lCount, static_cast<std::int32_t>(std::min<off_t>(j->oldSize / kRecSize, INT32_MAX)));
        return true;
    }
    bool ok = true;
    for (const auto& [r, old] : j->slots)
        ok = r >= 0 && WriteBytes(iFd, old.data(), kTerminSize, OffsetOf(r), nullptr) && ok;
    struct stat st {};
    if (ok && fstat(iFd, &st) == 0 && st.st_size > j->oldSize)
        ok = FileIo().ftruncate(iFd, j->oldSize) == 0;
    ok = ok && FileIo().fdatasync(iFd) == 0;
    for (const TOldSide& side : j->sides)
        ok = ok && RestoreSide(side);
    // Only a file that holds its old bytes again loses its journal; else the
    // next opening tries again.
    if (ok)
        ok = RemoveJournal(sJournal);
    return ok && CountRecords();
}

bool TPersTerm::OpenReadOnly(const std::string& sName)
{
    iFd = OpenRegular(sName, O_RDONLY);
    if (iFd < 0 || !CountRecords())
        return false;
    // The whole file as a private copy in memory: every later read and write
    // works on it, and a write never reaches the file.
    const std::size_t size = static_cast<std::size_t>(lCount) * kTerminSize;
    if (size == 0)
        return UndoCutRun();
    try {
        pImage = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        close(iFd);
        iFd = -1;
        return false;
    }
    if (ReadBytes(iFd, pImage.get(), size, 0) != static_cast<ssize_t>(size)) {
        pImage.reset();
        close(iFd);
        iFd = -1;
        return false;
    }
    return UndoCutRun();
}

std::int64_t TPersTerm::TailBytes() const
{
    struct stat st {};
    if (!bOpened || IsReadOnly() || fstat(iFd, &st) != 0 || st.st_size <= OffsetOf(lCount))
        return 0;
    return static_cast<std::int64_t>(st.st_size - OffsetOf(lCount));
}

bool TPersTerm::CountRecords()
{
    struct stat st {};
    if (fstat(iFd, &st) != 0 || st.st_size < 0) {
        close(iFd);
        iFd = -1;
        return false;
    }
    const off_t n = st.st_size / kRecSize;
    if (n > kMaxRecords) {
        // Its lists alone would fill the memory; no window could come up.
        close(iFd);
        iFd = -1;
        return false;
    }
    lCount = static_cast<std::int32_t>(n);
    lPos = 0;
    return true;
}

bool TPersTerm::Seek(std::int32_t n)
{
    if (!bOpened || n < 0 || n > lCount)
        return false;
    lPos = n;
    return true;
}

std::int32_t TPersTerm::RecNo() const { return bOpened ? lPos : -2; }

bool TPersTerm::GoTop() { return Seek(0); }

bool TPersTerm::GoEnd() { return bOpened && Seek(lCount); }

bool TPersTerm::Fetch(std::int32_t n, TTerminBytes& out, bool bAhead) const
{
    if (!bOpened || n < 0 || n >= lCount)
        return false;
    if (IsReadOnly()) {
        std::memcpy(out.data(), pImage.get() + static_cast<std::size_t>(n) * kTerminSize, kTerminSize);
        return true;
    }
    // A single record is always read from the file, so that a read error
    // there is seen where it happens.
    if (!bAhead)
        return ReadBytes(iFd, out.data(), kTerminSize, OffsetOf(n)) == static_cast<ssize_t>(kTerminSize);
    if (n >= lAheadFirst && n < lAheadFirst + lAheadCount) {
        std::memcpy(out.data(), pAhead.data() + static_cast<std::size_t>(n - lAheadFirst) * kTerminSize,
                    kTerminSize);
        return true;
    }
    const std::int32_t want = std::min(kAheadRecords, lCount - n);
    pAhead.resize(static_cast<std::size_t>(want) * kTerminSize);
    const std::int32_t got = ReadRecords(n, want, pAhead.data());
    lAheadFirst = n;
    lAheadCount = std::max(got, 0);
    if (lAheadCount == 0)
        return false;
    std::memcpy(out.data(), pAhead.data(), kTerminSize);
    return true;
}

std::int32_t TPersTerm::ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* out) const
{
    if (!bOpened || first < 0 || count <= 0 || first >= lCount)
        return 0;
    const std::int32_t want = std::min(count, lCount - first);
    const std::size_t size = static_cast<std::size_t>(want) * kTerminSize;
    if (IsReadOnly()) {
        std::memcpy(out, pImage.get() + static_cast<std::size_t>(first) * kTerminSize, size);
        return want;
    }
    const ssize_t got = ReadBytes(iFd, out, size, OffsetOf(first));
    return got < 0 ? -1 : static_cast<std::int32_t>(got / kRecSize);
}

void TPersTerm::EndPass(std::int32_t n, const std::uint8_t* last)
{
    Seek(n);
    if (last)
        std::memcpy(pCurrent->Bytes().data(), last, kTerminSize);
}

void TPersTerm::Written(std::int32_t first, const std::uint8_t* data, std::int32_t count, bool bOk)
{
    const std::int32_t lo = std::max(first, lAheadFirst);
    const std::int32_t hi = std::min(first + count, lAheadFirst + lAheadCount);
    if (lo >= hi)
        return;
    if (!bOk) {
        lAheadCount = 0;  // what the file holds there now is not known
        return;
    }
    std::memcpy(pAhead.data() + static_cast<std::size_t>(lo - lAheadFirst) * kTerminSize,
                data + static_cast<std::size_t>(lo - first) * kTerminSize,
                static_cast<std::size_t>(hi - lo) * kTerminSize);
}

void TPersTerm::Tell(std::int32_t first, const std::uint8_t* data, std::int32_t count, bool bOk) const
{
    if (!pWatch)
        return;
    for (std::int32_t i = 0; i < count; ++i)
        pWatch(first + i, bOk ? data + static_cast<std::size_t>(i) * kTerminSize : nullptr);
}

bool TPersTerm::ReadNext(TTermin& buffer)
{
    TTerminBytes raw;
    if (!Fetch(lPos, raw, true))
        return false;
    buffer.Bytes() = raw;
    pCurrent->Bytes() = raw;
    ++lPos;
    return true;
}

bool TPersTerm::ReadCurrent()
{
    TTerminBytes raw;
    if (!Fetch(lPos, raw, false))
        return false;
    pCurrent->Bytes() = raw;
    return true;
}

bool TPersTerm::PeekRecord(std::int32_t n, TTermin& dest) const
{
    TTerminBytes raw;
    if (!Fetch(n, raw, false))
        return false;
    dest.Bytes() = raw;
    return true;
}

bool TPersTerm::ReadEach(const std::vector<std::int32_t>& recNos,
                         const std::function<void(std::int32_t n, const TTermin& record)>& f) const
{
    if (!bOpened)
        return false;
    // A list's records come in its order, not the file's: marked, not sorted.
    std::vector<bool> wanted(static_cast<std::size_t>(lCount));
    for (const std::int32_t r : recNos)
        if (r >= 0 && r < lCount)
            wanted[static_cast<std::size_t>(r)] = true;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kAheadRecords) * kTerminSize);
    TTermin record;
    std::int32_t r = 0;
    while (r < lCount) {
        while (r < lCount && !wanted[static_cast<std::size_t>(r)])
            ++r;
        if (r == lCount)
            break;
        const std::int32_t first = r;
        const std::int32_t got = ReadRecords(first, kAheadRecords, block.data());
        if (got <= 0)
            return false;
        for (; r < first + got; ++r)
            if (wanted[static_cast<std::size_t>(r)]) {
                std::memcpy(record.Bytes().data(),
                            block.data() + static_cast<std::size_t>(r - first) * kTerminSize, kTerminSize);
                f(r, record);
            }
    }
    return true;
}

bool TPersTerm::GoRecNo(std::int32_t n)
{
    TTerminBytes raw;
    if (!Fetch(n, raw, false))
        return false;
    pCurrent->Bytes() = raw;
    lPos = n;
    return true;
}

bool TPersTerm::GoRecNoGet(std::int32_t n, TTermin& dest)
{
    if (!GoRecNo(n))
        return false;
    GetRecord(dest);
    return true;
}

bool TPersTerm::DataToFile()
{
    if (!bOpened)
        return false;
    if (IsReadOnly()) {
        if (lPos >= lCount)
            return false;
        std::memcpy(pImage.get() + static_cast<std::size_t>(lPos) * kTerminSize, pCurrent->Bytes().data(),
                    kTerminSize);
        Tell(lPos, pCurrent->Bytes().data(), 1, true);
        return true;
    }
    const bool bAppend = lPos == lCount;
    // What the slot holds now, to put back when the write or its sync fails.
    TTerminBytes old;
    const bool bOld = !bAppend && Fetch(lPos, old, false);
    const std::uint8_t* data = pCurrent->Bytes().data();
    bool ok = WriteBytes(iFd, data, kTerminSize, OffsetOf(lPos), bOld ? old.data() : nullptr);
    if (ok && !bDeferSync && !Sync()) {
        // Linux tells a failed fdatasync once and may then have dropped the
        // new bytes from its cache or marked them clean without writing them:
        // what the disk holds in the slot is not known, and no later sync
        // retries it. So the old bytes are written again and synced on
        // their own (an appended record is cut off and that synced); when
        // that sync succeeds the slot holds its old bytes on the disk, when
        // it fails too nothing is known of the slot. Either way the write is
        // reported failed.
        if (bOld) {
            if (WriteBytes(iFd, old.data(), kTerminSize, OffsetOf(lPos), nullptr))
                Sync();
        } else if (bAppend && FileIo().ftruncate(iFd, OffsetOf(lPos)) == 0) {
            Sync();
        }
        ok = false;
    }
    if (ok && bDeferSync)
        bSyncDue = true;
    Written(lPos, data, 1, ok);
    Tell(lPos, data, 1, ok);
    if (ok && bAppend)
        ++lCount;
    return ok;
}

bool TPersTerm::WriteRun(std::int32_t first, const std::uint8_t* data, std::int32_t count)
{
    if (!bOpened || first < 0 || count < 0 || count > lCount - first)
        return false;
    if (IsReadOnly()) {
        std::memcpy(pImage.get() + static_cast<std::size_t>(first) * kTerminSize, data,
                    static_cast<std::size_t>(count) * kTerminSize);
        Tell(first, data, count, true);
        return true;
    }
    const std::size_t size = static_cast<std::size_t>(count) * kTerminSize;
    std::vector<std::uint8_t> old(size);
    const bool bOld = ReadBytes(iFd, old.data(), size, OffsetOf(first)) == static_cast<ssize_t>(size);
    const bool ok = WriteBytes(iFd, data, size, OffsetOf(first), bOld ? old.data() : nullptr);
    if (ok)
        bSyncDue = true;
    Written(first, data, count, ok);
    Tell(first, data, count, ok);
    return ok;
}

bool TPersTerm::Sync()
{
    if (!bOpened)
        return false;
    if (IsReadOnly())
        return true;
    int rc;
    do {
        rc = FileIo().fdatasync(iFd);
    } while (rc != 0 && errno == EINTR);
    bSyncDue = false;
    return rc == 0;
}

bool TPersTerm::SyncIfDue() { return !bSyncDue || Sync(); }

void TPersTerm::DeferSync(bool bDefer) { bDeferSync = bDefer; }

bool TPersTerm::WriteAt(std::int32_t n)
{
    const std::int32_t back = RecNo();
    if (back < 0 || !Seek(n))
        return false;
    const bool ok = DataToFile();
    lPos = back;
    return ok;
}

bool TPersTerm::IncHighestNo()
{
    if (!HasFreeNo())
        return false;
    ++lHighestNo;
    return true;
}

bool TPersTerm::WriteToFile(const TTermin& source)
{
    SetRecord(source);
    return DataToFile();
}

bool TPersTerm::RemoveJournal(const std::string& sJournal)
{
    if (unlink(sJournal.c_str()) != 0 && errno != ENOENT)
        return false;
    // The journal's going lives in the folder: synced, or a power cut may bring it back.
    const std::string folder = std::filesystem::path(sJournal).has_parent_path()
                                   ? std::filesystem::path(sJournal).parent_path().string()
                                   : std::string(".");
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = FileIo().fdatasync(dir) == 0 || errno == EINVAL;
    close(dir);
    return ok;
}

bool TPersTerm::WriteNewRecords(const std::vector<std::int32_t>& slots, const std::uint8_t* data,
                                std::int32_t count, const std::vector<TSideFile>& sides)
{
    sFailedSide.clear();
    if (!bOpened || IsReadOnly() || count < 0 || slots.size() > static_cast<std::size_t>(count))
        return false;
    for (const std::int32_t r : slots)
        if (r < 0 || r >= lCount)
            return false;
    if (count == 0)
        return true;
    std::vector<std::string> paths;
    for (const TSideFile& side : sides)
        paths.push_back(side.sPath);
    const TWriteWatch watch = std::move(pWatch);
    pWatch = nullptr;  // told below from data, without reading the records back
    const std::int32_t lEnd = lCount;
    bool ok = BeginNewRecords(slots, paths);
    for (std::int32_t i = 0; ok && i < count; ++i)
        ok = AddNewRecord(data + static_cast<std::size_t>(i) * kTerminSize);
    ok = ok && EndNewRecords(sides);
    if (!ok)
        CancelNewRecords();
    pWatch = watch;
    if (!ok)
        return false;
    for (std::size_t i = 0; i < slots.size(); ++i)
        Tell(slots[i], data + i * kTerminSize, 1, true);
    Tell(lEnd, data + slots.size() * kTerminSize, count - static_cast<std::int32_t>(slots.size()), true);
    return true;
}

bool TPersTerm::BeginNewRecords(const std::vector<std::int32_t>& slots,
                                const std::vector<std::string>& sidePaths)
{
    sFailedSide.clear();
    if (!bOpened || IsReadOnly() || pRun)
        return false;
    for (const std::int32_t r : slots)
        if (r < 0 || r >= lCount)
            return false;
    // The journal first, on the disk before the first record changes: what
    // each slot held and how long the file was.
    struct stat st {};
    if (fstat(iFd, &st) != 0)
        return false;
    std::string journal = sidePaths.empty() ? std::string(kJournalMagic, sizeof kJournalMagic)
                                            : std::string(kJournalMagicSides, sizeof kJournalMagicSides);
    PutLe<std::int64_t>(journal, static_cast<std::int64_t>(st.st_size));
    PutLe<std::uint32_t>(journal, static_cast<std::uint32_t>(slots.size()));
    for (const std::int32_t r : slots) {
        TTerminBytes old;
        if (!Fetch(r, old, false))
            return false;
        PutLe<std::int32_t>(journal, r);
        journal.append(reinterpret_cast<const char*>(old.data()), kTerminSize);
    }
    if (!sidePaths.empty()) {
        PutLe<std::uint32_t>(journal, static_cast<std::uint32_t>(sidePaths.size()));
        for (const std::string& path : sidePaths) {
            const std::optional<TOldSide> old = ReadSide(path);
            if (!old || path.empty()) {
                sFailedSide = path;
                return false;
            }
            PutLe<std::uint32_t>(journal, static_cast<std::uint32_t>(path.size()));
            journal += path;
            journal += old->bExisted ? '\1' : '\0';
            PutLe<std::uint64_t>(journal, old->sText.size());
            journal += old->sText;
        }
    }
    const std::string sJournal = JournalPath(sFileName);
    if (!ReplaceFile(sJournal, journal)) {
        // A journal in place whose folder could not be synced may not
        // survive a power cut: no record is written under it, and it goes.
        RemoveJournal(sJournal);
        return false;
    }
    pRun = std::make_unique<TNewRun>();
    pRun->freeSlots = slots;
    pRun->sides = sidePaths;
    return true;
}

bool TPersTerm::FlushAppended()
{
    TNewRun& run = *pRun;
    const auto waiting = static_cast<std::int32_t>(run.block.size() / kTerminSize);
    const bool ok = run.block.empty() || WriteBytes(iFd, run.block.data(), run.block.size(),
                                                    OffsetOf(lCount + run.appended - waiting), nullptr);
    run.block.clear();
    return ok;
}

bool TPersTerm::AddNewRecord(const std::uint8_t* record)
{
    if (!pRun)
        return false;
    TNewRun& run = *pRun;
    if (run.filled < run.freeSlots.size()) {
        if (!WriteBytes(iFd, record, kTerminSize, OffsetOf(run.freeSlots[run.filled]), nullptr))
            return false;
        ++run.filled;
        return true;
    }
    if (run.appended >= kMaxRecords - lCount)
        return false;  // the file would no longer open
    // Behind the last record in blocks, so that a run of many is a few writes.
    run.block.insert(run.block.end(), record, record + kTerminSize);
    ++run.appended;
    return run.block.size() < static_cast<std::size_t>(kAheadRecords) * kTerminSize || FlushAppended();
}

std::int32_t TPersTerm::NewRecordsInSlots() const
{
    return pRun ? static_cast<std::int32_t>(pRun->filled) : 0;
}

std::int32_t TPersTerm::NewRecordsAppended() const { return pRun ? pRun->appended : 0; }

bool TPersTerm::EndNewRecords(const std::vector<TSideFile>& sides)
{
    if (!pRun)
        return false;
    for (const TSideFile& side : sides)
        if (std::find(pRun->sides.begin(), pRun->sides.end(), side.sPath) == pRun->sides.end()) {
            CancelNewRecords();
            return false;
        }
    bool ok = FlushAppended() && Sync();
    for (const TSideFile& side : sides)
        if (ok && !(side.write ? ReplaceFile(side.sPath, side.write) : ReplaceFile(side.sPath, side.sText))) {
            ok = false;
            sFailedSide = side.sPath;
        }
    // Done when the journal has gone; until then the next opening undoes it.
    if (!ok || !RemoveJournal(JournalPath(sFileName))) {
        const std::string failed = sFailedSide;
        CancelNewRecords();
        sFailedSide = failed;
        return false;
    }
    const std::unique_ptr<TNewRun> run = std::move(pRun);
    ForgetReadAhead();
    if (pWatch) {
        TTermin record;
        for (std::size_t i = 0; i < run->filled; ++i)
            if (PeekRecord(run->freeSlots[i], record))
                Tell(run->freeSlots[i], record.Bytes().data(), 1, true);
    }
    const std::int32_t lEnd = lCount;
    lCount += run->appended;
    if (pWatch) {
        TTermin record;
        for (std::int32_t n = lEnd; n < lCount; ++n)
            if (PeekRecord(n, record))
                Tell(n, record.Bytes().data(), 1, true);
    }
    return true;
}

void TPersTerm::CancelNewRecords()
{
    if (!pRun)
        return;
    pRun.reset();
    // A journal that cannot be undone now stays for the next opening.
    UndoCutRun();
    ForgetReadAhead();
}
