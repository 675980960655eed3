#pragma once
// TDateiIdxTermine: the appointment store as the windows see it, the data
// file with four sorted key lists over it.
//
//   list              iIndex  holds                       key
//   IdxListFaellDat   0       active records now due      date key, 10 chars (1996.04.05)
//   IdxListSkipDatum  1       all active records          entered date, month and day (0408)
//   IdxAllTermList    2       all active records          date key, month and day (0405)
//   IdxListDeleted    -       deleted records (free slots) entry number as decimal text (17)
//
// Month-and-day keys carry no year, so the browse and the all list run from
// January to December; equal keys keep their file order. The free slots sort
// as text, 10 before 9.
//
// The current record is the file position with pCurrent; most operations
// move it, as each one says. Failures that the user must hear of are noted
// as problems (TakeProblems) with the program's German texts, in the order
// they arose, and the operation goes on; the next BuildIndex repairs a list
// entry that was lost that way. The store shows nothing itself.
//
// Nothing here throws but std::bad_alloc where a call needs room beyond
// its list entries (a build's records, the records RefreshIndex, ListRecNos
// and SaveNewEntries gather); a record the due rules cannot evaluate is a
// problem, never an exception.

#include "rules/Clock.h"
#include "store/IdxList.h"
#include "store/ListBuild.h"
#include "store/PersTerm.h"
#include "store/Problems.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The iIndex of the lists that the walks take.
inline constexpr std::int16_t kIdxListFaellDat = 0;
inline constexpr std::int16_t kIdxListSkipDatum = 1;
inline constexpr std::int16_t kIdxAllTermList = 2;

class TDateiIdxTermine : public TPersTerm {
public:
    // Opens or creates the file; the lists stay empty until BuildIndex.
    // Opened ReadOnly, BuildIndex brings the due states up to date in memory
    // only and the file stays as it was.
    explicit TDateiIdxTermine(const std::string& sName, TOpenMode mode = TOpenMode::ReadWrite);
    ~TDateiIdxTermine() override;

    // Rebuilds the four lists and lHighestNo from the file in one pass,
    // bringing every active record's due state up to date in the file
    // (UpdateFaellig, written back when it changed; the write-back is synced
    // once at the end of the pass): the lists and the file end as after
    // InsertKeys of every record in file order into empty lists (TListBuild
    // gets there faster). Afterwards each list's position is on the entry
    // added last and the file position is behind the last record read. A
    // read error ends the pass there, and so does a record the due rules
    // cannot evaluate (after its browse and all entries); either is a
    // problem (kRead, kRule), and the lists hold the records before it.
    void BuildIndex();
    // Starts the next BuildIndex now, in a thread of its own, so that the
    // lists are built while the program gets its windows ready. Until that
    // BuildIndex the store may only be asked IsOpened and given a line
    // measure (which waits for the build, whose records are then not
    // measured);
    // BuildIndex waits for it and takes its lists over, and its problems,
    // instead of reading the file again. The destructor waits for it too.
    void BuildIndexAhead();
    // The line measure that each build keeps for its due records and
    // InsertKeys and every write for theirs; null: none. Waits for a build
    // started ahead.
    void SetLineMeasure(std::shared_ptr<TLineMeasure> measure);
    const TLineMeasure* LineMeasure() const { return measure_.get(); }

    // The lists a build fills, combined with |.
    enum TLists : unsigned {
        kListDueDates = 1u,
        kListBrowse = 2u,
        kListAllDates = 4u,
        kListFree = 8u,
        kAllLists = 15u,
    };
    // The same pass over the file with the same due rules and writes, filling
    // only the lists asked for; the others stay empty. For the listings that
    // read one list and change nothing.
    void BuildIndexOf(unsigned lists);

    // Adds one record with record number r, as the build does for each:
    // a deleted one to the free slots; an active one with its browse key from
    // its entered date, all key and (when it is due after UpdateFaellig) due
    // key from its date key as passed in. pCurrent must hold the same record;
    // it is updated and written back to r when it changed, the file position
    // stays. lHighestNo takes its entry number when that is higher.
    void InsertKeys(const TTermin& record, std::int32_t r);

