// The indexed appointment file: building the four lists from the file, their
// orders and ties, the walks and their results at the list ends, and the
// messages for failures.
#include "support/BuildByInsertion.h"
#include "support/StoreFixture.h"

#include "rules/Datum.h"
#include "store/Public.h"
#include "support/FileFault.h"
#include "support/NoMemory.h"
#include "support/RandomRecords.h"

#include <filesystem>
#include <memory>
#include <random>

namespace {

// A line's measure as its text's length, kept per record number.
class TTextLength : public TLineMeasure {
public:
    std::int32_t Of(const TTermin& t) const override
    {
        // The base class hands records in by reference, so this measures a record without changing
        // it. The length comes from the text view, which makes a record with the text "aaa"
        // measure 3.
        return static_cast<std::int32_t>(t.TextView().size());
    }
    // Stores a width under its record number, in whatever order the numbers arrive. A later call
    // for the same number replaces the earlier width. The number must not be negative, because it
    // is used directly as an index.
    void Keep(std::int32_t n, std::int32_t value) override
    {
        // The gap is filled with -1 so that records not yet measured can be told from records with
        // an empty text, whose width is 0. Keeping record 5 first makes six places, and 0 to 4
        // read -1.
        if (static_cast<std::size_t>(n) >= widths_.size())
            widths_.resize(static_cast<std::size_t>(n) + 1, -1);
        widths_[static_cast<std::size_t>(n)] = value;
    }
    // Gives -1 both for a record behind the last one kept and for one that was skipped, so callers
    // may ask for record numbers that were never measured.
    std::int32_t Width(std::int32_t n) const
    {
        return static_cast<std::size_t>(n) < widths_.size() ? widths_[static_cast<std::size_t>(n)] : -1;
    }

private:
    std::vector<std::int32_t> widths_;
};

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

class DateiIdxTest : public StoreTest {
protected:
    // Entry numbers as the main window reads a list: KeyFirst, then KeyMove
    // by one while the result is 0.
    Ints Walk(std::int16_t iIndex)
    {
        Ints out;
        TTermin t;
        // Both 0 and 1 mean that a record was copied, so only a negative result ends the walk
        // here. Testing for 0 would lose the list whenever it already stood on its first entry.
        if (store->KeyFirst(iIndex, t) < 0)
            return out;
        out.push_back(t.EntryNo());
        // At the end of the list KeyMove gives 1 and copies the last record once more. Stopping at
        // anything but 0 keeps that entry from being added twice, and a read failure (-1) stops
        // the walk as well.
        while (store->KeyMove(iIndex, 1, t) == 0)
            out.push_back(t.EntryNo());
        return out;
    }
};

TEST_F(DateiIdxTest, EmptyFileGivesEmptyListsAndNothingToRead)
{
    Open({});
    // Adding the four counts checks them in one comparison: a count cannot be negative, so the sum
    // is 0 exactly when each list is empty.
    EXPECT_EQ(store->IdxListFaellDat.Count() + store->IdxListSkipDatum.Count() +
                  store->IdxAllTermList.Count() + store->IdxListDeleted.Count(),
              0);
    EXPECT_EQ(store->GetHighestNo(), 0);
    // The target starts with recognisable contents, so the comparison with the copy at the end
    // shows that none of the failed calls wrote to it.
    TTermin t = TRec(9, "09.09.1999");
    const TTermin before = t;
    // Index 0 is the list of due appointments, 1 the browse list by entered date and 2 the list of
    // all active appointments. The list of deleted records has no index here.
    for (std::int16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(store->KeyFirst(i, t), -1) << "list " << i;
        EXPECT_EQ(store->KeyLast(i, t), -1) << "list " << i;
        EXPECT_EQ(store->KeyMove(i, 1, t), -1) << "list " << i;
    }
    EXPECT_FALSE(store->GoListEntry(true, 1, t));
    EXPECT_FALSE(store->GoListEntry(false, 1, t));
    EXPECT_EQ(t, before);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(DateiIdxTest, BrowseListRunsThroughTheCalendarWhateverTheYear)
{
    Open({TRec(1, "17.06.1993"), TRec(2, "15.06.1994"), TRec(3, "16.06.1994"), TRec(4, "30.07.1994"),
          TRec(5, "03.05.1995")});
    // The key is month and day without the year: entry 1 of 1993 has 0617 and so comes after entry
    // 3 of 1994 with 0616. Entry 5 is the newest but leads with 0503.
    EXPECT_EQ(Walk(1), (Ints{5, 2, 3, 1, 4}));
    EXPECT_EQ(Keys(store->IdxListSkipDatum), (Strings{"0503", "0615", "0616", "0617", "0730"}));
}

TEST_F(DateiIdxTest, EveryListHasItsOwnKey)
{
    // The entered date and the date key differ on purpose, so a list built from the wrong one
    // shows at once. The browse list takes 08.04. as 0408, the all list takes month and day of the
    // date key as 0405, and the due list takes the date key whole.
    TTermin t = TRec(17, "08.04.1996");
    t.SetDateKey("1996.04.05");
    Open({t, TRec(23, "01.01.1990").AsDeleted()});
    EXPECT_EQ(Keys(store->IdxListFaellDat), (Strings{"1996.04.05"}));
    EXPECT_EQ(Keys(store->IdxListSkipDatum), (Strings{"0408"}));
    EXPECT_EQ(Keys(store->IdxAllTermList), (Strings{"0405"}));
    // A deleted record is filed under its entry number as text, not under a date.
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{"23"}));
}

// One file of records with equal month and day. The expected order is given in entry numbers,
// which are also the places in the file counted from 1.
struct TieCase {
    const char* name;
    Strings enteredDates;  // in file order, entry numbers 1, 2, ...
    Ints browseOrder;
};

class TieOrder : public DateiIdxTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(TieOrder, EqualKeysKeepTheirFileOrder)
{
    std::vector<TTermin> records;
    for (std::size_t i = 0; i < GetParam().enteredDates.size(); ++i)
        records.push_back(TRec(static_cast<std::int32_t>(i + 1), GetParam().enteredDates[i]));
    Open(records);
    EXPECT_EQ(Walk(1), GetParam().browseOrder);
    EXPECT_EQ(Walk(2), GetParam().browseOrder) << "the all list ties the same way";
}

