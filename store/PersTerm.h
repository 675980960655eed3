#pragma once
// TPersTerm: the data file ZELMORA.DAT as a file of 120-byte records.
//
// The file has no header: record n lies at bytes 120*n .. 120*n+119, and the
// number of records is the file size divided by 120, rounded down (a partial
// tail is never read; the next append overwrites it). Every read lands in the
// one-record buffer pCurrent, every write takes the record from there.
//
// The position is in records: the record that the next read or write touches.
// After GoRecNo, ReadCurrent and DataToFile it stands on the record just
// touched, so GoRecNo(n) then DataToFile rewrites record n; ReadNext leaves it
// behind the record read (that record is RecNo() - 1).
//
// Nothing here shows a message or throws: every failure is taken where it
// occurs and reported by the result (false, or -2 from RecNo); the next call
// starts clean, and a failed call leaves the position where it was. A file
// that could not be opened or created leaves bOpened false and makes every
// operation fail.
//
// The file is this program's alone while it is open (one reminder runs per
// data file), so its record count is taken once at opening and kept up to
// date by the appends, and ReadNext reads ahead in blocks.

#include "base/Termin.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// How the file is opened. ReadOnly never creates or changes the file: a
// missing file leaves bOpened false; the file is read into memory once, and
// every later read and every write over an existing record works on that
// copy (appending fails). So the due states can be brought up to date for
// one run without touching the file.
enum class TOpenMode { ReadWrite, ReadOnly };

// A file written in one step with new records (WriteNewRecords): its path
// and its new contents, or (write given) what write puts into the stream, so
// that a large one is never held whole; write returns false when it could
// not make them.
struct TSideFile {
    std::string sPath;
    std::string sText;
    std::function<bool(std::ostream&)> write;
};

// Where WriteNewRecords keeps its journal for the data file sDataFile: beside
// the file its name leads to once every link is resolved, so that an opening
// through a link and one through the file's own name see the same journal.
std::string JournalPath(const std::string& sDataFile);

class TPersTerm {
public:
    // Records that a pass over the file reads in one go: a pass over 100,000
    // records is then a few hundred system calls instead of one per record.
    static constexpr std::int32_t kReadBlock = 512;
    // The most records a data file may hold (480 MiB): a larger one (a huge
    // sparse file, a disk image given by mistake) is not opened, so that
    // neither the window nor an option reads it for minutes into memory.
    static constexpr std::int32_t kMaxRecords = 4 * 1024 * 1024;

    // Opens the file, or creates it empty when nothing is there (OpenFile).
    // Something that is there but cannot be opened for reading and writing
    // (a directory, a FIFO or device, a file without the rights, a dangling
    // link) is never replaced or created through, and a file of more than
    // kMaxRecords records is not read; the store is then not opened.
    explicit TPersTerm(const std::string& sName, TOpenMode mode = TOpenMode::ReadWrite);
    // Closes the file; a failing close is ignored, everything is written by then.
    virtual ~TPersTerm();
    TPersTerm(const TPersTerm&) = delete;
    TPersTerm& operator=(const TPersTerm&) = delete;

    virtual std::string GetFileName() const { return sFileName; }

    // The position; -2 when there is none (no open file).
    std::int32_t RecNo() const;
    // Position := 0.
    bool GoTop();
    // Position := number of records, where a write appends.
    bool GoEnd();

    // Reads the record at the position into buffer and pCurrent and moves the
    // position on by one. False at the end of the file or on a read error;
    // buffer and pCurrent are then untouched.
    bool ReadNext(TTermin& buffer);
    // Reads the record at the position into pCurrent; the position stays.
    // False at the end of the file or on a read error.
    bool ReadCurrent();
    // Position := n, then ReadCurrent. False when n is negative or not below
    // the number of records, or the read fails; on success the position is n,
    // on failure it stays where it was.
    bool GoRecNo(std::int32_t n);
    // GoRecNo(n), then GetRecord(dest); dest is untouched when GoRecNo fails.
    bool GoRecNoGet(std::int32_t n, TTermin& dest);

    // Writes pCurrent at the position (appending at the end) and syncs the
    // file's data (Sync), so that a record reported written survives a power
    // cut; the position stays on the written record. A write cut short is
    // continued until the record is whole. False when the write or the sync
    // fails; the slot then holds its old bytes again (an appended record is
    // taken off again), synced, as far as the file lets it: after a failed
    // sync Linux may have dropped the new bytes unwritten, so what the disk
    // holds is known only once the old bytes' own sync succeeds.
    bool DataToFile();
    // Writes pCurrent as record n and puts the position back where it was,
    // also when the write fails (a running pass over the file then goes on
    // with its next record). False when n is outside 0..RecCount or the write
    // fails.
    bool WriteAt(std::int32_t n);

