#include "store/DateiIdxTermine.h"

#include "base/Copy.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Month before day, without the year: "08.04.1997" gives "0408", so appointments of different
// years sort together by their day in the year.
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

TDateiIdxTermine::TDateiIdxTermine(const std::string& sName, TOpenMode mode) : TPersTerm(sName, mode) {}

TDateiIdxTermine::~TDateiIdxTermine()
{
    // A build ahead holds a pointer to this object, so it must end before the lists are cleared.
    ahead_.Wait();
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
}

void TDateiIdxTermine::SetBuildThreads(unsigned n) { buildThreads_ = n; }

std::vector<TProblem> TDateiIdxTermine::TakeProblems()
{
    ahead_.Wait();
    return problems_.Take();
}

void TDateiIdxTermine::BuildIndexAhead()
{
    ahead_.Start([this] { TListBuild(*this, kAllLists, buildThreads_).Run(); });
}

void TDateiIdxTermine::SetLineMeasure(std::shared_ptr<TLineMeasure> measure)
{
    ahead_.Wait();
    measure_ = std::move(measure);
    if (!measure_) {
        SetWriteWatch(nullptr);
        return;
    }
    // The watch holds a bare pointer that measure_ keeps alive; whoever replaces measure_ must
    // therefore replace the watch too, as both paths here do.
    SetWriteWatch([m = measure_.get()](std::int32_t n, const std::uint8_t* bytes) {
        TTermin record;
        if (bytes)
            std::memcpy(record.Bytes().data(), bytes, kTerminSize);
        m->Keep(n, bytes ? m->Of(record) : -1);
    });
}

void TDateiIdxTermine::BuildIndex()
{
    if (!ahead_.Take())
        TListBuild(*this, kAllLists, buildThreads_).Run();
}

void TDateiIdxTermine::BuildIndexOf(unsigned lists)
{
    CheckNotAhead();
    TListBuild(*this, lists, buildThreads_).Run();
}

std::int32_t TDateiIdxTermine::ListCount(std::int16_t iIndex) const
{
    CheckNotAhead();
    switch (iIndex) {
    case kIdxListFaellDat:
        return IdxListFaellDat.Count();
    case kIdxListSkipDatum:
        return IdxListSkipDatum.Count();
    case kIdxAllTermList:
        return IdxAllTermList.Count();
    default:
        return 0;
    }
}

void TDateiIdxTermine::InsertKeys(const TTermin& record, std::int32_t r)
{
    CheckNotAhead();
    Touched(r);
    AddKeys(record, r, ClockNow(), false);
}

bool TDateiIdxTermine::AddKeys(const TTermin& record, std::int32_t r, TLocalTime now, bool bFileOrder)
{
    // deleted records count too: their numbers are never handed out again
    if (record.EntryNo() > lHighestNo)
        lHighestNo = record.EntryNo();
    if (record.Deleted() != 0) {
        InsertKey(IdxListDeleted, DeletedKey(record), r, kDeletedMsgs, problems_, bFileOrder);
        return true;
    }
    InsertKey(IdxListSkipDatum, SkipDatumKey(record), r, kSkipDatumMsgs, problems_, bFileOrder);
    InsertKey(IdxAllTermList, AllTermKey(record), r, kAllTermMsgs, problems_, bFileOrder);
    bool bDue = false;
    try {
        bDue = UpdateFaelligIsDue(*pCurrent, now);
    } catch (const EConvertError& e) {
        // as in a build: the record keeps its bytes and gets no due entry
        *pCurrent = record;
        problems_.Add(TProblemKind::kRule, e.what());
        return true;
    }
    if (bFileOrder && pCurrent->DateKeyView() != record.DateKeyView())
        Touched(r);
    if (bDue && measure_)
        measure_->Keep(r, measure_->Of(record));
    // An unchanged record is already in its slot. After a failed write the
    // next build evaluates the record again.
    const bool written = *pCurrent == record || WriteAt(r);
    // The due list takes the date key as the record came.
    if (bDue)
        InsertKey(IdxListFaellDat, record.DateKey(), r, kFaellDatMsgs, problems_, bFileOrder);
    return written;
}

