#pragma once
// The UIDs of a data file's appointments, so that they stay the same across
// edits and a copy or move of the file, and differ between two data files.
//
// The data file gets an identity of its own, 32 random hexadecimal digits,
// kept beside it in "<data file>.uid" (the file its name leads to once every
// link is resolved), made on first need and written whole under its name at
// once. An appointment's UID is "zelmora-<identity>-<entry number>"; an entry
// number is never handed out twice in a file and stays with the appointment
// when it is edited. An appointment that came from another calendar keeps
// that calendar's UID, which the same file remembers: its event is known
// again when it is read once more.
//
// Exports of earlier versions named the file by its resolved path
// ("zelmora-<16 hexadecimal digits>-<entry number>", the tag of its lock);
// those UIDs are still known as long as the file is at that path.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TUidBook {
    std::string sIdentity;                        // empty: none could be kept
    std::map<std::int32_t, std::string> foreign;  // entry number -> UID from another calendar
    std::map<std::string, std::int32_t> byUid;    // the same the other way round
    std::string sLegacyPrefix;                    // "zelmora-<16 hex>-" of the resolved path
    bool bNotSaved = false;  // one was to be made, but none could be saved: the path's form holds
};

// The book of the data file sDataPath. bCreate: a file without one gets one,
// saved at once (its folder synced); when that fails the book has no
// identity, bNotSaved is set for the caller to tell, and the UIDs fall back
// to the path's form.
TUidBook ReadUidBook(const std::string& sDataPath, bool bCreate);

// Writes the book beside the data file whole (a temporary file renamed over
// the old one). False when that fails.
bool SaveUidBook(const std::string& sDataPath, const TUidBook& book);

// The book as SaveUidBook writes it, for a step that writes it itself.
std::string UidBookText(const TUidBook& book);

// The same with the UIDs more of further appointments, in the order of their
// entry numbers, none of them in the book yet: what UidBookText gives after
// RememberUid took each.
std::string UidBookTextWith(const TUidBook& book,
                            const std::vector<std::pair<std::int32_t, std::string_view>>& more);

// Where the book of sDataPath lies.
std::string UidBookPath(const std::string& sDataPath);

// Remembers that the appointment lEntryNo came with the UID sUid from
// another calendar. A UID that cannot stand on one line, or one that is
// remembered already, is not taken.
void RememberUid(TUidBook& book, std::int32_t lEntryNo, const std::string& sUid);

// Forgets the UID from another calendar that the appointment lEntryNo kept.
void ForgetUid(TUidBook& book, std::int32_t lEntryNo);

// The UID of the appointment with this entry number.
std::string UidOf(const TUidBook& book, std::int32_t lEntryNo);

// The entry number that the UID stands for in this file (its own form, the
// earlier form, or a remembered one), or none.
std::optional<std::int32_t> EntryNoOfUid(const TUidBook& book, const std::string& sUid);