    void SetRecord(const TTermin& source) { *pCurrent = source; }
    void GetRecord(TTermin& dest) const { dest = *pCurrent; }
    // SetRecord(source), then DataToFile.
    bool WriteToFile(const TTermin& source);

    // Brings every record written so far onto the disk (fdatasync). False
    // when that fails (the writes may be lost) or the file is not open; a
    // ReadOnly store has nothing to bring there.
    bool Sync();
    // Sync when something was written since the last Sync that DataToFile
    // did not sync itself; true when nothing waits.
    bool SyncIfDue();
    // While deferred, DataToFile leaves the sync to the caller's Sync or
    // SyncIfDue: for a run that writes many records and reports once.
    void DeferSync(bool bDefer);

    // Writes count new records from data (whole records back to back) in
    // one step: the first slots.size() over those records (free slots), the
    // rest appended behind the last record, then synced. Until the step is
    // done a journal beside the file (JournalPath) holds what the slots held
    // and the file's old size; a step cut short (a crash, a power cut) is
    // undone by the next opening of the file, so its records show all or not
    // at all. False, with the file as before, when a step fails or a slot
    // lies outside the file. After a failed sync the old bytes are put back
    // and synced again (Linux may have dropped the new ones unwritten after
    // the failure); when that sync fails too, the journal stays and the next
    // opening puts them back once more. A journal that cannot be made sure
    // on the disk (its folder not synced) fails the step before any record
    // changes.
    //
    // sides: files that belong to the same step (what the records' entry
    // numbers stand for elsewhere): each is written whole (ReplaceFile) after
    // the records are synced and before the journal goes, and the journal
    // holds what it held, so that an undone step puts it back as well (one
    // that was not there is removed). A side that cannot be written fails the
    // step.
    bool WriteNewRecords(const std::vector<std::int32_t>& slots, const std::uint8_t* data, std::int32_t count,
                         const std::vector<TSideFile>& sides = {});
    // The same step for records that come one at a time, as an import reads
    // them, so that they need not be held. BeginNewRecords puts the journal
    // in place before any record changes: the file's size, what each of
    // slots (every free slot the step may fill) holds and what each side
    // file of sidePaths holds. AddNewRecord writes the next record into the
    // next of those slots, then behind the last record, unsynced.
    // EndNewRecords syncs them, writes sides (each one of sidePaths; one not
    // given is left as it is) and removes the journal. When any of them
    // fails, and on CancelNewRecords, the file and the side files are as
    // before; a crash in between leaves the journal for the next opening.
    // Until the end RecCount and every read show the file as before.
    bool BeginNewRecords(const std::vector<std::int32_t>& slots, const std::vector<std::string>& sidePaths);
    bool AddNewRecord(const std::uint8_t* record);
    bool EndNewRecords(const std::vector<TSideFile>& sides);
    void CancelNewRecords();
    // A step of BeginNewRecords runs.
    bool InNewRecords() const { return pRun != nullptr; }
    // Records the running step has written into free slots, and behind the last.
    std::int32_t NewRecordsInSlots() const;
    std::int32_t NewRecordsAppended() const;

    // The side file whose writing failed the last WriteNewRecords; empty
    // when it was not a side file.
    const std::string& FailedSide() const { return sFailedSide; }

    std::int32_t GetHighestNo() const { return lHighestNo; }
    // Raises lHighestNo by one. False, with lHighestNo unchanged, when it
    // already is the highest number a record can carry: no number is left.
    bool IncHighestNo();
    // A new entry number can still be handed out.
    bool HasFreeNo() const { return lHighestNo < INT32_MAX; }

