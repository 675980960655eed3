// Appointment changes: the slot of a new appointment, keeping the lists in
// step after a save, deleting, marking done from the due list, and moving
// only the changed records' keys afterwards.
#include "base/Values.h"
#include "rules/Faellig.h"
#include "support/FileFault.h"
#include "support/StoreFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

namespace {

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// The answer to the question whether a one-off appointment marked done goes,
// and how often it was asked.
struct TDeleteAnswer {
    bool bYes = false;
    int iAsked = 0;
    std::function<bool()> Fn()
    {
        return [this] {
            ++iAsked;
            return bYes;
        };
    }
};

// Both helpers work on the fixture's store, so a test calls Open first. SaveNew returns a value
// and therefore checks with EXPECT only, because the ASSERT macros return nothing and compile only
// in void functions.
class ChangesTest : public StoreTest {
protected:
    // Saves rec as a new appointment the way the edit window does; returns
    // its record number.
    std::int32_t SaveNew(TTermin rec)
    {
        // The new number is one above the highest known number, whichever slot the record gets.
        // With a highest number of 10 and a free slot that held 9, the record becomes number 11.
        const std::int32_t no = store->GetHighestNo() + 1;
        store->IncHighestNo();
        // MakeNewEntry chooses the place and makes it the current position. WriteToFile then
        // writes there, so swapping the two would overwrite whatever record was current before.
        EXPECT_TRUE(store->MakeNewEntry());
        rec.SetEntryNo(no);
        EXPECT_TRUE(store->WriteToFile(rec));
        // Enters the record in the lists. The two calls after it are the same ones SaveChanged
        // makes, so for a new record they meet entries that are already there and must not add a
        // second one.
        store->InsertCurrentKeys();
        store->UpdateDueList();
        store->ReKeyDates();
        return store->RecNo();
    }

    // Saves rec over the current record the way the edit window does.
    void SaveChanged(const TTermin& rec)
    {
        // WriteToFile replaces the current record, so the caller has to go to the record first. If
        // the assertion fails it ends only this helper; the test that called it runs on.
        ASSERT_TRUE(store->WriteToFile(rec));
        store->UpdateDueList();
        store->ReKeyDates();
    }
};

// ---- new appointments ----

TEST_F(ChangesTest, NewAppointmentWithoutAFreeSlotIsAppended)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996"), TRec(3, "03.03.1996")});
    ASSERT_TRUE(store->MakeNewEntry());
    EXPECT_EQ(store->RecNo(), 3);

    const std::int32_t r = SaveNew(TRec(0, "15.01.1996"));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(InFile(3).EntryNo(), 4);
    EXPECT_EQ(EntryNos(store->IdxListSkipDatum), (Ints{1, 4, 2, 3}));
    EXPECT_EQ(EntryNos(store->IdxAllTermList), (Ints{1, 4, 2, 3}));
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{1, 4, 2, 3}));
    EXPECT_TRUE(Problems().empty());
}

TEST_F(ChangesTest, FreeSlotIsChosenByTextOrderAndGetsAFreshNumber)
{
    Open({TRec(1, "01.01.1996"), TRec(9, "09.09.1996").AsDeleted(), TRec(10, "10.10.1996").AsDeleted(),
          TRec(3, "03.03.1996")});
    EXPECT_EQ(SaveNew(TRec(0, "05.05.1996")), 2) << "the slot of number 10: \"10\" sorts before \"9\"";
    // Number 11 is the highest number 10 plus one. The reused slot does not hand its old number
    // on, and the highest number was taken from a deleted record.
    EXPECT_EQ(InFile(2).EntryNo(), 11);
    EXPECT_EQ(InFile(2).Deleted(), 0);
    // Still four records: the write went into the slot and did not lengthen the file.
    EXPECT_EQ(std::filesystem::file_size(file), 4 * kTerminSize);
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{"9"}));
    EXPECT_EQ(SaveNew(TRec(0, "06.06.1996")), 1);
    EXPECT_EQ(InFile(1).EntryNo(), 12);
    EXPECT_EQ(SaveNew(TRec(0, "07.07.1996")), 4) << "no free slot left";
    // The order follows month and day: 0101, 0303, 0505, 0606, 0707. Number 13 was appended as
    // record 4 once both slots were used up.
    EXPECT_EQ(EntryNos(store->IdxListSkipDatum), (Ints{1, 3, 11, 12, 13}));
}

