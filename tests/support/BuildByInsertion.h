#pragma once
// The yardstick that BuildIndex is measured (bench/) and checked (the store's
// tests) against: the same four lists and highest entry number, reached by
// one KeyInsert per entry in file order. Slower, and for that reason not the
// store's own route.

#include "store/DateiIdxTermine.h"

#include <cstdint>

class TDateiByInsertion : public TDateiIdxTermine {
public:
    using TDateiIdxTermine::TDateiIdxTermine;

    void BuildIndexByInsertion()
    {
        IdxListSkipDatum.Clear();
        IdxListDeleted.Clear();
        IdxListFaellDat.Clear();
        IdxAllTermList.Clear();
        lHighestNo = 0;
        if (!GoTop())
            return;
        TTermin record;
        while (ReadNext(record)) {
            const std::int32_t r = RecNo() - 1;
            if (record.EntryNo() > lHighestNo)
                lHighestNo = record.EntryNo();
            if (record.Deleted() != 0) {
                auto* entry = new TIdxEntry{DeletedKey(record), r};
                if (!IdxListDeleted.KeyInsert(entry))
                    delete entry;
            } else {
                InsertKeys(record, r);  // ReadNext left the record current, as InsertKeys needs
            }
        }
    }
};