// In the last case the keys are 0501, 0430, 0501 and 0501. Entry 2 goes to the front, and 1, 3 and
// 4 stay in file order although their years are 1990, 1980 and 2000. Sorting ties by year would
// give 3, 1, 4 instead.
INSTANTIATE_TEST_SUITE_P(
    DateiIdx, TieOrder,
    ::testing::Values(TieCase{"OlderYearFirstInTheFile", {"08.04.1996", "08.04.1997"}, {1, 2}},
                      TieCase{"NewerYearFirstInTheFile", {"08.04.1997", "08.04.1996"}, {1, 2}},
                      TieCase{"ThreeTiesAroundAnother",
                              {"01.05.1990", "30.04.2001", "01.05.1980", "01.05.2000"},
                              {2, 1, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DateiIdxTest, DeletedRecordIsOnlyAFreeSlotAndItsNumberStillCounts)
{
    Open({TRec(3, "01.01.1996"), TRec(17, "02.02.1996").AsDeleted(), TRec(5, "03.03.1996")});
    EXPECT_EQ(Walk(0), (Ints{3, 5}));
    EXPECT_EQ(Walk(1), (Ints{3, 5}));
    EXPECT_EQ(Walk(2), (Ints{3, 5}));
    EXPECT_EQ(EntryNos(store->IdxListDeleted), (Ints{17}));
    // The highest number comes from a deleted record. If it were taken from active records alone
    // it would be 5, and a new entry could later receive a number that is still in the file.
    EXPECT_EQ(store->GetHighestNo(), 17);
}

TEST_F(DateiIdxTest, FreeSlotsSortAsText)
{
    Open({TRec(9, "01.01.1996").AsDeleted(), TRec(10, "01.01.1996").AsDeleted(),
          TRec(100, "01.01.1996").AsDeleted()});
    // The comparison goes character by character: "10" is a prefix of "100" and comes first, and
    // "9" comes last because '9' is greater than '1'. The order of the free slots is therefore not
    // numeric.
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{"10", "100", "9"}));
}

// Read as unsigned, -5 would be 4294967291 and beat 4. With the negative record alone the result
// is 0, so the search starts from 0 and not from the first record's number.
TEST_F(DateiIdxTest, HighestNumberComparesSigned)
{
    TTermin negative = TRec(0, "01.01.1996");
    negative.SetEntryNo(-5);
    Open({negative, TRec(4, "02.01.1996")});
    EXPECT_EQ(store->GetHighestNo(), 4);
    Open({negative});
    EXPECT_EQ(store->GetHighestNo(), 0);
}

TEST_F(DateiIdxTest, AfterTheBuildEachListIsOnItsLastInsertionAndTheFileAtItsEnd)
{
    Open({TRec(1, "05.05.1996"), TRec(7, "01.01.1996").AsDeleted(), TRec(2, "01.01.1996"),
          TRec(6, "01.01.1996").AsDeleted(), TRec(3, "03.03.1996").State(0)});
    // Record numbers count from 0, so 4 is the fifth record. Its key 0303 sorts between 0101 and
    // 0505, which shows that the position follows the insertion and not the end of the sorted
    // list.
    EXPECT_EQ(CurRecNo(store->IdxListSkipDatum), 4);
    EXPECT_EQ(CurRecNo(store->IdxAllTermList), 4);
    EXPECT_EQ(CurRecNo(store->IdxListFaellDat), 2) << "record 4 is not due";
    EXPECT_EQ(CurRecNo(store->IdxListDeleted), 3);
    // The file stands behind its five records, where the next write would append.
    EXPECT_EQ(store->RecNo(), 5);
}

// ---- walks ----

struct MoveCase {
    // One call of KeyMove from a known line. The result is 0 when the full distance was walked, 1
    // when an end of the list stopped it, and -1 when nothing was read.
    const char* name;
    int start;  // line of the browse list to start from, 1..5
    std::int32_t n;
    std::int16_t result;
    std::int32_t copied;  // entry number copied, 0 for nothing
};

class KeyMoveCases : public DateiIdxTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(KeyMoveCases, StopsAtTheEndsAndCopiesTheRecordThere)
{
    const auto& c = GetParam();
    Open({TRec(1, "01.01.1996"), TRec(2, "01.02.1996"), TRec(3, "01.03.1996"), TRec(4, "01.04.1996"),
          TRec(5, "01.05.1996")});
    TTermin t;
    ASSERT_GE(store->KeyFirst(1, t), 0);
    if (c.start > 1) {
        ASSERT_EQ(store->KeyMove(1, c.start - 1, t), 0);
    }
    // Kept to show that a move which reads nothing also leaves the current record of the file
    // where it was.
    const std::int32_t recBefore = store->RecNo();
    TTermin dest = TRec(99, "09.09.1999");
    EXPECT_EQ(store->KeyMove(1, c.n, dest), c.result);
    if (c.copied == 0) {
        EXPECT_EQ(dest.EntryNo(), 99);
        EXPECT_EQ(store->RecNo(), recBefore);
    } else {
        EXPECT_EQ(dest.EntryNo(), c.copied);
        // Entries 1 to 5 were written in that order, so the entry number less one is the record
        // number.
        EXPECT_EQ(store->RecNo(), c.copied - 1) << "the copied record is the current record";
        EXPECT_EQ(store->Current(), dest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DateiIdx, KeyMoveCases,
    ::testing::Values(MoveCase{"OneStep", 1, 1, 0, 2}, MoveCase{"ExactlyOntoTheLast", 2, 3, 0, 5},
                      MoveCase{"TenWithThreeLeft", 2, 10, 1, 5}, MoveCase{"ForwardOnTheLast", 5, 1, 1, 5},
                      MoveCase{"BackOne", 3, -1, 0, 2}, MoveCase{"BackPastTheFirst", 3, -5, 1, 1},
                      MoveCase{"ZeroStepsReadNothing", 3, 0, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DateiIdxTest, KeyFirstTellsWhetherItMoved)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "01.02.1996")});
    TTermin t;
    EXPECT_EQ(store->KeyFirst(1, t), 0) << "the build left the list on its last entry";
    EXPECT_EQ(t.EntryNo(), 1);
    t = TTermin{};
    // The target was cleared before this call, so the entry number checked next can only come from
    // this second call, which found the list already on its first entry.
    EXPECT_EQ(store->KeyFirst(1, t), 1);
    EXPECT_EQ(t.EntryNo(), 1) << "1 is success too: the record is copied";
}

// KeyLast differs from KeyFirst here: when the list already stands on its last entry it gives 1
// without copying or reading. A caller that treats 1 as success with a fresh record would go on
// with old contents.
TEST_F(DateiIdxTest, KeyLastTwiceCopiesOnlyTheFirstTime)
{
    Open({TRec(1, "01.01.1996"), TRec(2, "01.02.1996"), TRec(3, "01.03.1996")});
    TTermin t;
    ASSERT_EQ(store->KeyFirst(2, t), 0);
    EXPECT_EQ(store->KeyLast(2, t), 0);
    EXPECT_EQ(t.EntryNo(), 3);
    EXPECT_EQ(store->RecNo(), 2);

    ASSERT_TRUE(store->GoRecNo(0));  // the current record is elsewhere now
    TTermin second = TRec(99, "09.09.1999");
    EXPECT_EQ(store->KeyLast(2, second), 1);
    EXPECT_EQ(second.EntryNo(), 99) << "nothing copied";
    EXPECT_EQ(store->RecNo(), 0) << "the current record stays";
}

TEST_F(DateiIdxTest, RecordThatCannotBeReadGivesMinusOne)
{
    // The two records have opposite orders in the lists. By entered date record 0 comes first, by
    // date key record 1 does. After the file is cut, KeyFirst therefore fails for the lists 0 and
    // 2 but still works for list 1.
    TTermin a = TRec(1, "01.01.1996");
    a.SetDateKey("1996.03.01");
    TTermin b = TRec(2, "01.02.1996");
    b.SetDateKey("1996.01.01");  // first in the all and the due list
    Open({a, b});
    std::filesystem::resize_file(file, kTerminSize);  // record 1 is gone behind the store's back
    TTermin t;
    EXPECT_EQ(store->KeyFirst(2, t), -1);
    EXPECT_EQ(store->KeyFirst(0, t), -1);
    ASSERT_EQ(store->KeyFirst(1, t), 0);
    EXPECT_EQ(store->KeyMove(1, 1, t), -1);
    // The result 0 says that the list had to move back to its first entry, so the KeyMove that
    // failed had already changed the position although it read no record.
    ASSERT_EQ(store->KeyFirst(1, t), 0);
    EXPECT_EQ(store->KeyLast(1, t), -1);
    EXPECT_FALSE(store->GoListEntry(true, 1, t));
    // The target still holds what the last successful KeyFirst copied; neither KeyLast nor
    // GoListEntry touched it when their reads failed.
    EXPECT_EQ(t.EntryNo(), 1);
    EXPECT_TRUE(Problems().empty());
}

struct BadIndexCase {
    const char* name;
    std::int16_t iIndex;
    int op;  // 0 KeyFirst, 1 KeyLast, 2 KeyMove, 3 ListRecNos
    const char* message;
};

class UnknownIndex : public DateiIdxTest, public ::testing::WithParamInterface<BadIndexCase> {};

TEST_P(UnknownIndex, ShowsWhichOperationAndGivesMinusOne)
{
    const auto& c = GetParam();
    Open({TRec(1, "01.01.1996")});
    TTermin t;
    std::vector<std::int32_t> recNos;
    // The number in the case picks the operation, with ListRecNos as the remaining choice. The
    // four share one result type and one meaning of -1, so one check serves them.
    const std::int16_t r = c.op == 0   ? store->KeyFirst(c.iIndex, t)
                           : c.op == 1 ? store->KeyLast(c.iIndex, t)
                           : c.op == 2 ? store->KeyMove(c.iIndex, 1, t)
                                       : store->ListRecNos(c.iIndex, recNos);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ProblemTexts(), Strings{c.message});
    // The message is kept as an internal problem, and there is exactly one for each call. Nothing
    // is written to the record or to the vector of record numbers.
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_EQ(Problems()[0].kind, TProblemKind::kInternal);
    EXPECT_EQ(t, TTermin{});
    EXPECT_TRUE(recNos.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DateiIdx, UnknownIndex,
    ::testing::Values(
        BadIndexCase{"KeyFirstThree", 3, 0, "unbekannter Wert für iIndex in TDateiIdxTermine.KeyFirst."},
        BadIndexCase{"KeyFirstNegative", -1, 0, "unbekannter Wert für iIndex in TDateiIdxTermine.KeyFirst."},
        BadIndexCase{"KeyLastThree", 3, 1, "unbekannter Wert für iIndex in TDateiIdxTermine.KeyLast."},
        BadIndexCase{"KeyMoveThree", 3, 2, "unbekannter Wert für iIndex in TDateiIdxTermine.KeyMove."},
        BadIndexCase{"ListRecNosThree", 3, 3, "unbekannter Wert für iIndex in TDateiIdxTermine.ListRecNos."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- GoListEntry ----

class GoListEntryTest : public DateiIdxTest {
protected:
    // Browse order (entered dates) 1, 3, 2; all order (date keys) 2, 3, 1;
    // due are 1 and 3.
    void SetUp() override
    {
        // The base set-up has to run first, since Open works with the fixture it prepares. The
        // dates are chosen so that the three lists disagree: due entries run 3, 1 by date key,
        // while browsing starts with 1.
        DateiIdxTest::SetUp();
        TTermin a = TRec(1, "01.01.1996");
        a.SetDateKey("1996.12.01");
        TTermin b = TRec(2, "01.06.1996").State(0);
        b.SetDateKey("1996.01.01");
        TTermin c = TRec(3, "01.03.1996");
        c.SetDateKey("1996.06.01");
        Open({a, b, c});
    }
};

TEST_F(GoListEntryTest, GoesToTheLineOfTheChosenList)
{
    TTermin t;
    ASSERT_TRUE(store->GoListEntry(true, 1, t));
    EXPECT_EQ(t.EntryNo(), 2);
    EXPECT_EQ(store->RecNo(), 1);
    ASSERT_TRUE(store->GoListEntry(true, 3, t));
    EXPECT_EQ(t.EntryNo(), 1);
    ASSERT_TRUE(store->GoListEntry(false, 2, t));
    EXPECT_EQ(t.EntryNo(), 1);
    EXPECT_EQ(store->Current(), t);
}

TEST_F(GoListEntryTest, LineZeroIsTheFirstAndALineBehindTheListFails)
{
    TTermin t;
    ASSERT_TRUE(store->GoListEntry(true, 0, t));
    EXPECT_EQ(t.EntryNo(), 2);
    ASSERT_TRUE(store->GoListEntry(false, -1, t));
    EXPECT_EQ(t.EntryNo(), 3);
    TTermin untouched = TRec(99, "09.09.1999");
    EXPECT_FALSE(store->GoListEntry(true, 4, untouched));
    EXPECT_FALSE(store->GoListEntry(false, 3, untouched));
    EXPECT_EQ(untouched.EntryNo(), 99);
}

// GoListEntry finds the record through the all list, yet the following KeyMove runs in the browse
// list. This works only if the browse list is set to the same record, which the steps from entry 1
// to 3 and from entry 2 back to 3 show.
TEST_F(GoListEntryTest, BrowsingGoesOnFromTheAppointmentChosen)
{
    TTermin t;
    ASSERT_TRUE(store->GoListEntry(true, 3, t));  // entry 1, first in browse order
    EXPECT_EQ(store->KeyMove(1, 1, t), 0);
    EXPECT_EQ(t.EntryNo(), 3);
    ASSERT_TRUE(store->GoListEntry(true, 1, t));  // entry 2, last in browse order
    EXPECT_EQ(store->KeyMove(1, 1, t), 1);
    EXPECT_EQ(t.EntryNo(), 2);
    EXPECT_EQ(store->KeyMove(1, -1, t), 0);
    EXPECT_EQ(t.EntryNo(), 3);
}

// ---- what the build does to the file ----

TEST_F(DateiIdxTest, AdvancedRegularAppointmentKeepsItsOldPlacesUntilTheNextBuild)
{
    // Weekly on Tuesday, closed on Tuesday 08.04.; on Wednesday it moves on
    // to 15.04. and, with seven days' notice, is due at once.
    Open({TRec(1, "08.04.1997").Regular(1).Weekday(1).Key("1997.04.08").State(0).Meld(7),
          TRec(2, "10.04.1997")});
    // Keys are taken from the record as it was read, before the build advances it: the old date
    // 08.04. is listed. Whether it belongs to the due list is decided after the advance, since
    // 15.04. less seven days is 08.04. and already past.
    EXPECT_EQ(Keys(store->IdxListFaellDat), (Strings{"1997.04.08", "1997.04.10"}));
    EXPECT_EQ(Keys(store->IdxAllTermList), (Strings{"0408", "0410"}));
    EXPECT_EQ(Walk(0), (Ints{1, 2}));

    TTermin t;
    // The line is found by its old key but the record is read from the file, so the key in the
    // list and the date in the record differ until the lists are built again.
    ASSERT_TRUE(store->GoListEntry(false, 1, t));
    EXPECT_EQ(t.DateKey(), "1997.04.15") << "the line shows the new date key";
    EXPECT_EQ(InFile(0).DateKey(), "1997.04.15");
    EXPECT_EQ(InFile(0).DueState(), 2);

    store->BuildIndex();
    // The second build reads 15.04. from the file, so the entry moves behind 10.04. in the due
    // list.
    EXPECT_EQ(Keys(store->IdxListFaellDat), (Strings{"1997.04.10", "1997.04.15"}));
    EXPECT_EQ(Walk(0), (Ints{2, 1}));
}

TEST_F(DateiIdxTest, BuildLeavesRecordsItDoesNotChangeAsTheyWere)
{
    // a one-off appointment that is closed stays so; junk behind its texts too
    TTermin closed = TRec(1, "01.01.1990").Text("alt").State(0);
    // A byte that no text uses. The comparison of the whole file would catch a build that rewrites
    // records in a tidied form, even if their fields read the same.
    closed.Bytes()[30] = 0xAB;
    WriteDataFile(file, {closed, TRec(2, "02.02.1990")}, "tail");
    // Taken before the store is constructed, so opening the file is covered as well as building.
    // The partial record "tail" at the end has to survive too.
    const std::string before = ReadFileBytes(file);
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndex();
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(store->IdxAllTermList.Count(), 2);
}

TEST_F(DateiIdxTest, DamagedRecordsDoNotStopTheBuild)
{
    TTerminBytes overLong{};
    overLong.fill('7');  // every length byte reads far above its capacity
    overLong[116] = 0;   // pending, not done, active
    overLong[117] = 1;
    overLong[118] = 0;
    overLong[119] = 0;
    TTermin noDate = TRec(3, "31.02.1996").State(1);  // no calendar date, pending
    noDate.SetRegular(1);
    TTermin garbage = TRec(4, "xy").State(1);
    garbage.SetDateKey("ab");
    // Four bytes of 0xFF read as a signed number give -1, which is why the list of deleted records
    // shows the key "-1". Being negative, it does not count for the highest number.
    TTerminBytes allOnes;
    allOnes.fill(0xFF);  // entry number -1, deleted

    Open({TRec(1, "05.05.1996"), TTermin{overLong}, noDate, garbage, TTermin{allOnes}, TTermin{},
          TRec(2, "06.06.1996"), TRec(5, "07.07.1996").State(7)});
    EXPECT_TRUE(Problems().empty());

    const std::int32_t overLongNo = TTermin{overLong}.EntryNo();
    // The record without contents has an empty key and entry number 0 and leads the list. 7777
    // comes from the first two characters of day and month in the overlong record, and "xy"
    // follows because letters sort behind digits.
    EXPECT_EQ(Walk(1), (Ints{0, noDate.EntryNo(), 1, 2, 5, overLongNo, 4})) << "keys: \"\", 0231, 0505, "
                                                                               "0606, 0707, 7777, xy";
    EXPECT_EQ(Keys(store->IdxListSkipDatum), (Strings{"", "0231", "0505", "0606", "0707", "7777", "xy"}));
    // There are two empty keys because the date key "ab" is too short to give a month and a day.
    // Such a record is listed all the same, next to the one without contents.
    EXPECT_EQ(Keys(store->IdxAllTermList), (Strings{"", "", "0231", "0505", "0606", "0707", "7777"}));
    EXPECT_EQ(Walk(0), (Ints{1, 2})) << "due state 7 and pending ones are not due";
    EXPECT_EQ(Keys(store->IdxListDeleted), (Strings{"-1"}));
    EXPECT_EQ(store->GetHighestNo(), overLongNo);
    EXPECT_EQ(InFile(2), noDate) << "a record without a calendar date is left alone";
}

TEST_F(DateiIdxTest, FileThatCannotBeOpenedGivesEmptyListsSilently)
{
    // A directory with the name of the data file makes opening fail whatever rights the user has.
    // BuildIndex must accept a store that is not open and leave the lists empty.
    std::filesystem::create_directory(file);
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndex();
    EXPECT_FALSE(store->IsOpened());
    EXPECT_EQ(store->IdxAllTermList.Count(), 0);
    TTermin t;
    EXPECT_EQ(store->KeyFirst(2, t), -1);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(DateiIdxTest, PartialTailIsNoAppointment)
{
    // The extra 119 bytes are less than one record. The file position ends at 1, so the fragment
    // is neither counted nor read as an appointment.
    Open({TRec(1, "01.01.1996")}, std::string(119, '\x01'));
    EXPECT_EQ(store->RecNo(), 1);
    EXPECT_EQ(Walk(2), (Ints{1}));
}

// ---- the build against one KeyInsert per entry ----

struct Dump {
    // Key and record number of each entry in list order. Comparing the record numbers too shows
    // differences among equal keys, which the keys alone would hide.
    std::vector<std::pair<std::string, std::int32_t>> entries;
    std::int32_t cur;
    bool operator==(const Dump&) const = default;
};

Dump DumpOf(TIdxList& list)
{
    // The position is read before the entries are walked, so the dump holds the one the build
    // left. A list without a current entry is marked by -1, which no record number equals.
    const TIdxEntry* cur = list.GetCurrent();
    Dump d{{}, cur ? cur->lRecNo : -1};
    ForEachEntry(list, [&](const TIdxEntry& e) { d.entries.emplace_back(e.sKey, e.lRecNo); });
    return d;
}

TEST_F(DateiIdxTest, BuildGivesExactlyTheListsOfOneByOneInsertion)
{
    // A fixed seed makes each run with the same library use the same records, so a failure can be
    // repeated.
    std::mt19937 rng(1997);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<TTermin> records;
    // Three days in three months leave nine possible month and day keys for 400 records, so dozens
    // of entries share each key and the order of ties is tested hard. Numbers from 1 to 300 also
    // make duplicate entry numbers certain.
    for (int i = 0; i < 400; ++i) {
        char date[11];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", pick(1, 3), pick(3, 5), pick(1995, 1998));
        TTermin t = TRec(pick(1, 300), date).State(static_cast<std::uint16_t>(pick(0, 2)));
        t.SetDone(static_cast<std::uint8_t>(pick(0, 4) == 0));
        if (pick(0, 2) == 0) {
            t.SetRegular(1);
            t.SetInterval(static_cast<std::uint16_t>(pick(0, 2)));
            t.SetWeekday(static_cast<std::uint16_t>(pick(0, 6)));
            t.SetMeldezeit(static_cast<std::int16_t>(pick(0, 10)));
        }
        t.SetDeleted(static_cast<std::uint8_t>(pick(0, 9) == 0));
        records.push_back(t);
    }
    // The reference store gets its own file because a build writes advanced dates and due states
    // back. On a shared file the second build would start from the results of the first.
    const std::string other = dir.File("ONEBYONE.DAT");
    WriteDataFile(other, records);
    TDateiByInsertion byInsertion(other);
    byInsertion.BuildIndexByInsertion();
    Open(records);

    EXPECT_EQ(DumpOf(store->IdxListFaellDat), DumpOf(byInsertion.IdxListFaellDat));
    EXPECT_EQ(DumpOf(store->IdxListSkipDatum), DumpOf(byInsertion.IdxListSkipDatum));
    EXPECT_EQ(DumpOf(store->IdxAllTermList), DumpOf(byInsertion.IdxAllTermList));
    EXPECT_EQ(DumpOf(store->IdxListDeleted), DumpOf(byInsertion.IdxListDeleted));
    EXPECT_EQ(store->GetHighestNo(), byInsertion.GetHighestNo());
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(other));
    // These two guard the comparison itself: equal but nearly empty lists would prove little.
    EXPECT_GT(store->IdxListFaellDat.Count(), 10);
    EXPECT_GT(store->IdxListDeleted.Count(), 10);
}

// Long enough that the build finishes its long lists beside each other.
TEST_F(DateiIdxTest, LargeBuildGivesTheListsOfAStableSortByKey)
{
    std::mt19937 rng(4711);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<TTermin> records;
    // At most 336 different days of the year for 30000 records mean about 85 active entries for
    // each key. The sort must be stable, or records with equal keys would come out in another
    // order than in the file.
    for (int i = 0; i < 30000; ++i) {
        char date[11];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", pick(1, 28), pick(1, 12), pick(1995, 1998));
        TTermin t = TRec(i + 1, date);
        t.SetDeleted(static_cast<std::uint8_t>(pick(0, 19) == 0));
        records.push_back(t);
    }
    Open(records);
    // The active records in file order, stably sorted by key; the position
    // on the last one added.
    const auto sorted = [&](std::string (*key)(const TTermin&)) {
        Dump d{{}, -1};
        for (std::size_t r = 0; r < records.size(); ++r)
            if (records[r].Deleted() == 0) {
                d.entries.emplace_back(key(records[r]), static_cast<std::int32_t>(r));
                d.cur = static_cast<std::int32_t>(r);
            }
        std::stable_sort(d.entries.begin(), d.entries.end(),
                         [](const auto& a, const auto& b) { return KeyCompare(a.first, b.first) < 0; });
        return d;
    };
    EXPECT_EQ(DumpOf(store->IdxListSkipDatum), sorted(SkipDatumKey));
    EXPECT_EQ(DumpOf(store->IdxAllTermList), sorted(AllTermKey));
}

// ---- a large file evaluated in stretches side by side ----

struct StretchCase {
    // At most one of the two numbers is set in a case; -1 switches the disturbance off.
    const char* name;
    std::int32_t failingRead;  // a record whose read fails, or -1
    std::int32_t throwing;     // a record whose evaluation throws, or -1
};

class BuildInStretches : public DateiIdxTest, public ::testing::WithParamInterface<StretchCase> {};

// Three stretches of a file with every kind of record, against the same file
// read by one thread: lists, positions, file bytes, measures and the end of
// the pass are the same.
TEST_P(BuildInStretches, GivesWhatOneThreadGives)
{
    using namespace std::chrono;
    // The clock has to stand in 9999, after 01.01., for the yearly record to look for its next
    // date in 10000. With an earlier clock the case would not throw.
    SetClockForTest(local_days{year{9999} / June / 1} + hours{10});
    std::vector<TTermin> records = RandomRecordsIn9999(3 * 8192 + 1000, 1811);
    if (GetParam().throwing >= 0) {
        // past this year's date: the next one would lie in the year 10000
        TTermin& t = records[static_cast<std::size_t>(GetParam().throwing)];
        t = TRec(7, "01.01.9999").Regular(1).Interval(2).State(1);
    }
    // What a build leaves behind, gathered in one value so that two builds can be compared field
    // by field, including the widths given to the line measure.
    struct Outcome {
        std::vector<Dump> lists;
        std::int32_t highest, recNo;
        TTerminBytes current;
        std::vector<std::int32_t> measures;
        std::string bytes;
        bool threw;
        std::vector<TProblem> problems;
    };
    // Each call writes the same records to a file of its own, since the build changes them there.
    // The thread count and the measure are set before BuildIndex, which uses them.
    const auto build = [&](const std::string& name, unsigned threads) {
        const std::string path = dir.File(name);
        WriteDataFile(path, records);
        TDateiIdxTermine d(path);
        d.SetBuildThreads(threads);
        const auto measure = std::make_shared<TTextLength>();
        d.SetLineMeasure(measure);
        Outcome o{};
        const auto run = [&] {
            d.BuildIndex();
            o.problems = d.TakeProblems();
            for (const TProblem& p : o.problems)
                o.threw = o.threw || p.kind == TProblemKind::kRule;
        };
        if (GetParam().failingRead >= 0) {
            // The fault lasts as long as this object. It is gone at the end of the block, so the
            // bytes of the file can be read normally afterwards.
            const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(GetParam().failingRead));
            run();
        } else {
            run();
        }
        for (TIdxList* list : {&d.IdxListFaellDat, &d.IdxListSkipDatum, &d.IdxAllTermList, &d.IdxListDeleted})
            o.lists.push_back(DumpOf(*list));
        o.highest = d.GetHighestNo();
        o.recNo = d.RecNo();
        o.current = d.Current().Bytes();
        // Records that were not measured come out as -1 and take part in the comparison, so both
        // builds must also agree on which lines they left unmeasured.
        for (std::int32_t r = 0; r < d.RecCount(); ++r)
            o.measures.push_back(measure->Width(r));
        o.bytes = ReadFileBytes(path);
        return o;
    };
    const Outcome alone = build("ALONE.DAT", 1);
    const Outcome side = build("SIDE.DAT", 4);
    EXPECT_EQ(alone.lists, side.lists);
    EXPECT_EQ(alone.highest, side.highest);
    EXPECT_EQ(alone.recNo, side.recNo);
    EXPECT_EQ(alone.current, side.current);
    EXPECT_EQ(alone.measures, side.measures);
    EXPECT_TRUE(alone.bytes == side.bytes);
    EXPECT_EQ(alone.problems, side.problems);
    EXPECT_EQ(side.threw, GetParam().throwing >= 0);
    EXPECT_GT(side.lists[0].entries.size(), 1000u);
    std::string before;
    for (const TTermin& t : records)
        before.append(reinterpret_cast<const char*>(t.Bytes().data()), kTerminSize);
    EXPECT_NE(side.bytes, before) << "due states were written back";
    if (GetParam().failingRead >= 0) {
        // The integer division rounds down to the start of a block of 512 records: 12000 gives 23
        // * 512 = 11776, and 8704 is 17 * 512 and stays. Records before the failing one but in its
        // block are not counted as read.
        EXPECT_EQ(side.recNo, GetParam().failingRead / 512 * 512) << "the pass ends where the block fails";
        EXPECT_EQ(side.problems,
                  (std::vector<TProblem>{
                      {TProblemKind::kRead, "Problem bei ReadNext() in BuildIndex() aufgetreten."}}))
            << "a pass cut short is told";
    }
    if (GetParam().throwing >= 0) {
        // The pass stops right behind the record that threw. For 8703 that is 8704, the start of
        // the next stretch, so the work already done there by another thread must not show in the
        // result.
        EXPECT_EQ(side.recNo, GetParam().throwing + 1);
        ASSERT_EQ(side.problems.size(), 1u);
        EXPECT_EQ(side.problems[0].sText, "'10000.01.01' ist kein g\u00fcltiges Datum");
    }
    if (GetParam().failingRead < 0 && GetParam().throwing < 0) {
        EXPECT_TRUE(side.problems.empty());
    }
    EXPECT_TRUE(dlg.Boxes().empty());
}

// 8703 and 8704 lie on the two sides of a boundary between stretches. They test that the pass ends
// correctly with the last record of one stretch and with the first block of the next.
INSTANTIATE_TEST_SUITE_P(DateiIdx, BuildInStretches,
                         ::testing::Values(StretchCase{"WholeFile", -1, -1},
                                           StretchCase{"ReadFailsInTheMiddleStretch", 12000, -1},
                                           StretchCase{"ReadFailsAtAStretchStart", 8704, -1},
                                           StretchCase{"RecordThrowsInTheLastStretch", -1, 20000},
                                           StretchCase{"RecordThrowsAtTheEndOfAStretch", -1, 8703}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the line measures and the read-ahead block after writes ----

struct MeasuredWrite {
    const char* name;
    // The write; the records whose lines must be measured afterwards.
    bool (*write)(TDateiIdxTermine& d);
    // Records listed here must have a width after the write. For the others -1 is accepted, but a
    // width that is known still has to be right.
    Ints told;
    FileFault (*fault)();  // null: none
};

// A new text for record r, of a length no other record has.
TTermin Lengthened(std::int32_t no) { return TRec(no, "01.03.1997").Text(std::string(20 + no, 'n')); }

// Entry 3 is record 2, as the six records are written in the order of their numbers. Its text
// grows from 3 characters to 23, so a width left from before is recognised.
bool RewriteRecord2(TDateiIdxTermine& d) { return d.GoRecNo(2) && d.WriteToFile(Lengthened(3)); }

// The cases with a fault expect no record to be measured. After such a write it is the file that
// decides which width would be right, whether the new bytes arrived or not.
const MeasuredWrite kMeasuredWrites[] = {
    {"OneRecordOverAnother", RewriteRecord2, {2}, nullptr},
    {"OneRecordAppended",
     [](TDateiIdxTermine& d) { return d.GoEnd() && d.WriteToFile(Lengthened(9)); },
     {6},
     nullptr},
    {"NewRecordsIntoFreeSlotsAndBehind",
     [](TDateiIdxTermine& d) {
         // Three new entries meet two free slots, the records 1 and 3 that the test marks as
         // deleted. The third one has to be appended and becomes record 6.
         std::vector<std::int32_t> recNos;
         return d.SaveNewEntries({Lengthened(7), Lengthened(8), Lengthened(9)}, recNos);
     },
     {1, 3, 6},
     nullptr},
    {"AWriteThatFails", RewriteRecord2, {}, [] { return FileFault::Writes(EIO, FileFault::Always()); }},
    {"AWriteWhoseSyncFails", RewriteRecord2, {}, [] { return FileFault::Syncs(EIO); }},
    {"AWriteCutShort",
     RewriteRecord2,
     {},
     [] { return FileFault::ShortWrites(40, true, ENOSPC, FileFault::Always()); }},
};

class MeasureAfterWrite : public DateiIdxTest, public ::testing::WithParamInterface<MeasuredWrite> {};

// Six records of texts of different lengths, two free slots among them; the
// read-ahead block holds all of them when the write comes. Afterwards each
// measure is that of the line of what the file holds under it (or not known,
// to be measured again), and a pass over the file reads what it holds.
TEST_P(MeasureAfterWrite, EachWidthIsThatOfItsRecordAndTheNextPassReadsTheFile)
{
    std::vector<TTermin> records;
    for (std::int32_t no = 1; no <= 6; ++no)
        records.push_back(TRec(no, "01.01.1996").Text(std::string(static_cast<std::size_t>(no), 'a')));
    records[1].SetDeleted(1);
    records[3].SetDeleted(1);
    Open(records);
    const auto measure = std::make_shared<TTextLength>();
    store->SetLineMeasure(measure);
    TTermin t;
    // The loop has no body because only the reading counts: it fills the read-ahead block with the
    // state before the write, which a later pass must not return.
    ASSERT_TRUE(store->GoTop());
    while (store->ReadNext(t)) {
    }
    bool bWritten = false;
    // The fault object is confined to this block, so the reads that check the file afterwards are
    // not disturbed by it.
    if (GetParam().fault) {
        const FileFault f = GetParam().fault();
        bWritten = GetParam().write(*store);
    } else {
        bWritten = GetParam().write(*store);
    }
    EXPECT_EQ(bWritten, !GetParam().fault);
    const std::string bytes = ReadFileBytes(file);
    // The division drops an incomplete record at the end, so the count agrees even where a write
    // left a fragment behind.
    ASSERT_EQ(static_cast<std::int32_t>(bytes.size() / kTerminSize), store->RecCount());
    for (std::int32_t r = 0; r < store->RecCount(); ++r) {
        const std::int32_t width = measure->Width(r);
        const auto expected =
            static_cast<std::int32_t>(RecordAt(bytes, static_cast<std::size_t>(r)).TextView().size());
        // The second condition makes -1 a failure for the records named in the case; without it, a
        // write that never told the measure would pass unnoticed.
        if (width != -1 || std::count(GetParam().told.begin(), GetParam().told.end(), r)) {
            EXPECT_EQ(width, expected) << "record " << r;
        }
    }
    ASSERT_TRUE(store->GoTop());
    std::string read;
    while (store->ReadNext(t))
        read.append(reinterpret_cast<const char*>(t.Bytes().data()), kTerminSize);
    // Both halves are needed. The comparison with the beginning of the file would hold for a pass
    // that read nothing, and the length alone would not notice old contents.
    EXPECT_TRUE(read == bytes.substr(0, read.size()) &&
                read.size() == bytes.size() / kTerminSize * kTerminSize)
        << "the pass read a kept block instead of the file";
}

INSTANTIATE_TEST_SUITE_P(DateiIdx, MeasureAfterWrite, ::testing::ValuesIn(kMeasuredWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// A build's write-back goes in runs of adjacent records: each measure stays
// with its record, and a pass of ReadNext after the build reads the bytes
// written back, not those its read-ahead block held before.
TEST_F(DateiIdxTest, ABuildsWriteBackKeepsEachMeasureAndTheReadAheadBlockInStep)
{
    // The text of entry n has n letters, so record r must measure r + 1. A width given to the
    // neighbour in a run of two records would be off by one.
    std::vector<TTermin> records;
    for (std::int32_t no = 1; no <= 8; ++no) {
        // records 0, 3, 4 and 7 fall due now and are written back, 3 and 4 in one run
        TTermin rec = TRec(no, no % 4 < 2 ? "08.04.1997" : "01.01.1999").State(1);
        rec.SetText(std::string(static_cast<std::size_t>(no), 'a'));
        records.push_back(rec);
    }
    WriteDataFile(file, records);
    store = std::make_unique<TDateiIdxTermine>(file);
    // One thread keeps the whole build in a single pass, and the width and block checks then
    // depend on its write-back alone.
    store->SetBuildThreads(1);
    const auto measure = std::make_shared<TTextLength>();
    store->SetLineMeasure(measure);
    store->BuildIndex();
    const std::string bytes = ReadFileBytes(file);
    ASSERT_EQ(bytes.size(), 8 * kTerminSize);
    ASSERT_EQ(RecordAt(bytes, 0).DueState(), 2) << "the due states were written back";
    // Records that were not written back may be unmeasured, but not wrong. The loop after this one
    // asks more of the four due ones.
    for (std::int32_t r = 0; r < 8; ++r)
        if (measure->Width(r) != -1) {
            EXPECT_EQ(measure->Width(r), r + 1) << "record " << r;
        }
    for (const std::int32_t r : {0, 3, 4, 7})
        EXPECT_EQ(measure->Width(r), r + 1) << "the due record " << r << " is measured";
    ASSERT_TRUE(store->GoTop());
    std::string read;
    TTermin t;
    while (store->ReadNext(t))
        read.append(reinterpret_cast<const char*>(t.Bytes().data()), kTerminSize);
    EXPECT_TRUE(read == bytes) << "the pass read a kept block instead of the file";
    EXPECT_TRUE(Problems().empty());
}

// ---- no memory ----

struct MemoryCase {
    const char* name;
    // Counts the allocations that succeed before the rest fail. Memory given back does not raise
    // it, so once one entry is dropped the lists after it fail too.
    long allowed;  // allocations that still succeed
    Strings messages;
};

class BuildWithoutMemory : public DateiIdxTest, public ::testing::WithParamInterface<MemoryCase> {};

// One due record (entry and node for each of three lists), then a deleted one.
TEST_P(BuildWithoutMemory, ReportsEveryDroppedEntryAndGoesOn)
{
    WriteDataFile(file, {TRec(1, "01.01.1996"), TRec(2, "02.02.1996").AsDeleted()});
    // The store is made before memory runs out, so that only the build meets the shortage. The
    // scope also ends before the checks, which need memory themselves.
    store = std::make_unique<TDateiIdxTermine>(file);
    {
        NoMemoryScope noMemory(GetParam().allowed);
        store->BuildIndex();
    }
    EXPECT_EQ(ProblemTexts(), GetParam().messages);
    for (const TProblem& p : Problems())
        EXPECT_EQ(p.kind, TProblemKind::kMemory);
    // Both records count although their entries may have been dropped, so the highest number does
    // not depend on the lists.
    EXPECT_EQ(store->GetHighestNo(), 2);
    // Gives the number of entries expected in a list: 0 if either of its two messages is among
    // those of the case, otherwise 1. The first message means no entry was made, the second that
    // it could not be inserted.
    const auto listed = [&](const char* nil, const char* insert) {
        for (const auto& m : GetParam().messages)
            if (m == nil || m == insert)
                return 0;
        return 1;
    };
    EXPECT_EQ(store->IdxListSkipDatum.Count(), listed("Speicher-Problem: pIdxSkipDatum = nil.",
                                                      "Speicher-Problem bei IdxListSkipDatum.KeyInsert()."));
    EXPECT_EQ(store->IdxListDeleted.Count(), listed("Speicher-Problem: pIdxDeleted = nil.",
                                                    "Speicher-Problem bei IdxListDeleted.KeyInsert()."));

    ClearProblems();
    // Three entries for the due record and one for the deleted record make 4. The shortage leaves
    // nothing behind that would keep a later build from succeeding.
    store->BuildIndex();
    EXPECT_TRUE(Problems().empty());
    EXPECT_EQ(store->IdxListSkipDatum.Count() + store->IdxAllTermList.Count() +
                  store->IdxListFaellDat.Count() + store->IdxListDeleted.Count(),
              4)
        << "the next build repairs the lists";
}

// The lists are served in the order browse, all, due, deleted, with two allocations each. Allowing
// 3 completes the browse list and gives the all list its entry but no node. An odd number
// therefore fails in KeyInsert, and 8 is just enough.
INSTANTIATE_TEST_SUITE_P(
    DateiIdx, BuildWithoutMemory,
    ::testing::Values(
        MemoryCase{"NoneAtAll",
                   0,
                   {"Speicher-Problem: pIdxSkipDatum = nil.", "Speicher-Problem: pIdxAllTerm = nil.",
                    "Speicher-Problem: pIdxFaellDat = nil.", "Speicher-Problem: pIdxDeleted = nil."}},
        MemoryCase{"FirstEntryButNoNode",
                   1,
                   {"Speicher-Problem bei IdxListSkipDatum.KeyInsert().",
                    "Speicher-Problem: pIdxAllTerm = nil.", "Speicher-Problem: pIdxFaellDat = nil.",
                    "Speicher-Problem: pIdxDeleted = nil."}},
        MemoryCase{"AllListEntryButNoNode",
                   3,
                   {"Speicher-Problem bei IdxAllTermList.KeyInsert().",
                    "Speicher-Problem: pIdxFaellDat = nil.", "Speicher-Problem: pIdxDeleted = nil."}},
        MemoryCase{
            "DueListEntryButNoNode",
            5,
            {"Speicher-Problem bei IdxListFaellDat.KeyInsert().", "Speicher-Problem: pIdxDeleted = nil."}},
        MemoryCase{"FreeSlotEntryButNoNode", 7, {"Speicher-Problem bei IdxListDeleted.KeyInsert()."}},
        MemoryCase{"Enough", 8, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A build started ahead is taken over by the next BuildIndex: the lists and
// the file as a build there would leave them, its messages shown only then
// and in their order, what it threw thrown there.
// Until the next build takes it over, a build started ahead has the store to
// itself: a debug build stops at anything else asked of it.
TEST_F(DateiIdxTest, StoreAskedWhileABuildStartedAheadHasItStopsADebugBuild)
{
    // The threadsafe style starts the test program anew for the child process instead of only
    // forking. That matters because the build may be running on another thread at that moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteDataFile(file, {TRec(1, "01.01.1996")});
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndexAhead();
    TTermin t;
    // In a release build this macro merely runs the statement, so the test expects the stop in
    // debug builds alone.
    EXPECT_DEBUG_DEATH(store->KeyFirst(kIdxAllTermList, t), "build started ahead");
    EXPECT_DEBUG_DEATH(store->ListCount(kIdxAllTermList), "build started ahead");
    store->BuildIndex();
    EXPECT_EQ(store->ListCount(kIdxAllTermList), 1);
    EXPECT_GE(store->KeyFirst(kIdxAllTermList, t), 0);
}

// Builds the reference results the ordinary way first, once with memory and once without, and then
// compares a build started ahead with both.
TEST_F(DateiIdxTest, BuildStartedAheadIsTakenOverByTheNextBuild)
{
    const std::vector<TTermin> records{TRec(1, "01.01.1996"), TRec(2, "02.02.1996").AsDeleted(),
                                       TRec(3, "05.05.1997").State(1), TRec(4, "03.03.1996")};
    const auto lists = [](TDateiIdxTermine& d) {
        return std::vector<Dump>{DumpOf(d.IdxListFaellDat), DumpOf(d.IdxListSkipDatum),
                                 DumpOf(d.IdxAllTermList), DumpOf(d.IdxListDeleted)};
    };
    Open(records);
    const std::vector<Dump> built = lists(*store);
    // Read after the build, so these are the bytes with the due states already written back.
    const std::string bytes = ReadFileBytes(file);
    {
        NoMemoryScope noMemory(0);
        store->BuildIndex();
    }
    const Strings messages = ProblemTexts();
    ASSERT_FALSE(messages.empty());
    ClearProblems();

    // The earlier builds changed the file, so the original records are written again. Otherwise
    // the build started ahead would have nothing left to write back.
    WriteDataFile(file, records);
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndexAhead();
    store->BuildIndex();
    EXPECT_EQ(lists(*store), built);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_TRUE(Problems().empty());

    {
        NoMemoryScope noMemory(0);
        store->BuildIndexAhead();
        // The wait makes the next check meaningful: the build has ended and had its chance to show
        // something. Without it the check could run before the first message arose.
        store->SetLineMeasure(std::make_shared<TTextLength>());  // waits for the build
        EXPECT_TRUE(dlg.Boxes().empty()) << "not shown from the build's thread";
        store->BuildIndex();
    }
    EXPECT_EQ(ProblemTexts(), messages);
    ClearProblems();
    store->BuildIndex();
    EXPECT_EQ(lists(*store), built) << "the next build reads the file again";

    using namespace std::chrono;
    SetClockForTest(local_days{year{9999} / June / 1} + hours{10});
    WriteDataFile(file, {TRec(7, "01.01.9999").Regular(1).Interval(2).State(1)});
    store = std::make_unique<TDateiIdxTermine>(file);
    store->BuildIndexAhead();
    store->BuildIndex();
    // The failure happened on the build's own thread, but it reaches the caller as one rule
    // problem after the takeover and does not end the program.
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_EQ(Problems()[0].kind, TProblemKind::kRule);
    store->BuildIndexAhead();
    store.reset();  // the destructor waits for a build nobody took over
}

TEST_F(DateiIdxTest, InsertKeysWithoutMemoryReportsEachList)
{
    Open({});
    const TTermin t = TRec(1, "01.01.1996");
    // The record is written as record 0 before its keys go in under that number, because the walk
    // at the end reads it back from the file.
    store->SetRecord(t);
    ASSERT_TRUE(store->DataToFile());
    {
        // Two allocations are the entry and the node of the browse list. Each of the other two
        // lists is then tried and reported by itself, and the failure of one does not take back
        // what was inserted before.
        NoMemoryScope noMemory(2);  // the browse list gets its entry
        store->InsertKeys(t, 0);
    }
    EXPECT_EQ(ProblemTexts(),
              (Strings{"Speicher-Problem: pIdxAllTerm = nil.", "Speicher-Problem: pIdxFaellDat = nil."}));
    EXPECT_EQ(Walk(1), (Ints{1}));
    EXPECT_EQ(store->IdxAllTermList.Count(), 0);
}

// ---- the holder ----

TEST(Public, OpensTheDataFileInTheCurrentDirectory)
{
    TempDir dir;
    // Declared after the directory, so it is destroyed first: the process leaves the directory
    // before the directory is removed.
    ScopedChdir here(dir.Path());
    gPublic = new TPublic;
    EXPECT_TRUE(gPublic->pDatei->IsOpened());
    EXPECT_EQ(gPublic->pDatei->GetFileName(), "ZELMORA.DAT");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ZELMORA.DAT"));
    gPublic->pDatei->BuildIndex();
    EXPECT_EQ(gPublic->pDatei->IdxAllTermList.Count(), 0);
    delete gPublic;
    // The pointer is global, so it is cleared after the delete to keep later tests from using a
    // destroyed object.
    gPublic = nullptr;
}

TEST(Public, TakesTheStoreOpenedAhead)
{
    TempDir dir;
    ScopedChdir here(dir.Path());
    WriteDataFile((dir.Path() / "ZELMORA.DAT").string(), {TRec(1, "01.01.1996"), TRec(2, "02.02.1996")});
    auto opened = TPublic::OpenAhead();
    // The name is gone but the open file stays readable, so the two entries counted below can only
    // come from the handle that was passed on. A store opened anew would have created an empty
    // file.
    std::filesystem::remove(dir.Path() / "ZELMORA.DAT");  // open already: nothing made anew
    {
        TPublic p(std::move(opened));
        p.pDatei->BuildIndex();
        EXPECT_EQ(p.pDatei->IdxAllTermList.Count(), 2);
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ZELMORA.DAT"));
    }
    // The block above has ended, so the store handed over is closed. This holder gets none and
    // creates the file that was just shown to be absent.
    TPublic fresh;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ZELMORA.DAT"))
        << "without a store handed over it opens one";
}

}  // namespace
