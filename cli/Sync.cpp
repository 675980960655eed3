#include "cli/Sync.h"

#include "base/Cp1252.h"
#include "base/DataFileLock.h"
#include "base/ErrorText.h"
#include "base/PeerUser.h"
#include "base/ReplaceFile.h"
#include "base/Values.h"
#include "cli/Cli.h"
#include "cli/DataFile.h"
#include "cli/ICalendar.h"
#include "cli/Identity.h"
#include "cli/Mapping.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/DateiIdxTermine.h"

#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const char* const kStateHeader = "zelmora-sync 2";
// The state of earlier versions: every name written out, the record's
// fingerprint by Fnv over its bytes.
const char* const kStateHeaderV1 = "zelmora-sync 1";
const char* const kTempPrefix = ".zelmora-";
const std::string kRequest = "sync ";
const std::string kAnswer = "synced ";
const std::string kForcedRequest = "sync-force-delete ";
// Of the appointments synced last, more than half gone at once and more than
// this many is a share too large to delete on a guess.
constexpr int kFewGone = 5;
// The longest file name made of a UID, before its ending: with the temporary
// file's prefix and suffix and a number against a clash, within NAME_MAX.
constexpr std::size_t kLongestName = 200;
constexpr std::int64_t kMaxEventFile = std::int64_t{64} << 20;
// How long before a run the folder's last change must lie for its time to
// tell the next run that nothing changed: more than a tick of any file
// system's clock (two seconds on FAT).
constexpr std::int64_t kSettledNs = std::int64_t{3} * 1000000000;

// Hands take each active record of the file with its record number, read
// in blocks; false when a read fails or take says no (the rest is not read).
template <class TTake> bool EachActiveRecord(const TPersTerm& datei, TTake take)
{
    const std::int32_t n = datei.RecCount();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(TPersTerm::kReadBlock) * kTerminSize);
    for (std::int32_t first = 0; first < n; first += TPersTerm::kReadBlock) {
        const std::int32_t got = datei.ReadRecords(first, TPersTerm::kReadBlock, block.data());
        if (got < 0)
            return false;
        for (std::int32_t i = 0; i < got; ++i) {
            TTerminBytes b;
            std::copy_n(block.data() + static_cast<std::size_t>(i) * kTerminSize, kTerminSize, b.begin());
            const TTermin t(b);
            if (t.Deleted() == 0 && !take(first + i, t))
                return false;
        }
    }
    return true;
}

// ---- fingerprints ----