TEST_F(ChangesTest, DeletingTheHighestNumberDoesNotLowerIt)
{
    Open({TRec(1, "01.01.1996"), TRec(8, "02.02.1996")});
    // Record 1 holds number 8, the highest in the file.
    ASSERT_TRUE(store->GoRecNo(1));
    ASSERT_TRUE(store->Delete());
    EXPECT_EQ(store->GetHighestNo(), 8);
    EXPECT_EQ(SaveNew(TRec(0, "03.03.1996")), 1);
    EXPECT_EQ(InFile(1).EntryNo(), 9);

    // The slot of number 8 now holds number 9, so a build that reads the file afresh finds 9 as
    // the highest and agrees with the running count.
    store->BuildIndex();
    EXPECT_EQ(store->GetHighestNo(), 9);
}

TEST_F(ChangesTest, UnreadableFreeSlotIsReportedAndTheNewRecordGoesToTheEnd)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
    // a free slot that the file does not hold (any more)
    ASSERT_TRUE(store->IdxListDeleted.KeyInsert(new TIdxEntry{"5", 7}));
    ASSERT_TRUE(store->GoRecNo(0));
    EXPECT_TRUE(store->MakeNewEntry());
    EXPECT_EQ(ProblemTexts(), (Strings{"Problem bei GoRecNo() in TDateiIdxTermine.MakeNewEntry()."}));
    EXPECT_EQ(Problems()[0].kind, TProblemKind::kRead);
    EXPECT_EQ(store->IdxListDeleted.Count(), 0) << "the slot's entry goes all the same";
    EXPECT_EQ(store->RecNo(), 2);

    TTermin fresh = TRec(3, "03.03.1996");
    ASSERT_TRUE(store->WriteToFile(fresh));
    EXPECT_EQ(InFile(0).EntryNo(), 1) << "no active appointment is overwritten";
    EXPECT_EQ(InFile(2), fresh);
}

TEST_F(ChangesTest, NewAppointmentThatIsDueAtOnceJoinsTheDueListOnce)
{
    // Due state 1 is pending, so the due list is empty before the save and whatever it holds
    // afterwards comes from the new record.
    Open({TRec(1, "20.04.1997").State(1)});
    // weekly on Tuesday with a week's notice, saved on Wednesday 09.04.1997
    TTermin weekly = TRec(0, "08.04.1997").Regular(1).Weekday(1).Key("1997.04.08").State(1).Meld(7);
    // Tuesday 08.04. is past on the 9th, so the date moves on a week to 15.04. Seven days' notice
    // reaches back to 08.04., which makes the appointment due already.
    UpdateFaellig(weekly);
    ASSERT_EQ(weekly.DateKey(), "1997.04.15");
    ASSERT_TRUE(IsFaellig(weekly));
    const std::int32_t r = SaveNew(weekly);
    // Exactly one entry is expected, although both InsertCurrentKeys and UpdateDueList deal with
    // the due list during this save.
    EXPECT_EQ(RecNos(store->IdxListFaellDat), (Ints{r}));
    EXPECT_EQ(Keys(store->IdxListFaellDat), (Strings{"1997.04.15"}));
    // The browse list keeps the entered date 08.04., while the all list and the due list follow
    // the date key, which has moved on to 15.04.
    EXPECT_EQ(Keys(store->IdxListSkipDatum), (Strings{"0408", "0420"}));
    EXPECT_EQ(Keys(store->IdxAllTermList), (Strings{"0415", "0420"}));
}

// ---- saving a changed appointment ----

struct DueCase {
    // Becomes part of the test's name, where GoogleTest wants letters and digits without spaces.
    const char* name;
    // Due states used here: 0 closed, 1 pending, 2 due. Only 2 together with a done flag of 0
    // belongs in the due list.
    std::uint16_t stateBefore;
    std::uint16_t stateAfter;
    std::uint8_t doneAfter;
    Strings dueKeys;  // the due list after the save
};

class SaveKeepsTheDueList : public ChangesTest, public ::testing::WithParamInterface<DueCase> {};

