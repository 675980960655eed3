#include "cli/DueList.h"

#include "base/Cp1252.h"
#include "base/Termin.h"
#include "rules/Faellig.h"
#include "rules/ListLine.h"
#include "store/DateiIdxKeys.h"
#include "store/FileIo.h"
#include "store/PackedSort.h"
#include "store/PersTerm.h"
#include "store/Threads.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace {

// Records read in one go.
constexpr std::int32_t kBlock = 512;
// The longest line in UTF-8: a date and a text of three bytes a character.
constexpr std::size_t kLineMost = 9 + 3 * TTermin::kTextCapacity + 1;

// A due record: its date key as it came, packed so that comparing the pair
// (hi, lo) compares the keys as the lists do (byte by byte, the shorter one
// first when one starts the other), then the record numbers; and where its
// line lies in the text of its stretch.
struct TDue {
    std::uint64_t hi;  // key bytes 0..7
    std::uint64_t lo;  // key bytes 8..9, the key's length, the record number
    std::uint32_t offset, length;

    std::uint32_t Offset() const { return offset; }
    std::uint32_t Length() const { return length; }
    void SetLine(std::uint32_t o, std::uint32_t l)
    {
        offset = o;
        length = l;
    }
    friend bool operator<(const TDue& a, const TDue& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
};

// A record of the list of all, in 16 bytes: every one has a line, and the
// list's keys (month and day) are at most 4 bytes, so that the key, its
// length and the record number sort as one number, and the line's place
// and length fit in the other.
struct TAllLine {
    std::uint64_t order;  // key bytes 0..3, the key's length (3 bits), the record number (29 bits)
    std::uint64_t line;   // offset << 8 | length

    std::uint32_t Offset() const { return static_cast<std::uint32_t>(line >> 8); }
    std::uint32_t Length() const { return static_cast<std::uint32_t>(line & 0xff); }
    void SetLine(std::uint32_t o, std::uint32_t l) { line = std::uint64_t{o} << 8 | l; }
    friend bool operator<(const TAllLine& a, const TAllLine& b) { return a.order < b.order; }
};

static_assert(TPersTerm::kMaxRecords <= (1 << 29), "a record number packs into 29 bits");
static_assert(kLineMost < 256, "a line's length packs into 8 bits");

static_assert(TTermin::kDateCapacity <= 10, "a date key packs into hi and two bytes of lo");

TDue Packed(std::string_view key, std::int32_t r)
{
    unsigned char bytes[10] = {};
    std::memcpy(bytes, key.data(), key.size());
    std::uint64_t hi = 0;
    for (int i = 0; i < 8; ++i)
        hi = hi << 8 | bytes[i];
    const std::uint64_t lo = std::uint64_t{bytes[8]} << 56 | std::uint64_t{bytes[9]} << 48 |
                             std::uint64_t{key.size()} << 40 | static_cast<std::uint32_t>(r);
    return {hi, lo, 0, 0};
}

TAllLine PackedAll(std::string_view key, std::int32_t r)
{
    unsigned char bytes[4] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 4));
    std::uint64_t order = 0;
    for (const unsigned char b : bytes)
        order = order << 8 | b;
    order = order << 32 | std::uint64_t{key.size()} << 29 | static_cast<std::uint32_t>(r);
    return {order, 0};
}

TDue PackedOf(TDue*, std::string_view key, std::int32_t r) { return Packed(key, r); }
TAllLine PackedOf(TAllLine*, std::string_view key, std::int32_t r) { return PackedAll(key, r); }

// One stretch of the file, read and evaluated by one thread; TEntry is TDue
// for the due list, TAllLine for the list of all.
template <class TEntry> struct TStretch {
    std::int32_t first = 0, count = 0;
    std::vector<TEntry> due;  // sorted when the stretch is done
    std::string text;         // the lines of due, one after the other
    std::exception_ptr err;
    bool bEnded = false;  // a read failed or a record threw: the pass ends in this stretch
    bool bReadFailed = false;
};

