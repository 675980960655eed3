#include "cli/ICalendar.h"

#include "base/Cp1252.h"
#include "base/DataFileLock.h"
#include "base/MessageDlg.h"
#include "base/ReplaceFile.h"
#include "cli/CalendarReader.h"
#include "cli/Cli.h"
#include "cli/DataFile.h"
#include "cli/Identity.h"
#include "cli/Mapping.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/DateiIdxTermine.h"
#include "store/FileIo.h"
#include "store/Threads.h"

#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Records of the export made into events in one go.
constexpr std::size_t kExportBlock = 512;

// About the length of an event's text, so that a block's text seldom grows.
constexpr std::size_t kEventTextGuess = 384;

// Records read from the file in one go when the export looks for them.
constexpr std::size_t kReadRecords = 4096;

// The records of order[first, last) from the file: a stretch of the file at
// a time where their record numbers lie close together (as after a file
// written in the order of entry), else one by one. False on a read error.
bool ReadRecords(int fd, const std::vector<std::pair<std::int32_t, std::int32_t>>& order, std::size_t first,
                 std::size_t last, std::vector<std::uint8_t>& chunk, std::vector<TTermin>& records)
{
    for (std::size_t i = first; i < last;) {
        const std::int32_t base = order[i].second;
        std::size_t j = i;
        while (j < last && order[j].second >= base &&
               static_cast<std::size_t>(order[j].second - base) < kReadRecords)
            ++j;
        const std::int32_t top =
            std::max_element(order.begin() + static_cast<std::ptrdiff_t>(i),
                             order.begin() + static_cast<std::ptrdiff_t>(j),
                             [](const auto& a, const auto& b) { return a.second < b.second; })
                ->second;
        const std::size_t size = static_cast<std::size_t>(top - base + 1) * kTerminSize;
        const ssize_t n = ReadBytes(fd, chunk.data(), size, static_cast<off_t>(base) * kTerminSize);
        if (n < 0 || static_cast<std::size_t>(n) < size)
            return false;
        for (; i < j; ++i)
            std::copy_n(chunk.data() + static_cast<std::size_t>(order[i].second - base) * kTerminSize,
                        kTerminSize, records[i - first].Bytes().begin());
    }
    return true;
}

// The text of a block of events, and what could not be exported.
struct TBlock {
    std::string sText, sWarnings;
};

// A thread that does the jobs given to it in their order, with one
// TEventText for all of them, so that its lines come back from block to block.
class TEventWorker {
public:
    using TJob = std::function<void(TEventText&)>;
    TEventWorker() : thread_([this] { Loop(); }) {}
    ~TEventWorker()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            bStop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    TEventWorker(const TEventWorker&) = delete;
    TEventWorker& operator=(const TEventWorker&) = delete;

