// Changing appointments while keeping the data file and the key lists in step.
#include "base/Values.h"
#include "rules/Faellig.h"
#include "store/DateiIdxKeys.h"
#include "store/DateiIdxTermine.h"

#include <cstdint>
#include <cstring>

bool TDateiIdxTermine::MakeNewEntry()
{
    CheckNotAhead();
    TIdxEntry* e = nullptr;
    if (IdxListDeleted.First(e) < 0)
        return GoEnd();
    Touched(e->lRecNo);
    bool bPlace = GoRecNo(e->lRecNo);
    if (!bPlace) {
        problems_.Add(TProblemKind::kRead, "Problem bei GoRecNo() in TDateiIdxTermine.MakeNewEntry().");
        // the failed read may have left the position on an active record
        bPlace = GoEnd();
    }
    return IdxListDeleted.Delete() && bPlace;
}

void TDateiIdxTermine::InsertCurrentKeys()
{
    const TTermin record = *pCurrent;
    InsertKeys(record, RecNo());
}

void TDateiIdxTermine::UpdateDueList()
{
    CheckNotAhead();
    const std::int32_t r = RecNo();
    Touched(r);
    const bool bDue = IsFaellig(*pCurrent);
    if (IdxListFaellDat.FindRecNo(r)) {
        if (!bDue)
            IdxListFaellDat.Delete();
    } else if (bDue) {
        InsertKey(IdxListFaellDat, pCurrent->DateKey(), r, kFaellDatMsgs, problems_);
    }
}

void TDateiIdxTermine::ReKeyDates()
{
    CheckNotAhead();
    const std::int32_t r = RecNo();
    Touched(r);
    if (IdxListSkipDatum.FindRecNo(r)) {
        IdxListSkipDatum.Delete();
        InsertKey(IdxListSkipDatum, SkipDatumKey(*pCurrent), r, kSkipDatumMsgs, problems_);
    }
    if (IdxAllTermList.FindRecNo(r)) {
        IdxAllTermList.Delete();
        InsertKey(IdxAllTermList, AllTermKey(*pCurrent), r, kAllTermMsgs, problems_);
    }
}

bool TDateiIdxTermine::Delete()
{
    CheckNotAhead();
    // Its slot is on the free list already; a second entry there would hand
    // the slot to two new appointments.
    if (pCurrent->Deleted() != 0)
        return false;
    pCurrent->SetDeleted(1);
    if (!DataToFile()) {
        pCurrent->SetDeleted(0);  // the record is still active
        problems_.Add(TProblemKind::kWrite, "Problem bei DataToFile() in SaveDataToDB() aufgetreten.");
        return false;
    }

    const std::int32_t r = RecNo();
    Touched(r);
    if (IdxListFaellDat.FindRecNo(r))
        IdxListFaellDat.Delete();
    if (IdxListSkipDatum.FindRecNo(r) && !IdxListSkipDatum.Delete())
        problems_.Add(TProblemKind::kInternal,
                      "Problem bei IdxListSkipDatum.Delete() in  TDateiIdxTermine.Delete().");
    if (IdxAllTermList.FindRecNo(r) && !IdxAllTermList.Delete())
        problems_.Add(TProblemKind::kInternal,
                      "Problem bei IdxAllTermList.Delete() in  TDateiIdxTermine.Delete().");

    // A slot that was saved over while deleted is still on the free list.
    TIdxEntry* free = IdxListDeleted.GetCurrent();
    const std::int32_t back = free ? free->lRecNo : -1;
    if (IdxListDeleted.FindRecNo(r)) {
        IdxListDeleted.FindRecNo(back);
    } else {
        InsertKey(IdxListDeleted, DeletedKey(*pCurrent), r, kDeletedMsgs, problems_);
    }

    // The browse position is now on the appointment that followed the deleted
    // one (or the new last one); the edit window shows that next.
    if (const TIdxEntry* next = IdxListSkipDatum.GetCurrent())
        if (!GoRecNo(next->lRecNo))
            problems_.Add(TProblemKind::kRead, "Problem bei GoRecNo() in TDateiIdxTermine.Delete().");
    return true;
}

bool TDateiIdxTermine::SetErledigt(std::int32_t n, const std::function<bool()>& bDeleteOneOff)
{
    CheckNotAhead();
    const TIdxEntry* e = IdxListFaellDat.GetNth(n);
    if (!e || !GoRecNo(e->lRecNo))
        return false;
    Touched(RecNo());
    if (pCurrent->Regular() != kOneOff) {
        // stays due state 2; IsFaellig is false from now on and the next
        // UpdateFaellig closes it. A failed write leaves it due, and the user
        // must hear of it: the line would simply stay without a word.
        pCurrent->SetDone(1);
        if (!DataToFile()) {
            pCurrent->SetDone(0);
            problems_.Add(TProblemKind::kWrite, "Problem bei DataToFile() in SetErledigt() aufgetreten.");
            return false;
        }
    } else if (bDeleteOneOff()) {
        if (!Delete())
            problems_.Add(TProblemKind::kInternal,
                          "internes Problem bei Aufruf von Delete \rin TDateiIdxTermine.SetErledigt.");
    }
    return true;
}

bool TDateiIdxTermine::SaveNewEntries(const std::vector<TTermin>& records, std::vector<std::int32_t>& recNos,
                                      const std::vector<TSideFile>& sides)
{
    std::vector<std::uint8_t> data(records.size() * kTerminSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(data.data() + i * kTerminSize, records[i].Bytes().data(), kTerminSize);
    return SaveNewEntries(data.data(), static_cast<std::int32_t>(records.size()), recNos, sides);
}

bool TDateiIdxTermine::SaveNewEntries(const std::uint8_t* data, std::int32_t count,
                                      std::vector<std::int32_t>& recNos, const std::vector<TSideFile>& sides)
{
    recNos.clear();
    if (count < 0)
        return false;
    const auto wanted = static_cast<std::size_t>(count);
    std::vector<std::int32_t> slots = FreeSlots(wanted);
    const std::int32_t lEnd = RecCount();
    if (!WriteNewRecords(slots, data, count, sides))
        return false;
    recNos = slots;
    for (std::size_t i = slots.size(); i < wanted; ++i)
        recNos.push_back(lEnd + static_cast<std::int32_t>(i - slots.size()));
    return true;
}

std::vector<std::int32_t> TDateiIdxTermine::FreeSlots(std::size_t most)
{
    // In the order MakeNewEntry hands them out.
    std::vector<std::int32_t> slots;
    TIdxEntry* e = nullptr;
    if (most > 0 && IdxListDeleted.First(e) >= 0)
        do {
            slots.push_back(e->lRecNo);
        } while (slots.size() < most && (e = IdxListDeleted.Next()));
    return slots;
}

bool TDateiIdxTermine::BeginNewEntries(const std::vector<std::string>& sidePaths)
{
    return BeginNewRecords(FreeSlots(SIZE_MAX), sidePaths);
}