// TAllLine: every active record, by the all list's key as it came; else the due ones.
template <class TEntry> void EvaluateRecords(int fd, TLocalTime now, TStretch<TEntry>& s)
{
    constexpr bool bAll = std::is_same_v<TEntry, TAllLine>;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock) * kTerminSize);
    char line[kListLineMax];
    const std::int32_t end = s.first + s.count;
    for (std::int32_t pos = s.first; pos < end;) {
        const std::int32_t want = std::min(kBlock, end - pos);
        const ssize_t got = ReadBytes(fd, block.data(), static_cast<std::size_t>(want) * kTerminSize,
                                      static_cast<off_t>(pos) * static_cast<off_t>(kTerminSize));
        const auto records = static_cast<std::int32_t>(std::max<ssize_t>(got, 0) / kTerminSize);
        for (std::int32_t i = 0; i < records; ++i, ++pos) {
            TTermin t;
            std::memcpy(t.Bytes().data(), block.data() + static_cast<std::size_t>(i) * kTerminSize,
                        kTerminSize);
            if (t.Deleted() != 0)
                continue;
            // The list takes the key as the record came, the line shows it brought up to date.
            char all[4];
            TEntry d =
                PackedOf(static_cast<TEntry*>(nullptr), bAll ? AllTermKey(t, all) : t.DateKeyView(), pos);
            try {
                if (!UpdateFaelligIsDue(t, now) && !bAll)
                    continue;
            } catch (...) {
                s.err = std::current_exception();
                s.bEnded = true;
                return;
            }
            const auto offset = static_cast<std::uint32_t>(s.text.size());
            AppendCp1252AsPrintableUtf8(s.text, ListLine(t, line));
            s.text += '\n';
            d.SetLine(offset, static_cast<std::uint32_t>(s.text.size() - offset));
            s.due.push_back(d);
        }
        if (records < want) {
            s.bEnded = true;  // a read error, or the file got shorter
            s.bReadFailed = true;
            return;
        }
    }
}

// Sorts a stretch's due records as operator< does. They come in record
// order, which the sort keeps among equal keys: the record number behind
// the key needs no pass.
void SortDue(std::vector<TDue>& due)
{
    if (!PackedSort<11>(due.data(), due.size()))
        std::sort(due.begin(), due.end());
}

// The list of all has short keys and no counting pass.
void SortDue(std::vector<TAllLine>& all) { std::sort(all.begin(), all.end()); }

template <class TEntry> void Evaluate(int fd, TLocalTime now, TStretch<TEntry>& s)
{
    try {
        // Room as a stretch of due records with long texts takes: pages
        // that are not written to are never touched.
        s.due.reserve(static_cast<std::size_t>(s.count));
        s.text.reserve(static_cast<std::size_t>(s.count) * 128);
        EvaluateRecords(fd, now, s);
    } catch (...) {
        // no room for the lines: the pass ends here, as if the record had thrown
        s.err = std::current_exception();
        s.bEnded = true;
    }
    SortDue(s.due);
}

template <class TEntry>
bool WriteLines(int fd, TLocalTime now, unsigned threads, std::ostream& out, std::exception_ptr& err)
{
    constexpr bool bAll = std::is_same_v<TEntry, TAllLine>;
    err = nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    const auto n =
        static_cast<std::int32_t>(std::min<off_t>(st.st_size / static_cast<off_t>(kTerminSize), INT32_MAX));
    // Each thread takes at least this many records: below that a thread
    // costs more than it saves.
    constexpr std::int32_t kStretchMin = 16 * kBlock;
    std::vector<TStretch<TEntry>> stretches;
    for (const TStretchOfRecords& part : SplitRecords(n, threads, kBlock, kStretchMin)) {
        TStretch<TEntry>& s = stretches.emplace_back();
        s.first = part.first;
        s.count = part.count;
    }
    RunSideBySide(stretches.size(), [&](std::size_t i) { Evaluate(fd, now, stretches[i]); });

    // The stretches up to the one where the pass ended, merged as their
    // lines go out; the lines leave in pieces small enough to stay in the
    // cache instead of one text as long as the listing.
    std::size_t used = 0;
    bool bRead = true;
    while (used < stretches.size()) {
        const TStretch<TEntry>& s = stretches[used++];
        if (s.bEnded) {
            err = s.err;
            bRead = !s.bReadFailed;
            break;
        }
    }
    // The list of all is printed whole or not at all.
    if (bAll && err)
        used = 0;
    std::vector<std::size_t> next(used, 0);
    std::string piece;
    constexpr std::size_t kPiece = 64 * 1024;
    piece.reserve(kPiece + 2 * kLineMost);
    for (;;) {
        std::size_t pick = used;
        for (std::size_t i = 0; i < used; ++i)
            if (next[i] < stretches[i].due.size() &&
                (pick == used || stretches[i].due[next[i]] < stretches[pick].due[next[pick]]))
                pick = i;
        if (pick == used)
            break;
        const TEntry& d = stretches[pick].due[next[pick]++];
        piece.append(stretches[pick].text, d.Offset(), d.Length());
        if (piece.size() >= kPiece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            piece.clear();
        }
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return bRead;
}

}  // namespace

bool WriteDueLines(int fd, TLocalTime now, unsigned threads, std::ostream& out, std::exception_ptr& err)
{
    return WriteLines<TDue>(fd, now, threads, out, err);
}

bool WriteAllLines(int fd, TLocalTime now, unsigned threads, std::ostream& out, std::exception_ptr& err)
{
    return WriteLines<TAllLine>(fd, now, threads, out, err);
}
