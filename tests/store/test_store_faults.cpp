// The store under faults of the file: writes and reads that fail, a second
// delete, the top entry number. Every row checks the file's bytes, the lists
// and the boxes shown.
#include "base/ReplaceFile.h"
#include "base/Values.h"
#include "store/FileIo.h"
#include "support/FileFault.h"
#include "support/RealFaults.h"
#include "support/StoreFixture.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// Adds nothing to StoreTest; it gives these tests a suite name and is the base of the
// parameterised classes below.
class FaultTest : public StoreTest {};

// A weekly appointment on Tuesdays whose date key lies before today: every
// build on 09.04.1997 moves it on to 15.04.1997 and writes it back.
TTermin Moving(std::int32_t no)
{
    // The state starts as kDueClosed and the build turns it to kDuePending along with the new key,
    // so both fields show whether a write-back reached the file.
    return TRec(no, "01.04.1997")
        .Regular(1)
        .Interval(0)
        .Weekday(1)
        .Key("1997.04.01")
        .State(kDueClosed)
        .Meld(2);
}

// ---- the due state written back during the build ----

struct WriteBackFault {
    const char* name;
    // The errno a refused write reports; `rule` picks the writes it applies to.
    int err;
    FileFault::TRule rule;
    // Records 0 and 2 change in the build (1 does not); which of them reach the file.
    bool bFirstWritten, bThirdWritten;
};

// Each row lets a different part of the build's write-back fail.
class BuildWriteBack : public FaultTest, public ::testing::WithParamInterface<WriteBackFault> {};

// A write-back that fails must cost neither a place in the lists nor the rest of the pass, and the
// next build has to catch up on it.
TEST_P(BuildWriteBack, BuildGoesOnAndTheNextBuildWritesWhatWasLeft)
{
    const std::vector<TTermin> records{Moving(1), TRec(2, "02.02.1996"), Moving(3)};
    WriteDataFile(file, records);
    const std::string before = ReadFileBytes(file);
    store = std::make_unique<TDateiIdxTermine>(file);
    {
        // The fault acts for as long as this object lives. The block ends it before the checks
        // read the file and before the second build.
        const FileFault fault = FileFault::Writes(GetParam().err, GetParam().rule);
        store->BuildIndex();
    }
    // Record 1 with its date in 1996 comes first, the two weekly ones follow in record order,
    // whether or not their new keys were saved.
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{1, 0, 2})) << "every record is in the lists once";
    EXPECT_EQ(RecNos(store->IdxAllTermList), (Ints{1, 0, 2}));
    EXPECT_EQ(store->RecNo(), 3) << "the pass ended behind the last record";
    // Record 1 needs no move, so its bytes must be exactly those written at the start.
    EXPECT_EQ(InFile(1), records[1]);
    // The old key 1997.04.01 in the file means the write was refused, 1997.04.15 that it arrived.
    EXPECT_EQ(InFile(0).DateKey(), GetParam().bFirstWritten ? "1997.04.15" : "1997.04.01");
    EXPECT_EQ(InFile(2).DateKey(), GetParam().bThirdWritten ? "1997.04.15" : "1997.04.01");
    EXPECT_EQ(ReadFileBytes(file).size(), before.size());
    ASSERT_EQ(Problems().size(), 1u) << "told once for the build, not once for each record";
    EXPECT_EQ(Problems()[0].sText, "Problem bei DataToFile() in BuildIndex() aufgetreten.");

    // A new store on the same file acts as the next start. With writes working again it moves the
    // records still carrying the old key.
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndex();
    EXPECT_EQ(InFile(0).DateKey(), "1997.04.15");
    EXPECT_EQ(InFile(0).DueState(), kDuePending);
    EXPECT_EQ(InFile(2).DateKey(), "1997.04.15");
}

// The last two rows refuse one record only. With record 0 refused, record 2 must still be written,
// which shows that the pass does not stop at the first error.
INSTANTIATE_TEST_SUITE_P(
    Faults, BuildWriteBack,
    ::testing::Values(WriteBackFault{"EveryWriteIoError", EIO, FileFault::Always(), false, false},
                      WriteBackFault{"EveryWriteDiskFull", ENOSPC, FileFault::Always(), false, false},
                      WriteBackFault{"OnlyTheLastRecordRefused", EIO, FileFault::AtRecord(2), true, false},
                      WriteBackFault{"OnlyTheFirstRecordRefused", EIO, FileFault::AtRecord(0), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, BuildTellsAFailedSyncOfItsWriteBackOnce)
{
    WriteDataFile(file, {Moving(1), TRec(2, "02.02.1996"), Moving(3)});
    store = std::make_unique<TDateiIdxTermine>(file);
    {
        // The writes themselves succeed here and only the sync reports an error, which has to be
        // told in the same box as a failed write.
        const FileFault fault = FileFault::Syncs(EIO);
        store->BuildIndex();
    }
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_EQ(Problems()[0].sText, "Problem bei DataToFile() in BuildIndex() aufgetreten.");
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{1, 0, 2}));

    // The box from the first build has to go, otherwise the check for an empty list would count
    // it.
    ClearProblems();
    store->BuildIndex();
    EXPECT_TRUE(Problems().empty()) << "a build with nothing to write back says nothing";
}