std::uint64_t Fnv(std::string_view s, std::uint64_t h = 14695981039346656037ull)
{
    // FNV-1a, where the multiplication wraps at 64 bits. The bytes are taken as unsigned, since a
    // negative char would spread its sign over the upper bits. Passing an earlier result as h goes
    // on from there: Fnv("b", Fnv("a")) equals Fnv("ab").
    for (const unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A file's text as it counts for a change: the stamp of its writing changes
// with every export and says nothing.
std::uint64_t EventHash(const std::string& sText)
{
    std::uint64_t h = Fnv("");
    std::size_t pos = 0;
    while (pos < sText.size()) {
        std::size_t end = sText.find('\n', pos);
        if (end == std::string::npos)
            end = sText.size();
        std::string_view line(sText.data() + pos, end - pos);
        // Without its CR a line gives the same hash whether the file ends lines with CRLF or with
        // LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        if (line.starts_with("DTSTAMP"))
            continue;
        h = Fnv(line, h);
        // The line end is hashed too, or the lines "AB", "C" would count the same as "A", "BC".
        h = Fnv("\n", h);
    }
    return h;
}

// A record as it counts for a change: its due state moves by itself. Eight
// bytes at a step, as an unchanged run takes it of every record.
std::uint64_t RecordHash(TTermin t)
{
    t.SetDueState(0);
    const TTerminBytes& b = t.Bytes();
    static_assert(kTerminSize % 8 == 0);
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < kTerminSize; i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, b.data() + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    return h;
}

// The fingerprint of states written by earlier versions.
std::uint64_t RecordHashV1(TTermin t)
{
    t.SetDueState(0);
    const TTerminBytes& b = t.Bytes();
    return Fnv(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string Hex(std::uint64_t v)
{
    // Sixteen digits and the closing zero. The digits carry no 0x, which from_chars in Number
    // would not accept.
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

// ---- the folder ----

struct TFileStat {
    std::int64_t lTime = 0;  // nanoseconds
    // No file has the size -1, so a default value differs from the stat of every file in the
    // folder. PutFile stores one when it cannot stat what it wrote, and the next run then compares
    // the text instead.
    std::int64_t lSize = -1;
    // A file replaced by a rename has another inode, which shows the change even when time and
    // size happen to be equal.
    std::uint64_t lInode = 0;
    friend bool operator==(const TFileStat&, const TFileStat&) = default;
};

// None with errno 0 for a name that is no regular file (or no longer there);
// none with errno set when it cannot be told.
std::optional<TFileStat> StatFile(int dirFd, const std::string& sName)
{
    struct stat st {};
    if (fstatat(dirFd, sName.c_str(), &st, 0) != 0) {
        if (errno == ENOENT)
            errno = 0;
        return std::nullopt;
    }
    errno = 0;
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return TFileStat{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

bool IsEventFile(std::string_view sName)
{
    return sName.size() > 4 && sName.ends_with(".ics") && sName[0] != '.' &&
           sName.find_first_of("\t\n\r") == std::string_view::npos;
}

// What is left to read of fd, read in large steps into a text sized by the file's length.
std::optional<std::string> ReadRest(int fd)
{
    struct stat st {};
    std::string s;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        s.reserve(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (s.size() - got < 65536)
            s.resize(std::max<std::size_t>(s.capacity(), got + 65536));
        const ssize_t n = read(fd, s.data() + got, s.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    s.resize(got);
    return s;
}

std::optional<std::string> ReadWhole(int dirFd, const std::string& sName)
{
    const int fd = openat(dirFd, sName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> s = ReadRest(fd);
    close(fd);
    return s;
}

// ---- the state ----

// A pair as loaded may leave sUid and sFile empty: they are then the
// state's prefix and the entry number, and that UID with ".ics" (Spell).
struct TPair {
    std::string sUid;
    std::string sFile;
    std::int32_t lEntryNo = 0;
    std::uint64_t lRecordHash = 0;
    std::uint64_t lEventHash = 0;
    TFileStat stat;
    // What the mapping made of the record; 0 when the file is the record's
    // own export, which then tells it.
    std::uint64_t lKeyHash = 0;
    // The record's fields that only the due rules change, as they were
    // (RulesFields); none from a state of an earlier version, empty when its
    // date key is none the rules move.
    std::optional<std::string> rules;
    friend bool operator==(const TPair&, const TPair&) = default;
};

struct TForeign {
    std::string sFile;
    TFileStat stat;
    std::string sReason;
    friend bool operator==(const TForeign&, const TForeign&) = default;
};

// The folder itself as a run found it before reading its listing. Its
// change time moves with every file made, removed or renamed in it, and
// unlike its modification time no program can set it back (rsync -t, tar
// and backups restore a folder's modification time); lTime 0: it had changed
// too shortly before to be trusted (a change in the same tick of the file
// system's clock leaves the time as it was).
struct TFolderStamp {
    std::uint64_t lDevice = 0;
    std::uint64_t lInode = 0;
    std::int64_t lTime = 0;  // nanoseconds
    friend bool operator==(const TFolderStamp&, const TFolderStamp&) = default;
};

struct TState {
    std::optional<std::uint64_t> device;  // the folder's file system (st_dev)
    std::vector<TPair> pairs;
    std::vector<TForeign> foreign;
    TFolderStamp folder;
    std::string sUidPrefix;    // of the pairs whose names are left out
    bool bLegacyHash = false;  // fingerprints of records as RecordHashV1 gives them
};

// The names a loaded pair left out.
void Spell(TPair& p, const std::string& sUidPrefix)
{
    if (p.sUid.empty())
        p.sUid = sUidPrefix + std::to_string(p.lEntryNo);
    if (p.sFile.empty())
        p.sFile = p.sUid + ".ics";
}

// Beside the file the data file's name leads to, as every side file is: work
// through a link and through the file's own name sees one state.
std::string StatePath(const std::string& sDataFile) { return ResolvedPath(sDataFile) + ".sync"; }

// The tab-separated fields of one line, at most n (the last one takes the rest).
std::size_t Fields(std::string_view sLine, std::string_view* out, std::size_t n)
{
    std::size_t i = 0;
    while (i + 1 < n) {
        const std::size_t tab = sLine.find('\t');
        if (tab == std::string_view::npos)
            break;
        out[i++] = sLine.substr(0, tab);
        sLine.remove_prefix(tab + 1);
    }
    out[i++] = sLine;
    return i;
}

template <class T> bool Number(std::string_view s, T& v, int base = 10)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string ReadStateText(const std::string& sDataFile)
{
    std::string sText;
    if (const int fd = open(StatePath(sDataFile).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (std::optional<std::string> text = ReadRest(fd))
            sText = std::move(*text);
        close(fd);
    }
    return sText;
}

// Hands each line of a state with the folder sDir after its head to take,
// split in its fields; false when the head is not that of a state with
// sDir (of the earlier form too when bV1) or take refused a line.
template <class F> bool StateLines(std::string_view rest, const std::string& sDir, bool bV1, F take)
{
    const auto line = [&rest](std::string_view& sLine) {
        if (rest.empty())
            return false;
        const std::size_t eol = rest.find('\n');
        sLine = rest.substr(0, eol);
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        return true;
    };
    std::string_view sLine;
    if (!line(sLine) || (sLine != kStateHeader && !(bV1 && sLine == kStateHeaderV1)))
        return false;
    if (!line(sLine) || !sLine.starts_with("folder\t") || sLine.substr(7) != sDir)
        return false;
    std::string_view f[11];
    while (line(sLine))
        if (!take(f, Fields(sLine, f, 11)))
            return false;
    return true;
}

// The numbers of a pair line of n fields (the last ones, the key's fingerprint
// and the fields the due rules change, may be missing); the latter are taken
// as text, as only a changed record needs them.
bool PairNumbers(const std::string_view* f, std::size_t n, TPair& p)
{
    return n >= 9 && n <= 11 && Number(f[3], p.lEntryNo) && Number(f[4], p.lRecordHash, 16) &&
           Number(f[5], p.lEventHash, 16) && Number(f[6], p.stat.lTime) && Number(f[7], p.stat.lSize) &&
           Number(f[8], p.stat.lInode) && (n == 9 || Number(f[9], p.lKeyHash, 16));
}

bool StampNumbers(const std::string_view* f, TFolderStamp& st)
{
    return Number(f[1], st.lDevice) && Number(f[2], st.lInode) && Number(f[3], st.lTime);
}

// The state of the last run with the folder sDir from its text; empty when
// there was none or it was with another folder. A line that cannot be read
// counts as not there: its pair is then found again by UID or content.
TState ParseState(std::string_view sText, const std::string& sDir)
{
    TState state;
    state.bLegacyHash = sText.starts_with(std::string(kStateHeaderV1) + "\n");
    state.pairs.reserve(static_cast<std::size_t>(std::count(sText.begin(), sText.end(), '\n')));
    StateLines(sText, sDir, true, [&state](const std::string_view* f, std::size_t n) {
        if (std::uint64_t device = 0; f[0] == "device" && n == 2 && Number(f[1], device))
            state.device = device;
        else if (f[0] == "pair" && n >= 9 && n <= 11) {
            TPair p;
            p.sUid = f[1];
            p.sFile = f[2];
            if ((p.sUid.empty() || p.sFile.empty()) && (state.bLegacyHash || state.sUidPrefix.empty()))
                return true;
            if (n == 11)
                p.rules = f[10];
            if (PairNumbers(f, n, p))
                state.pairs.push_back(std::move(p));
        } else if (f[0] == "foreign" && n == 6) {
            TForeign x;
            x.sFile = f[1];
            x.sReason = f[5];
            if (Number(f[2], x.stat.lTime) && Number(f[3], x.stat.lSize) && Number(f[4], x.stat.lInode))
                state.foreign.push_back(std::move(x));
        } else if (f[0] == "prefix" && n == 2 && state.pairs.empty()) {
            state.sUidPrefix = f[1];
        } else if (f[0] == "stamp" && n == 4) {
            TFolderStamp st;
            if (StampNumbers(f, st))
                state.folder = st;
        }
        return true;
    });
    return state;
}

// Most pairs have the UID of their entry number and a file named by it:
// those names are left out, which keeps the file small and quick to read.
std::string StateText(const TState& state, const std::string& sDir)
{
    std::string sPrefix;
    for (const TPair& p : state.pairs)
        if (const std::string sNo = std::to_string(p.lEntryNo);
            !p.sUid.empty() && p.sUid.size() > sNo.size() && p.sUid.ends_with("-" + sNo)) {
            sPrefix = p.sUid.substr(0, p.sUid.size() - sNo.size());
            break;
        }
    std::string s = std::string(kStateHeader) + "\nfolder\t" + sDir + "\n";
    s.reserve(state.pairs.size() * 80);
    if (state.device)
        s += "device\t" + std::to_string(*state.device) + "\n";
    if (!sPrefix.empty())
        s += "prefix\t" + sPrefix + "\n";
    for (const TPair& p : state.pairs) {
        const std::string sNo = std::to_string(p.lEntryNo);
        const bool bShort = !sPrefix.empty() && p.sUid.size() == sPrefix.size() + sNo.size() &&
                            p.sUid.starts_with(sPrefix) && p.sUid.ends_with(sNo) &&
                            p.sFile.size() == p.sUid.size() + 4 && p.sFile.starts_with(p.sUid) &&
                            p.sFile.ends_with(".ics");
        s += "pair\t";
        if (!bShort)
            s += p.sUid + "\t" + p.sFile;
        else
            s += "\t";
        s += "\t" + sNo + "\t" + Hex(p.lRecordHash) + "\t" + Hex(p.lEventHash) + "\t" +
             std::to_string(p.stat.lTime) + "\t" + std::to_string(p.stat.lSize) + "\t" +
             std::to_string(p.stat.lInode) + "\t" + Hex(p.lKeyHash) +
             (p.rules ? "\t" + *p.rules : std::string()) + "\n";
    }
    for (const TForeign& x : state.foreign)
        s += "foreign\t" + x.sFile + "\t" + std::to_string(x.stat.lTime) + "\t" +
             std::to_string(x.stat.lSize) + "\t" + std::to_string(x.stat.lInode) + "\t" + x.sReason + "\n";
    s += "stamp\t" + std::to_string(state.folder.lDevice) + "\t" + std::to_string(state.folder.lInode) +
         "\t" + std::to_string(state.folder.lTime) + "\n";
    return s;
}

// The fields of a record that only the due rules change, date key, done
// flag and due state, as a pair notes them ("2027.01.09/1/0"); empty for a
// date key the rules leave alone (none in its layout).
std::string RulesFields(const TTermin& t)
{
    const std::string_view key = t.DateKeyView();
    if (key.size() != TTermin::kDateCapacity ||
        !std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return std::string();
    return std::string(key) + "/" + std::to_string(t.Done()) + "/" + std::to_string(t.DueState());
}

// Whether only the due rules moved the record since the last run, whose
// fields they change sRules noted: the record as it was then (its other
// bytes those of lRecordHash) gives exactly t at this moment. A done mark
// set meanwhile, or any other edit, is a change, whatever the mapping makes
// of it.
bool MovedByRules(const std::string& sRules, std::uint64_t lRecordHash, const TTermin& t)
{
    std::uint8_t iDone = 0;
    std::uint16_t iDue = 0;
    const std::size_t slash = sRules.find('/', TTermin::kDateCapacity + 1);
    if (sRules.size() < TTermin::kDateCapacity + 4 || sRules[TTermin::kDateCapacity] != '/' ||
        slash == std::string::npos ||
        !Number(
            std::string_view(sRules).substr(TTermin::kDateCapacity + 1, slash - TTermin::kDateCapacity - 1),
            iDone) ||
        !Number(std::string_view(sRules).substr(slash + 1), iDue))
        return false;
    TTermin before = t;
    before.SetDateKey(std::string_view(sRules).substr(0, TTermin::kDateCapacity));
    before.SetDone(iDone);
    before.SetDueState(iDue);
    if (RecordHash(before) != lRecordHash)
        return false;
    // The record on disk may be of a build some time before this run: both
    // as the rules give them now.
    TTermin now = t;
    try {
        UpdateFaellig(before);
        UpdateFaellig(now);
    } catch (const EConvertError&) {
        return false;
    }
    return before.Bytes() == now.Bytes();
}

// The record's fingerprint and its fields the due rules change, for the next run.
void NoteRecord(TPair& p, const TTermin& t)
{
    p.lRecordHash = RecordHash(t);
    p.rules = RulesFields(t);
}

// ---- events ----

// The calendar of one event file as this program writes it.
std::string EventFileText(const TTermin& t, const std::string& sUid)
{
    TComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Zelmora//Zelmora 2.03//DE"));
    // The calendar takes over the event that EventOf made and frees it with itself.
    icalcomponent_add_component(cal.get(), EventOf(t, sUid, ClockNow()));
    // The _r form gives a string that belongs to the caller, hence the free below.
    char* text = icalcomponent_as_ical_string_r(cal.get());
    std::string s(text);
    std::free(text);
    return s;
}

// One file of the folder, read.
struct TFolderEvent {
    std::string sText;
    std::string sUid;
    std::string sName;               // for messages: the summary, or the file name
    std::optional<std::string> why;  // the reason it cannot be an appointment
    TMappedAppointment appointment;  // else the appointment it is
    std::vector<std::string> notes;  // what of it the appointment holds only in part
};

TFolderEvent ReadFolderEvent(const std::string& sFile, std::string sText)
{
    TFolderEvent fe;
    fe.sText = std::move(sText);
    fe.sName = sFile;
    TComponentPtr root(ParseCalendar(fe.sText));
    // Events, and the entries that the mapping tells as no appointment.
    std::vector<icalcomponent*> events;
    if (root) {
        const auto take = [&](icalcomponent* c) {
            const icalcomponent_kind k = icalcomponent_isa(c);
            if (k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT)
                events.push_back(c);
        };
        take(root.get());
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT))
            take(c);
    }
    if (events.size() != 1) {
        fe.why = events.empty() ? "kein Termin (VEVENT) in der Datei" : "mehr als ein Eintrag in der Datei";
        return fe;
    }
    icalcomponent* ev = events.front();
    if (const char* uid = icalcomponent_get_uid(ev))
        fe.sUid = uid;
    if (const char* s = icalcomponent_get_summary(ev); s && *s)
        fe.sName = EventName(ev);
    TEventReading reading = ReadEvent(ev);
    fe.why = reading.sSkipped;
    fe.appointment = reading.appointment;
    fe.notes = std::move(reading.notes);
    if (fe.sUid.empty() && !fe.why)
        fe.why = "keine UID";
    // The state keeps a UID on a line of fields apart by tabs.
    if (!fe.why && std::any_of(fe.sUid.begin(), fe.sUid.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        fe.why = "UID mit Steuerzeichen";
    return fe;
}

// What an appointment says, to find a record's event among the folder's:
// its fields without the done mark, in which two copies of one appointment
// may differ (a conflict then, never a second appointment).
std::string ContentKey(const TMappedAppointment& a)
{
    return a.sText + '\x01' + std::to_string(a.iRegular) + "/" +
           std::to_string(a.iRegular ? a.iInterval : 0) + "/" +
           std::to_string(a.iRegular && a.iInterval == kIntervalWeekly ? a.iWeekday : 0) + "/" +
           std::to_string(a.date.time_since_epoch().count()) + "/" + std::to_string(a.iMeldezeit);
}

// The content with the done mark as far as it counts for the record it
// makes: not the moment of its acknowledgement, which an export of a one-off
// appointment takes from the clock.
std::string AppointmentKey(const TMappedAppointment& a)
{
    const TTermin t = RecordOf(a, 0);
    return ContentKey(a) + "/" + (t.Done() != 0 && t.DueState() != kDuePending ? "1" : "0");
}

// The appointment that the record's event reads back as; none for a record
// without one.
std::optional<TMappedAppointment> ReadBack(const TTermin& t)
{
    TComponentPtr ev(EventOf(t, "x", ClockNow()));
    TEventReading back = ReadEvent(ev.get());
    if (back.sSkipped)
        return std::nullopt;
    return back.appointment;
}

std::uint64_t KeyHash(const TTermin& t)
{
    const std::optional<TMappedAppointment> a = ReadBack(t);
    return Fnv(a ? AppointmentKey(*a) : std::string()) | 1;
}

// A file name for a UID: the characters a file name may always hold.
std::string FileNameFor(const std::string& sUid)
{
    std::string s;
    for (const char c : sUid)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '@')
                 ? c
                 : '_';
    // One that the folder's reading takes for an event's: not hidden, and
    // short enough for the file system with the temporary file's additions.
    if (!s.empty() && s[0] == '.')
        s[0] = '_';
    if (s.size() > kLongestName)
        s = s.substr(0, kLongestName - 17) + "-" + Hex(Fnv(sUid));
    return s + ".ics";
}

// ---- the run ----

class TSyncRun {
public:
    TSyncRun(TDateiIdxTermine& datei, const std::string& sDataFile, const std::string& sDir, int dirFd,
             const TSyncOptions& opt, TSyncSummary& sum, std::ostream& err, bool bListsBuilt)
        : datei_(datei), sDataFile_(sDataFile), sDir_(sDir), dirFd_(dirFd), opt_(opt), sum_(sum), err_(err),
          bListsBuilt_(bListsBuilt)
    {
    }

    int Run();

private:
    struct TRecord {
        // The position in the data file, which GoRecNo needs before a write or a delete; the entry
        // number is the key of records_ instead.
        std::int32_t lRecNo;
        TTermin termin;
        bool bClaimed = false;
        bool bBroken = false;  // no calendar date as its entered date: it has no event
    };
    // What one side did since the pair was last in agreement.
    enum class TSide { Unchanged, Changed, Gone };

    bool ReadRecords();
    // False, the cause told, when the folder cannot be read whole.
    bool ReadFolder(const TFolderStamp& now);
    // False, the reason told, when the run would delete what looks lost
    // rather than deleted.
    bool MayDelete();
    // True when neither side changed since the last run, found without the
    // folder's listing: its time as noted, every record as noted.
    bool NothingChanged(std::string_view sState, const TFolderStamp& now);
    TFolderEvent& Folder(const std::string& sFile);
    // The changes; each false when the folder or the data file refused.
    // bKept: the folder's version is kept beside the data file already.
    bool PutFile(TPair& p, const TTermin& t, bool bKept = false);
    bool RemoveFile(const std::string& sFile);
    bool KeepConflict(const std::string& sFile, const std::string& sText, const std::string& sName);
    bool ChangeAppointment(TRecord& r, const TMappedAppointment& a);
    bool DeleteAppointment(TRecord& r);
    bool AddAppointment(const TMappedAppointment& a, std::int32_t& lEntryNo, TTermin& saved);
    void Changed();
    bool SyncPair(TPair p);
    // What each side did with a pair since the last run; p takes what
    // changed only where nothing follows from it.
    TSide FolderSide(TPair& p);
    TSide DataSide(TPair& p, const TTermin& t, TSide folder);
    // A changed file that needs no change: one that cannot be read, or says
    // what the record says. True when so; the pair is then kept.
    bool SettledInFolder(TPair& p, TRecord* r, TSide data);
    // The nine cells of the table, by what the data file and the folder did.
    using TCell = bool (TSyncRun::*)(TPair& p, TRecord* r);
    bool KeepPair(TPair& p, TRecord* r);
    bool DropPair(TPair& p, TRecord* r);
    bool WriteRecord(TPair& p, TRecord* r);
    bool TakeEvent(TPair& p, TRecord* r);
    bool RemoveEvent(TPair& p, TRecord* r);
    bool RemoveRecord(TPair& p, TRecord* r);
    bool RecordOverEvent(TPair& p, TRecord* r);
    bool KeepGoneRecordsEvent(TPair& p, TRecord* r);
    bool RecordOverGoneEvent(TPair& p, TRecord* r);
    bool SyncNewRecords();
    // The folder's events of no pair, by the entry number their UID gives
    // and (bByKey) by what they say.
    struct TUnpaired {
        std::map<std::int32_t, std::string> byNo;
        std::multimap<std::string, std::string> byKey;
    };
    TUnpaired UnpairedEvents(bool bByKey);
    void ClaimEvent(TUnpaired& unpaired, const std::string& sFile);
    // The unpaired event of the record r (entry number no), if any.
    std::optional<std::string> EventFor(std::int32_t no, const TRecord& r, const TUnpaired& unpaired);
    bool SyncNewFiles();
    bool Finish();
    void NotSynced(const TTermin& t);
    // What of an event just taken in the appointment holds only in part:
    // told when it is taken, not in every run.
    void TellNotes(const TFolderEvent& fe);
    // Tells once that the file's event cannot be read, and keeps that it was told.
    void NotRead(const std::string& sFile, const TFileStat& st, const TFolderEvent& fe);
    // The appointment lEntryNo keeps the UID of its event from the folder.
    void Remember(std::int32_t lEntryNo, const std::string& sUid);

    TDateiIdxTermine& datei_;
    const std::string& sDataFile_;
    const std::string& sDir_;
    int dirFd_;
    const TSyncOptions& opt_;
    TSyncSummary& sum_;
    std::ostream& err_;
    bool bListsBuilt_;
    // Files and appointments written or removed in this run. At zero, Finish may leave the disk
    // alone.
    int iChanges_ = 0;

    // old_ stays as it was loaded, and new_ is built up beside it. A pair that is not put into
    // new_ is forgotten.
    TState old_, new_;
    TUidBook book_;  // the UIDs of the data file's appointments
    bool bBookChanged_ = false;
    // The records as read at the start. Appointments added during the run are not entered here.
    std::unordered_map<std::int32_t, TRecord> records_;  // by entry number
    // Taken once at the start, so files written later in the run are missing here; claimed_ knows
    // their names. The map's order by name makes runs repeatable.
    std::map<std::string, TFileStat> files_;             // the event files of the folder
    std::set<std::string> claimed_;                      // files that belong to a pair
    std::map<std::string, TFolderEvent> read_;           // files read in this run
};

bool TSyncRun::ReadRecords()
{
    return EachActiveRecord(datei_, [this](std::int32_t r, const TTermin& t) {
        records_.emplace(t.EntryNo(), TRecord{r, t, false, !IsEnteredDate(t.EnteredDate())});
        return true;
    });
}

// vdir writers replace a file by a rename, which gives it a new inode. While
// the folder's own change time is as the last run found it, no file was made,
// removed or renamed in it since: a file under its noted name and inode is
// then as noted and needs no stat. After a change anywhere in the folder
// every file is looked at, as an inode set free by one replacement is often
// taken by the next.
bool TSyncRun::ReadFolder(const TFolderStamp& now)
{
    const bool bTrusted = old_.folder.lTime != 0 && old_.folder == now;
    new_.folder = now;
    std::int64_t lClock = 0;
    if (SyncIo().wallClock) {
        lClock = SyncIo().wallClock();
    } else {
        timespec clock{};
        clock_gettime(CLOCK_REALTIME, &clock);
        lClock = static_cast<std::int64_t>(clock.tv_sec) * 1000000000 + clock.tv_nsec;
    }
    if (lClock - now.lTime < kSettledNs)
        new_.folder.lTime = 0;
    std::unordered_map<std::string_view, const TFileStat*> noted;
    if (bTrusted) {
        noted.reserve(old_.pairs.size() + old_.foreign.size());
        for (const TPair& p : old_.pairs)
            noted.emplace(p.sFile, &p.stat);
        for (const TForeign& x : old_.foreign)
            noted.emplace(x.sFile, &x.stat);
    }
    // A file missing from a folder read in part would count as deleted.
    const TSyncIo& io = SyncIo();
    const auto failed = [this](int iError) {
        err_ << "Der Kalenderordner " << sDir_ << " kann nicht ganz gelesen werden (" << ErrorText(iError)
             << "); es wurde nichts geändert.\n";
        return false;
    };
    const int fd = io.dup ? io.dup(dirFd_) : dup(dirFd_);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        const int iError = errno;
        if (fd >= 0)
            close(fd);
        return failed(iError);
    }
    for (;;) {
        errno = 0;
        const dirent* e = io.readdir ? io.readdir(dir) : readdir(dir);
        if (!e) {
            const int iError = errno;
            closedir(dir);
            return iError == 0 || failed(iError);
        }
        const std::string sName = e->d_name;
        if (!IsEventFile(sName))
            continue;
        if (e->d_type == DT_REG) {
            if (const auto it = noted.find(sName);
                it != noted.end() && it->second->lInode == static_cast<std::uint64_t>(e->d_ino)) {
                files_.emplace(sName, *it->second);
                continue;
            }
        }
        if (const auto st = StatFile(dirFd_, sName))
            files_.emplace(sName, *st);
        else if (errno != 0) {
            const int iError = errno;
            closedir(dir);
            return failed(iError);
        }
    }
}

TFolderEvent& TSyncRun::Folder(const std::string& sFile)
{
    auto it = read_.find(sFile);
    if (it == read_.end()) {
        // No event is that large: such a file is not read into memory.
        const auto st = files_.find(sFile);
        const bool bTooLarge = st != files_.end() && st->second.lSize > kMaxEventFile;
        const std::optional<std::string> text = bTooLarge ? std::nullopt : ReadWhole(dirFd_, sFile);
        TFolderEvent fe = ReadFolderEvent(sFile, text.value_or(""));
        if (!text)
            fe.why = bTooLarge ? "größer als " + std::to_string(kMaxEventFile >> 20) + " MB" : "nicht lesbar";
        it = read_.emplace(sFile, std::move(fe)).first;
    }
    return it->second;
}

void TSyncRun::NotRead(const std::string& sFile, const TFileStat& st, const TFolderEvent& fe)
{
    // Kept with its line, so that the next run knows it was told.
    std::string sReason = (fe.sName == sFile ? sFile : fe.sName + " (" + sFile + ")") + ": " + *fe.why;
    std::replace_if(
        sReason.begin(), sReason.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    const bool bTold = std::any_of(old_.foreign.begin(), old_.foreign.end(), [&](const TForeign& x) {
        return x.sFile == sFile && x.stat == st && x.sReason == sReason;
    });
    if (!bTold)
        err_ << "Nicht abgeglichen: " << sReason << ".\n";
    new_.foreign.push_back({sFile, st, sReason});
}

void TSyncRun::NotSynced(const TTermin& t)
{
    err_ << "Ohne gültiges Datum nicht abgeglichen: \"" << Cp1252ToUtf8(t.Text()) << "\"\n";
}

void TSyncRun::TellNotes(const TFolderEvent& fe)
{
    for (const std::string& note : fe.notes)
        err_ << note << "\n";
}

void TSyncRun::Remember(std::int32_t lEntryNo, const std::string& sUid)
{
    // A UID the book already knows stays with its number, and the book is not marked for saving.
    if (EntryNoOfUid(book_, sUid))
        return;
    RememberUid(book_, lEntryNo, sUid);
    bBookChanged_ = true;
}

void TSyncRun::Changed()
{
    ++iChanges_;
    if (SyncIo().changed)
        SyncIo().changed(iChanges_);
}

// Keeps the other version of an event changed on both sides beside the data
// file: "<data file>.<kind>-<time>-<file>"; its path, none when it could not
// be written (said on err).
std::optional<std::string> KeepConflictCopy(const std::string& sDataFile, const std::string& sFile,
                                            const std::string& sText, std::ostream& err,
                                            const char* sKind = "Konflikt")
{
    const TLocalTime now = ClockNow();
    const std::chrono::local_days day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{now - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    const std::string sBase = ResolvedPath(sDataFile) + "." + sKind + "-" + stamp + "-";
    std::string sPath = sBase + sFile;
    for (int i = 2; std::filesystem::exists(sPath); ++i)
        sPath = sBase + std::to_string(i) + "-" + sFile;
    if (!ReplaceFile(std::filesystem::absolute(sPath), sText)) {
        err << CannotWriteMessage(sPath) << "\n";
        return std::nullopt;
    }
    return sPath;
}

bool TSyncRun::PutFile(TPair& p, const TTermin& t, bool bKept)
{
    // An event that is there takes only what changed: what the mapping does
    // not say of it (a text beyond Windows-1252, a time, a zone, an end,
    // other alarms and properties) stays as the other calendar wrote it.
    std::optional<std::string> merged;
    const TFolderEvent* before = nullptr;
    if (files_.count(p.sFile)) {
        const TFolderEvent& fe = Folder(p.sFile);
        if (!fe.why && fe.sUid == p.sUid) {
            before = &fe;
            merged = MergedEventText(fe.sText, t, ClockNow());
        }
    }
    if (before && !merged && !bKept) {
        // Written whole: what it said beyond the mapping stays beside the data file.
        const std::optional<std::string> path =
            KeepConflictCopy(sDataFile_, p.sFile, before->sText, err_, "Vorher");
        if (!path)
            return false;
        err_ << before->sName << " (" << p.sFile
             << ") wurde ganz neu geschrieben; die vorige Fassung liegt in " << *path << ".\n";
    }
    const std::string sText = merged ? *merged : EventFileText(t, p.sUid);
    // The folder's file system is synced once when the run is done.
    if (!ReplaceFileAt(dirFd_, p.sFile, sText, {kTempPrefix, false})) {
        err_ << CannotWriteMessage(sDir_ + "/" + p.sFile) << "\n";
        return false;
    }
    read_.erase(p.sFile);
    NoteRecord(p, t);
    p.lEventHash = EventHash(sText);
    p.lKeyHash = merged ? KeyHash(t) : 0;
    p.stat = StatFile(dirFd_, p.sFile).value_or(TFileStat{});
    Changed();
    return true;
}

bool TSyncRun::RemoveFile(const std::string& sFile)
{
    // A file that is already gone is as good as removed.
    if (unlinkat(dirFd_, sFile.c_str(), 0) != 0 && errno != ENOENT) {
        err_ << CannotWriteMessage(sDir_ + "/" + sFile) << "\n";
        return false;
    }
    Changed();
    return true;
}

// Tells the lines of UntoldConflictsPath on err, once: the file is taken
// aside first, so that a line added meanwhile waits for the next run.
void TellUntoldConflicts(const std::string& sDataFile, std::ostream& err)
{
    const std::string sPath = UntoldConflictsPath(sDataFile);
    const std::string sTaken = sPath + ".lesen";
    if (rename(sPath.c_str(), sTaken.c_str()) != 0)
        return;
    std::ifstream in(sTaken, std::ios::binary);
    for (std::string sLine; std::getline(in, sLine);)
        if (!sLine.empty())
            err << sLine << "\n";
    unlink(sTaken.c_str());
}

bool TSyncRun::KeepConflict(const std::string& sFile, const std::string& sText, const std::string& sName)
{
    const std::optional<std::string> path = KeepConflictCopy(sDataFile_, sFile, sText, err_);
    if (!path)
        return false;
    err_ << "Konflikt: " << sName
         << " wurde in Zelmora und im Kalenderordner geändert; die Fassung des Ordners "
         << "liegt in " << *path << ".\n";
    ++sum_.iConflicts;
    return true;
}

bool TSyncRun::ChangeAppointment(TRecord& r, const TMappedAppointment& a)
{
    // The record keeps its entry number, by which the pair and the UID book know it.
    const TTermin t = RecordOf(a, r.termin.EntryNo());
    if (!datei_.GoRecNo(r.lRecNo) || !datei_.WriteToFile(t)) {
        err_ << CannotWriteMessage(sDataFile_) << "\n";
        return false;
    }
    datei_.UpdateDueList();
    datei_.ReKeyDates();
    // SyncPair hashes r.termin after this call and must get the new version.
    r.termin = t;
    Changed();
    return true;
}

bool TSyncRun::DeleteAppointment(TRecord& r)
{
    // The record stays in records_, but SyncPair has claimed it, so SyncNewRecords does not write
    // a file for it again.
    if (!datei_.GoRecNo(r.lRecNo) || !datei_.Delete()) {
        err_ << CannotWriteMessage(sDataFile_) << "\n";
        return false;
    }
    Changed();
    return true;
}

// Saved in the order the edit window saves a new appointment: a number and
// a slot, the write, and the keys only for a record that is in the file
// (else its number is handed out again).
bool TSyncRun::AddAppointment(const TMappedAppointment& a, std::int32_t& lEntryNo, TTermin& saved)
{
    if (!datei_.HasFreeNo()) {
        err_ << "Es ist keine Eintragsnummer mehr frei; \"" << Cp1252ToUtf8(a.sText)
             << "\" wurde nicht übernommen.\n";
        return false;
    }
    // With 41 as the highest number the new appointment gets 42. The count itself moves on only
    // after the write has succeeded.
    const TTermin t = RecordOf(a, datei_.GetHighestNo() + 1);
    if (!datei_.MakeNewEntry() || !datei_.WriteToFile(t)) {
        err_ << CannotWriteMessage(sDataFile_) << "\n";
        return false;
    }
    datei_.IncHighestNo();
    datei_.InsertCurrentKeys();
    datei_.UpdateDueList();
    datei_.ReKeyDates();
    lEntryNo = t.EntryNo();
    saved = t;
    Changed();
    return true;
}

TSyncRun::TSide TSyncRun::FolderSide(TPair& p)
{
    const auto file = files_.find(p.sFile);
    if (file == files_.end())
        return TSide::Gone;
    if (file->second == p.stat)
        return TSide::Unchanged;
    if (EventHash(Folder(p.sFile).sText) != p.lEventHash)
        return TSide::Changed;
    p.stat = file->second;
    return TSide::Unchanged;
}

TSyncRun::TSide TSyncRun::DataSide(TPair& p, const TTermin& t, TSide folder)
{
    if (RecordHash(t) == p.lRecordHash) {
        if (!p.rules)
            p.rules = RulesFields(t);
        return TSide::Unchanged;
    }
    // Moved on by the due rules only. A pair of an earlier version's state
    // has no fields of the last run to tell it: the mapping makes the same
    // of it, or it is what the unchanged file says.
    if (p.rules      ? MovedByRules(*p.rules, p.lRecordHash, t)
        : p.lKeyHash ? KeyHash(t) == p.lKeyHash
                     : EventHash(EventFileText(t, p.sUid)) == p.lEventHash) {
        NoteRecord(p, t);
        return TSide::Unchanged;
    }
    if (folder == TSide::Unchanged && !Folder(p.sFile).why &&
        SameAppointment(t, Folder(p.sFile).appointment)) {
        NoteRecord(p, t);
        p.lKeyHash = KeyHash(t);
        return TSide::Unchanged;
    }
    return TSide::Changed;
}

bool TSyncRun::SettledInFolder(TPair& p, TRecord* r, TSide data)
{
    TFolderEvent& fe = Folder(p.sFile);
    if (fe.why) {
        // Left as it is on both sides until it can be read; told once.
        NotRead(p.sFile, files_.at(p.sFile), fe);
        new_.pairs.push_back(p);
        return true;
    }
    if (data == TSide::Gone || !SameAppointment(r->termin, fe.appointment))
        return false;
    // Both sides say the same: a run cut off after its change, or the same change twice.
    NoteRecord(p, r->termin);
    p.lKeyHash = KeyHash(r->termin);
    p.lEventHash = EventHash(fe.sText);
    p.stat = files_.at(p.sFile);
    new_.pairs.push_back(p);
    return true;
}

// One pair of the last run: what each side did since, and what follows.
bool TSyncRun::SyncPair(TPair p)
{
    claimed_.insert(p.sFile);
    const TSide folder = FolderSide(p);
    const auto rec = records_.find(p.lEntryNo);
    TRecord* r = rec != records_.end() ? &rec->second : nullptr;
    if (r && r->bBroken) {
        // Neither side is touched while the record cannot say its date.
        r->bClaimed = true;
        NotSynced(r->termin);
        new_.pairs.push_back(p);
        return true;
    }
    if (r)
        r->bClaimed = true;
    const TSide data = r ? DataSide(p, r->termin, folder) : TSide::Gone;
    if (folder == TSide::Changed && SettledInFolder(p, r, data))
        return true;
    // By what the data file did (the rows) and the folder (the columns):
    // unchanged, changed, gone.
    static constexpr TCell kCells[3][3] = {
        {&TSyncRun::KeepPair, &TSyncRun::TakeEvent, &TSyncRun::RemoveRecord},
        {&TSyncRun::WriteRecord, &TSyncRun::RecordOverEvent, &TSyncRun::RecordOverGoneEvent},
        {&TSyncRun::RemoveEvent, &TSyncRun::KeepGoneRecordsEvent, &TSyncRun::DropPair},
    };
    return (this->*kCells[static_cast<int>(data)][static_cast<int>(folder)])(p, r);
}

bool TSyncRun::KeepPair(TPair& p, TRecord*)
{
    new_.pairs.push_back(p);
    return true;
}

bool TSyncRun::DropPair(TPair&, TRecord*) { return true; }

bool TSyncRun::WriteRecord(TPair& p, TRecord* r)
{
    if (!PutFile(p, r->termin))
        return false;
    ++sum_.iChanged;
    new_.pairs.push_back(p);
    return true;
}

bool TSyncRun::TakeEvent(TPair& p, TRecord* r)
{
    TFolderEvent& fe = Folder(p.sFile);
    if (!ChangeAppointment(*r, fe.appointment))
        return false;
    TellNotes(fe);
    p.sUid = fe.sUid;
    NoteRecord(p, r->termin);
    p.lKeyHash = KeyHash(r->termin);
    p.lEventHash = EventHash(fe.sText);
    p.stat = files_.at(p.sFile);
    ++sum_.iChanged;
    new_.pairs.push_back(p);
    return true;
}

bool TSyncRun::RemoveEvent(TPair& p, TRecord*)
{
    if (!RemoveFile(p.sFile))
        return false;
    ++sum_.iDeleted;
    return true;
}

bool TSyncRun::RemoveRecord(TPair&, TRecord* r)
{
    if (!DeleteAppointment(*r))
        return false;
    ++sum_.iDeleted;
    return true;
}

// Changed on both sides: the data file's version goes into the folder, the
// folder's is kept beside the data file.
bool TSyncRun::RecordOverEvent(TPair& p, TRecord* r)
{
    const TFolderEvent& fe = Folder(p.sFile);
    if (!KeepConflict(p.sFile, fe.sText, fe.sName) || !PutFile(p, r->termin, true))
        return false;
    new_.pairs.push_back(p);
    return true;
}

// Deleted here and changed in the folder: the folder's version is kept
// beside the data file and its file goes.
bool TSyncRun::KeepGoneRecordsEvent(TPair& p, TRecord*)
{
    const TFolderEvent& fe = Folder(p.sFile);
    return KeepConflict(p.sFile, fe.sText, fe.sName) && RemoveFile(p.sFile);
}

// Changed here and deleted in the folder: the appointment stays and goes
// back into the folder.
bool TSyncRun::RecordOverGoneEvent(TPair& p, TRecord* r)
{
    err_ << "Konflikt: \"" << Cp1252ToUtf8(r->termin.Text())
         << "\" wurde im Kalenderordner gelöscht und in Zelmora geändert; der Termin bleibt.\n";
    ++sum_.iConflicts;
    if (!PutFile(p, r->termin))
        return false;
    new_.pairs.push_back(p);
    return true;
}

// Appointments without a file: their own file, unless the folder already
// holds it (under their UID, or an event alike from a run cut off).
bool TSyncRun::SyncNewRecords()
{
    std::vector<std::int32_t> numbers;
    for (const auto& [no, r] : records_) {
        if (r.bClaimed)
            continue;
        if (r.bBroken)
            NotSynced(r.termin);
        else
            numbers.push_back(no);
    }
    std::sort(numbers.begin(), numbers.end());

    TUnpaired unpaired = UnpairedEvents(!numbers.empty());
    for (const std::int32_t no : numbers) {
        TRecord& r = records_.at(no);
        TPair p;
        p.sUid = UidOf(book_, no);
        p.lEntryNo = no;
        const std::optional<std::string> found = EventFor(no, r, unpaired);
        if (found) {
            const TFolderEvent& fe = Folder(*found);
            p.sFile = *found;
            p.sUid = fe.sUid;
            Remember(no, fe.sUid);
            ClaimEvent(unpaired, *found);
            if (SameAppointment(r.termin, fe.appointment)) {
                NoteRecord(p, r.termin);
                p.lKeyHash = KeyHash(r.termin);
                p.lEventHash = EventHash(fe.sText);
                p.stat = files_.at(*found);
            } else {
                if (!KeepConflict(p.sFile, fe.sText, fe.sName) || !PutFile(p, r.termin, true))
                    return false;
            }
            new_.pairs.push_back(p);
            continue;
        }
        p.sFile = FileNameFor(p.sUid);
        for (int i = 2; files_.count(p.sFile) || claimed_.count(p.sFile); ++i)
            p.sFile = FileNameFor(p.sUid + "-" + std::to_string(i));
        claimed_.insert(p.sFile);
        if (!PutFile(p, r.termin))
            return false;
        ++sum_.iNew;
        new_.pairs.push_back(p);
    }
    return true;
}

TSyncRun::TUnpaired TSyncRun::UnpairedEvents(bool bByKey)
{
    TUnpaired unpaired;
    for (const auto& [sFile, st] : files_) {
        if (claimed_.count(sFile))
            continue;
        const TFolderEvent& fe = Folder(sFile);
        if (fe.why)
            continue;
        if (const auto no = EntryNoOfUid(book_, fe.sUid))
            unpaired.byNo.emplace(*no, sFile);
        if (bByKey)
            unpaired.byKey.emplace(ContentKey(fe.appointment), sFile);
    }
    return unpaired;
}

void TSyncRun::ClaimEvent(TUnpaired& unpaired, const std::string& sFile)
{
    claimed_.insert(sFile);
    if (const auto no = EntryNoOfUid(book_, Folder(sFile).sUid); no && unpaired.byNo[*no] == sFile)
        unpaired.byNo.erase(*no);
    for (auto it = unpaired.byKey.begin(); it != unpaired.byKey.end(); ++it)
        if (it->second == sFile) {
            unpaired.byKey.erase(it);
            break;
        }
}

std::optional<std::string> TSyncRun::EventFor(std::int32_t no, const TRecord& r, const TUnpaired& unpaired)
{
    if (const auto u = unpaired.byNo.find(no); u != unpaired.byNo.end())
        return u->second;
    if (unpaired.byKey.empty())
        return std::nullopt;
    // Of the events alike, one with the same done mark first.
    const std::optional<TMappedAppointment> a = ReadBack(r.termin);
    const auto [first, last] = a ? unpaired.byKey.equal_range(ContentKey(*a))
                                 : std::pair{unpaired.byKey.end(), unpaired.byKey.end()};
    for (auto k = first; k != last; ++k)
        if (SameAppointment(r.termin, Folder(k->second).appointment))
            return k->second;
    if (first != last)
        return first->second;
    return std::nullopt;
}

// Files without an appointment: new appointments, or told when they cannot be one.
bool TSyncRun::SyncNewFiles()
{
    std::map<std::string, const TForeign*> reasons;
    for (const TForeign& x : old_.foreign)
        reasons.emplace(x.sFile, &x);
    for (const auto& [sFile, st] : files_) {
        if (claimed_.count(sFile))
            continue;
        // Told when it was first found; not read again while it stays as it was.
        if (const auto it = reasons.find(sFile); it != reasons.end() && it->second->stat == st) {
            new_.foreign.push_back(*it->second);
            continue;
        }
        const TFolderEvent& fe = Folder(sFile);
        if (fe.why) {
            NotRead(sFile, st, fe);
            continue;
        }
        TPair p;
        p.sUid = fe.sUid;
        p.sFile = sFile;
        TTermin saved;
        if (!AddAppointment(fe.appointment, p.lEntryNo, saved))
            return false;
        Remember(p.lEntryNo, fe.sUid);
        TellNotes(fe);
        NoteRecord(p, saved);
        p.lKeyHash = KeyHash(saved);
        p.lEventHash = EventHash(fe.sText);
        p.stat = st;
        ++sum_.iNew;
        new_.pairs.push_back(p);
    }
    return true;
}

// The data file and the folder on disk first, then the state.
bool TSyncRun::Finish()
{
    // A run that changed nothing leaves the disk alone: the window runs one
    // after each of its own writes to the folder.
    std::error_code ec;
    if (iChanges_ == 0 && !bBookChanged_ && std::filesystem::exists(StatePath(sDataFile_), ec) &&
        !old_.bLegacyHash && new_.pairs == old_.pairs && new_.foreign == old_.foreign &&
        new_.folder == old_.folder && new_.device == old_.device)
        return true;
    if (bBookChanged_ && !SaveUidBook(sDataFile_, book_)) {
        err_ << CannotWriteMessage(UidBookPath(sDataFile_)) << "\n";
        return false;
    }
    bool bOk = syncfs(dirFd_) == 0;
    const int fd = open(sDataFile_.c_str(), O_RDONLY | O_CLOEXEC);
    bOk = fd >= 0 && fdatasync(fd) == 0 && bOk;
    if (fd >= 0)
        close(fd);
    bOk = bOk && ReplaceFile(std::filesystem::absolute(StatePath(sDataFile_)), StateText(new_, sDir_));
    if (!bOk)
        err_ << CannotWriteMessage(StatePath(sDataFile_)) << "\n";
    return bOk;
}

bool TSyncRun::MayDelete()
{
    // Gone on one side; the other side's that would be deleted for it.
    int iFilesGone = 0, iRecordsGone = 0, iRecordsToDelete = 0, iFilesToDelete = 0;
    for (const TPair& p : old_.pairs) {
        const bool bFile = files_.count(p.sFile) != 0, bRecord = records_.count(p.lEntryNo) != 0;
        iFilesGone += bFile ? 0 : 1;
        iRecordsGone += bRecord ? 0 : 1;
        iRecordsToDelete += !bFile && bRecord ? 1 : 0;
        iFilesToDelete += bFile && !bRecord ? 1 : 0;
    }
    const int iPaired = static_cast<int>(old_.pairs.size());
    // Every one, or a large share at once: more than half and more than a few.
    const auto tooMany = [iPaired](int iGone) {
        return iGone > 0 && (iGone == iPaired || (2 * iGone > iPaired && iGone > kFewGone));
    };
    const std::string sHow =
        "Wenn sie wirklich gelöscht werden sollen: zelmora --sync " + sDir_ + " --force-delete\n";
    const auto of = [iPaired](int iGone) {
        return iGone == iPaired ? "alle " + std::to_string(iPaired)
                                : std::to_string(iGone) + " von " + std::to_string(iPaired);
    };
    if (iRecordsToDelete > 0 && tooMany(iFilesGone)) {
        err_ << "Im Kalenderordner " << sDir_ << " fehlen " << of(iFilesGone)
             << " Termine des letzten Abgleichs (ein geleerter, nicht eingehängter oder anderer Ordner?); es "
                "wurde "
                "nichts geändert.\n"
             << sHow;
        return false;
    }
    if (iRecordsToDelete > 0 && old_.device && new_.device && *old_.device != *new_.device) {
        err_ << "Der Kalenderordner " << sDir_
             << " liegt auf einem anderen Dateisystem als beim letzten Abgleich, und " << of(iFilesGone)
             << " Termine des letzten Abgleichs fehlen darin; es wurde nichts geändert.\n"
             << sHow;
        return false;
    }
    if (iFilesToDelete > 0 && tooMany(iRecordsGone)) {
        err_ << "In der Datendatei " << sDataFile_ << " fehlen " << of(iRecordsGone)
             << " Termine des letzten Abgleichs; es wurde nichts geändert.\n"
             << sHow;
        return false;
    }
    return true;
}

// Reads the state's text and the data file's records as they lie on disk,
// without the lists, a file of the folder or its listing, and keeps nothing
// of them but entry numbers and fingerprints.
bool TSyncRun::NothingChanged(std::string_view sState, const TFolderStamp& now)
{
    std::vector<std::pair<std::int32_t, std::uint64_t>> noted, found;
    bool bStamp = false, bPrefix = false;
    if (!StateLines(sState, sDir_, false,
                    [&](const std::string_view* f, std::size_t n) {
                        if (f[0] == "pair") {
                            TPair p;
                            if (!PairNumbers(f, n, p) || ((f[1].empty() || f[2].empty()) && !bPrefix))
                                return false;
                            noted.emplace_back(p.lEntryNo, p.lRecordHash);
                        } else if (f[0] == "prefix" && n == 2) {
                            bPrefix = true;
                        } else if ((f[0] == "device" && n == 2) || (f[0] == "foreign" && n == 6)) {
                            // A file that cannot be synced was told when it was found.
                        } else if (f[0] == "stamp" && n == 4) {
                            TFolderStamp was;
                            if (!StampNumbers(f, was) || was.lTime == 0 || was != now)
                                return false;
                            bStamp = true;
                        } else {
                            return false;
                        }
                        return true;
                    }) ||
        !bStamp)
        return false;

    found.reserve(static_cast<std::size_t>(datei_.RecCount()));
    if (!EachActiveRecord(datei_, [&found](std::int32_t, const TTermin& t) {
            if (!IsEnteredDate(t.EnteredDate()))
                return false;
            found.emplace_back(t.EntryNo(), RecordHash(t));
            return true;
        }))
        return false;
    if (found.size() != noted.size())
        return false;
    for (auto* v : {&noted, &found})
        if (!std::is_sorted(v->begin(), v->end()))
            std::sort(v->begin(), v->end());
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i] != noted[i] || (i > 0 && found[i].first == found[i - 1].first))
            return false;
    return true;
}

int TSyncRun::Run()
{
    const std::string sStateText = ReadStateText(sDataFile_);
    struct stat st {};
    if (fstat(dirFd_, &st) != 0) {
        err_ << "Der Kalenderordner " << sDir_ << " kann nicht ganz gelesen werden (" << ErrorText(errno)
             << "); es wurde nichts geändert.\n";
        return kExitFailure;
    }
    const TFolderStamp now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    if (NothingChanged(sStateText, now))
        return kExitOk;
    if (!bListsBuilt_) {
        datei_.BuildIndex();
        // Nothing is compared with a file that was not read whole.
        if (TellProblems(datei_.TakeProblems(), sDataFile_, err_))
            return kExitFailure;
    }
    if (!ReadRecords()) {
        err_ << CannotReadMessage(sDataFile_) << "\n";
        return kExitFailure;
    }
    old_ = ParseState(sStateText, sDir_);
    for (TPair& p : old_.pairs) {
        Spell(p, old_.sUidPrefix);
        if (const auto rec = records_.find(p.lEntryNo);
            old_.bLegacyHash && rec != records_.end() && RecordHashV1(rec->second.termin) == p.lRecordHash)
            p.lRecordHash = RecordHash(rec->second.termin);
    }
    if (!ReadFolder(now))
        return kExitFailure;
    book_ = ReadUidBook(sDataFile_, true);
    // The folder keeps the UIDs it is given: none that change once the
    // identity can be saved.
    if (book_.bNotSaved) {
        err_ << CannotWriteMessage(UidBookPath(sDataFile_)) << "\n";
        return kExitFailure;
    }
    new_.device = now.lDevice;
    if (!opt_.bForceDelete && !MayDelete())
        return kExitFailure;
    for (const TPair& p : old_.pairs)
        if (!SyncPair(p))
            return kExitFailure;
    if (!SyncNewRecords() || !SyncNewFiles())
        return kExitFailure;
    return Finish() ? kExitOk : kExitFailure;
}

bool UsableFolder(const std::string& sDir)
{
    struct stat st {};
    // Names in a folder can be opened only with the execute right, and new files need the write
    // right.
    return stat(sDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(sDir.c_str(), R_OK | W_OK | X_OK) == 0;
}

std::string FolderMessage(const std::string& sDir)
{
    return "Der Kalenderordner " + sDir + " kann nicht benutzt werden.";
}

// How a hand-over to the window ended.
enum class THandOver { kAnswered, kNoWindow, kNoAnswerInTime };

// Hands the run to the window on the data file within SyncIo().handOverLimit.
THandOver HandOver(const std::string& sDataFile, const std::string& sDir, const TSyncOptions& opt,
                   int& iStatus, std::ostream& out, std::ostream& err)
{
    const std::string sSocket = InstanceSocketPath(sDataFile);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sSocket.size() >= sizeof addr.sun_path)
        return THandOver::kNoWindow;
    std::memcpy(addr.sun_path, sSocket.c_str(), sSocket.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return THandOver::kNoWindow;
    const auto limit = SyncIo().handOverLimit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The connect and the request wait at most that long as well: a window
    // that listens but never accepts fills its queue.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const bool bLate = errno == EAGAIN || errno == EWOULDBLOCK;
        close(fd);
        return bLate ? THandOver::kNoAnswerInTime : THandOver::kNoWindow;
    }
    // A socket of another user's (its folder is not private after all) is no window of ours.
    if (!PeerIsOwnUser(fd)) {
        close(fd);
        return THandOver::kNoWindow;
    }
    bool bOk = WriteAll(fd, (opt.bForceDelete ? kForcedRequest : kRequest) + sDir + "\n");
    bool bLate = !bOk && (errno == EAGAIN || errno == EWOULDBLOCK);
    // The window answers when its run is done.
    std::string sAnswer;
    char buf[4096];
    while (bOk) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(std::min<long long>(left, INT32_MAX))) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            bLate = true;
            break;
        }
        const ssize_t n = ready > 0 ? read(fd, buf, sizeof buf) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sAnswer.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    if (bLate)
        return THandOver::kNoAnswerInTime;
    const std::size_t eol = sAnswer.find('\n');
    if (!bOk || eol == std::string::npos || !sAnswer.starts_with(kAnswer))
        return THandOver::kNoWindow;
    std::istringstream head(sAnswer.substr(kAnswer.size(), eol - kAnswer.size()));
    std::size_t lOut = 0, lErr = 0;
    if (!(head >> iStatus >> lOut >> lErr) || sAnswer.size() != eol + 1 + lOut + lErr)
        return THandOver::kNoWindow;
    err << sAnswer.substr(eol + 1 + lOut, lErr);
    out << sAnswer.substr(eol + 1, lOut) << std::flush;
    return THandOver::kAnswered;
}

}  // namespace

TSyncIo& SyncIo()
{
    static TSyncIo io;
    return io;
}

void ResetSyncIo() { SyncIo() = TSyncIo{}; }

std::string SummaryLine(const TSyncSummary& sum)
{
    return "Abgeglichen: " + std::to_string(sum.iNew) + " neu, " + std::to_string(sum.iChanged) +
           " geändert, " + std::to_string(sum.iDeleted) + " gelöscht, " + std::to_string(sum.iConflicts) +
           (sum.iConflicts == 1 ? " Konflikt." : " Konflikte.");
}

namespace {

// bListsBuilt false: the store is open with its lists not yet built; a run
// that finds nothing changed then never builds them.
int SyncFolderWith(TDateiIdxTermine& datei, const std::string& sDataFile, const std::string& sDir,
                   TSyncSummary& sum, std::ostream& err, const TSyncOptions& opt, bool bListsBuilt)
{
    const std::string sResolved = ResolvedPath(sDir);
    const int dirFd =
        UsableFolder(sResolved) ? open(sResolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dirFd < 0) {
        err << FolderMessage(sDir) << "\n";
        return kExitFailure;
    }
    TellUntoldConflicts(sDataFile, err);
    TSyncRun run(datei, sDataFile, sResolved, dirFd, opt, sum, err, bListsBuilt);
    int rc = run.Run();
    close(dirFd);
    // What the store met on the way (a list entry without memory) is told here.
    if (TellProblems(datei.TakeProblems(), sDataFile, err))
        rc = kExitFailure;
    return rc;
}

}  // namespace

int SyncFolder(TDateiIdxTermine& datei, const std::string& sDataFile, const std::string& sDir,
               TSyncSummary& sum, std::ostream& err, const TSyncOptions& opt)
{
    return SyncFolderWith(datei, sDataFile, sDir, sum, err, opt, true);
}

int RunSync(const std::string& sDataFile, const std::string& sDir, std::ostream& out, std::ostream& err,
            const TSyncOptions& opt)
{
    const std::string sResolved = ResolvedPath(sDir);
    if (!UsableFolder(sResolved) || sResolved.find('\n') != std::string::npos) {
        err << FolderMessage(sDir) << "\n";
        return kExitFailure;
    }
    TDataFileLock lock;
    bool bInUse = false;
    const std::unique_ptr<TDateiIdxTermine> datei = LockAndOpen(sDataFile, lock, bInUse, err);
    if (bInUse) {
        int iStatus = kExitFailure;
        switch (HandOver(sDataFile, sResolved, opt, iStatus, out, err)) {
        case THandOver::kAnswered:
            return iStatus;
        case THandOver::kNoAnswerInTime:
            err << "Das Zelmora-Fenster hat auf den Abgleich nicht rechtzeitig geantwortet (Frist: "
                << std::chrono::ceil<std::chrono::seconds>(SyncIo().handOverLimit).count()
                << " s); es gleicht vielleicht noch ab.\n";
            return kExitFailure;
        case THandOver::kNoWindow:
            break;
        }
        err << "Zelmora läuft bereits.\n";
        return kExitFailure;
    }
    if (!datei)
        return kExitFailure;
    TSyncSummary sum;
    const int rc = SyncFolderWith(*datei, sDataFile, sResolved, sum, err, opt, false);
    if (rc == kExitOk)
        out << SummaryLine(sum) << "\n" << std::flush;
    return rc;
}

std::string UntoldConflictsPath(const std::string& sDataFile)
{
    return ResolvedPath(sDataFile) + ".Konflikte";
}

int ResolveConflict(const std::string& sDataFile, const std::string& sOurs, const std::string& sTheirs,
                    std::ostream& err)
{
    std::string sText[2];
    const std::string* const paths[2] = {&sOurs, &sTheirs};
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(*paths[i], std::ios::binary);
        if (in)
            sText[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || in.bad()) {
            err << CannotReadMessage(*paths[i]) << "\n";
            return kExitFailure;
        }
    }
    if (sText[0] == sText[1])
        return kExitOk;
    const TFolderEvent theirs = ReadFolderEvent("", sText[1]);
    const std::string sFile = theirs.sUid.empty() ? "Ereignis.ics" : FileNameFor(theirs.sUid);
    // One line: the summary is another program's text.
    std::string sName = theirs.sName.empty() ? sFile : theirs.sName;
    std::replace_if(
        sName.begin(), sName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    const std::optional<std::string> path = KeepConflictCopy(sDataFile, sFile, sText[1], err);
    if (!path)
        return kExitFailure;
    // Both files say the folder's version: vdirsyncer takes it for both sides.
    std::ofstream out(sTheirs, std::ios::binary | std::ios::trunc);
    if (!(out << sText[0]) || !out.flush()) {
        err << CannotWriteMessage(sTheirs) << "\n";
        return kExitFailure;
    }
    const std::string sLine =
        "Konflikt: " + sName +
        " wurde in Zelmora und auf dem Server geändert; die Fassung des Servers liegt in " + *path + ".";
    err << sLine << "\n";
    // The window's next sync tells it too, where it is seen.
    std::ofstream untold(UntoldConflictsPath(sDataFile), std::ios::binary | std::ios::app);
    untold << sLine << "\n";
    return kExitOk;
}

bool IsSyncRequest(const std::string& sLine, std::string& sDir, TSyncOptions& opt)
{
    opt.bForceDelete = sLine.starts_with(kForcedRequest);
    const std::string& sVerb = opt.bForceDelete ? kForcedRequest : kRequest;
    if (!sLine.starts_with(sVerb) || !sLine.ends_with("\n"))
        return false;
    sDir = sLine.substr(sVerb.size(), sLine.size() - sVerb.size() - 1);
    // The caller sends the folder resolved; a control character (a zero byte
    // would cut the path short) makes it another folder than the one named.
    return sDir.starts_with('/') && std::none_of(sDir.begin(), sDir.end(),
                                                 [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string SyncAnswer(int iStatus, const std::string& sOut, const std::string& sErr)
{
    // The sizes are bytes, not characters: "ä" in UTF-8 counts as two. HandOver splits the text by
    // them and refuses an answer whose length does not fit.
    return kAnswer + std::to_string(iStatus) + " " + std::to_string(sOut.size()) + " " +
           std::to_string(sErr.size()) + "\n" + sOut + sErr;
}
