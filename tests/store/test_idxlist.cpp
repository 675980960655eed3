// The sorted key lists: order and ties, the current node after each
// operation, the results at the list ends, and the bulk loader's equivalence
// with one-by-one insertion.
#include "store/IdxList.h"
#include "store/ListBuild.h"
#include "store/PackedSort.h"

#include "support/NoMemory.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The entry is allocated here and handed over through a successful insert or Add. When the insert
// fails, the entry still belongs to the caller, so the tests that provoke a failure delete it
// themselves.
TIdxEntry* Entry(std::string key, std::int32_t recNo) { return new TIdxEntry{std::move(key), recNo}; }

constexpr TIdxListLoader::TAdded kTaken = TIdxListLoader::TAdded::kOk;

// The list from first to last as (key, record number), walking with Next;
// pCur is put back afterwards with FindRecNo (record numbers are unique here).
std::vector<std::pair<std::string, std::int32_t>> Contents(TIdxList& list)
{
    std::vector<std::pair<std::string, std::int32_t>> out;
    // The walk below moves pCur, so the current entry is remembered first. The pointer stays valid
    // because walking frees nothing.
    TIdxEntry* cur = list.GetCurrent();
    TIdxEntry* e = nullptr;
    // A negative result means an empty list. There is no current node to restore then, so the
    // early return is enough.
    if (list.First(e) < 0)
        return out;
    // First has already put e on the first node, so the body runs before Next. Next returns null
    // on the last node and ends the loop with pCur still there.
    do {
        out.emplace_back(e->sKey, e->lRecNo);
    } while ((e = list.Next()));
    // The search yields the first node with that number. With duplicate record numbers, pCur could
    // therefore come back on a different node than it started on.
    if (cur)
        list.FindRecNo(cur->lRecNo);
    return out;
}

// A list 1..n, keys "k1".."kn" in order, record numbers 1..n, pCur on node pos.
void Fill(TIdxList& list, int n, int pos)
{
    // Keys sort as text, so the promised order holds only up to n = 9: "k10" would land between
    // "k1" and "k2". A failed ASSERT here leaves only Fill, and the calling test goes on.
    for (int i = 1; i <= n; ++i)
        ASSERT_TRUE(list.KeyInsert(Entry("k" + std::to_string(i), i)));
    // FindRecNo fails on an empty list, so with n = 0 the position is not looked up.
    if (n > 0) {
        ASSERT_TRUE(list.FindRecNo(pos));
    }
}

std::int32_t CurRecNo(const TIdxList& list)
{
    const TIdxEntry* e = list.GetCurrent();
    // -1 can stand for "no current node" because the entries in these tests have record numbers of
    // 0 or more.
    return e ? e->lRecNo : -1;
}

// ---- key comparison ----

struct KeyCase {
    const char* name;
    const char* a;
    const char* b;
    // Expected sign of KeyCompare(a, b): -1 when a sorts first, 0 when equal, 1 when b sorts
    // first.
    int sign;
};

class KeyCompareCases : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCompareCases, OrdersBytewiseUnsignedShorterFirst)
{
    const auto& c = GetParam();
    const int r = KeyCompare(c.a, c.b);
    // Only the sign is compared, so KeyCompare may return any magnitude: a result of -5 becomes 0
    // - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the arguments must flip the sign. A comparison that answered "smaller" both ways
    // would pass one direction only.
    const int back = KeyCompare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
}