    // Number of whole records in the file; -1 when it is not open.
    std::int32_t RecCount() const { return bOpened ? lCount : -1; }
    // The bytes behind the last whole record (a record cut short by a crash
    // or a copy), which an append writes over; 0 when not open.
    std::int64_t TailBytes() const;
    // Told of every write from now on, record by record: its number and its
    // bytes as the file now holds them, or null when the write failed (what
    // the file holds there is then not known). So a cache over record
    // numbers stays in step with the file. Null: nobody is told.
    using TWriteWatch = std::function<void(std::int32_t n, const std::uint8_t* bytes)>;
    void SetWriteWatch(TWriteWatch watch) { pWatch = std::move(watch); }
    // Reads the records given (record numbers in any order, those outside
    // the file passed over) in one pass over the blocks that hold them and
    // gives each to f once, in file order; the position and pCurrent stay.
    // False when a read fails.
    bool ReadEach(const std::vector<std::int32_t>& recNos,
                  const std::function<void(std::int32_t n, const TTermin& record)>& f) const;

    // Reads record n into dest without moving the position or touching
    // pCurrent; false (dest untouched) when there is no record n.
    bool PeekRecord(std::int32_t n, TTermin& dest) const;
    // Reads records first .. first + count - 1 (as far as the file goes) into
    // out in one read, without moving the position or touching pCurrent or
    // the read-ahead block, so that several threads may read at once. The
    // number of whole records read; -1 on a read error.
    std::int32_t ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* out) const;

    bool IsOpened() const { return bOpened; }
    bool IsReadOnly() const { return iMode == TOpenMode::ReadOnly; }
    // The current-record buffer.
    const TTermin& Current() const { return *pCurrent; }

protected:
    // Rewrites the records first .. first + count - 1 from data (count whole
    // records back to back) in one write, without a sync (SyncIfDue does it);
    // the position stays. False when the run does not lie inside the file or
    // the write fails; the run's old bytes are then put back as far as the
    // file lets it.
    bool WriteRun(std::int32_t first, const std::uint8_t* data, std::int32_t count);

    std::unique_ptr<TTermin> pCurrent;
    bool bOpened = false;
    std::int32_t lHighestNo = 0;
    std::string sFileName;

private:
    bool OpenFile(const std::string& sName);
    bool OpenReadOnly(const std::string& sName);
    // A WriteNewRecords cut short leaves its journal: the file (ReadOnly: the
    // copy in memory) gets its old bytes and size back. False when the file
    // could not be mended; it then stays closed.
    bool UndoCutRun();
    // Removes the journal for good (its folder synced); false when that fails.
    static bool RemoveJournal(const std::string& sJournal);
    // Takes the record count from the open file.
    bool CountRecords();
    // Position := n when 0 <= n <= number of records; otherwise it stays.
    bool Seek(std::int32_t n);
    // Record n: from the copy in memory when ReadOnly, else from the file; with bAhead from the read-ahead
    // block, which is filled from n on when it does not hold n.
    bool Fetch(std::int32_t n, TTerminBytes& out, bool bAhead) const;
    // Tells the write watch of a write of count records.
    void Tell(std::int32_t first, const std::uint8_t* data, std::int32_t count, bool bOk) const;
    // Keeps the read-ahead block in step with a write of count records.
    void Written(std::int32_t first, const std::uint8_t* data, std::int32_t count, bool bOk);

    // Writes the appended records that wait in the running step's block.
    bool FlushAppended();

    struct TNewRun {
        std::vector<std::int32_t> freeSlots;
        std::vector<std::string> sides;
        std::size_t filled = 0;
        std::int32_t appended = 0;        // written behind the last record, the block's included
        std::vector<std::uint8_t> block;  // appended ones not yet written
    };

    TOpenMode iMode;
    std::string sFailedSide;
    std::unique_ptr<TNewRun> pRun;
    // ReadOnly: the whole file, read into memory (not mapped: a read error
    // or another process cutting the file would end a mapped reader)
    std::unique_ptr<std::uint8_t[]> pImage;
    int iFd = -1;
    std::int32_t lPos = 0;
    std::int32_t lCount = 0;
    // Records lAheadFirst .. lAheadFirst + lAheadCount - 1 as last read.
    mutable std::vector<std::uint8_t> pAhead;
    mutable std::int32_t lAheadFirst = 0;
    mutable std::int32_t lAheadCount = 0;
    TWriteWatch pWatch;
    bool bDeferSync = false;
    bool bSyncDue = false;

protected:
    // A pass over the file that read on its own (ReadRecords) ends: the
    // position goes to n and, when last is given, pCurrent takes those
    // bytes, as a pass of ReadNext up to n leaves them.
    void EndPass(std::int32_t n, const std::uint8_t* last);
    // The read-ahead block is read anew before it is used next.
    void ForgetReadAhead() { lAheadCount = 0; }
};