// Record 1 is changed (its dates move from 02.02. to 12.12.); records 0 and 2
// are due on 01.01. and 03.03.
TEST_P(SaveKeepsTheDueList, AddsRemovesOrKeepsTheEntry)
{
    const auto& c = GetParam();
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996").State(c.stateBefore), TRec(3, "03.03.1996")});
    ASSERT_TRUE(store->GoRecNo(1));
    // The entry number stays 2 and only the dates and the state change. 12.12. sorts behind both
    // neighbours, so a moved key can be told from one left in its old place.
    TTermin changed = TRec(2, "12.12.1996").State(c.stateAfter);
    changed.SetDone(c.doneAfter);
    SaveChanged(changed);
    EXPECT_EQ(Keys(store->IdxListFaellDat), c.dueKeys);
    // These two lists are the same in all the cases: ReKeyDates moves their keys whatever the due
    // state is.
    EXPECT_EQ(Keys(store->IdxListSkipDatum), (Strings{"0101", "0303", "1212"}));
    EXPECT_EQ(Keys(store->IdxAllTermList), (Strings{"0101", "0303", "1212"}));
}

// The first two cases show the difference between joining and staying. A record new to the due
// list enters under its new key 1996.12.12, while one already in it keeps the entry with the old
// key 1996.02.02, since a save adds or removes due entries but does not re-key them.
INSTANTIATE_TEST_SUITE_P(
    Changes, SaveKeepsTheDueList,
    ::testing::Values(
        DueCase{"BecomesDueJoinsWithItsNewKey", 0, 2, 0, {"1996.01.01", "1996.03.03", "1996.12.12"}},
        DueCase{"StaysDueKeepsItsOldPlace", 2, 2, 0, {"1996.01.01", "1996.02.02", "1996.03.03"}},
        DueCase{"MarkedDoneLeaves", 2, 2, 1, {"1996.01.01", "1996.03.03"}},
        DueCase{"ClosedLeaves", 2, 0, 0, {"1996.01.01", "1996.03.03"}},
        DueCase{"NeverDueStaysOut", 0, 1, 0, {"1996.01.01", "1996.03.03"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangesTest, SavingWithUnchangedDatesMovesBehindEqualKeys)
{
    // The years differ but the browse and all keys do not: the three records share \"0501\", so
    // only the order of insertion separates them.
    Open({TRec(1, "01.05.1996"), TRec(2, "01.05.1997"), TRec(3, "01.05.1998")});
    ASSERT_TRUE(store->GoRecNo(0));
    TTermin same = store->Current();
    same.SetText("anders");
    SaveChanged(same);
    // Re-keying takes the entry out and inserts it again behind its equals, even when the key is
    // the same. The order 1, 2, 3 therefore becomes 2, 3, 1.
    EXPECT_EQ(EntryNos(store->IdxListSkipDatum), (Ints{2, 3, 1}));
    EXPECT_EQ(EntryNos(store->IdxAllTermList), (Ints{2, 3, 1}));
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{1, 2, 3})) << "the due list is not re-keyed";
}

TEST_F(ChangesTest, ReKeyDatesLeavesAListWithoutTheRecordAlone)
{
    Open({TRec(1, "01.05.1996"), TRec(2, "02.05.1996")});
    // The end is position 2, so the write below adds a record that no list knows, and it is then
    // the current one.
    ASSERT_TRUE(store->GoEnd());
    ASSERT_TRUE(store->WriteToFile(TRec(3, "01.01.1996")));  // not in any list
    // Sets the browse list on record 0, so that a change of position by the failed search would
    // show at the end of the test.
    ASSERT_TRUE(store->IdxListSkipDatum.FindRecNo(0));
    store->ReKeyDates();
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{0, 1}));
    EXPECT_EQ(RecNos(store->IdxAllTermList), (Ints{0, 1}));
    EXPECT_EQ(CurRecNo(store->IdxListSkipDatum), 0) << "the failed search leaves the position";
}

// ---- deleting ----

struct DeleteCase {
    const char* name;
    int records;          // browse order = file order, entry numbers 1..records
    std::int32_t del;     // record number deleted
    std::int32_t newCur;  // record number current afterwards
};

class DeleteCases : public ChangesTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCases, MarksTheRecordAndMakesTheNextInBrowseOrderCurrent)
{
    const auto& c = GetParam();
    std::vector<TTermin> records;
    for (int i = 1; i <= c.records; ++i)
        records.push_back(TRec(i, "0" + std::to_string(i) + ".01.1996").Text("Termin " + std::to_string(i)));
    Open(records);
    TTermin shown;
    ASSERT_TRUE(store->GoListEntry(true, c.del + 1, shown));