TEST_F(FaultTest, RebuildAfterMarkingDoneGoesOnWhenTheWriteBackFails)
{
    // Already due, with its key on 15.04.1997, so that it can be marked done before the rebuild.
    TTermin due =
        TRec(1, "01.04.1997").Regular(1).Interval(0).Weekday(1).Key("1997.04.15").State(kDueDue).Meld(7);
    Open({due, Moving(2)});
    ASSERT_TRUE(store->SetErledigt(1, [] { return false; }));
    EXPECT_EQ(InFile(0).Done(), 1);
    // Taken after the marking, so the comparison below covers the rebuild alone: the saved mark
    // must survive it.
    const std::string marked = ReadFileBytes(file);
    {
        const FileFault fault = FileFault::Writes(EIO, FileFault::Always());
        store->BuildIndex();
    }
    EXPECT_EQ(ReadFileBytes(file), marked);
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{0, 1}));
    EXPECT_EQ(RecNos(store->IdxListFaellDat), (Ints{})) << "done, so no longer due";
}

// ---- a change that cannot be written whole or made durable ----

// A due weekly appointment that "Er&ledigt" marks done; record 1 a free slot.
std::vector<TTermin> DueAndFree()
{
    // Each change in kUserChanges finds its own target here: record 0 is marked done, record 1 is
    // the slot to reuse, record 2 is deleted, and 3 is the number an append gets.
    return {TRec(1, "01.04.1997").Regular(1).Interval(0).Weekday(1).Key("1997.04.15").State(kDueDue).Meld(7),
            TRec(2, "02.02.1996").AsDeleted(), TRec(3, "03.12.1997")};
}

// Each change a user makes, on the store Open(DueAndFree()) gave; true when
// it reports success. `slot` is the record it writes.
struct UserChange {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the store passed in.
    bool (*run)(TDateiIdxTermine& d);
    std::int32_t slot;
    const char* failText;  // the box a failure shows; "" when the caller tells it
};

// MakeNewEntry has to come first, because it chooses where the following WriteToFile goes: a free
// slot if IdxListDeleted has one, otherwise behind the last record. If it fails, nothing is
// written.
bool NewEntry(TDateiIdxTermine& d)
{
    if (!d.MakeNewEntry())
        return false;
    TTermin t = TRec(9, "05.05.1997");
    // A long text makes the new record differ from the old one far into its bytes, so a record
    // written only in part does not go unnoticed.
    t.SetText("neu und ziemlich lang, damit der Rest eines halben Satzes auffaellt");
    return d.WriteToFile(t);
}

// The slot in each row is the record the change must write, which ChangeSynced looks up in the
// call log. The two new entries have no box text, as their failure is only returned to the caller.
const UserChange kUserChanges[] = {
    {"MarkDone", [](TDateiIdxTermine& d) { return d.SetErledigt(1, [] { return false; }); }, 0,
     "Problem bei DataToFile() in SetErledigt() aufgetreten."},
    {"NewEntryInAFreeSlot", [](TDateiIdxTermine& d) { return NewEntry(d); }, 1, ""},
    {"NewEntryAtTheEnd",
     [](TDateiIdxTermine& d) {
         // Only the list in memory is emptied; record 1 stays deleted in the file.
         d.IdxListDeleted.Clear();  // no free slot: the record goes behind the last
         return NewEntry(d);
     },
     3, ""},
    {"Delete", [](TDateiIdxTermine& d) { return d.GoRecNo(2) && d.Delete(); }, 2,
     "Problem bei DataToFile() in SaveDataToDB() aufgetreten."},
};

struct ChangeFault {
    const char* name;
    // A function and not a finished FileFault, because a fault acts from its construction on. The
    // test calls it just around the change, while the table itself is built at program start.
    FileFault (*make)();
    bool bWritten;  // the change still reaches the file whole
};

// The two rows with short writes differ in what follows the first 40 bytes. If the rest can still
// be written, the change counts as saved; if the rest is refused, the old record has to be back in
// place.
const ChangeFault kChangeFaults[] = {
    {"IoErrorOnEveryWrite", [] { return FileFault::Writes(EIO, FileFault::Always()); }, false},
    {"DiskFull", [] { return FileFault::Writes(ENOSPC, FileFault::Always()); }, false},
    {"SyncFails", [] { return FileFault::Syncs(EIO); }, false},
    {"ShortWritesContinued", [] { return FileFault::ShortWrites(40, false, ENOSPC, FileFault::Always()); },
     true},
    {"ShortWriteWhoseRestFails", [] { return FileFault::ShortWrites(40, true, ENOSPC, FileFault::Always()); },
     false},
};

