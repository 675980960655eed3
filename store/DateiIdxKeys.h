#pragma once
// Inside the store: making a key entry and handing it to a list, with the
// messages for either failure. Not for the windows.

#include "store/IdxList.h"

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

// An error box with the single button OK.
void ShowStoreError(const char* text);

// One KeyInsert per entry.
struct TInsertSink {
    static constexpr bool kRunWrites = false;
    TIdxListLoader::TAdded Add(TIdxList& list, std::string_view key, std::int32_t r)
    {
        auto* entry = new (std::nothrow) TIdxEntry{std::string(key), r};
        if (!entry)
            return TIdxListLoader::TAdded::kNoEntry;
        if (list.KeyInsert(entry))
            return TIdxListLoader::TAdded::kOk;
        delete entry;
        return TIdxListLoader::TAdded::kNoNode;
    }
};

// Gives the entry (key, r) to list through sink; a failure is shown and the
// entry dropped.
template <class Sink>
void AddKey(Sink& sink, TIdxList& list, std::string_view key, std::int32_t r, const TKeyMsgs& msgs)
{
    switch (sink.Add(list, key, r)) {
    case TIdxListLoader::TAdded::kOk:
        return;
    case TIdxListLoader::TAdded::kNoEntry:
        ShowStoreError(msgs.sNoEntry);
        return;
    case TIdxListLoader::TAdded::kNoNode:
        ShowStoreError(msgs.sNoInsert);
        return;
    }
}