    void Give(TJob job)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Loop()
    {
        TEventText events;
        for (;;) {
            TJob job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return bStop_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(events);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TJob> jobs_;
    bool bStop_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

// The entry and record numbers of the active records of the file open as
// fd (none: -1), read straight in blocks, in the order of the entry numbers,
// equal ones in file order. False on a read error.
bool ReadEntryOrder(int fd, std::vector<std::pair<std::int32_t, std::int32_t>>& order)
{
    std::vector<std::uint8_t> chunk(kReadRecords * kTerminSize);
    for (std::int32_t r = 0; fd >= 0;) {
        const ssize_t n = ReadBytes(fd, chunk.data(), chunk.size(), static_cast<off_t>(r) * kTerminSize);
        if (n < 0)
            return false;
        const std::size_t records = static_cast<std::size_t>(n) / kTerminSize;
        for (std::size_t i = 0; i < records; ++i, ++r) {
            TTerminBytes raw;
            std::copy_n(chunk.data() + i * kTerminSize, kTerminSize, raw.begin());
            const TTermin t(raw);
            if (t.Deleted() == 0)
                order.emplace_back(t.EntryNo(), r);
        }
        if (records < kReadRecords)
            break;
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

// The other calendars' UIDs an import brings, as the book's lines
// ("<entry number> <UID>"), in the order of their entry numbers: kept in a
// file of no name beside the book while the import reads, so that they are
// not held, and written into the book with its old lines at the end.
class TUidSpool {
public:
    explicit TUidSpool(std::string sBookPath) : sBookPath_(std::move(sBookPath)) {}
    ~TUidSpool()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TUidSpool(const TUidSpool&) = delete;
    TUidSpool& operator=(const TUidSpool&) = delete;

    // False when the line cannot be written.
    bool Add(std::int32_t no, std::string_view uid)
    {
        if (fd_ < 0) {
            std::string sTemp = sBookPath_ + ".XXXXXX";
            fd_ = mkstemp(sTemp.data());
            if (fd_ < 0)
                return false;
            unlink(sTemp.c_str());
        }
        pending_ += std::to_string(no);
        pending_ += ' ';
        pending_ += uid;
        pending_ += '\n';
        ++lines_;
        return pending_.size() < kBlock || Flush();
    }
    bool Empty() const { return lines_ == 0; }

    // Finds the lines whose UID comes again in a later one (the last of
    // equal UIDs wins), by a hash of each UID and its line's place. False on
    // a read or write error.
    bool Settle()
    {
        if (!Flush())
            return false;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;  // hash of the UID, place
        keys.reserve(lines_);
        if (!Each([&](std::uint64_t at, std::string_view line) {
                keys.emplace_back(std::hash<std::string_view>()(UidOfLine(line)), at);
            }))
            return false;
        std::sort(keys.begin(), keys.end());
        std::string a, b;
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i + 1;
            while (j < keys.size() && keys[j].first == keys[i].first)
                ++j;
            // Equal hashes: a line goes when a later one holds the same UID.
            for (std::size_t k = i; k + 1 < j; ++k) {
                if (!LineAt(keys[k].second, a))
                    return false;
                for (std::size_t m = j - 1; m > k; --m) {
                    if (!LineAt(keys[m].second, b))
                        return false;
                    if (UidOfLine(a) == UidOfLine(b)) {
                        dropped_.push_back(keys[k].second);
                        break;
                    }
                }
            }
            i = j;
        }
        std::sort(dropped_.begin(), dropped_.end());
        return true;
    }

    // The book: book's identity and lines with the kept ones of the spool
    // among them by entry number. False when the spool cannot be read.
    bool WriteBook(const TUidBook& book, std::ostream& out) const
    {
        out << book.sIdentity << '\n';
        auto it = book.foreign.begin();
        auto drop = dropped_.begin();
        const bool bRead = Each([&](std::uint64_t at, std::string_view line) {
            for (; drop != dropped_.end() && *drop < at; ++drop) {
            }
            if (drop != dropped_.end() && *drop == at)
                return;
            const std::int64_t no =
                std::strtoll(std::string(line.substr(0, line.find(' '))).c_str(), nullptr, 10);
            for (; it != book.foreign.end() && it->first < no; ++it)
                out << it->first << ' ' << it->second << '\n';
            out << line << '\n';
        });
        for (; it != book.foreign.end(); ++it)
            out << it->first << ' ' << it->second << '\n';
        return bRead && out.good();
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;

    static std::string_view UidOfLine(std::string_view line) { return line.substr(line.find(' ') + 1); }

    bool Flush()
    {
        if (pending_.empty())
            return true;
        const bool ok = fd_ >= 0 && WriteAll(fd_, pending_);
        written_ += pending_.size();
        pending_.clear();
        return ok;
    }

    // Gives each line without its end and where it begins, in their order.
    bool Each(const std::function<void(std::uint64_t at, std::string_view line)>& f) const
    {
        std::string carry;
        std::vector<char> block(kBlock);
        std::uint64_t at = 0;  // where carry begins
        for (std::uint64_t read = 0; read < written_;) {
            const ssize_t got = pread(fd_, block.data(), block.size(), static_cast<off_t>(read));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            read += static_cast<std::uint64_t>(got);
            carry.append(block.data(), static_cast<std::size_t>(got));
            std::size_t start = 0;
            for (std::size_t end; (end = carry.find('\n', start)) != std::string::npos; start = end + 1)
                f(at + start, std::string_view(carry).substr(start, end - start));
            carry.erase(0, start);
            at += start;
        }
        return carry.empty();
    }

    // The line that begins at at, without its end.
    bool LineAt(std::uint64_t at, std::string& line) const
    {
        line.clear();
        char buf[4096];
        for (;;) {
            const ssize_t got = pread(fd_, buf, sizeof buf, static_cast<off_t>(at + line.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            const std::string_view part(buf, static_cast<std::size_t>(got));
            if (const auto end = part.find('\n'); end != std::string_view::npos) {
                line += part.substr(0, end);
                return true;
            }
            line += part;
        }
    }

    std::string sBookPath_;
    int fd_ = -1;
    std::string pending_;
    std::uint64_t written_ = 0;
    std::size_t lines_ = 0;
    std::vector<std::uint64_t> dropped_;  // places of the lines that go, in order
};

}  // namespace

std::string AppointmentUid(const std::string& sPath, std::int32_t lEntryNo)
{
    // Read once per file and kept while the book stays as it is.
    static std::string sCachedPath, sCachedStamp;
    static TUidBook cached;
    const auto stamp = [](const std::string& sBook) {
        struct stat st {};
        if (stat(sBook.c_str(), &st) != 0)
            return std::string();
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    };
    const std::string sBook = UidBookPath(sPath);
    const std::string sStamp = stamp(sBook);
    if (sBook != sCachedPath || sStamp.empty() || sStamp != sCachedStamp) {
        cached = ReadUidBook(sPath, true);
        sCachedPath = sBook;
        sCachedStamp = stamp(sBook);
    }
    return UidOf(cached, lEntryNo);
}

namespace {

// The calendar's own lines as libical writes them: what goes before the
// events and what after.
std::pair<std::string, std::string> CalendarFrame()
{
    icalerror_set_errors_are_fatal(0);
    TComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Zelmora//Zelmora 2.03//DE"));
    char* frame = icalcomponent_as_ical_string_r(cal.get());
    const std::string sFrame = frame;
    std::free(frame);
    const std::string::size_type end = sFrame.rfind("END:VCALENDAR");
    return {sFrame.substr(0, end), sFrame.substr(end)};
}

// The events of records, which are those of order[first, ...), in one
// block, with a warning for each record left out.
TBlock MakeBlock(TEventText& events, const TUidBook& book,
                 const std::vector<std::pair<std::int32_t, std::int32_t>>& order, std::size_t first,
                 std::vector<TTermin> records, TLocalTime now)
{
    TBlock block;
    block.sText.reserve(records.size() * kEventTextGuess);
    for (std::size_t i = 0; i < records.size(); ++i) {
        TTermin& rec = records[i];
        // The due state as a build would bring it up to date, in memory.
        UpdateFaelligIsDue(rec, now);
        if (!IsEnteredDate(rec.EnteredDate())) {
            block.sWarnings += "Ohne gültiges Datum nicht ausgegeben: \"" + Cp1252ToUtf8(rec.Text()) + "\"\n";
            continue;
        }
        events.Append(rec, UidOf(book, order[first + i].first), now, block.sText);
    }
    return block;
}

// The events of every record of order, written to out (the warnings to
// err): blocks of events are made on a few threads while the records of the
// next are read and the text of the one before is written, in order; only a
// few blocks are held at a time. False on a read error.
bool WriteEvents(int fd, const std::vector<std::pair<std::int32_t, std::int32_t>>& order,
                 const TUidBook& book, TLocalTime now, std::ostream& out, std::ostream& err)
{
    const auto make = [&](TEventText& events, std::size_t first, std::vector<TTermin> records) {
        return MakeBlock(events, book, order, first, std::move(records), now);
    };
    const auto write = [&](const TBlock& block) {
        out.write(block.sText.data(), static_cast<std::streamsize>(block.sText.size()));
        err << block.sWarnings;
    };
    std::vector<std::uint8_t> chunk(kReadRecords * kTerminSize);
    const unsigned threads = order.size() > kExportBlock ? PassThreads() : 1;
    std::vector<std::unique_ptr<TEventWorker>> workers;
    for (unsigned i = 0; threads > 1 && i < threads; ++i)
        workers.push_back(std::make_unique<TEventWorker>());
    TEventText events;
    std::deque<std::future<TBlock>> inFlight;
    // Output that no longer goes anywhere ends the export; the caller tells it.
    for (std::size_t first = 0, b = 0; first < order.size() && out; first += kExportBlock, ++b) {
        const std::size_t last = std::min(order.size(), first + kExportBlock);
        std::vector<TTermin> records(last - first);
        if (!ReadRecords(fd, order, first, last, chunk, records))
            return false;
        if (workers.empty()) {
            write(make(events, first, std::move(records)));
            continue;
        }
        auto promise = std::make_shared<std::promise<TBlock>>();
        inFlight.push_back(promise->get_future());
        workers[b % workers.size()]->Give(
            [&make, promise, first, records = std::move(records)](TEventText& workerEvents) mutable {
                try {
                    promise->set_value(make(workerEvents, first, std::move(records)));
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            });
        if (inFlight.size() > workers.size()) {
            write(inFlight.front().get());
            inFlight.pop_front();
        }
    }
    for (; !inFlight.empty(); inFlight.pop_front())
        write(inFlight.front().get());
    return true;
}

}  // namespace

int ExportCalendar(const std::string& sPath, std::ostream& out, std::ostream& err)
{
    const auto [sHead, sTail] = CalendarFrame();
    // The records straight from the file, as the due listing reads them: the
    // export needs none of the window's lists.
    TFdClose file;
    if (const auto rc = OpenToRead(sPath, file, err))
        return *rc;
    // In the order they were entered: imported into an empty file, they
    // get the same entry numbers again. Only the numbers are held.
    std::vector<std::pair<std::int32_t, std::int32_t>> order;  // entry number, record number
    if (!ReadEntryOrder(file.fd, order)) {
        err << CannotReadMessage(sPath) << "\n";
        return kExitFailure;
    }
    out.write(sHead.data(), static_cast<std::streamsize>(sHead.size()));
    const TUidBook book = ReadUidBook(sPath, !order.empty());
    // The events go out all the same; their UIDs hold as long as the file
    // stays where it is.
    if (book.bNotSaved)
        err << CannotWriteMessage(UidBookPath(sPath)) << " Die UIDs folgen dem Ort der Datei.\n";
    if (!WriteEvents(file.fd, order, book, ClockNow(), out, err)) {
        err << CannotReadMessage(sPath) << "\n";
        return kExitFailure;
    }
    out.write(sTail.data(), static_cast<std::streamsize>(sTail.size()));
    out.flush();
    return kExitOk;
}

namespace {

// One import into the data file sPath, whose records fd reads (-1: none)
// with their entry and record numbers in existing, sorted.
class TImportRun {
public:
    TImportRun(const std::string& sPath, int fd, std::vector<std::pair<std::int32_t, std::int32_t>> existing,
               std::ostream& err)
        : sPath_(sPath), fd_(fd), existing_(std::move(existing)), err_(err), now_(ClockNow()),
          // Without a book nothing here has been exported: it is made only to
          // remember another calendar's UIDs.
          book_(ReadUidBook(sPath, false)), sBookPath_(UidBookPath(sPath)), uids_(sBookPath_)
    {
    }

    // The events of in, whose name in the messages is sSource; the counts
    // go to out. The exit status.
    int Run(std::istream& in, const std::string& sSource, std::ostream& out);

private:
    std::optional<TTermin> ExistingRecord(std::int32_t lEntryNo) const;
    void Fail(std::string sMessage, bool bWrite = false);
    bool Begin();
    bool Add(TTermin t);
    void Entry(icalcomponent* ev);
    void KeepUid(const std::optional<std::int32_t>& no, const std::string& sUid);
    // Ends the step: the records and the UIDs they keep go in together, or
    // (told) neither. kBookFailed: the UIDs could not even be made ready.
    enum class TEnd { kDone, kBookFailed, kFailed };
    TEnd End();

    const std::string& sPath_;
    const int fd_;
    const std::vector<std::pair<std::int32_t, std::int32_t>> existing_;  // entry number, record number
    std::ostream& err_;
    const TLocalTime now_;
    TUidBook book_;
    const std::string sBookPath_;
    // The records go into the file as they are read, in one step with a
    // journal (all or none, also after a crash), begun at the first one; only
    // the other calendars' UIDs that stay with them are held till the end.
    TUidSpool uids_;
    TDataFileLock lock_;
    std::unique_ptr<TDateiIdxTermine> opened_;
    int iSkipped_ = 0, iPresent_ = 0, iAdded_ = 0;
    // Once set, the step is undone, the rest of the text is read but taken
    // no more. A failed write is told with the counts, the rest before them.
    std::optional<std::string> failure_;
    bool bWriteFailed_ = false;
};

// The record of an entry number as a build would bring it up to date, or none.
std::optional<TTermin> TImportRun::ExistingRecord(std::int32_t lEntryNo) const
{
    const auto it = std::lower_bound(existing_.begin(), existing_.end(), std::make_pair(lEntryNo, INT32_MIN));
    if (it == existing_.end() || it->first != lEntryNo)
        return std::nullopt;
    TTermin t;
    if (ReadBytes(fd_, t.Bytes().data(), kTerminSize, static_cast<off_t>(it->second) * kTerminSize) !=
        static_cast<ssize_t>(kTerminSize))
        return std::nullopt;
    UpdateFaelligIsDue(t, now_);
    return t;
}

void TImportRun::Fail(std::string sMessage, bool bWrite)
{
    failure_ = std::move(sMessage);
    bWriteFailed_ = bWrite;
    if (opened_)
        opened_->CancelNewRecords();
}

// The file locked and opened, its free slots and highest entry number
// known, and the step begun; false (failure set) when that fails.
bool TImportRun::Begin()
{
    bool bInUse = false;
    std::ostringstream why;
    opened_ = LockAndOpen(sPath_, lock_, bInUse, why);
    if (!opened_) {
        Fail(bInUse ? "Zelmora läuft bereits." : why.str().substr(0, why.str().size() - 1));
        return false;
    }
    // Only the free slots and the highest entry number are needed: no list is kept after.
    opened_->BuildIndexOf(TDateiIdxTermine::kListFree);
    // A pass cut short would hand out entry numbers and slots in use.
    std::ostringstream told;
    if (TellProblems(opened_->TakeProblems(), sPath_, told)) {
        Fail(told.str().substr(0, told.str().size() - 1));
        return false;
    }
    if (!opened_->BeginNewEntries({sBookPath_})) {
        Fail(CannotWriteMessage(opened_->FailedSide().empty() ? sPath_ : opened_->FailedSide()), true);
        return false;
    }
    return true;
}

bool TImportRun::Add(TTermin t)
{
    TDateiIdxTermine& datei = *opened_;
    // What lies behind the last whole record is kept for whoever can
    // mend it: records that would be appended over it are refused.
    if (const std::int64_t tail = datei.NewRecordsAppended() == 0 ? datei.TailBytes() : 0;
        tail > 0 && datei.NewRecordsInSlots() == datei.IdxListDeleted.Count()) {
        Fail("Die Datei " + sPath_ + " endet mit einem angefangenen Eintrag (" + std::to_string(tail) +
             " Bytes), den die neuen Termine überschreiben würden; nichts übernommen.");
        return false;
    }
    if (!datei.IncHighestNo()) {
        Fail("Es ist keine Eintragsnummer mehr frei.");
        return false;
    }
    t.SetEntryNo(datei.GetHighestNo());
    if (!datei.AddNewRecord(t.Bytes().data())) {
        Fail(CannotWriteMessage(sPath_), true);
        return false;
    }
    ++iAdded_;
    return true;
}

void TImportRun::Entry(icalcomponent* ev)
{
    if (failure_)
        return;
    const TEventReading read = ReadEvent(ev);
    const TMappedAppointment& e = read.appointment;
    if (read.sSkipped) {
        err_ << "Übersprungen: " << EventName(ev) << ": " << *read.sSkipped << ".\n";
        ++iSkipped_;
        return;
    }
    const char* uid = icalcomponent_get_uid(ev);
    const std::string sUid = uid ? uid : "";
    const std::optional<std::int32_t> no = EntryNoOfUid(book_, sUid);
    if (no) {
        if (const std::optional<TTermin> t = ExistingRecord(*no); t && SameAppointment(*t, e)) {
            ++iPresent_;
            return;
        }
    }
    for (const std::string& note : read.notes)
        err_ << note << "\n";
    if ((!opened_ && !Begin()) || !Add(RecordOf(e, 0)))
        return;
    KeepUid(no, sUid);
}

// Another calendar's UID stays with the appointment just added; one that
// stands for an appointment here already (its entry number no) is not taken
// twice. One whose appointment is gone (deleted, or its import undone) goes
// to the new one. A UID that cannot stand on one line is not kept; the
// book's line of the new entry number (left from an earlier file) and one of
// the same UID go.
void TImportRun::KeepUid(const std::optional<std::int32_t>& no, const std::string& sUid)
{
    if ((no && ExistingRecord(*no)) || sUid.empty())
        return;
    const std::int32_t newNo = opened_->GetHighestNo();
    ForgetUid(book_, newNo);
    if (const auto it = book_.byUid.find(sUid); it != book_.byUid.end())
        ForgetUid(book_, it->second);
    if (std::none_of(sUid.begin(), sUid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
        !uids_.Add(newNo, sUid))
        Fail(CannotWriteMessage(sBookPath_), true);
}

TImportRun::TEnd TImportRun::End()
{
    TDateiIdxTermine& datei = *opened_;
    // The UIDs the new appointments keep are written in the same step as
    // their records: both are there afterwards, or neither, also after a
    // crash, so that the next import knows every event it brought.
    std::vector<TSideFile> sides;
    if (!uids_.Empty()) {
        // As RememberUid would take them one after another: the last of
        // equal UIDs wins.
        const TUidBook saved = ReadUidBook(sPath_, true);
        book_.sIdentity = saved.sIdentity;
        if (saved.sIdentity.empty() || !uids_.Settle()) {
            datei.CancelNewRecords();
            err_ << CannotWriteMessage(sBookPath_) << "\n";
            return TEnd::kBookFailed;
        }
        sides.push_back({sBookPath_, {}, [this](std::ostream& os) { return uids_.WriteBook(book_, os); }});
    }
    if (!datei.EndNewRecords(sides)) {
        err_ << CannotWriteMessage(datei.FailedSide().empty() ? sPath_ : datei.FailedSide()) << "\n";
        return TEnd::kFailed;
    }
    return TEnd::kDone;
}

int TImportRun::Run(std::istream& in, const std::string& sSource, std::ostream& out)
{
    TCalendarSink sink;
    sink.entry = [this](icalcomponent* ev) { Entry(ev); };
    sink.tooLong = [this](long lLine) {
        if (failure_)
            return;
        err_ << "Übersprungen: der Eintrag ab Zeile " << lLine << ": länger als "
             << kCalendarEntryMost / (1024 * 1024) << " MiB.\n";
        ++iSkipped_;
    };
    const TCalendarReading reading = ReadCalendar(in, sink);
    if (reading.bReadError) {
        Fail(CannotReadMessage(sSource));
        err_ << *failure_ << "\n";
        return kExitFailure;
    }
    if (!reading.bCalendar) {
        err_ << "In " << sSource << " steht kein iCalendar-Kalender.\n";
        return kExitFailure;
    }
    if (failure_ && !bWriteFailed_) {
        err_ << *failure_ << "\n";
        return kExitFailure;
    }
    bool bFailed = bWriteFailed_;
    if (bWriteFailed_) {
        err_ << *failure_ << "\n";
        iAdded_ = 0;
    } else if (opened_) {
        switch (End()) {
        case TEnd::kDone:
            break;
        case TEnd::kBookFailed:
            return kExitFailure;
        case TEnd::kFailed:
            bFailed = true;
            iAdded_ = 0;
            break;
        }
    }
    out << "Termine übernommen: " << iAdded_ << ", bereits vorhanden: " << iPresent_
        << ", übersprungen: " << iSkipped_ << ".\n"
        << std::flush;
    return bFailed ? kExitFailure : kExitOk;
}

}  // namespace

int ImportCalendar(const std::string& sPath, std::istream& in, const std::string& sSource, std::ostream& out,
                   std::ostream& err)
{
    // A window on the file keeps its lists in memory and would hand out the
    // same entry numbers and slots again.
    if (DataFileInUse(sPath)) {
        err << "Zelmora läuft bereits.\n";
        return kExitFailure;
    }
    // An earlier step cut short (a crash) is undone first, with its UIDs, so
    // that what is read below is what the file holds.
    if (std::error_code ec; std::filesystem::exists(JournalPath(sPath), ec)) {
        TDataFileLock lock;
        if (TryLockDataFile(sPath, lock) != TLockResult::kLocked || !TPersTerm(sPath).IsOpened()) {
            err << CannotWriteMessage(sPath) << "\n";
            return kExitFailure;
        }
    }
    // The appointments as they stand, to find the events this file exported:
    // only their entry and record numbers are held, a record is read when an
    // event's UID names it.
    TFdClose file;
    if (const auto rc = OpenToRead(sPath, file, err))
        return *rc;
    std::vector<std::pair<std::int32_t, std::int32_t>> existing;  // entry number, record number
    if (!ReadEntryOrder(file.fd, existing)) {
        err << CannotReadMessage(sPath) << "\n";
        return kExitFailure;
    }
    return TImportRun(sPath, file.fd, std::move(existing), err).Run(in, sSource, out);
}
