#include "store/DateiIdxTermine.h"

#include "base/Copy.h"
#include "base/MessageDlg.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"

#include <system_error>
#include <thread>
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

std::string DeletedKey(const TTermin& record) { return std::to_string(record.EntryNo()); }

void ShowStoreError(const char* text) { MessageDlg(text, TMsgDlgType::mtError, mbOK); }

TDateiIdxTermine::TDateiIdxTermine(const std::string& sName, TOpenMode mode) : TPersTerm(sName, mode) {}

TDateiIdxTermine::~TDateiIdxTermine()
{
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
}

template <class Sink> void TDateiIdxTermine::Build(Sink& sink)
{
    lHighestNo = 0;
    if (!GoTop())
        return;
    TTermin record;
    if constexpr (Sink::kRunWrites)
        sink.Reserve(RecCount());
    while (ReadNext(record)) {
        const std::int32_t r = RecNo() - 1;
        // deleted records count too: their numbers are never handed out again
        if (record.EntryNo() > lHighestNo)
            lHighestNo = record.EntryNo();
        if (record.Deleted() != 0) {
            if (Wants(sink, IdxListDeleted))
                AddKey(sink, IdxListDeleted, DeletedKey(record), r, kDeletedMsgs);
        } else
            AddKeys(record, r, sink);
    }
    FlushRun();
}

void TDateiIdxTermine::BuildIndex()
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

template <class Sink> void TDateiIdxTermine::AddKeys(const TTermin& record, std::int32_t r, Sink& sink)
{
    char buf[4];
    if (Wants(sink, IdxListSkipDatum))
        AddKey(sink, IdxListSkipDatum, SkipDatumKey(record, buf), r, kSkipDatumMsgs);
    if (Wants(sink, IdxAllTermList))
        AddKey(sink, IdxAllTermList, AllTermKey(record, buf), r, kAllTermMsgs);
    const bool bDue = UpdateFaelligIsDue(*pCurrent);
    // The due list is the one shown after a build; a changed record's write
    // below measures it again from what the file then holds.
    if (bDue)
        Measured(r, record.Bytes().data(), true);
    // An unchanged record is already in its slot; writing it again would
    // only cost a system call per record. A failed write is not reported:
    // the next build evaluates the record again.
    if (*pCurrent != record) {
        if constexpr (Sink::kRunWrites)
            QueueWrite(r);
        else
            WriteAt(r);
    }
    if (Wants(sink, IdxListFaellDat) && bDue)
        AddKey(sink, IdxListFaellDat, record.DateKeyView(), r, kFaellDatMsgs);
}

void TDateiIdxTermine::QueueWrite(std::int32_t r)
{
    constexpr std::size_t kRunMax = 512 * kTerminSize;
    if (!run_.empty() && (r != runFirst_ + RunLength() || run_.size() >= kRunMax))
        FlushRun();
    if (run_.empty())
        runFirst_ = r;
    run_.insert(run_.end(), pCurrent->Bytes().begin(), pCurrent->Bytes().end());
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
    TInsertSink sink;
    AddKeys(record, r, sink);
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
