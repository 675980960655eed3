#include "store/DateiIdxTermine.h"

#include "base/Copy.h"
#include "base/MessageDlg.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"

#include <cstring>
#include <utility>
#include <vector>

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
    ahead_.Wait();
    IdxListSkipDatum.Clear();
    IdxListDeleted.Clear();
    IdxListFaellDat.Clear();
    IdxAllTermList.Clear();
}

void TDateiIdxTermine::SetBuildThreads(unsigned n) { buildThreads_ = n; }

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

void TDateiIdxTermine::BuildIndexOf(unsigned lists) { TListBuild(*this, lists, buildThreads_).Run(); }

void TDateiIdxTermine::InsertKeys(const TTermin& record, std::int32_t r)
{
    // deleted records count too: their numbers are never handed out again
    if (record.EntryNo() > lHighestNo)
        lHighestNo = record.EntryNo();
    if (record.Deleted() != 0) {
        InsertKey(IdxListDeleted, DeletedKey(record), r, kDeletedMsgs);
        return;
    }
    InsertKey(IdxListSkipDatum, SkipDatumKey(record), r, kSkipDatumMsgs);
    InsertKey(IdxAllTermList, AllTermKey(record), r, kAllTermMsgs);
    const bool bDue = UpdateFaelligIsDue(*pCurrent, ClockNow());
    if (bDue && measure_)
        measure_->Keep(r, measure_->Of(record));
    // An unchanged record is already in its slot. A failed write is not
    // reported: the next build evaluates the record again.
    if (*pCurrent != record)
        WriteAt(r);
    // The due list takes the date key as the record came.
    if (bDue)
        InsertKey(IdxListFaellDat, record.DateKey(), r, kFaellDatMsgs);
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