// Duplicates do no harm, as RefreshIndex removes them.
void TDateiIdxTermine::Touched(std::int32_t r)
{
    try {
        touched_.push_back(r);
    } catch (const std::bad_alloc&) {
        builtOn_.reset();  // without the note only a build is sure
    }
}

bool TDateiIdxTermine::RefreshIndex()
{
    // Moving one record's entries walks the long lists; beyond this many
    // records a build is quicker.
    constexpr std::size_t kMost = 64;
    ahead_.Wait();
    const TLocalTime now = ClockNow();
    if (ahead_.Pending() || !builtOn_ || *builtOn_ != std::chrono::floor<std::chrono::days>(now))
        return false;
    std::sort(touched_.begin(), touched_.end());
    touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    if (touched_.size() > kMost)
        return false;
    // Every changed record is read and evaluated before any list changes,
    // so that declining leaves the lists as they were.
    std::vector<std::pair<std::int32_t, TTermin>> recs;
    recs.reserve(touched_.size());
    for (const std::int32_t r : touched_) {
        TTermin record;
        if (!PeekRecord(r, record))
            return false;
        if (record.Deleted() == 0) {
            TTermin updated = record;
            try {
                UpdateFaelligIsDue(updated, now);
            } catch (...) {
                return false;  // a build ends there, as it does
            }
        }
        recs.emplace_back(r, record);
    }
    touched_.clear();
    TIdxList* const lists[] = {&IdxListFaellDat, &IdxListSkipDatum, &IdxAllTermList, &IdxListDeleted};
    for (const auto& [r, record] : recs)
        for (TIdxList* list : lists)
            if (list->FindRecNo(r))
                list->Delete();
    // In file order, as a build gives them to the lists; the due states go
    // back as a build's write-back does, synced once and a failure told once.
    DeferSync(true);
    bool written = true;
    for (const auto& [r, record] : recs) {
        *pCurrent = record;
        written = AddKeys(record, r, now, true) && written;
    }
    DeferSync(false);
    if (!SyncIfDue() || !written)
        problems_.Add(TProblemKind::kWriteBack, "Problem bei DataToFile() in RefreshIndex() aufgetreten.");
    // Where a build leaves the positions and the current record.
    for (TIdxList* list : lists)
        list->GoLastAdded();
    GoEnd();
    if (RecCount() > 0)
        PeekRecord(RecCount() - 1, *pCurrent);
    return true;
}

TIdxList* TDateiIdxTermine::ListOf(std::int16_t iIndex, const char* sOperation)
{
    CheckNotAhead();
    switch (iIndex) {
    case kIdxListFaellDat:
        return &IdxListFaellDat;
    case kIdxListSkipDatum:
        return &IdxListSkipDatum;
    case kIdxAllTermList:
        return &IdxAllTermList;
    default:
        problems_.Add(TProblemKind::kInternal,
                      std::string("unbekannter Wert für iIndex in TDateiIdxTermine.") + sOperation + ".");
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

// Returns 0 when MoveBy reports the whole way, 1 when it does not but dest was still filled, and
// -1 when there is no entry or its record cannot be read.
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
    TIdxList* list = ListOf(iIndex, "ListRecNos");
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

// n is a place in the chosen list, not a record number. On false, dest is untouched.
bool TDateiIdxTermine::GoListEntry(bool bAll, std::int32_t n, TTermin& dest)
{
    CheckNotAhead();
    TIdxList& list = bAll ? IdxAllTermList : IdxListFaellDat;
    const TIdxEntry* e = list.GetNth(n);
    if (!e || !GoRecNo(e->lRecNo))
        return false;
    // browsing in the edit window goes on from this appointment
    IdxListSkipDatum.FindRecNo(e->lRecNo);
    GetRecord(dest);
    return true;
}