    EXPECT_TRUE(store->Delete());
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(store->RecNo(), c.newCur);
    EXPECT_EQ(store->Current().EntryNo(), c.newCur + 1);

    const TTermin gone = InFile(static_cast<std::size_t>(c.del));
    EXPECT_EQ(gone.Deleted(), 1);
    TTermin expected = shown;
    expected.SetDeleted(1);
    EXPECT_EQ(gone, expected) << "a deleted record keeps everything else";
    for (TIdxList* list : {&store->IdxListFaellDat, &store->IdxListSkipDatum, &store->IdxAllTermList}) {
        const Ints recs = RecNos(*list);
        EXPECT_EQ(recs.size(), static_cast<std::size_t>(c.records - 1));
        EXPECT_EQ(std::count(recs.begin(), recs.end(), c.del), 0);
    }
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{std::to_string(c.del + 1)}));
    EXPECT_EQ(RecNos(store->IdxListDeleted), (Ints{c.del}));
}

// Deleting record 0 or 1 of three makes the following record current. Deleting record 2 has no
// follower and falls back to record 1. With a single record there is nowhere to go, and record 0
// stays current though it is deleted.
INSTANTIATE_TEST_SUITE_P(Changes, DeleteCases,
                         ::testing::Values(DeleteCase{"MiddleGivesTheNext", 3, 1, 2},
                                           DeleteCase{"FirstGivesTheNewFirst", 3, 0, 1},
                                           DeleteCase{"LastGivesTheNewLast", 3, 2, 1},
                                           DeleteCase{"OnlyLeavesTheCurrentRecord", 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangesTest, DeletedSlotIsReusedByTheNextNewAppointment)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
    ASSERT_TRUE(store->GoRecNo(0));
    ASSERT_TRUE(store->Delete());
    EXPECT_EQ(SaveNew(TRec(0, "03.03.1996")), 0);
    EXPECT_EQ(InFile(0).EntryNo(), 3);
    EXPECT_EQ(InFile(0).Deleted(), 0);
    EXPECT_EQ(store->IdxListDeleted.Count(), 0);
}

TEST_F(ChangesTest, DeleteThatCannotWriteChangesNothing)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    store = std::make_unique<TDateiIdxTermine>("/dev/full");  // reads give zeros without end: no build
    store->SetRecord(TRec(1, "01.01.1996"));
    EXPECT_FALSE(store->Delete());
    EXPECT_EQ(ProblemTexts(), (Strings{"Problem bei DataToFile() in SaveDataToDB() aufgetreten."}));
    EXPECT_EQ(Problems()[0].kind, TProblemKind::kWrite);
    EXPECT_EQ(store->IdxListDeleted.Count(), 0);
    EXPECT_EQ(store->Current().Deleted(), 0) << "the record stays active";
}

TEST_F(ChangesTest, DeleteReportsANextRecordThatCannotBeRead)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
    std::filesystem::resize_file(file, kTerminSize);
    ASSERT_TRUE(store->GoRecNo(0));
    EXPECT_TRUE(store->Delete());
    EXPECT_EQ(ProblemTexts(), (Strings{"Problem bei GoRecNo() in TDateiIdxTermine.Delete()."}));
    EXPECT_EQ(Problems()[0].kind, TProblemKind::kRead);
    EXPECT_EQ(InFile(0).Deleted(), 1);
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{1}));
}

// ---- marking done ----

class SetErledigtTest : public ChangesTest {
protected:
    // Due: line 1 a one-off appointment, line 2 a weekly one; the third is
    // not due.
    void SetUp() override
    {
        ChangesTest::SetUp();
        Open({TRec(1, "08.04.1997").Regular(1).Weekday(1).Key("1997.04.15").State(2).Meld(7),
              TRec(2, "10.04.1997"), TRec(3, "01.01.1997").State(0)});
        // Read after the build, because a build can write due states back. Tests that expect an
        // untouched file compare with this state.
        before = ReadFileBytes(file);
        ASSERT_EQ(EntryNos(store->IdxListFaellDat), (Ints{2, 1}));
    }
    std::string before;
};

TEST_F(SetErledigtTest, RegularAppointmentGetsItsDoneFlagAndStaysInTheLists)
{
    TDeleteAnswer answer;
    EXPECT_TRUE(store->SetErledigt(2, answer.Fn()));
    EXPECT_EQ(answer.iAsked, 0) << "a regular appointment is not asked about";
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(store->RecNo(), 0);
    const TTermin t = InFile(0);
    EXPECT_EQ(t.Done(), 1);
    EXPECT_EQ(t.DueState(), 2);
    EXPECT_FALSE(IsFaellig(t));
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{2, 1})) << "the caller rebuilds";

    store->BuildIndex();
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{2}));
}

