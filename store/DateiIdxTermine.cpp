#include "store/DateiIdxTermine.h"

#include "base/Copy.h"
#include "base/MessageDlg.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Collects each list's entries and links them when the pass is over.
struct TBulkSink {
    explicit TBulkSink(TDateiIdxTermine& d)
        : skip(d.IdxListSkipDatum), deleted(d.IdxListDeleted), faell(d.IdxListFaellDat),
          all(d.IdxAllTermList), pSkip(&d.IdxListSkipDatum), pDeleted(&d.IdxListDeleted),
          pFaell(&d.IdxListFaellDat)
    {
    }
    TIdxListLoader::TAdded Add(TIdxList& list, std::string_view key, std::int32_t r)
    {
        if (&list == pSkip)
            return skip.AddKey(key, r);
        if (&list == pDeleted)
            return deleted.AddKey(key, r);
        if (&list == pFaell)
            return faell.AddKey(key, r);
        return all.AddKey(key, r);
    }
    // Changed due states go back in runs of adjacent records.
    static constexpr bool kRunWrites = true;
    // Every active record goes into the browse and the all list.
    void Reserve(std::int32_t records)
    {
        skip.Reserve(records);
        all.Reserve(records);
    }
    void Finish()
    {
        // The lists are independent of each other: a large build sorts and
        // links the two long ones beside the others, each in a thread of
        // its own. Without a thread each is done here in turn.
        constexpr std::size_t kAlone = 20000;
        std::vector<std::thread> threads;
        for (TIdxListLoader* loader : {&skip, &all}) {
            if (loader->Size() < kAlone)
                continue;
            try {
                threads.emplace_back([loader] { loader->Finish(); });
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
        }
        deleted.Finish();
        faell.Finish();
        for (std::thread& t : threads)
            t.join();
        skip.Finish();  // nothing left to do where a thread did it
        all.Finish();
    }

    TIdxListLoader skip, deleted, faell, all;
    const TIdxList* pSkip;
    const TIdxList* pDeleted;
    const TIdxList* pFaell;
};

// A bulk build of some of the lists: the keys of the others are not even made.
struct TSelectSink : TBulkSink {
    TSelectSink(TDateiIdxTermine& d, unsigned lists)
        : TBulkSink(d), bSkip(lists & TDateiIdxTermine::kListBrowse),
          bDeleted(lists & TDateiIdxTermine::kListFree), bFaell(lists & TDateiIdxTermine::kListDueDates),
          bAll(lists & TDateiIdxTermine::kListAllDates)
    {
    }
    bool Wants(const TIdxList& list) const
    {
        if (&list == pSkip)
            return bSkip;
        if (&list == pDeleted)
            return bDeleted;
        if (&list == pFaell)
            return bFaell;
        return bAll;
    }
    void Reserve(std::int32_t records)
    {
        if (bSkip)
            skip.Reserve(records);
        if (bAll)
            all.Reserve(records);
    }

    bool bSkip, bDeleted, bFaell, bAll;
};

// Whether sink takes entries for list; a sink without Wants takes every list.
template <class Sink> bool Wants(const Sink& sink, const TIdxList& list)
{
    if constexpr (requires { sink.Wants(list); })
        return sink.Wants(list);
    else
        return true;
}

}  // namespace

namespace {

// Month and day of a date text, month at character m and day at d (from 1),
// cut as Copy cuts them; kept in buf.
std::string_view MonthDay(std::string_view s, std::size_t m, std::size_t d, char (&buf)[4])
{
    const std::string_view mm = Copy(s, m, 2);
    const std::string_view dd = Copy(s, d, 2);
    std::size_t n = 0;
    for (const char c : mm)
        buf[n++] = c;
    for (const char c : dd)
        buf[n++] = c;
    return {buf, n};
}

std::string_view SkipDatumKey(const TTermin& record, char (&buf)[4])
{
    return MonthDay(record.EnteredDateView(), 4, 1, buf);
}

std::string_view AllTermKey(const TTermin& record, char (&buf)[4])
{
    return MonthDay(record.DateKeyView(), 6, 9, buf);
}

}  // namespace