// "10" comes before "9" because '1' (49) is below '9' (57); lengths matter only when one text is a
// prefix of the other. Byte E4 is 228 unsigned and so follows 'z' (122), whereas as a signed char
// it would be -28 and come first.
INSTANTIATE_TEST_SUITE_P(IdxList, KeyCompareCases,
                         ::testing::Values(KeyCase{"TenBeforeNineAsText", "10", "9", -1},
                                           KeyCase{"EqualTexts", "0408", "0408", 0},
                                           KeyCase{"EmptyBeforeAnything", "", "0", -1},
                                           KeyCase{"PrefixIsSmaller", "1996.04", "1996.04.05", -1},
                                           KeyCase{"MonthBeforeDay", "0131", "0201", -1},
                                           KeyCase{"HighBytesAreUnsigned", "\xE4", "z", 1},
                                           KeyCase{"NoCaseFolding", "A", "a", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- KeyInsert ----

TEST(IdxList, EqualKeysStayInInsertionOrder)
{
    // Records 1 and 3 share the key "0503". The later one must go behind the earlier one, even
    // though another key was inserted in between.
    TIdxList list;
    ASSERT_TRUE(list.KeyInsert(Entry("0503", 1)));
    ASSERT_TRUE(list.KeyInsert(Entry("0415", 2)));
    ASSERT_TRUE(list.KeyInsert(Entry("0503", 3)));
    ASSERT_TRUE(list.KeyInsert(Entry("0101", 4)));
    EXPECT_EQ(Contents(list), (std::vector<std::pair<std::string, std::int32_t>>{
                                  {"0101", 4}, {"0415", 2}, {"0503", 1}, {"0503", 3}}));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(CurRecNo(list), 4) << "the new node is current";
}

TEST(IdxList, KeyInsertAtBothEndsAndBetween)
{
    TIdxList list;
    ASSERT_TRUE(list.KeyInsert(Entry("5", 5)));
    ASSERT_TRUE(list.KeyInsert(Entry("9", 9)));   // behind the last
    ASSERT_TRUE(list.KeyInsert(Entry("1", 1)));   // before the first
    ASSERT_TRUE(list.KeyInsert(Entry("7", 7)));   // between
    ASSERT_TRUE(list.KeyInsert(Entry("9", 10)));  // tie with the last
    EXPECT_EQ(Contents(list), (std::vector<std::pair<std::string, std::int32_t>>{
                                  {"1", 1}, {"5", 5}, {"7", 7}, {"9", 9}, {"9", 10}}));
    TIdxEntry* e = nullptr;
    // Last returns 1 when pCur was already on the last node. Record 10 was inserted last and, as
    // the later of the two "9" keys, also stands last; Contents has put pCur back on it.
    EXPECT_EQ(list.Last(e), 1) << "the last insertion is current and last";
    EXPECT_EQ(list.First(e), 0);
    EXPECT_EQ(e->lRecNo, 1);
    EXPECT_EQ(list.Prev(), nullptr);
}

TEST(IdxList, KeyInsertOfNoEntryFailsWithTheFirstNodeCurrent)
{
    TIdxList list;
    EXPECT_FALSE(list.KeyInsert(nullptr));
    EXPECT_EQ(list.Count(), 0);
    // pCur starts on node 3, so finding it on node 1 afterwards shows that the failed insert moved
    // it.
    Fill(list, 3, 3);
    EXPECT_FALSE(list.KeyInsert(nullptr));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(CurRecNo(list), 1);
}

TEST(IdxList, KeyInsertWithoutMemoryLeavesTheListAndFallsBackToTheFirstNode)
{
    TIdxList list;
    Fill(list, 3, 3);
    // The entry must exist before the scope below begins, since creating it needs memory too. The
    // scope closes before Contents is called, which also allocates.
    TIdxEntry* e = Entry("k2", 20);
    {
        NoMemoryScope noMemory;
        EXPECT_FALSE(list.KeyInsert(e));
    }
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(CurRecNo(list), 1);
    EXPECT_EQ(Contents(list),
              (std::vector<std::pair<std::string, std::int32_t>>{{"k1", 1}, {"k2", 2}, {"k3", 3}}));
    delete e;  // not taken over
}

// ---- First, Last, Next, Prev ----

TEST(DblList, EmptyListGivesNothing)
{
    TIdxList list;
    TIdxEntry* e = Entry("x", 0);
    // out starts non-null so that the checks prove First and Last actually write null on an empty
    // list. It is set again before the second call for the same reason.
    TIdxEntry* out = e;
    EXPECT_EQ(list.First(out), -1);
    EXPECT_EQ(out, nullptr);
    out = e;
    EXPECT_EQ(list.Last(out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(list.GetCurrent(), nullptr);
    EXPECT_EQ(list.GetNth(1), nullptr);
    EXPECT_FALSE(list.Delete());
    EXPECT_FALSE(list.FindRecNo(0));
    delete e;
}

TEST(DblList, FirstTellsWhetherItMoved)
{
    TIdxList list;
    Fill(list, 3, 1);
    TIdxEntry* e = nullptr;
    // The result has three values: 1 if pCur was already on the wanted end, 0 if it had to move,
    // and -1 for an empty list. The entry is delivered in both non-negative cases.
    EXPECT_EQ(list.First(e), 1);
    EXPECT_EQ(e->lRecNo, 1);
    ASSERT_NE(list.Next(), nullptr);
    EXPECT_EQ(list.First(e), 0);
    EXPECT_EQ(e->lRecNo, 1);
    EXPECT_EQ(list.Last(e), 0);
    EXPECT_EQ(e->lRecNo, 3);
    EXPECT_EQ(list.Last(e), 1);
}

TEST(DblList, NextOnTheLastAndPrevOnTheFirstStay)
{
    TIdxList list;
    Fill(list, 3, 3);
    // A null result from Next means only that there is no further node. pCur does not run off the
    // end, so the list still has a current node.
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(CurRecNo(list), 3);
    ASSERT_TRUE(list.FindRecNo(1));
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(CurRecNo(list), 1);
    // From node 1 the two Next calls reach 2 and 3, and Prev returns to 2, so a refused step at an
    // end does not disturb later ones.
    ASSERT_NE(list.Next(), nullptr);
    EXPECT_EQ(list.Next()->lRecNo, 3);
    EXPECT_EQ(list.Prev()->lRecNo, 2);
}

// ---- MoveBy ----

struct MoveCase {
    const char* name;
    int start;  // record number of the current node in a list 1..5
    std::int32_t n;
    // True only if all n steps could be made; a move cut short at an end gives false but still
    // delivers the node reached.
    bool result;
    std::int32_t stop;  // record number where pCur and out end up
};

class MoveByCases : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveByCases, StopsAtTheEndsAndTellsWhetherAllStepsWereMade)
{
    const auto& c = GetParam();
    TIdxList list;
    Fill(list, 5, c.start);
    TIdxEntry* out = nullptr;
    EXPECT_EQ(list.MoveBy(c.n, out), c.result);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->lRecNo, c.stop);
    EXPECT_EQ(CurRecNo(list), c.stop);
}

// Starting on 2 of 5, a move by 10 makes three steps, stops on 5 and gives false, while a move by
// 3 ends on the same node and gives true. Negative n goes back: from 3, -5 makes two steps and
// stops on 1.
INSTANTIATE_TEST_SUITE_P(DblList, MoveByCases,
                         ::testing::Values(MoveCase{"ForwardWithinTheList", 1, 3, true, 4},
                                           MoveCase{"ForwardExactlyOntoTheLast", 2, 3, true, 5},
                                           MoveCase{"ForwardTenWithThreeLeft", 2, 10, false, 5},
                                           MoveCase{"ForwardOnTheLast", 5, 1, false, 5},
                                           MoveCase{"BackWithinTheList", 5, -4, true, 1},
                                           MoveCase{"BackOnTheFirst", 1, -1, false, 1},
                                           MoveCase{"BackPastTheFirst", 3, -5, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DblList, MoveByZeroOrOnAnEmptyListMovesNothing)
{
    TIdxList list;
    TIdxEntry* out = nullptr;
    // False has two meanings for a caller: a move cut short, where out is set, and no move at all,
    // where out is still null here. out must be checked before use.
    EXPECT_FALSE(list.MoveBy(1, out));
    EXPECT_EQ(out, nullptr);
    Fill(list, 3, 2);
    EXPECT_FALSE(list.MoveBy(0, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CurRecNo(list), 2);
}

// ---- GetNth ----

struct NthCase {
    const char* name;
    std::int32_t n;
    std::int32_t found;  // record number, -1 for none
    std::int32_t cur;    // record number of pCur afterwards
};

class GetNthCases : public ::testing::TestWithParam<NthCase> {};

TEST_P(GetNthCases, CountsFromOne)
{
    const auto& c = GetParam();
    TIdxList list;
    // pCur starts on node 2, which is no expected end position, so each case shows that GetNth
    // moves it, even when it finds nothing.
    Fill(list, 4, 2);
    const TIdxEntry* e = list.GetNth(c.n);
    EXPECT_EQ(e ? e->lRecNo : -1, c.found);
    EXPECT_EQ(CurRecNo(list), c.cur);
}

// Numbers below 1 are treated as 1. A number past the end returns null but leaves pCur on the last
// node: with 4 nodes, n = 5 gives no entry and current record 4.
INSTANTIATE_TEST_SUITE_P(DblList, GetNthCases,
                         ::testing::Values(NthCase{"ZeroIsTheFirst", 0, 1, 1},
                                           NthCase{"NegativeIsTheFirst", -3, 1, 1},
                                           NthCase{"OneIsTheFirst", 1, 1, 1}, NthCase{"Third", 3, 3, 3},
                                           NthCase{"CountIsTheLast", 4, 4, 4},
                                           NthCase{"BehindTheLastGivesNone", 5, -1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- InsertBefore, InsertAfter ----

TEST(DblList, InsertBeforeTheFirstAndAfterTheLastMoveTheEnds)
{
    TIdxList list;
    // On an empty list there is no current node to insert behind, so the new node becomes first,
    // last and current at once.
    ASSERT_TRUE(list.InsertAfter(Entry("b", 2)));  // only node
    ASSERT_TRUE(list.InsertBefore(Entry("a", 1)));
    TIdxEntry* e = nullptr;
    EXPECT_EQ(list.First(e), 1) << "the new first node is current";
    ASSERT_TRUE(list.FindRecNo(2));
    ASSERT_TRUE(list.InsertAfter(Entry("c", 3)));
    // A result of 1 shows both that the new node became the end of the list and that it is
    // current.
    EXPECT_EQ(list.Last(e), 1);
    ASSERT_TRUE(list.FindRecNo(2));
    ASSERT_TRUE(list.InsertBefore(Entry("x", 4)));  // between 1 and 2, no ordering
    EXPECT_EQ(Contents(list),
              (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"x", 4}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(list.Count(), 4);
    // The inserted node 4 is current and Contents has restored it, so its predecessor must be node
    // 1. This also checks the backward link, which the forward walk in Contents does not use.
    EXPECT_EQ(list.Prev()->lRecNo, 1);
}

TEST(DblList, InsertWithoutMemoryLeavesTheList)
{
    TIdxList list;
    Fill(list, 2, 2);
    TIdxEntry* e = Entry("z", 9);
    {
        NoMemoryScope noMemory;
        EXPECT_FALSE(list.InsertBefore(e));
        EXPECT_FALSE(list.InsertAfter(e));
    }
    EXPECT_EQ(list.Count(), 2);
    // Unlike a failed KeyInsert, which falls back to the first node, these two leave pCur where it
    // was.
    EXPECT_EQ(CurRecNo(list), 2);
    delete e;
}

// ---- Delete, Clear ----

struct DeleteCase {
    const char* name;
    int count;
    int del;     // record number of the node deleted
    int newCur;  // record number of pCur afterwards, -1 for none
};

class DeleteCases : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteCases, PicksTheNewCurrentNode)
{
    const auto& c = GetParam();
    TIdxList list;
    // Delete works on the current node, so Fill places pCur on the record to be deleted.
    Fill(list, c.count, c.del);
    ASSERT_TRUE(list.Delete());
    EXPECT_EQ(list.Count(), c.count - 1);
    EXPECT_EQ(CurRecNo(list), c.newCur);
    for (const auto& [key, rec] : Contents(list))
        EXPECT_NE(rec, c.del);
}

// The successor becomes current, or the new last node if there is no successor. Deleting 2 from 1,
// 2, 3 gives 3, deleting 3 gives 2, and deleting the only node gives none.
INSTANTIATE_TEST_SUITE_P(DblList, DeleteCases,
                         ::testing::Values(DeleteCase{"MiddleGivesItsSuccessor", 3, 2, 3},
                                           DeleteCase{"LastGivesTheNewLast", 3, 3, 2},
                                           DeleteCase{"FirstGivesTheNewFirst", 3, 1, 2},
                                           DeleteCase{"OnlyLeavesAnEmptyList", 1, 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DblList, DeletingTheOnlyNodeLeavesAListThatRefusesDelete)
{
    TIdxList list;
    Fill(list, 1, 1);
    ASSERT_TRUE(list.Delete());
    EXPECT_FALSE(list.Delete());
    TIdxEntry* e = nullptr;
    EXPECT_EQ(list.First(e), -1);
    EXPECT_EQ(list.Last(e), -1);
    // Inserting again shows that both ends were reset with the last node; a stale end pointer
    // would link the new node to freed memory.
    ASSERT_TRUE(list.KeyInsert(Entry("n", 7)));
    EXPECT_EQ(Contents(list), (std::vector<std::pair<std::string, std::int32_t>>{{"n", 7}}));
}

TEST(DblList, ClearEmptiesAndTheListCanBeFilledAgain)
{
    TIdxList list;
    Fill(list, 5, 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetCurrent(), nullptr);
    Fill(list, 2, 1);
    EXPECT_EQ(list.Count(), 2);
}

// ---- FindRecNo ----

TEST(IdxList, FindRecNoFindsTheFirstWithThatNumberOrStaysPut)
{
    TIdxList list;
    ASSERT_TRUE(list.KeyInsert(Entry("b", 7)));
    ASSERT_TRUE(list.KeyInsert(Entry("a", 3)));
    ASSERT_TRUE(list.KeyInsert(Entry("c", 7)));
    ASSERT_TRUE(list.KeyInsert(Entry("d", 9)));
    // The order is a 3, b 7, c 7, d 9, and pCur is on d after the last insertion. Finding b shows
    // that the search covers the list from its first node and does not start at pCur.
    ASSERT_TRUE(list.FindRecNo(7));
    EXPECT_EQ(list.GetCurrent()->sKey, "b");
    ASSERT_TRUE(list.FindRecNo(3));
    // A failed search keeps pCur on the node found before, here a.
    EXPECT_FALSE(list.FindRecNo(4));
    EXPECT_EQ(list.GetCurrent()->sKey, "a");
}

// ---- the bulk loader ----

struct Snapshot {
    std::vector<std::pair<std::string, std::int32_t>> order;
    std::int32_t cur;
    // Two lists count as equal only if keys, record numbers, their order and the current record
    // all agree.
    bool operator==(const Snapshot&) const = default;
};

// Braced initialisers are evaluated left to right, so Contents has walked the list and put pCur
// back before CurRecNo reads it.
Snapshot Take(TIdxList& list) { return {Contents(list), CurRecNo(list)}; }

struct LoadCase {
    const char* name;
    int count;
    // Upper bound of the random key range, not an exact count of the keys that occur.
    int distinctKeys;
};

class LoaderCases : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoaderCases, GivesTheListOfOneByOneInsertion)
{
    const auto& c = GetParam();
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> key(1, c.distinctKeys);
    std::vector<std::string> keys;
    for (int i = 0; i < c.count; ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04d", key(rng));
        keys.emplace_back(buf);
    }

    TIdxList byInsert;
    for (int i = 0; i < c.count; ++i)
        ASSERT_TRUE(byInsert.KeyInsert(Entry(keys[i], i)));

    TIdxList loaded;
    {
        TIdxListLoader loader(loaded);
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(loader.AddKey(keys[i], i), kTaken);
    }
    EXPECT_EQ(loaded.Count(), byInsert.Count());
    EXPECT_EQ(Take(loaded), Take(byInsert));
    TIdxEntry* a = nullptr;
    TIdxEntry* b = nullptr;
    EXPECT_EQ(loaded.Last(a), byInsert.Last(b));
}

// The empty case still has a key range of 1, because the distribution requires its lower bound not
// to exceed the upper. Drawing 300 keys from 5000 gives about 300 * 299 / 2 / 5000, or 9, equal
// pairs.
INSTANTIATE_TEST_SUITE_P(IdxList, LoaderCases,
                         ::testing::Values(LoadCase{"Empty", 0, 1}, LoadCase{"One", 1, 1},
                                           LoadCase{"AllKeysEqual", 50, 1}, LoadCase{"ManyTies", 300, 12},
                                           LoadCase{"FewTies", 300, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeySetCase {
    const char* name;
    std::vector<std::string> keys;  // in insertion order
};

class LoaderKeySets : public ::testing::TestWithParam<KeySetCase> {};

TEST_P(LoaderKeySets, OrdersAsKeyInsertDoes)
{
    TIdxList byInsert;
    TIdxList loaded;
    {
        TIdxListLoader loader(loaded);
        const auto& keys = GetParam().keys;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_TRUE(byInsert.KeyInsert(Entry(keys[i], static_cast<std::int32_t>(i))));
            ASSERT_EQ(loader.AddKey(keys[i], static_cast<std::int32_t>(i)), kTaken);
        }
    }
    EXPECT_EQ(Take(loaded), Take(byInsert));
}

const std::string k16 = "1996.04.05-abcde";  // exactly 16 bytes

// Strings with zero bytes are built with explicit lengths, as a plain literal would end at the
// first zero. In the first set, a shorter key precedes its extensions and ties keep insertion
// order, giving records 2, 6, 5, 1, 4, 0, 3. In the second, the 15-byte prefix comes first, then
// both k16 keys, then k16 with a zero byte, with "a" twice and with "z": 6, 1, 4, 3, 2, 5, 0.
INSTANTIATE_TEST_SUITE_P(
    IdxList, LoaderKeySets,
    ::testing::Values(KeySetCase{"ZeroBytesAndPrefixes",
                                 {std::string("a\0", 2), "a", "", std::string("a\0\0", 3), "a",
                                  std::string(1, '\0'), ""}},
                      KeySetCase{"SixteenBytesAndLonger",
                                 {k16 + "z", k16, k16 + "a", k16 + std::string(1, '\0'), k16, k16 + "a",
                                  k16.substr(0, 15)}},
                      KeySetCase{"LongKeysDifferingLate",
                                 {std::string(40, 'x') + "2", std::string(40, 'x') + "1",
                                  std::string(40, 'x') + "2", std::string(40, 'x')}},
                      KeySetCase{"HighBytes", {"\xFF", "\x80", "\x7F", "\xFF\x01", "\xFF", "z"}},
                      KeySetCase{"EntryNumbersAsText", {"9", "10", "100", "11", "9", "1", "-1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The packed-key sort against a stable comparison sort, on keys whose bytes
// take few values (one pass), many (several passes), with a digit behind the
// words, equal keys and the smallest counts.
struct PackedItem {
    std::uint64_t hi, lo;
    unsigned extra;
    int order;
};

struct PackedCase {
    const char* name;
    std::size_t n;
    std::uint64_t hiMask, loMask;  // the bits of hi and lo that vary
    unsigned extraRange;           // 0: no digit behind the words
};

class PackedSortCases : public ::testing::TestWithParam<PackedCase> {};

TEST_P(PackedSortCases, OrdersAsAStableSortByTheKey)
{
    const PackedCase& c = GetParam();
    std::mt19937_64 rng(17);
    std::vector<PackedItem> items(c.n);
    for (std::size_t i = 0; i < c.n; ++i)
        items[i] = {0x3031'3233'0000'0000 | (rng() & c.hiMask), rng() & c.loMask,
                    c.extraRange ? static_cast<unsigned>(rng() % c.extraRange) : 0u, static_cast<int>(i)};
    // Only the top five bytes of lo are key: the rest must not reorder ties.
    const auto key = [](const PackedItem& a) { return std::make_tuple(a.hi, a.lo >> 24, a.extra); };
    std::vector<PackedItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const PackedItem& a, const PackedItem& b) { return key(a) < key(b); });
    const bool bSorted = c.extraRange ? PackedSort<13, true>(items.data(), items.size(),
                                                             [](const PackedItem& a) { return a.extra; })
                                      : PackedSort<13>(items.data(), items.size());
    ASSERT_TRUE(bSorted);
    std::vector<int> got, want;
    for (std::size_t i = 0; i < c.n; ++i) {
        got.push_back(items[i].order);
        want.push_back(expected[i].order);
    }
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(IdxList, PackedSortCases,
                         ::testing::Values(PackedCase{"None", 0, ~0ull, ~0ull, 0},
                                           PackedCase{"One", 1, ~0ull, ~0ull, 0},
                                           PackedCase{"AllEqual", 500, 0, 0, 0},
                                           PackedCase{"FewValues", 2000, 0x0303, 0x0300ull << 40, 0},
                                           PackedCase{"ManyPasses", 3000, 0xFFFF'FFFF, ~0ull, 0},
                                           PackedCase{"ADigitBehind", 2000, 0x01, 0, 40},
                                           PackedCase{"TiesBehindTheKey", 2000, 0x0F, 0xFFFFFF, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdxList, LoaderWhoseLastAddFailedLeavesTheFirstNodeCurrent)
{
    TIdxList byInsert;
    TIdxList loaded;
    TIdxListLoader loader(loaded);
    // As many entries as the loader makes room for at first: the next one
    // needs more memory.
    for (int r = 0; r < 64; ++r) {
        const std::string k = std::to_string((r * 37) % 64);
        ASSERT_TRUE(byInsert.KeyInsert(Entry(k, r)));
        ASSERT_EQ(loader.AddKey(k, r), kTaken);
    }
    EXPECT_FALSE(byInsert.KeyInsert(nullptr));
    {
        NoMemoryScope noMemory;
        EXPECT_EQ(loader.AddKey("5", 64), TIdxListLoader::TAdded::kNoEntry);
    }
    loader.Finish();
    EXPECT_EQ(Take(loaded), Take(byInsert));
    EXPECT_EQ(CurRecNo(loaded), CurRecNo(byInsert));
    EXPECT_EQ(CurRecNo(loaded), 0) << "the first node: key 0, not the last added";
}

TEST(IdxList, LoaderWithoutMemoryDropsTheEntryAsKeyInsertWould)
{
    TIdxList loaded;
    TIdxListLoader loader(loaded);
    {
        NoMemoryScope noMemory;  // the loader's first entry allocates
        EXPECT_EQ(loader.AddKey("1", 2), TIdxListLoader::TAdded::kNoEntry);
    }
    ASSERT_EQ(loader.AddKey("2", 1), kTaken);
    ASSERT_EQ(loader.AddKey("0", 3), kTaken);
    loader.Finish();
    EXPECT_EQ(Take(loaded), (Snapshot{{{"0", 3}, {"2", 1}}, 3}));
}

TEST(IdxList, LoaderOnAFilledListInsertsOneByOne)
{
    TIdxList list;
    Fill(list, 2, 1);  // k1, k2
    {
        TIdxListLoader loader(list);
        ASSERT_EQ(loader.AddKey("k1", 10), kTaken);
        EXPECT_EQ(CurRecNo(list), 10) << "inserted at once";
    }
    EXPECT_EQ(Contents(list),
              (std::vector<std::pair<std::string, std::int32_t>>{{"k1", 1}, {"k1", 10}, {"k2", 2}}));
}

// A build's nodes lie in blocks, nodes inserted later are allocated one by
// one; deleting them side by side must free each kind its own way (the
// sanitizer build sees a wrong free, every build sees the list).
TEST(IdxList, NodesOfABuildAndNodesInsertedOneByOneAreDeletedSideBySide)
{
    TIdxList list;
    {
        TIdxListLoader loader(list);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(loader.AddKey("b" + std::to_string(i), i), kTaken);
    }
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(list.KeyInsert(Entry("b" + std::to_string(i), 10 + i)));
    // b0 0, b0 10, b1 1, b1 11, ...: every second node from the build
    for (const std::int32_t r : {10, 1, 12, 3}) {
        ASSERT_TRUE(list.FindRecNo(r));
        ASSERT_TRUE(list.Delete());
    }
    EXPECT_EQ(Contents(list), (std::vector<std::pair<std::string, std::int32_t>>{
                                  {"b0", 0}, {"b1", 11}, {"b2", 2}, {"b3", 13}}));
    ASSERT_TRUE(list.KeyInsert(Entry("b1", 20)));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(list.KeyInsert(Entry("c", 30)));
    EXPECT_EQ(Contents(list), (std::vector<std::pair<std::string, std::int32_t>>{{"c", 30}}));
}

}  // namespace