TEST_F(SetErledigtTest, OneOffAppointmentIsDeletedOnYes)
{
    TDeleteAnswer answer{true};
    EXPECT_TRUE(store->SetErledigt(1, answer.Fn()));
    EXPECT_EQ(answer.iAsked, 1);
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(InFile(1).Deleted(), 1);
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{1}));
    EXPECT_EQ(RecNos(store->IdxListSkipDatum), (Ints{2, 0}));
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{"2"}));
}

// A box closed without an answer counts as no in the window that asks.
TEST_F(SetErledigtTest, OneOffAppointmentRefusedLeavesFileAndListsUnchanged)
{
    TDeleteAnswer answer{false};
    EXPECT_TRUE(store->SetErledigt(1, answer.Fn()));
    EXPECT_EQ(answer.iAsked, 1);
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(EntryNos(store->IdxListFaellDat), (Ints{2, 1}));
    EXPECT_EQ(store->IdxListSkipDatum.Count(), 3);
    EXPECT_EQ(store->IdxListDeleted.Count(), 0);
}

TEST_F(SetErledigtTest, LineBehindTheDueListGivesFalseSilently)
{
    TDeleteAnswer answer;
    EXPECT_FALSE(store->SetErledigt(3, answer.Fn()));
    EXPECT_EQ(answer.iAsked, 0);
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(ReadFileBytes(file), before);
}

TEST_F(SetErledigtTest, RecordThatCannotBeReadGivesFalse)
{
    std::filesystem::resize_file(file, kTerminSize);  // line 1 is record 1
    TDeleteAnswer answer;
    EXPECT_FALSE(store->SetErledigt(1, answer.Fn()));
    EXPECT_EQ(answer.iAsked, 0);
    EXPECT_TRUE(Problems().empty());
}

// ---- moving only the keys of the records changed since the build ----

// Everything of the store that a build sets.
struct BuiltState {
    std::vector<std::vector<std::pair<std::string, std::int32_t>>> lists;  // key, record number
    std::vector<std::int32_t> positions;                                   // each list's current entry
    std::int32_t highest, recNo;
    TTerminBytes current;
    std::string bytes;
};

// What differs between two states, one line each; empty when they are equal.
std::string Difference(const BuiltState& got, const BuiltState& want)
{
    static const char* const kLists[] = {"IdxListFaellDat", "IdxListSkipDatum", "IdxAllTermList",
                                         "IdxListDeleted"};
    std::ostringstream out;
    for (std::size_t i = 0; i < want.lists.size() && i < got.lists.size(); ++i) {
        const auto& g = got.lists[i];
        const auto& w = want.lists[i];
        if (g.size() != w.size())
            out << kLists[i] << ": " << g.size() << " entries, a build gives " << w.size() << "\n";
        for (std::size_t n = 0; n < g.size() && n < w.size(); ++n)
            if (g[n] != w[n]) {
                out << kLists[i] << " entry " << n + 1 << ": \"" << g[n].first << "\" at " << g[n].second
                    << ", a build gives \"" << w[n].first << "\" at " << w[n].second << "\n";
                break;  // the first is enough to go on
            }
        if (got.positions[i] != want.positions[i])
            out << kLists[i] << " current record " << got.positions[i] << ", a build gives "
                << want.positions[i] << "\n";
    }
    if (got.highest != want.highest)
        out << "highest entry number " << got.highest << ", a build gives " << want.highest << "\n";
    if (got.recNo != want.recNo)
        out << "current record " << got.recNo << ", a build gives " << want.recNo << "\n";
    if (got.current != want.current)
        out << "current record's bytes differ\n";
    if (got.bytes != want.bytes)
        out << "file bytes differ (" << got.bytes.size() << " against " << want.bytes.size() << ")\n";
    return out.str();
}