    // Brings the four lists, the file position and the current record to
    // what BuildIndex would give at this moment, after changes of single
    // appointments (marking done, saving, a new entry, deleting) on the day
    // of the last build. Within that day the due rules give every other
    // record what the build gave it, so only the records changed since are
    // evaluated again (their due states written back as a build writes
    // them) and their entries moved, in file order among equal keys.
    // False, with nothing done, where BuildIndex is needed: the day has
    // changed since the last build, that build did not read the whole file,
    // a changed record cannot be read or its evaluation throws, or more
    // records changed than moving them one by one is worth.
    bool RefreshIndex();

    // Result codes of the three walks: -1 nothing was copied; 0 and 1 the
    // record under the new list position was read, copied into dest and is
    // the current record. An iIndex other than 0, 1, 2 is a problem
    // (kInternal), -1.
    //
    // KeyFirst: 1 when the list position already was on the first entry,
    // 0 when it moved there; -1 for an empty list or a failed read.
    std::int16_t KeyFirst(std::int16_t iIndex, TTermin& dest);
    // KeyLast: 0 when it moved to the last entry; 1 when it already was there
    // (then nothing is read or copied); -1 for an empty list or a failed read.
    std::int16_t KeyLast(std::int16_t iIndex, TTermin& dest);
    // KeyMove: moves n entries (back for n < 0); 0 when all steps were made,
    // 1 when it stopped at an end (that entry's record is copied); -1 for an
    // empty list, n = 0 or a failed read.
    std::int16_t KeyMove(std::int16_t iIndex, std::int32_t n, TTermin& dest);

    // Entries of list iIndex (0, 1, 2); 0 for another iIndex.
    std::int32_t ListCount(std::int16_t iIndex) const;

    // The record numbers of list iIndex from its start to its end, as
    // ReadList reads the records, without reading them one by one: the walk
    // stops where a record number lies outside the file. Afterwards the
    // list position and the current record are on the last of them, as after
    // ReadList. -1 (out empty) when nothing could be read, else 0.
    std::int16_t ListRecNos(std::int16_t iIndex, std::vector<std::int32_t>& out);

    // Goes to line n (from 1; n <= 1 is the first) of the main window's list,
    // IdxAllTermList when bAll, else IdxListFaellDat: makes that record
    // current, copies it into dest and puts the browse list's position on it
    // (left alone when it has no entry for it). False when the list is
    // shorter than n or the record cannot be read.
    bool GoListEntry(bool bAll, std::int32_t n, TTermin& dest);

    // ---- changes; each works on the current record ----

    // Prepares the slot for a new appointment as the file position: the free
    // slot whose entry number sorts first (taken out of IdxListDeleted), or
    // the end of the file. A free slot that cannot be read is a problem
    // (kRead) and the end of the file is taken instead, so an active record is never
    // overwritten. False when there is no place to write to.
    bool MakeNewEntry();
    // InsertKeys for the current record, just written as a new appointment.
    void InsertCurrentKeys();
    // Adds the current record to IdxListFaellDat or removes it, as IsFaellig
    // says; an entry that stays keeps its old key.
    void UpdateDueList();
    // Re-inserts the current record's entries in IdxListSkipDatum and
    // IdxAllTermList with keys from its present dates (behind equal keys);
    // a list without an entry for it is left alone.
    void ReKeyDates();
    // Marks the current record deleted in the file (a failed write is a
    // problem, kWrite), moves it from the display lists to the free slots and makes the record under the
    // browse position current (unchanged when the browse list is empty). A slot already on the free list is
    // not put there twice. False, with nothing changed, when the current record is marked deleted already or
    // the deleted flag cannot be written.
    bool Delete();
    // Marks done the appointment on line n (from 1) of the due list, which
    // becomes the current record: a regular one gets its done flag in the
    // file, a one-off one is deleted when bDeleteOneOff (asked only then)
    // says so. False when there is no line n, its record cannot be read, or
    // the done flag cannot be written (a problem, kWrite; the record stays
    // as it was). The lists are left for the caller's rebuild.
    bool SetErledigt(std::int32_t n, const std::function<bool()>& bDeleteOneOff);
    // Saves records (entry numbers given) as new appointments in one step
    // (WriteNewRecords): in turn each takes the free slot MakeNewEntry would
    // hand out next, then the end of the file. recNos gets where each went.
    // All of them are in the file and synced, or (false) none: a run cut
    // short is undone by the next opening of the file. The lists are left for
    // the caller's rebuild; a run of many then costs no key insertion each.
    // sides are written in the same step (see WriteNewRecords).
    bool SaveNewEntries(const std::vector<TTermin>& records, std::vector<std::int32_t>& recNos,
                        const std::vector<TSideFile>& sides = {});
    // The same for count records of kTerminSize bytes one after the other in data.
    bool SaveNewEntries(const std::uint8_t* data, std::int32_t count, std::vector<std::int32_t>& recNos,
                        const std::vector<TSideFile>& sides = {});

