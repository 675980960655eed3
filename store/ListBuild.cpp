#include "store/ListBuild.h"

#include "base/Copy.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"
#include "store/DateiIdxTermine.h"
#include "store/PackedSort.h"
#include "store/Threads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

// ---- a build in a thread of its own ----

void TBuildAhead::Start(std::function<void()> build)
{
    if (thread_.joinable() || pending_)
        return;
    try {
        thread_ = std::thread([this, build = std::move(build)] {
            try {
                build();
            } catch (...) {
                err_ = std::current_exception();
            }
        });
        pending_ = true;
    } catch (const std::system_error&) {
        // without a thread the build is made when it is asked for
    }
}

void TBuildAhead::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

bool TBuildAhead::Take()
{
    if (!pending_)
        return false;
    Wait();
    pending_ = false;
    if (const std::exception_ptr err = std::exchange(err_, nullptr))
        std::rethrow_exception(err);
    return true;
}

// ---- the build ----

namespace {

TIdxList& Emptied(TIdxList& list)
{
    list.Clear();
    return list;
}

void Report(TIdxListLoader::TAdded added, const TKeyMsgs& msgs, TProblems& problems)
{
    switch (added) {
    case TIdxListLoader::TAdded::kOk:
        return;
    case TIdxListLoader::TAdded::kNoEntry:
        problems.Add(TProblemKind::kMemory, msgs.sNoEntry);
        return;
    case TIdxListLoader::TAdded::kNoNode:
        problems.Add(TProblemKind::kMemory, msgs.sNoInsert);
        return;
    }
}

}  // namespace