// Combines each of the four changes with each of the five faults, 20 cases in all.
class ChangeUnderFault : public FaultTest,
                         public ::testing::WithParamInterface<std::tuple<UserChange, ChangeFault>> {};

// The result reported, the bytes in the file and what the next start builds from them must tell
// the same story.
TEST_P(ChangeUnderFault, IsWholeAndSavedOrToldAndTheOldRecordStays)
{
    const auto& [change, fault] = GetParam();
    Open(DueAndFree());
    const std::string before = ReadFileBytes(file);
    bool bDone = false;
    {
        // Made after Open and gone at the end of the block, so it hits the change only and not the
        // setup or the rebuild below.
        const FileFault f = fault.make();
        bDone = change.run(*store);
    }
    const std::string after = ReadFileBytes(file);
    if (fault.bWritten) {
        EXPECT_TRUE(bDone);
        EXPECT_TRUE(Problems().empty());
        EXPECT_NE(after, before);
    } else {
        EXPECT_FALSE(bDone) << "a change not on the disk is never reported done";
        // Only the first three records are compared, because a failed append may leave a few bytes
        // behind them.
        EXPECT_EQ(after.substr(0, before.size()), before) << "no record is left half new";
        // A remainder shorter than a record is harmless, since the count leaves it out. From 3 *
        // 120 = 360 bytes the file may grow to at most 479; at 480 a fourth record would appear at
        // the next opening.
        EXPECT_LT(after.size(), before.size() + kTerminSize) << "no appended record turns up";
        // Rows with an empty text leave the telling to the caller, so no box is expected of the
        // store.
        if (*change.failText) {
            EXPECT_EQ(ProblemTexts(), (Strings{change.failText}));
        }
    }
    // What the next start builds from the file agrees with what was reported.
    store = std::make_unique<TDateiIdxTermine>(file);
    // Runs without a fault, so the lists come from what is really in the file and not from the old
    // store's memory.
    store->BuildIndex();
    const Ints due = RecNos(store->IdxListFaellDat);
    if (std::string(change.name) == "MarkDone") {
        // Record 0 was due at the start. It must leave the due list exactly when the marking was
        // reported as done.
        EXPECT_EQ(std::count(due.begin(), due.end(), 0), bDone ? 0 : 1);
    }
    if (std::string(change.name) == "Delete") {
        // Records 0 and 2 are the active ones, so the list has two entries, or one after a delete
        // that succeeded.
        EXPECT_EQ(RecNos(store->IdxListSkipDatum).size(), bDone ? 1u : 2u);
    }
    // Compared a second time because the new opening and build could have written to the file too.
    if (!bDone) {
        EXPECT_EQ(ReadFileBytes(file).substr(0, before.size()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChangeUnderFault,
                         ::testing::Combine(::testing::ValuesIn(kUserChanges),
                                            ::testing::ValuesIn(kChangeFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Runs the four user changes without a fault and looks at the order of their file calls.
class ChangeSynced : public FaultTest, public ::testing::WithParamInterface<UserChange> {};

TEST_P(ChangeSynced, OnceAfterItsWriteBeforeItIsReportedDone)
{
    Open(DueAndFree());
    // Starts logging after Open, so the setup's own calls are not in it. A write is logged as "w"
    // with its record number, a sync as "s".
    FileCalls calls;
    ASSERT_TRUE(GetParam().run(*store));
    const std::vector<std::string>& log = calls.Log();
    ASSERT_FALSE(log.empty());
    // With the sync last and only one of it in the log, each write of the change lies before it
    // and is covered by it.
    EXPECT_EQ(log.back(), "s") << "the sync comes after the last write";
    EXPECT_EQ(std::count(log.begin(), log.end(), "s"), 1) << "once per change";
    EXPECT_NE(std::find(log.begin(), log.end(), "w" + std::to_string(GetParam().slot)), log.end());
}

INSTANTIATE_TEST_SUITE_P(Faults, ChangeSynced, ::testing::ValuesIn(kUserChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, BuildSyncsItsWriteBackOnceAndAShortWriteLeavesNoHybrid)
{
    const std::vector<TTermin> records{Moving(1), TRec(2, "02.02.1996"), Moving(3)};
    WriteDataFile(file, records);
    {
        store = std::make_unique<TDateiIdxTermine>(file);
        FileCalls calls;
        store->BuildIndex();
        // Records 0 and 2 move and record 1 does not. One sync covers both writes, where syncing
        // per record would give w0, s, w2, s.
        EXPECT_EQ(calls.Log(), (Strings{"w0", "w2", "s"}));
    }
    // The build above has already moved the records, so the old ones are written again to give the
    // next build something to do.
    WriteDataFile(file, records);
    const std::string before = ReadFileBytes(file);
    {
        store = std::make_unique<TDateiIdxTermine>(file);
        // Fifty of 120 bytes go through and the rest is refused. Left like that, the record would
        // be 50 new bytes followed by 70 old ones.
        const FileFault f = FileFault::ShortWrites(50, true, ENOSPC, FileFault::Always());
        store->BuildIndex();
    }
    EXPECT_EQ(ReadFileBytes(file), before) << "a write-back cut short puts the old bytes back";
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{1, 0, 2}));
}

// ---- the position after a failed call ----

struct FailedCall {
    // Each call is made with the position on record 1 and has to fail.
    const char* name;
    bool (*call)(TPersTerm& p);
};

class PositionAfterFailure : public FaultTest, public ::testing::WithParamInterface<FailedCall> {};

// If a failed call left the position elsewhere, the next save would overwrite another record or
// append one. That is why the test goes on to write and does not stop at RecNo().
TEST_P(PositionAfterFailure, StaysOnTheRecordItWasOnAndTheNextWriteRewritesIt)
{
    WriteDataFile(file, {TRec(1, "01.01.1996"), TRec(2, "02.02.1996"), TRec(3, "03.03.1996")});
    TPersTerm p(file);
    ASSERT_TRUE(p.GoRecNo(1));
    EXPECT_FALSE(GetParam().call(p));
    EXPECT_EQ(p.RecNo(), 1);

    TTermin changed = TRec(2, "02.02.1996").Text("geändert");
    ASSERT_TRUE(p.WriteToFile(changed));
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.size(), 3 * kTerminSize) << "no record behind the end";
    // Both the size and record 1 are checked: the first rules out an append, the second shows that
    // the write landed where the position said.
    EXPECT_EQ(RecordAt(bytes, 1), changed);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PositionAfterFailure,
    ::testing::Values(FailedCall{"GoRecNoAtTheEnd", [](TPersTerm& p) { return p.GoRecNo(3); }},
                      FailedCall{"GoRecNoBehindTheEnd", [](TPersTerm& p) { return p.GoRecNo(4); }},
                      FailedCall{"GoRecNoNegative", [](TPersTerm& p) { return p.GoRecNo(-1); }},
                      FailedCall{"GoRecNoReadError",
                                 [](TPersTerm& p) {
                                     // Lives only until the lambda returns, so the write the test
                                     // makes afterwards is not hit by it.
                                     const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(0));
                                     return p.GoRecNo(0);
                                 }},
                      FailedCall{"WriteAtWriteError",
                                 [](TPersTerm& p) {
                                     // Refuses record 0 only and ends with the lambda; the rewrite
                                     // of record 1 that follows must succeed.
                                     const FileFault fault = FileFault::Writes(EIO, FileFault::AtRecord(0));
                                     return p.WriteAt(0);
                                 }},
                      FailedCall{"WriteAtBehindTheEnd", [](TPersTerm& p) { return p.WriteAt(5); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- deleting twice ----

struct DoubleDelete {
    // A row is one state the record can be in when the second delete comes.
    const char* name;
    // What happens to the deleted current record before the second delete.
    void (*between)(TDateiIdxTermine& d);
};

class DeleteTwice : public FaultTest, public ::testing::WithParamInterface<DoubleDelete> {};

// A slot listed as free twice would be handed to two new entries, and the second would overwrite
// the first.
TEST_P(DeleteTwice, SlotIsFreeOnceAndTheNextTwoNewEntriesGetTwoSlots)
{
    Open({TRec(1, "01.01.1996")});
    ASSERT_TRUE(store->GoRecNo(0));
    ASSERT_TRUE(store->Delete());
    GetParam().between(*store);
    // The result is left unchecked, since the rows reach this call with different records: one
    // still deleted, one saved over. What counts is that slot 0 is in the free list once.
    store->Delete();
    EXPECT_EQ(RecNos(store->IdxListDeleted), (Ints{0}));

    std::vector<std::int32_t> slots;
    // The order is that of a new entry: take a number, choose the slot, write the record, then
    // enter its keys in the lists. The first round uses up free slot 0, so the second must go
    // behind it, to record 1.
    for (const std::int32_t no : {2, 3}) {
        ASSERT_TRUE(store->IncHighestNo());
        ASSERT_TRUE(store->MakeNewEntry());
        ASSERT_TRUE(store->WriteToFile(TRec(no, "05.05.1996")));
        store->InsertCurrentKeys();
        slots.push_back(store->RecNo());
    }
    EXPECT_EQ(slots, (Ints{0, 1}));
    EXPECT_EQ(InFile(0).EntryNo(), 2);
    EXPECT_EQ(InFile(1).EntryNo(), 3);
    EXPECT_TRUE(Problems().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, DeleteTwice,
                         ::testing::Values(DoubleDelete{"DeletedAgain", [](TDateiIdxTermine&) {}},
                                           DoubleDelete{"SavedOverWhileDeletedThenDeleted",
                                                        [](TDateiIdxTermine& d) {
                                                            // Writes an active record into a slot that the first
                                                            // delete has put in the free list, so the second
                                                            // delete meets a slot already listed.
                                                            d.WriteToFile(TRec(1, "01.01.1996"));
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, DeleteOfADeletedRecordIsRefusedAndWritesNothing)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
    ASSERT_TRUE(store->GoRecNo(0));
    ASSERT_TRUE(store->Delete());
    // A deleted record can still be loaded by its number, so Delete itself has to notice the state
    // and refuse.
    ASSERT_TRUE(store->GoRecNo(0));
    // Taken after the first delete; the refused one must not change a byte.
    const std::string before = ReadFileBytes(file);
    EXPECT_FALSE(store->Delete());
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{1}));
}

// ---- the top entry number ----

TEST_F(FaultTest, TopEntryNumberLeavesNoNumberAndNeverOverflows)
{
    // The top number stands in the first record and a smaller one in the last, so the highest
    // number must be a maximum and not simply the last one read.
    Open({TRec(INT32_MAX, "01.01.1996"), TRec(5, "02.02.1996")});
    EXPECT_EQ(store->GetHighestNo(), INT32_MAX);
    EXPECT_FALSE(store->HasFreeNo());
    // At INT32_MAX there is nothing to count up to, and signed overflow is undefined in C++. The
    // call has to refuse and leave the number as it was.
    EXPECT_FALSE(store->IncHighestNo());
    EXPECT_EQ(store->GetHighestNo(), INT32_MAX);

    // One below the limit exactly one number is left: INT32_MAX itself may still be given out, and
    // after that none.
    Open({TRec(INT32_MAX - 1, "01.01.1996")});
    EXPECT_TRUE(store->HasFreeNo());
    EXPECT_TRUE(store->IncHighestNo());
    EXPECT_EQ(store->GetHighestNo(), INT32_MAX);
    EXPECT_FALSE(store->HasFreeNo());
}

// ---- files that exist but cannot be opened ----

// Something at a path that is there but cannot be opened for reading and
// writing, kept in place for the test's scope.
struct Unopenable {
    std::string path;
    std::string why;  // why the fault cannot be set up here; "" when it is
    // Holds whatever keeps the fault in place, of any type. shared_ptr<void> remembers how to
    // destroy the real object, so the fault is undone when the last copy goes.
    std::shared_ptr<void> keep;
    // Set when the opening must run as another user, since root is not stopped by a file's mode
    // bits.
    bool bAsNobody = false;
};

struct UnopenableKind {
    const char* name;
    // Runs inside the test, because it needs the test's own directory.
    Unopenable (*make)(const TempDir& dir);
};

// A data file of size bytes that takes no room on the disk.
Unopenable Sparse(const TempDir& d, off_t size)
{
    const std::string path = d.File("ZELMORA.DAT");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate sets the length without writing data, so the file has its full size while the disk
    // stays nearly unused. If the open failed, it is not called.
    const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    // A file system that cannot hold the size gives a reason here, and the test is skipped instead
    // of failing.
    return Unopenable{path, ok ? "" : "no sparse file of that size here", nullptr};
}

// Each row puts something else under the data file's name; the store must neither open it nor
// replace it.
class UnopenableFile : public FaultTest, public ::testing::WithParamInterface<UnopenableKind> {};

TEST_P(UnopenableFile, StoreStaysClosedAndNothingIsCreatedOrReplaced)
{
    // Has to live until the end of the test, as its `keep` member holds the fault in place.
    const Unopenable u = GetParam().make(dir);
    if (!u.why.empty()) {
        GTEST_SKIP() << u.why;
    }
    // symlink_status looks at the link itself. A dangling link is thus seen as a link, and the
    // later check can tell if a file has taken its place.
    const auto type = std::filesystem::symlink_status(u.path).type();
    // a huge file is compared by its size
    const bool bSmall =
        type == std::filesystem::file_type::regular && std::filesystem::file_size(u.path) < 4096;
    // Content is read only from small regular files; reading a FIFO could block, and the sparse
    // files are far too large.
    const std::string bytes = bSmall ? ReadFileBytes(u.path) : "";
    const std::uintmax_t size =
        type == std::filesystem::file_type::regular ? std::filesystem::file_size(u.path) : 0;
    {
        // Optional, so that the user changes only in the row that asks for it. It ends with the
        // block, before the checks need to read the file again.
        std::optional<ScopedNobody> nobody;
        if (u.bAsNobody)
            nobody.emplace();
        store = std::make_unique<TDateiIdxTermine>(u.path);
    }
    // Building on a store that did not open must be possible and leave the lists empty.
    store->BuildIndex();
    EXPECT_FALSE(store->IsOpened());
    EXPECT_EQ(store->IdxListSkipDatum.Count(), 0);
    EXPECT_EQ(std::filesystem::symlink_status(u.path).type(), type);
    if (bSmall) {
        EXPECT_EQ(ReadFileBytes(u.path), bytes);
    }
    if (type == std::filesystem::file_type::regular) {
        EXPECT_EQ(std::filesystem::file_size(u.path), size);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere")) << "a dangling link is not followed";
}

// The limit is tested from above by a file of kMaxRecords + 1 whole records and by one of 64 GiB.
// The off_t cast comes before the shift there, since 64 << 30 does not fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnopenableFile,
    ::testing::Values(
        UnopenableKind{"Directory",
                       [](const TempDir& d) {
                           std::filesystem::create_directory(d / "ZELMORA.DAT");
                           return Unopenable{d.File("ZELMORA.DAT"), "", nullptr};
                       }},
        UnopenableKind{"Fifo",
                       [](const TempDir& d) {
                           // The name exists but is no regular file, so the test compares only its
                           // type before and after.
                           const bool ok = ::mkfifo(d.File("ZELMORA.DAT").c_str(), 0644) == 0;
                           return Unopenable{d.File("ZELMORA.DAT"), ok ? "" : "no FIFO", nullptr};
                       }},
        UnopenableKind{
            "OneRecordOverTheLimit",
            [](const TempDir& d) { return Sparse(d, static_cast<off_t>(TPersTerm::kMaxRecords + 1) * 120); }},
        UnopenableKind{"HugeSparseFile", [](const TempDir& d) { return Sparse(d, off_t{64} << 30); }},
        UnopenableKind{"DanglingLink",
                       [](const TempDir& d) {
                           // The folder the link points into does not exist either. If the store
                           // followed the link and made the path, "elsewhere" would appear, which
                           // the test checks at its end.
                           std::filesystem::create_symlink(d / "elsewhere" / "ZELMORA.DAT",
                                                           d / "ZELMORA.DAT");
                           return Unopenable{d.File("ZELMORA.DAT"), "", nullptr};
                       }},
        UnopenableKind{"Immutable",
                       [](const TempDir& d) {
                           // Written before the next line makes it immutable; afterwards the write
                           // would be refused.
                           WriteDataFile(d.File("ZELMORA.DAT"), {TRec(1, "01.01.1996")});
                           auto keep = std::make_shared<ScopedImmutable>(d.File("ZELMORA.DAT"));
                           return Unopenable{d.File("ZELMORA.DAT"), keep->Why(), keep};
                       }},
        UnopenableKind{"ReadOnlyMount",
                       [](const TempDir& d) {
                           // The file is written through "data" and opened through "ro", so the
                           // data is there and readable but the way to it allows no writing.
                           std::filesystem::create_directory(d / "data");
                           WriteDataFile(d.File("data/ZELMORA.DAT"), {TRec(1, "01.01.1996")});
                           auto keep = std::make_shared<ScopedMount>(ScopedMount::kReadOnlyView, d / "ro",
                                                                     d.File("data"));
                           return Unopenable{d.File("ro/ZELMORA.DAT"), keep->Why(), keep};
                       }},
        UnopenableKind{"ModeZeroForAnotherUser",
                       [](const TempDir& d) {
                           // The other user must be able to pass through the directory. Otherwise
                           // the opening would fail there and never reach the mode of the file.
                           std::filesystem::permissions(d.Path(), std::filesystem::perms(0755));
                           WriteDataFile(d.File("ZELMORA.DAT"), {TRec(1, "01.01.1996")});
                           std::filesystem::permissions(d / "ZELMORA.DAT", std::filesystem::perms::none);
                           // Only finds out whether the user can be changed here. It ends with the
                           // lambda, and the test makes its own for the opening.
                           const ScopedNobody probe;
                           return Unopenable{d.File("ZELMORA.DAT"), probe.Why(), nullptr, true};
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(FaultTest, FileOfTheMostRecordsOpens)
{
    // 119 bytes more than the highest count allows, one byte short of another record. The limit
    // must be applied to whole records, not to the plain file size.
    ASSERT_TRUE(Sparse(dir, static_cast<off_t>(TPersTerm::kMaxRecords) * 120 + 119).why.empty());
    const TPersTerm p(file);
    EXPECT_TRUE(p.IsOpened());
    EXPECT_EQ(p.RecCount(), TPersTerm::kMaxRecords) << "the partial tail is no record";
}

// ---- new appointments saved together: all or none ----

namespace {

// Two active records around a free slot, and three new ones to save: the
// first goes into the slot, the other two behind the last record.
class NewEntriesTest : public FaultTest {
protected:
    // The bytes are kept after Open, so they show the file as the store under test has it. The
    // first of the three records to add will get record 1, the others 3 and 4.
    void SetUp() override
    {
        FaultTest::SetUp();
        Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996").AsDeleted(), TRec(3, "03.03.1996")});
        before = ReadFileBytes(file);
        for (const std::int32_t no : {4, 5, 6})
            added.push_back(TRec(no, "05.05.1997").Text("neu " + std::to_string(no)));
    }

    // What a fresh opening of the file shows, read only and then for writing.
    void ExpectTheFileAsBefore()
    {
        // The read-only opening has to come first. If a journal was left behind, it must already
        // show the old records, and the opening for writing below would put the file right and so
        // hide a mistake.
        TDateiIdxTermine look(file, TOpenMode::ReadOnly);
        ASSERT_TRUE(look.IsOpened());
        look.BuildIndex();
        EXPECT_EQ(look.RecCount(), 3) << "a reading opening sees the file as it was";
        EXPECT_EQ(RecNos(look.IdxListDeleted), (Ints{1}));
        store = std::make_unique<TDateiIdxTermine>(file);
        ASSERT_TRUE(store->IsOpened());
        EXPECT_EQ(ReadFileBytes(file), before) << "the opening for writing mends the file";
        // A journal that stayed would undo changes made later, so it must be gone once the file is
        // mended.
        EXPECT_FALSE(std::filesystem::exists(JournalPath(file)));
    }

    std::string before;
    std::vector<TTermin> added;
};

}  // namespace

TEST_F(NewEntriesTest, AllGoInTheFreeSlotFirstThenBehindTheLast)
{
    std::vector<std::int32_t> recNos;
    {
        FileCalls calls;
        // The numbers come back in the order of `added`: 1 for the free slot, then 3 and 4 behind
        // the last record.
        ASSERT_TRUE(store->SaveNewEntries(added, recNos));
        EXPECT_EQ(calls.Log().back(), "s") << "synced before it is reported done";
    }
    EXPECT_EQ(recNos, (Ints{1, 3, 4}));
    EXPECT_EQ(InFile(1), added[0]);
    EXPECT_EQ(InFile(3), added[1]);
    EXPECT_EQ(InFile(4), added[2]);
    EXPECT_EQ(store->RecCount(), 5);
    // With the journal still there, the next opening would take these saved entries back.
    EXPECT_FALSE(std::filesystem::exists(JournalPath(file)));
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndex();
    // Two old active records and three new ones.
    EXPECT_EQ(RecNos(store->IdxListSkipDatum).size(), 5u);
}

struct NewEntriesFault {
    const char* name;
    FileFault (*make)();
};

// Each row makes the saving fail at another point.
class NewEntriesFailing : public NewEntriesTest, public ::testing::WithParamInterface<NewEntriesFault> {};

TEST_P(NewEntriesFailing, LeaveTheFileAsBefore)
{
    std::vector<std::int32_t> recNos;
    {
        const FileFault f = GetParam().make();
        EXPECT_FALSE(store->SaveNewEntries(added, recNos));
    }
    // No numbers are handed out on failure, so a caller cannot take a record for saved.
    EXPECT_TRUE(recNos.empty());
    EXPECT_EQ(store->RecCount(), 3);
    ExpectTheFileAsBefore();
}

// Record 4 is the last of the three, so slot 1 must be put back when it is refused. In the
// cut-short row the slot's 120 bytes fit below 200, while the 240 bytes of the append break off
// after one whole record and 80 bytes of the next.
INSTANTIATE_TEST_SUITE_P(
    Faults, NewEntriesFailing,
    ::testing::Values(
        NewEntriesFault{"FreeSlotRefused", [] { return FileFault::Writes(EIO, FileFault::AtRecord(1)); }},
        NewEntriesFault{"DiskFullBehindTheLast",
                        [] { return FileFault::Writes(ENOSPC, FileFault::AtRecord(4)); }},
        NewEntriesFault{"AppendCutShort",
                        [] { return FileFault::ShortWrites(200, true, ENOSPC, FileFault::Always()); }},
        NewEntriesFault{"SyncFails", [] { return FileFault::Syncs(EIO); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The journal cannot be put in place for good: the step touches no record of
// the file and fails, and no journal is left to undo it later.
struct JournalFault {
    const char* name;
    // Replaces one of the ReplaceIo calls; the test puts the real ones back.
    void (*plant)();
};

// The journal file and its folder are synced through the same fsync hook; this tells them apart,
// so a row can fail just one. A descriptor that cannot be examined counts as no folder.
static bool IsFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

class JournalFailing : public NewEntriesTest, public ::testing::WithParamInterface<JournalFault> {};

TEST_P(JournalFailing, TouchesNoRecordAndFails)
{
    std::vector<std::int32_t> recNos;
    bool bSaved = true;
    {
        // Logs the calls on the record file. Syncs may appear there, but a "w" would mean that a
        // record was touched before the journal was secure.
        FileCalls calls;
        GetParam().plant();
        bSaved = store->SaveNewEntries(added, recNos);
        // The hooks are global, so they are put back before any check runs and before the file is
        // opened again.
        ResetReplaceIo();
        for (const std::string& call : calls.Log())
            EXPECT_EQ(call[0], 's') << "a record was written: " << call;
    }
    EXPECT_FALSE(bSaved);
    EXPECT_TRUE(recNos.empty());
    // Checked before any new opening, so an undo at opening time cannot hide a record that was
    // written.
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(JournalPath(file)));
    ExpectTheFileAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalFailing,
                         ::testing::Values(JournalFault{"ItsSyncFails",
                                                        [] {
                                                            // Syncing the journal's own contents fails, while
                                                            // folders go to the real call.
                                                            ReplaceIo().fsync = [](int fd) {
                                                                if (IsFolder(fd))
                                                                    return ::fsync(fd);
                                                                errno = EIO;
                                                                return -1;
                                                            };
                                                        }},
                                           JournalFault{"ItsRenameFails",
                                                        [] {
                                                            // The journal never gets its final name.
                                                            ReplaceIo().rename = [](int, const char*,
                                                                                    const char*) {
                                                                errno = ENOSPC;
                                                                return -1;
                                                            };
                                                        }},
                                           JournalFault{"ItsFolderSyncFails",
                                                        [] {
                                                            // Here the rename has already happened when the sync
                                                            // of the folder fails, so the journal is in place
                                                            // under its name and must be removed again.
                                                            ReplaceIo().fsync = [](int fd) {
                                                                if (!IsFolder(fd))
                                                                    return ::fsync(fd);
                                                                errno = EIO;
                                                                return -1;
                                                            };
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a failed sync Linux may have dropped the new bytes unwritten: the old
// ones go back and are synced on their own before the write is reported failed.
TEST_F(FaultTest, AWriteWhoseSyncFailsPutsTheOldBytesBackSynced)
{
    Open(DueAndFree());
    const std::string before = ReadFileBytes(file);
    // Shared, because the two hooks hold their own copies of the pointer and must add to one
    // common log.
    auto log = std::make_shared<std::vector<std::string>>();
    // Notes the record number, offset / 120, and passes the write on, so the file really changes.
    FileIo().pwrite = [log](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
        log->push_back("w" + std::to_string(offset / 120));
        return ::pwrite(fd, buf, count, offset);
    };
    FileIo().fdatasync = [log](int fd) {
        log->push_back("s");
        // The call has just been added to the log, so a count of 1 means the first sync. It fails
        // without syncing; the later ones are real.
        if (std::count(log->begin(), log->end(), "s") == 1) {
            errno = EIO;
            return -1;
        }
        return ::fdatasync(fd);
    };
    ASSERT_TRUE(store->GoRecNo(0));
    const bool bWritten = store->WriteToFile(TRec(1, "05.05.1997").Text("neu"));
    // The real calls are put back before the checks, which would otherwise leave the hooks in
    // place for later tests.
    ResetFileIo();
    EXPECT_FALSE(bWritten);
    // New bytes, the sync that fails, the old bytes again, and a sync that makes them last.
    EXPECT_EQ(*log, (Strings{"w0", "s", "w0", "s"}));
    EXPECT_EQ(ReadFileBytes(file), before);
}

// A power cut in the middle: the process ends at its n-th write of a record,
// which was put there as far as `bytes` (the journal is written before).
struct PowerCut {
    const char* name;
    // Counted from 1, on the writes of records only.
    int nthWrite;
    std::size_t bytes;
};

class NewEntriesCut : public NewEntriesTest, public ::testing::WithParamInterface<PowerCut> {};

// Saves in a child process that ends in the middle of a write, so neither an undo in the store nor
// a destructor can tidy up. Only the journal is left to restore the file.
TEST_P(NewEntriesCut, AreUndoneByTheNextOpening)
{
    const PowerCut cut = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child only; the parent's own file calls stay as they are.
        EndProcessAtWrite(cut.nthWrite, cut.bytes);
        std::vector<std::int32_t> recNos;
        store->SaveNewEntries(added, recNos);
        ::_exit(1);  // the cut never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The cut ends the child with 0, while a child that got through the saving ends with 1. A row
    // whose write never happens therefore fails here.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the process was cut where the row says";
    // Makes sure there is something to undo; with an untouched file the check at the end would
    // prove nothing.
    ASSERT_NE(ReadFileBytes(file), before) << "the cut left a change behind";
    ASSERT_TRUE(std::filesystem::exists(JournalPath(file)));
    // The parent's store dates from before the cut and is closed first, so the file is judged by
    // new openings alone.
    store.reset();
    ExpectTheFileAsBefore();
}

// Write 1 is the free slot with 120 bytes, write 2 both appended records with 240. So {2, 0} ends
// with the slot complete and nothing appended, {1, 60} halfway through the slot, and {2, 180}
// after one appended record and half of the other.
INSTANTIATE_TEST_SUITE_P(Faults, NewEntriesCut,
                         ::testing::Values(PowerCut{"AfterTheFreeSlot", 2, 0},
                                           PowerCut{"InTheFreeSlot", 1, 60},
                                           PowerCut{"InTheAppendedRecords", 2, 180}),
                         [](const auto& info) { return std::string(info.param.name); });
