#pragma once
// Inside the store: making a key entry and handing it to a list, with the
// messages for either failure. Not for the windows.

#include "store/IdxList.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>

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

// An error box with the single button OK.
void ShowStoreError(const char* text);

// One KeyInsert per entry.
struct TInsertSink {
    static constexpr bool kRunWrites = false;
    bool Add(TIdxList& list, TIdxEntry* entry) { return list.KeyInsert(entry); }
};

// Makes the entry (key, r) and gives it to list through sink; a failure is
// shown and the entry dropped. Keys are short enough never to allocate.
template <class Sink>
void AddKey(Sink& sink, TIdxList& list, std::string key, std::int32_t r, const TKeyMsgs& msgs)
{
    auto* entry = new (std::nothrow) TIdxEntry{std::move(key), r};
    if (!entry) {
        ShowStoreError(msgs.sNoEntry);
        return;
    }
    if (!sink.Add(list, entry)) {
        delete entry;
        ShowStoreError(msgs.sNoInsert);
    }
}