// What the pass over the file learns of one record: enough to give it to
// the lists and to write it back, without keeping the record itself.
struct TListBuild::TPassRec {
    // kRekeyed: the evaluation gave the record another date key, so its
    // entries (made from the key it came with) differ from a later build's.
    enum : std::uint8_t { kDeleted = 1, kDue = 2, kChanged = 4, kThrew = 8, kRekeyed = 16 };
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
struct TListBuild::TChunk {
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

TListBuild::TListBuild(TDateiIdxTermine& datei, unsigned lists, unsigned threads)
    : datei_(datei), measure_(datei.measure_.get()), threads_(threads),
      bSkip_(lists & TDateiIdxTermine::kListBrowse), bDeleted_(lists & TDateiIdxTermine::kListFree),
      bFaell_(lists & TDateiIdxTermine::kListDueDates), bAll_(lists & TDateiIdxTermine::kListAllDates),
      skip_(Emptied(datei.IdxListSkipDatum)), deleted_(Emptied(datei.IdxListDeleted)),
      faell_(Emptied(datei.IdxListFaellDat)), all_(Emptied(datei.IdxAllTermList))
{
}

void TListBuild::Run()
{
    datei_.lHighestNo = 0;
    datei_.touched_.clear();
    datei_.builtOn_.reset();
    datei_.ForgetReadAhead();
    const TLocalTime now = ClockNow();
    if (datei_.GoTop()) {
        // Every active record goes into the browse and the all list.
        if (bSkip_)
            skip_.Reserve(datei_.RecCount());
        if (bAll_)
            all_.Reserve(datei_.RecCount());
        TProblems& problems = datei_.problems_;
        // A record the rules cannot evaluate ends the pass behind it, as a
        // read error ends it before the record it could not read.
        bool bEnded = false;
        try {
            if (!PassInChunks(now))
                Pass(now);
        } catch (const EConvertError& e) {
            bEnded = true;
            problems.Add(TProblemKind::kRule, e.what());
        } catch (const std::bad_alloc&) {
            bEnded = true;
            problems.Add(TProblemKind::kMemory, "Speicher-Problem bei BuildIndex().");
        }
        if (!bEnded && datei_.RecNo() < datei_.RecCount())
            problems.Add(TProblemKind::kRead, "Problem bei ReadNext() in BuildIndex() aufgetreten.");
        FlushRun();
        if (!datei_.SyncIfDue())
            bWriteFailed_ = true;
        // Told once for the whole build; the next build writes what is left.
        if (bWriteFailed_)
            problems.Add(TProblemKind::kWriteBack, "Problem bei DataToFile() in BuildIndex() aufgetreten.");
    }
    Finish();
    // Moving single records' entries needs all lists, and a pass that ended
    // early left records out that only a build brings in.
    if (bSkip_ && bDeleted_ && bFaell_ && bAll_ && datei_.RecNo() == datei_.RecCount())
        datei_.builtOn_ = std::chrono::floor<std::chrono::days>(now);
}

void TListBuild::Pass(TLocalTime now)
{
    TTermin record;
    TPassRec rec;
    std::exception_ptr err;
    while (datei_.ReadNext(record)) {
        const std::int32_t r = datei_.RecNo() - 1;
        Evaluate(record, *datei_.pCurrent, now, rec, err);
        Consume(rec, r, datei_.pCurrent->Bytes().data(), err);
    }
}

void TListBuild::Evaluate(const TTermin& record, TTermin& updated, TLocalTime now, TPassRec& out,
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
        out.measure = measure_ ? measure_->Of(record) : -1;
    }
    if (updated != record)
        out.flags |= TPassRec::kChanged;
    if (updated.DateKeyView() != record.DateKeyView())
        out.flags |= TPassRec::kRekeyed;
}

void TListBuild::Consume(const TPassRec& rec, std::int32_t r, const std::uint8_t* changed,
                         const std::exception_ptr& err)
{
    // deleted records count too: their numbers are never handed out again
    if (rec.entryNo > datei_.lHighestNo)
        datei_.lHighestNo = rec.entryNo;
    if (rec.flags & TPassRec::kDeleted) {
        if (bDeleted_)
            Report(deleted_.AddKey(DeletedKey(rec.entryNo), r), kDeletedMsgs, datei_.problems_);
        return;
    }
    if (bSkip_)
        Report(skip_.AddKey(rec.Skip(), r), kSkipDatumMsgs, datei_.problems_);
    if (bAll_)
        Report(all_.AddKey(rec.All(), r), kAllTermMsgs, datei_.problems_);
    if (rec.flags & TPassRec::kThrew)
        std::rethrow_exception(err);
    if (rec.flags & TPassRec::kRekeyed)
        datei_.Touched(r);
    if ((rec.flags & TPassRec::kDue) && measure_)
        measure_->Keep(r, rec.measure);
    // An unchanged record is already in its slot; writing it again would
    // only cost a system call per record. A failed write is told at the
    // end of the build; the next build evaluates the record again.
    if (rec.flags & TPassRec::kChanged)
        QueueWrite(r, changed);
    if (bFaell_ && (rec.flags & TPassRec::kDue))
        Report(faell_.AddKey(rec.Due(), r), kFaellDatMsgs, datei_.problems_);
}

void TListBuild::EvaluateChunk(TChunk& c, TLocalTime now) const
{
    try {
        std::vector<std::uint8_t>& block = c.block;
        const std::int32_t end = c.first + c.count;
        for (std::int32_t pos = c.first; pos < end;) {
            const std::int32_t got =
                datei_.ReadRecords(pos, std::min(TPersTerm::kReadBlock, end - pos), block.data());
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

bool TListBuild::PassInChunks(TLocalTime now)
{
    constexpr std::int32_t kReadBlock = TPersTerm::kReadBlock;
    // Each thread takes at least this many records; a smaller file is
    // evaluated by the calling thread alone.
    constexpr std::int32_t kChunkMin = 16 * kReadBlock;
    const std::int32_t n = datei_.RecCount();
    unsigned threads = threads_;
    if (threads == 0)
        threads = PassThreads();
    std::vector<TChunk> work;
    try {
        const std::vector<TStretchOfRecords> stretches = SplitRecords(n, threads, kReadBlock, kChunkMin);
        if (stretches.size() < 2)
            return false;
        work.resize(stretches.size());
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            TChunk& c = work[i];
            c.first = stretches[i].first;
            c.count = stretches[i].count;
            c.recs = std::make_unique_for_overwrite<TPassRec[]>(static_cast<std::size_t>(c.count));
            c.block.resize(static_cast<std::size_t>(kReadBlock) * kTerminSize);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    RunSideBySide(work.size(), [&](std::size_t i) { EvaluateChunk(work[i], now); });

    // The pass ends behind the first record it could not read, or behind
    // the one that threw.
    std::size_t last = 0;
    while (last + 1 < work.size() && work[last].Whole())
        ++last;
    const TChunk* current = &work[last];
    while (current->done == 0 && current != &work[0])
        --current;
    datei_.EndPass(work[last].first + work[last].done,
                   current->done > 0 ? current->last.Bytes().data() : nullptr);
    for (std::size_t i = 0; i <= last; ++i) {
        const TChunk& c = work[i];
        const std::uint8_t* changed = c.changed.data();
        for (std::int32_t k = 0; k < c.done; ++k) {
            const TPassRec& rec = c.recs[static_cast<std::size_t>(k)];
            Consume(rec, c.first + k, changed, c.err);
            if (rec.flags & TPassRec::kChanged)
                changed += kTerminSize;
        }
    }
    return true;
}

void TListBuild::Finish()
{
    // The lists are independent of each other: a large build sorts and
    // links the two long ones beside the others, each in a thread of its
    // own as far as there are CPUs for them. Without a thread each is done
    // here in turn.
    constexpr std::size_t kAlone = 20000;
    unsigned helpers = PassThreads() - 1;
    std::vector<std::thread> threads;
    for (TIdxListLoader* loader : {&skip_, &all_}) {
        if (loader->Size() < kAlone || helpers == 0)
            continue;
        try {
            threads.emplace_back([loader] { loader->Finish(); });
            --helpers;
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    deleted_.Finish();
    faell_.Finish();
    for (std::thread& t : threads)
        t.join();
    skip_.Finish();  // nothing left to do where a thread did it
    all_.Finish();
}

void TListBuild::QueueWrite(std::int32_t r, const std::uint8_t* bytes)
{
    constexpr std::size_t kRunMax = 512 * kTerminSize;
    const auto runLength = static_cast<std::int32_t>(run_.size() / kTerminSize);
    if (!run_.empty() && (r != runFirst_ + runLength || run_.size() >= kRunMax))
        FlushRun();
    if (run_.empty())
        runFirst_ = r;
    run_.insert(run_.end(), bytes, bytes + kTerminSize);
}

void TListBuild::FlushRun()
{
    if (run_.empty())
        return;
    if (!datei_.WriteRun(runFirst_, run_.data(), static_cast<std::int32_t>(run_.size() / kTerminSize)))
        bWriteFailed_ = true;
    run_.clear();
}

// ---- the loader ----

namespace {

// The node blocks of lists that are not sized beforehand grow up to this
// many nodes at a time, so that little stays unused at the end.
constexpr std::size_t kNodeBlockMax = 4096;
constexpr std::size_t kFirstItems = 64;

}  // namespace

struct TIdxListLoader::TLess {
    const std::vector<std::string>* longKeys;
    bool operator()(const TItem& a, const TItem& b) const
    {
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.lo != b.lo)
            return a.lo < b.lo;
        if (a.len <= 16 && b.len <= 16) {
            if (a.len != b.len)
                return a.len < b.len;  // equal up to zero padding: the shorter first
        } else if (const int c = KeyCompare(Text(a), Text(b)); c != 0) {
            return c < 0;
        }
        return a.order < b.order;  // equal keys keep the order they came in
    }
    std::string_view Text(const TItem& item) const
    {
        return item.len > 16 ? std::string_view((*longKeys)[item.longKey]) : std::string_view();
    }
};

TIdxListLoader::TIdxListLoader(TIdxList& list) : list_(list), bulk_(list.Count() == 0) {}

TIdxListLoader::~TIdxListLoader()
{
    Finish();
    ::operator delete(items_);
    for (const auto& block : blocks_)
        ::operator delete(block.first);  // no node made in it yet
}

void TIdxListLoader::Reserve(std::int32_t entries)
{
    if (bulk_ && entries > 0)
        hint_ = static_cast<std::size_t>(entries);
}

bool TIdxListLoader::GrowItems()
{
    const std::size_t want = std::max({capacity_ * 2, hint_, kFirstItems});
    auto* grown = static_cast<TItem*>(::operator new(want * sizeof(TItem), std::nothrow));
    if (!grown)
        return false;
    if (count_ > 0)
        std::memcpy(static_cast<void*>(grown), items_, count_ * sizeof(TItem));
    ::operator delete(items_);
    items_ = grown;
    capacity_ = want;
    return true;
}

bool TIdxListLoader::GrowNodes()
{
    std::size_t want = 0;
    if (hint_ > nodesMade_)
        want = hint_ - nodesMade_;
    else
        want = std::clamp(nodesMade_, kFirstItems, kNodeBlockMax);
    // Raw memory: a node is made in it when Finish fills it.
    auto* block = static_cast<TDblList::TNode*>(::operator new(want * sizeof(TDblList::TNode), std::nothrow));
    if (!block)
        return false;
    try {
        blocks_.emplace_back(block, want);
    } catch (const std::bad_alloc&) {
        ::operator delete(block);
        return false;
    }
    nodesMade_ += want;
    nodesFree_ = want;
    return true;
}

TIdxListLoader::TAdded TIdxListLoader::AddKey(std::string_view key, std::int32_t lRecNo)
{
    if (!bulk_) {
        auto* entry = new (std::nothrow) TIdxEntry{std::string(key), lRecNo};
        if (!entry)
            return TAdded::kNoEntry;
        if (list_.KeyInsert(entry))
            return TAdded::kOk;
        delete entry;
        return TAdded::kNoNode;
    }
    lastFailed_ = true;
    if (count_ == capacity_ && !GrowItems())
        return TAdded::kNoEntry;
    TItem item{0, 0, static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(count_), lRecNo, 0};
    // Big-endian, zero-padded: the packed numbers compare as the bytes do.
    char padded[16] = {};
    std::memcpy(padded, key.data(), std::min<std::size_t>(key.size(), 16));
    std::memcpy(&item.hi, padded, 8);
    std::memcpy(&item.lo, padded + 8, 8);
    item.hi = __builtin_bswap64(item.hi);
    item.lo = __builtin_bswap64(item.lo);
    if (key.size() > 16) {
        try {
            item.longKey = static_cast<std::uint32_t>(longKeys_.size());
            longKeys_.emplace_back(key);
        } catch (const std::bad_alloc&) {
            return TAdded::kNoEntry;
        }
    }
    if (nodesFree_ == 0 && !GrowNodes()) {
        if (key.size() > 16)
            longKeys_.pop_back();
        return TAdded::kNoNode;
    }
    --nodesFree_;
    items_[count_++] = item;
    lastFailed_ = false;
    return TAdded::kOk;
}

void TIdxListLoader::Sort()
{
    // The order the entries came in breaks ties, so that any sort gives the
    // stable order: by comparing where keys are long (their text is not
    // packed whole) or there is no room for the passes.
    if (longKeys_.empty() && PackedSort<16, true>(items_, count_, [](const TItem& item) { return item.len; }))
        return;
    std::sort(items_, items_ + count_, TLess{&longKeys_});
}

std::string_view TIdxListLoader::KeyOf(const TItem& item, char (&text)[16]) const
{
    if (item.len > 16)
        return longKeys_[item.longKey];
    // The packed bytes are big-endian: most significant first.
    const std::uint64_t hi = __builtin_bswap64(item.hi), lo = __builtin_bswap64(item.lo);
    std::memcpy(text, &hi, 8);
    std::memcpy(text + 8, &lo, 8);
    return {text, item.len};
}

void TIdxListLoader::Finish()
{
    if (!bulk_)
        return;
    bulk_ = false;
    if (count_ == 0)
        return;
    const std::size_t n = count_;
    const std::uint32_t newest = static_cast<std::uint32_t>(n - 1);
    {
        std::size_t made = 0;
        for (auto& block : blocks_) {
            block.second = std::min(block.second, n - made);  // the nodes made; the list frees those
            made += block.second;
        }
    }
    TDblList::TNode* newestNode = nullptr;
    Sort();
    // The entries fill the blocks' nodes in list order: a walk along the
    // list runs forward through memory.
    TDblList::TNode* prev = nullptr;
    std::size_t i = 0;
    for (const auto& [block, size] : blocks_) {
        for (std::size_t j = 0; j < size; ++j, ++i) {
            const TItem& item = items_[i];
            char text[16];
            auto* node = new (block + j)
                TDblList::TNode{TIdxEntry{TKey(KeyOf(item, text)), item.recNo}, prev, nullptr};
            if (prev)
                prev->pNext = node;
            else
                list_.pFirst = node;
            if (item.order == newest)
                newestNode = node;
            prev = node;
        }
    }
    list_.pLast = prev;
    list_.pBlocks.insert(list_.pBlocks.end(), blocks_.begin(), blocks_.end());
    blocks_.clear();
    list_.lCount = static_cast<std::int32_t>(n);
    list_.pCur = lastFailed_ ? list_.pFirst : newestNode;
    ::operator delete(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
    longKeys_.clear();
}
