#pragma once
// Inside the store: the keys of a record, making a key entry and handing it
// to a list, with the texts for either failure. Not for the windows.

#include "base/Copy.h"
#include "base/Termin.h"
#include "store/IdxList.h"
#include "store/Problems.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

struct TKeyMsgs {
    const char* sNoEntry;   // no memory for the entry
    const char* sNoInsert;  // the list refused it
};

inline constexpr TKeyMsgs kDeletedMsgs{"Speicher-Problem: pIdxDeleted = nil.",
                                       "Speicher-Problem bei IdxListDeleted.KeyInsert()."};
inline constexpr TKeyMsgs kSkipDatumMsgs{"Speicher-Problem: pIdxSkipDatum = nil.",
                                         "Speicher-Problem bei IdxListSkipDatum.KeyInsert()."};
inline constexpr TKeyMsgs kAllTermMsgs{"Speicher-Problem: pIdxAllTerm = nil.",
                                       "Speicher-Problem bei IdxAllTermList.KeyInsert()."};
inline constexpr TKeyMsgs kFaellDatMsgs{"Speicher-Problem: pIdxFaellDat = nil.",
                                        "Speicher-Problem bei IdxListFaellDat.KeyInsert()."};

// One KeyInsert of the entry (key, r), or with bFileOrder one
// KeyInsertInFileOrder; a failure is noted in problems and the entry dropped.
inline void InsertKey(TIdxList& list, std::string_view key, std::int32_t r, const TKeyMsgs& msgs,
                      TProblems& problems, bool bFileOrder = false)
{
    auto* entry = new (std::nothrow) TIdxEntry{std::string(key), r};
    if (!entry) {
        problems.Add(TProblemKind::kMemory, msgs.sNoEntry);
        return;
    }
    if (!(bFileOrder ? list.KeyInsertInFileOrder(entry) : list.KeyInsert(entry))) {
        delete entry;
        problems.Add(TProblemKind::kMemory, msgs.sNoInsert);
    }
}

// The keys of a record without a text of their own, kept in buf.
// Month and day of a date text, month at character m and day at d (from 1),
// cut as Copy cuts them; kept in buf.
inline std::string_view MonthDay(std::string_view s, std::size_t m, std::size_t d, char (&buf)[4])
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

inline std::string_view SkipDatumKey(const TTermin& record, char (&buf)[4])
{
    return MonthDay(record.EnteredDateView(), 4, 1, buf);
}

inline std::string_view AllTermKey(const TTermin& record, char (&buf)[4])
{
    return MonthDay(record.DateKeyView(), 6, 9, buf);
}