    // The same for records that come one at a time (BeginNewRecords, then
    // AddNewRecord and EndNewRecords): they take the free slots in the same
    // order, then the end of the file.
    bool BeginNewEntries(const std::vector<std::string>& sidePaths = {});
    // Up to most free slots in the order MakeNewEntry hands them out.
    std::vector<std::int32_t> FreeSlots(std::size_t most);

    TIdxList IdxListSkipDatum;
    TIdxList IdxListDeleted;
    TIdxList IdxListFaellDat;
    TIdxList IdxAllTermList;

    // At most n threads for a build's pass over the file; 1 keeps it on the
    // calling thread, 0 (the default) takes PassThreads.
    // Files under 16,384 records are always read by the calling thread.
    void SetBuildThreads(unsigned n);

    // The problems noted since the last call, in their order; waits for a
    // build started ahead, whose problems come first.
    std::vector<TProblem> TakeProblems();

private:
    friend class TListBuild;
    TIdxList* ListOf(std::int16_t iIndex, const char* sOperation);
    // A build started ahead has the lists and the file until BuildIndex
    // takes it over; in a debug build asking anything else before stops.
    void CheckNotAhead() const
    {
        assert(!ahead_.Pending() && "the store is used while a build started ahead has it");
    }
    // InsertKeys seen at `now`; with bFileOrder each entry goes where a
    // build puts it, and a record moved to another date key is noted.
    // False when the brought-up-to-date record could not be written back.
    bool AddKeys(const TTermin& record, std::int32_t r, TLocalTime now, bool bFileOrder);
    // Notes that record r's entries may differ from those a build would
    // give it now.
    void Touched(std::int32_t r);

    // The records whose entries may differ from what a build would give
    // them now: changed since the last build, or moved to another date key
    // by it (their entries carry the key they came with). Meaningful on
    // builtOn_ only, the day of the last build of all lists that read the
    // whole file.
    std::vector<std::int32_t> touched_;
    std::optional<std::chrono::local_days> builtOn_;

    // Also written by a build started ahead, which has the store to itself.
    TProblems problems_;
    unsigned buildThreads_ = 0;
    std::shared_ptr<TLineMeasure> measure_;
    TBuildAhead ahead_;
};

// Keys as the lists use them.
std::string SkipDatumKey(const TTermin& record);  // "mmdd" of the entered date
std::string AllTermKey(const TTermin& record);    // "mmdd" of the date key
std::string DeletedKey(const TTermin& record);    // the entry number
std::string DeletedKey(std::int32_t entryNo);

// Reads list iIndex from its start to its end as the main window fills its
// list: KeyFirst, then KeyMove by one as long as it gives 0; every record read
// goes to f in that order.
template <class F> void ReadList(TDateiIdxTermine& datei, std::int16_t iIndex, F&& f)
{
    TTermin buffer;
    if (datei.KeyFirst(iIndex, buffer) < 0)
        return;
    f(static_cast<const TTermin&>(buffer));
    // 1: the list has ended on the record just read; -1: nothing more to read.
    while (datei.KeyMove(iIndex, 1, buffer) == 0)
        f(static_cast<const TTermin&>(buffer));
}