std::string SkipDatumKey(const TTermin& record)
{
    char buf[4];
    return std::string(SkipDatumKey(record, buf));
}

std::string AllTermKey(const TTermin& record)
{
    char buf[4];
    return std::string(AllTermKey(record, buf));
}

std::string DeletedKey(std::int32_t entryNo) { return std::to_string(entryNo); }

std::string DeletedKey(const TTermin& record) { return DeletedKey(record.EntryNo()); }

namespace {

// Where a build in a thread of its own keeps its messages until they can be shown.
thread_local std::vector<std::string>* tDeferred = nullptr;

}  // namespace

void ShowStoreError(const char* text)
{
    if (tDeferred) {
        try {
            tDeferred->emplace_back(text);
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    MessageDlg(text, TMsgDlgType::mtError, mbOK);
}

TDateiIdxTermine::TDateiIdxTermine(const std::string& sName, TOpenMode mode) : TPersTerm(sName, mode) {}

TDateiIdxTermine::~TDateiIdxTermine()
{
    if (ahead_.joinable())
        ahead_.join();
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
}

// What the pass over the file learns of one record: enough to give it to
// the lists and to write it back, without keeping the record itself.
struct TDateiIdxTermine::TPassRec {
    enum : std::uint8_t { kDeleted = 1, kDue = 2, kChanged = 4, kThrew = 8 };
    // Left unset until Evaluate fills them, so that the array for a large
    // file is not written twice.
    std::int32_t entryNo;
    std::int32_t measure;  // of a due record as it came
    std::uint8_t flags;
    std::uint8_t skipLen, allLen, dueLen;
    char skip[4], all[4], due[TTermin::kDateCapacity];

    std::string_view Skip() const { return {skip, skipLen}; }
    std::string_view All() const { return {all, allLen}; }
    std::string_view Due() const { return {due, dueLen}; }
};

// One stretch of the file, evaluated by a thread of its own.
struct TDateiIdxTermine::TChunk {
    std::int32_t first = 0, count = 0;  // records first .. first + count - 1
    std::int32_t done = 0;              // evaluated: count, unless a read failed or a record threw
    std::unique_ptr<TPassRec[]> recs;
    std::vector<std::uint8_t> changed;  // the new bytes of the changed records, in their order
    TTermin last;                       // the last record evaluated, as the pass leaves it current
    std::exception_ptr err;             // what recs[done - 1] threw
    std::vector<std::uint8_t> block;    // room for one read
    // Every record evaluated: the pass goes on with the next chunk.
    bool Whole() const { return done == count && !err; }
};

void TDateiIdxTermine::Evaluate(const TTermin& record, TTermin& updated, TLocalTime now, TPassRec& out,
                                std::exception_ptr& err) const
{
    const auto put = [](char* to, std::uint8_t& len, std::string_view from) {
        len = static_cast<std::uint8_t>(from.size());
        std::memcpy(to, from.data(), from.size());
    };
    out.entryNo = record.EntryNo();
    out.measure = -1;
    out.flags = 0;
    if (record.Deleted() != 0) {
        out.flags = TPassRec::kDeleted;
        return;
    }
    char buf[4];
    put(out.skip, out.skipLen, SkipDatumKey(record, buf));
    put(out.all, out.allLen, AllTermKey(record, buf));
    // The due list takes the date key as the record came.
    put(out.due, out.dueLen, record.DateKeyView());
    bool bDue = false;
    try {
        bDue = UpdateFaelligIsDue(updated, now);
    } catch (...) {
        err = std::current_exception();
        out.flags = TPassRec::kThrew;
        return;
    }
    // The due list is the one shown after a build; a changed record's write
    // measures it again from what the file then holds.
    if (bDue) {
        out.flags |= TPassRec::kDue;
        out.measure = MeasureOf(record);
    }
    if (updated != record)
        out.flags |= TPassRec::kChanged;
}

template <class Sink>
void TDateiIdxTermine::Consume(const TPassRec& rec, std::int32_t r, const std::uint8_t* changed, Sink& sink,
                               const std::exception_ptr& err)
{
    // deleted records count too: their numbers are never handed out again
    if (rec.entryNo > lHighestNo)
        lHighestNo = rec.entryNo;
    if (rec.flags & TPassRec::kDeleted) {
        if (Wants(sink, IdxListDeleted))
            AddKey(sink, IdxListDeleted, DeletedKey(rec.entryNo), r, kDeletedMsgs);
        return;
    }
    if (Wants(sink, IdxListSkipDatum))
        AddKey(sink, IdxListSkipDatum, rec.Skip(), r, kSkipDatumMsgs);
    if (Wants(sink, IdxAllTermList))
        AddKey(sink, IdxAllTermList, rec.All(), r, kAllTermMsgs);
    if (rec.flags & TPassRec::kThrew)
        std::rethrow_exception(err);
    if (rec.flags & TPassRec::kDue)
        KeepMeasure(r, rec.measure);
    // An unchanged record is already in its slot; writing it again would
    // only cost a system call per record. A failed write is not reported:
    // the next build evaluates the record again.
    if (rec.flags & TPassRec::kChanged) {
        if constexpr (Sink::kRunWrites)
            QueueWrite(r, changed);
        else
            WriteAt(r);
    }
    if (Wants(sink, IdxListFaellDat) && (rec.flags & TPassRec::kDue))
        AddKey(sink, IdxListFaellDat, rec.Due(), r, kFaellDatMsgs);
}

void TDateiIdxTermine::SetBuildThreads(unsigned n) { buildThreads_ = n; }

void TDateiIdxTermine::EvaluateChunk(TChunk& c, TLocalTime now) const
{
    try {
        std::vector<std::uint8_t>& block = c.block;
        const std::int32_t end = c.first + c.count;
        for (std::int32_t pos = c.first; pos < end;) {
            const std::int32_t got = ReadRecords(pos, std::min(kReadBlock, end - pos), block.data());
            if (got <= 0)
                return;  // a read error ends the pass here
            for (std::int32_t i = 0; i < got; ++i, ++pos) {
                TTermin record;
                std::memcpy(record.Bytes().data(), block.data() + static_cast<std::size_t>(i) * kTerminSize,
                            kTerminSize);
                c.last = record;
                TPassRec& rec = c.recs[static_cast<std::size_t>(c.done++)];
                Evaluate(record, c.last, now, rec, c.err);
                if (rec.flags & TPassRec::kThrew)
                    return;
                if (rec.flags & TPassRec::kChanged)
                    c.changed.insert(c.changed.end(), c.last.Bytes().begin(), c.last.Bytes().end());
            }
        }
    } catch (...) {
        // No room to keep a changed record: the pass ends there, as if the
        // write itself had thrown.
        if (c.done > 0) {
            c.recs[static_cast<std::size_t>(c.done - 1)].flags = TPassRec::kThrew;
            c.err = std::current_exception();
        }
    }
}

template <class Sink> bool TDateiIdxTermine::BuildInChunks(Sink& sink, TLocalTime now)
{
    // Each thread takes at least this many records; a smaller file is
    // evaluated by the calling thread alone.
    constexpr std::int32_t kChunkMin = 16 * kReadBlock;
    const std::int32_t n = RecCount();
    unsigned threads = buildThreads_;
    if (threads == 0)
        threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    const std::int32_t chunks = std::min(static_cast<std::int32_t>(threads), n / kChunkMin);
    if (chunks < 2)
        return false;
    // Chunks start on read blocks, so each reads the blocks a single pass
    // would read.
    const std::int32_t per = (n / chunks + kReadBlock - 1) / kReadBlock * kReadBlock;
    std::vector<TChunk> work;
    try {
        work.resize(static_cast<std::size_t>(chunks));
        for (std::int32_t i = 0; i < chunks; ++i) {
            TChunk& c = work[static_cast<std::size_t>(i)];
            c.first = std::min(n, i * per);
            c.count = std::min(n, c.first + per) - c.first;
            c.recs = std::make_unique_for_overwrite<TPassRec[]>(static_cast<std::size_t>(c.count));
            c.block.resize(static_cast<std::size_t>(kReadBlock) * kTerminSize);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The first chunk is the calling thread's; a thread that cannot be
    // started leaves its chunk to the calling thread as well.
    std::vector<std::thread> started;
    std::vector<TChunk*> here{&work[0]};
    for (std::size_t i = 1; i < work.size(); ++i) {
        try {
            started.emplace_back([this, c = &work[i], now] { EvaluateChunk(*c, now); });
        } catch (...) {
            here.push_back(&work[i]);
        }
    }
    for (TChunk* c : here)
        EvaluateChunk(*c, now);
    for (std::thread& t : started)
        t.join();

    // The pass ends behind the first record it could not read, or behind
    // the one that threw.
    std::size_t last = 0;
    while (last + 1 < work.size() && work[last].Whole())
        ++last;
    const TChunk* current = &work[last];
    while (current->done == 0 && current != &work[0])
        --current;
    EndPass(work[last].first + work[last].done, current->done > 0 ? current->last.Bytes().data() : nullptr);
    for (std::size_t i = 0; i <= last; ++i) {
        const TChunk& c = work[i];
        const std::uint8_t* changed = c.changed.data();
        for (std::int32_t k = 0; k < c.done; ++k) {
            const TPassRec& rec = c.recs[static_cast<std::size_t>(k)];
            Consume(rec, c.first + k, changed, sink, c.err);
            if (rec.flags & TPassRec::kChanged)
                changed += kTerminSize;
        }
    }
    return true;
}

template <class Sink> void TDateiIdxTermine::Build(Sink& sink)
{
    lHighestNo = 0;
    ForgetReadAhead();
    if (!GoTop())
        return;
    const TLocalTime now = ClockNow();
    if constexpr (Sink::kRunWrites)
        sink.Reserve(RecCount());
    if (!BuildInChunks(sink, now)) {
        TTermin record;
        TPassRec rec;
        std::exception_ptr err;
        while (ReadNext(record)) {
            const std::int32_t r = RecNo() - 1;
            Evaluate(record, *pCurrent, now, rec, err);
            Consume(rec, r, pCurrent->Bytes().data(), sink, err);
        }
    }
    FlushRun();
    // Not told, as a failed write-back is not: the next build does it again.
    SyncIfDue();
}

void TDateiIdxTermine::BuildIndexAhead()
{
    if (ahead_.joinable())
        return;
    try {
        ahead_ = std::thread([this] {
            tDeferred = &aheadMsgs_;
            try {
                BuildLists();
            } catch (...) {
                aheadErr_ = std::current_exception();
            }
            tDeferred = nullptr;
        });
        aheadPending_ = true;
    } catch (const std::system_error&) {
        // without a thread the build is made when it is asked for
    }
}

void TDateiIdxTermine::WaitAhead()
{
    if (ahead_.joinable())
        ahead_.join();
}

bool TDateiIdxTermine::TakeAhead()
{
    if (!aheadPending_)
        return false;
    WaitAhead();
    aheadPending_ = false;
    const std::vector<std::string> msgs = std::move(aheadMsgs_);
    aheadMsgs_.clear();
    for (const std::string& m : msgs)
        ShowStoreError(m.c_str());
    if (const std::exception_ptr err = std::exchange(aheadErr_, nullptr))
        std::rethrow_exception(err);
    return true;
}

void TDateiIdxTermine::SetLineMeasure(std::function<std::int32_t(const TTermin&)> f)
{
    WaitAhead();
    TPersTerm::SetLineMeasure(std::move(f));
}

void TDateiIdxTermine::BuildIndex()
{
    if (!TakeAhead())
        BuildLists();
}

void TDateiIdxTermine::BuildLists()
{
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
    TBulkSink sink(*this);
    Build(sink);
    sink.Finish();
}

void TDateiIdxTermine::BuildIndexOf(unsigned lists)
{
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
    TSelectSink sink(*this, lists);
    Build(sink);
    sink.Finish();
}

void TDateiIdxTermine::QueueWrite(std::int32_t r, const std::uint8_t* bytes)
{
    constexpr std::size_t kRunMax = 512 * kTerminSize;
    if (!run_.empty() && (r != runFirst_ + RunLength() || run_.size() >= kRunMax))
        FlushRun();
    if (run_.empty())
        runFirst_ = r;
    run_.insert(run_.end(), bytes, bytes + kTerminSize);
}

void TDateiIdxTermine::FlushRun()
{
    if (run_.empty())
        return;
    WriteRun(runFirst_, run_.data(), RunLength());
    run_.clear();
}

void TDateiIdxTermine::InsertKeys(const TTermin& record, std::int32_t r)
{
    TPassRec rec;
    std::exception_ptr err;
    Evaluate(record, *pCurrent, ClockNow(), rec, err);
    TInsertSink sink;
    Consume(rec, r, pCurrent->Bytes().data(), sink, err);
}

TIdxList* TDateiIdxTermine::ListOf(std::int16_t iIndex, const char* sOperation)
{
    switch (iIndex) {
    case 0:
        return &IdxListFaellDat;
    case 1:
        return &IdxListSkipDatum;
    case 2:
        return &IdxAllTermList;
    default:
        MessageDlg(std::string("unbekannter Wert für iIndex in TDateiIdxTermine.") + sOperation + ".",
                   TMsgDlgType::mtError, mbOK);
        return nullptr;
    }
}

std::int16_t TDateiIdxTermine::KeyFirst(std::int16_t iIndex, TTermin& dest)
{
    TIdxList* list = ListOf(iIndex, "KeyFirst");
    if (!list)
        return -1;
    TIdxEntry* e = nullptr;
    const std::int16_t r = list->First(e);
    if (r < 0 || !GoRecNoGet(e->lRecNo, dest))
        return -1;
    return r;
}

std::int16_t TDateiIdxTermine::KeyLast(std::int16_t iIndex, TTermin& dest)
{
    TIdxList* list = ListOf(iIndex, "KeyLast");
    if (!list)
        return -1;
    TIdxEntry* e = nullptr;
    const std::int16_t r = list->Last(e);
    if (r != 0)
        return r;  // -1 empty; 1 already there, nothing read
    return GoRecNoGet(e->lRecNo, dest) ? 0 : -1;
}

std::int16_t TDateiIdxTermine::KeyMove(std::int16_t iIndex, std::int32_t n, TTermin& dest)
{
    TIdxList* list = ListOf(iIndex, "KeyMove");
    if (!list)
        return -1;
    TIdxEntry* e = nullptr;
    const bool all = list->MoveBy(n, e);
    if (!e || !GoRecNoGet(e->lRecNo, dest))
        return -1;
    return all ? 0 : 1;
}

std::int16_t TDateiIdxTermine::ListRecNos(std::int16_t iIndex, std::vector<std::int32_t>& out)
{
    out.clear();
    TIdxList* list = ListOf(iIndex, "KeyFirst");
    if (!list)
        return -1;
    TIdxEntry* e = nullptr;
    if (list->First(e) < 0)
        return -1;
    out.reserve(static_cast<std::size_t>(list->Count()));
    const std::int32_t count = RecCount();
    do {
        if (e->lRecNo < 0 || e->lRecNo >= count)
            break;
        out.push_back(e->lRecNo);
    } while ((e = list->Next()));
    if (out.empty())
        return -1;
    GoRecNo(out.back());
    return 0;
}

bool TDateiIdxTermine::GoListEntry(bool bAll, std::int32_t n, TTermin& dest)
{
    TIdxList& list = bAll ? IdxAllTermList : IdxListFaellDat;
    const TIdxEntry* e = list.GetNth(n);
    if (!e || !GoRecNo(e->lRecNo))
        return false;
    // browsing in the edit window goes on from this appointment
    IdxListSkipDatum.FindRecNo(e->lRecNo);
    GetRecord(dest);
    return true;
}