BuiltState StateOf(TDateiIdxTermine& d, const std::string& file)
{
    BuiltState s{};
    for (TIdxList* list : {&d.IdxListFaellDat, &d.IdxListSkipDatum, &d.IdxAllTermList, &d.IdxListDeleted}) {
        // The position is noted before the walk over the entries; -1 stands for a list without a
        // current entry.
        s.positions.push_back(list->GetCurrent() ? list->GetCurrent()->lRecNo : -1);
        auto& entries = s.lists.emplace_back();
        ForEachEntry(*list, [&](const TIdxEntry& e) { entries.emplace_back(std::string(e.sKey), e.lRecNo); });
    }
    s.highest = d.GetHighestNo();
    s.recNo = d.RecNo();
    s.current = d.Current().Bytes();
    s.bytes = ReadFileBytes(file);
    return s;
}

class RefreshIndexTest : public ChangesTest {
protected:
    // A full build of a copy of the file at this moment.
    BuiltState Rebuilt()
    {
        // A build can write to its file, so the comparison build gets a copy and the file under
        // test stays as it is.
        const std::string copy = dir.File("REBUILT.DAT");
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        TDateiIdxTermine d(copy);
        d.BuildIndex();
        BuiltState s = StateOf(d, copy);
        return s;
    }
};

// Random sequences of mark done, save, new entry and delete over a file of
// every kind of appointment, the clock moving on through the day and now and
// then into the next: after every mark done, and after a random share of the
// other steps, RefreshIndex gives what a full build gives at that moment, or
// declines where the day has changed.
TEST_F(RefreshIndexTest, GivesWhatAFullBuildGivesAfterAnySequenceOfChanges)
{
    using namespace std::chrono;
    std::mt19937 rng(4711);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto randomRecord = [&] {
        // few distinct days around the clock's, so that many keys are equal
        char date[11];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", 7 * pick(1, 4), pick(3, 6), pick(1996, 1998));
        TTermin t = TRec(0, date).Text(std::string(static_cast<std::size_t>(pick(0, 12)), 'a'));
        t.SetMeldezeit(static_cast<std::int16_t>(pick(0, 20)));
        t.SetDueState(static_cast<std::uint16_t>(pick(0, 2)));
        t.SetDone(static_cast<std::uint8_t>(pick(0, 5) == 0));
        if (pick(0, 1)) {
            t.SetRegular(1);
            t.SetInterval(static_cast<std::uint16_t>(pick(0, 2)));
            t.SetWeekday(static_cast<std::uint16_t>(pick(0, 6)));
        }
        if (pick(0, 49) == 0)
            t.SetDateKey("kein Datum");
        return t;
    };
    TLocalTime now = local_days{year{1997} / April / 9} + hours{8};
    SetClockForTest(now);
    std::vector<TTermin> records;
    for (int i = 0; i < 300; ++i) {
        TTermin t = randomRecord();
        t.SetEntryNo(i + 1);
        t.SetDeleted(static_cast<std::uint8_t>(pick(0, 14) == 0));
        records.push_back(t);
    }
    TDateiIdxTermine& d = Open(records);

    int refreshed = 0, declined = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Minutes pass; one step in thirty begins the next day.
        now += pick(0, 29) == 0 ? hours{24} : minutes{pick(0, 20)};
        SetClockForTest(now);
        bool bMarked = false;
        switch (pick(0, 3)) {
        case 0:  // mark done a due line; a one-off is deleted or kept
            if (d.IdxListFaellDat.Count() > 0) {
                const std::int32_t n = pick(1, d.IdxListFaellDat.Count());
                TTermin t;
                d.GoRecNoGet(d.IdxListFaellDat.GetNth(n)->lRecNo, t);
                const bool bYes = t.Regular() == kOneOff && pick(0, 1);
                ASSERT_TRUE(d.SetErledigt(n, [bYes] { return bYes; }));
                bMarked = true;
            }
            break;
        case 1:  // save an appointment of the browse list with new dates and kind
            if (d.IdxListSkipDatum.Count() > 0) {
                const std::int32_t r = d.IdxListSkipDatum.GetNth(pick(1, d.IdxListSkipDatum.Count()))->lRecNo;
                TTermin old;
                ASSERT_TRUE(d.GoRecNoGet(r, old));
                TTermin changed = randomRecord();
                changed.SetEntryNo(old.EntryNo());
                UpdateFaellig(changed);
                SaveChanged(changed);
            }
            break;
        case 2: {  // a new appointment
            TTermin t = randomRecord();
            UpdateFaellig(t);
            SaveNew(t);
            break;
        }
        default:  // delete an appointment of the browse list
            if (d.IdxListSkipDatum.Count() > 0) {
                ASSERT_TRUE(
                    d.GoRecNo(d.IdxListSkipDatum.GetNth(pick(1, d.IdxListSkipDatum.Count()))->lRecNo));
                ASSERT_TRUE(d.Delete());
            }
            break;
        }
        if (!bMarked && pick(0, 2) != 0)
            continue;  // the changes add up until a later refresh
        const BuiltState expected = Rebuilt();
        if (d.RefreshIndex()) {
            ++refreshed;
            ASSERT_EQ(Difference(StateOf(d, file), expected), "");
        } else {
            ++declined;
            d.BuildIndex();  // as the window does then
            ASSERT_EQ(Difference(StateOf(d, file), expected), "");
        }
    }
    EXPECT_GT(refreshed, 100);
    EXPECT_GT(declined, 3) << "the day changed now and then";
}

struct RefreshFault {
    const char* name;
    FileFault (*make)();
};

class RefreshUnderFault : public RefreshIndexTest, public ::testing::WithParamInterface<RefreshFault> {};

// Three appointments changed since the build, each brought due by the
// refresh and written back; the refresh's write-back fails for the first of
// them (or its sync fails): the lists are those of a full build all the
// same, and the failure is told once.
TEST_P(RefreshUnderFault, ListsAreAFullBuildsAndTheFailureIsToldOnce)
{
    TDateiIdxTermine& d =
        Open({TRec(1, "08.04.1997").Regular(1).Interval(1).State(2).Key("1997.04.08"), TRec(2, "01.01.1999"),
              TRec(3, "01.01.1999"), TRec(4, "01.01.1999"), TRec(5, "02.02.1999")});
    ASSERT_TRUE(d.SetErledigt(1, [] { return false; }));
    for (const std::int32_t r : {1, 2, 3}) {
        ASSERT_TRUE(d.GoRecNo(r));
        // pending, its date reached: the refresh makes it due and writes it back
        SaveChanged(TRec(r + 1, "09.04.1997").State(1).Text("geändert " + std::to_string(r)));
    }
    ClearProblems();
    BuiltState expected = Rebuilt();
    bool bRefreshed = false;
    {
        const FileFault fault = GetParam().make();
        bRefreshed = d.RefreshIndex();
    }
    ASSERT_TRUE(bRefreshed);
    EXPECT_EQ(ProblemTexts(), (Strings{"Problem bei DataToFile() in RefreshIndex() aufgetreten."}));
    const BuiltState got = StateOf(d, file);
    expected.bytes = got.bytes;  // the full build has written back what the refresh could not
    EXPECT_EQ(Difference(got, expected), "");
    for (const std::int32_t r : {1, 2, 3})
        EXPECT_EQ(RecordAt(expected.bytes, static_cast<std::size_t>(r)).DueState() == 2,
                  r != 1 || std::string(GetParam().name) != "WriteOfTheFirstFails")
            << "record " << r << " written back as far as the file took it";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RefreshUnderFault,
    ::testing::Values(RefreshFault{"WriteOfTheFirstFails",
                                   [] { return FileFault::Writes(EIO, FileFault::AtRecord(1)); }},
                      RefreshFault{"SyncFails", [] { return FileFault::Syncs(EIO); }}),
    [](const auto& info) { return std::string(info.param.name); });

// After the day of the last build, and after a build that ended early, the
// lists are left for a build.
TEST_F(RefreshIndexTest, DeclinesOnAnotherDayAndAfterABuildThatEndedEarly)
{
    using namespace std::chrono;
    TDateiIdxTermine& d = Open({TRec(1, "08.04.1997").Regular(1).Interval(1).State(2).Key("1997.04.08"),
                                TRec(2, "09.04.1997").Regular(1).Interval(1).State(2).Key("1997.04.09")});
    ASSERT_TRUE(d.SetErledigt(1, [] { return false; }));
    SetClockForTest(local_days{year{1997} / April / 10});
    EXPECT_FALSE(d.RefreshIndex());
    SetClockForTest(local_days{year{1997} / April / 9} + hours{23} + minutes{59});
    const BuiltState expected = Rebuilt();
    EXPECT_TRUE(d.RefreshIndex());
    EXPECT_EQ(Difference(StateOf(d, file), expected), "");
    {
        const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(1));
        d.BuildIndex();
    }
    EXPECT_FALSE(d.RefreshIndex()) << "record 2 is in no list";
}

}  // namespace
