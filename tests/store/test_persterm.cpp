// The record file: opening, the record count, and the position rules callers
// rely on.
#include "store/PersTerm.h"

#include "support/DataFile.h"
#include "support/FileFault.h"
#include "support/Record.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test gets a directory of its own. The path is named but no file is there until MakeFile
// writes one or a TPersTerm creates it.
class PersTermTest : public ::testing::Test {
protected:
    // Must stay declared before `file`, whose initialiser calls dir.File; members are initialised
    // in declaration order.
    TempDir dir;
    std::string file = dir.File("ZELMORA.DAT");

    // Three records with entry numbers 1, 2, 3, plus an optional partial tail.
    void MakeFile(const std::string& tail = {})
    {
        WriteDataFile(file, {TRec(1, "01.01.1996"), TRec(2, "02.02.1996"), TRec(3, "03.03.1996")}, tail);
    }
};

TEST_F(PersTermTest, MissingFileIsCreatedEmpty)
{
    // MakeFile was not called, so the constructor itself has to create the file.
    TPersTerm p(file);
    EXPECT_TRUE(p.IsOpened());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(p.RecCount(), 0);
    EXPECT_EQ(p.RecNo(), 0);
    TTermin buf;
    EXPECT_FALSE(p.ReadNext(buf));
    // Valid record numbers run from 0 to RecCount() - 1, so with a count of 0 even record 0 is
    // refused.
    EXPECT_FALSE(p.GoRecNo(0));
    EXPECT_EQ(p.GetFileName(), file);
}

TEST_F(PersTermTest, ExistingFileIsOpenedAtRecordZero)
{
    MakeFile();
    TPersTerm p(file);
    ASSERT_TRUE(p.IsOpened());
    EXPECT_EQ(p.RecCount(), 3);
    EXPECT_EQ(p.RecNo(), 0);
    TTermin buf;
    ASSERT_TRUE(p.ReadNext(buf));
    EXPECT_EQ(buf.EntryNo(), 1);
}

TEST_F(PersTermTest, DirectoryInPlaceOfTheFileMakesEveryOperationFail)
{
    // A directory under the file's name cannot be opened for writing. The unopened object then
    // answers -2 for the position and -1 for the count, while the other calls return false and
    // leave the caller's buffer alone.
    std::filesystem::create_directory(file);
    TPersTerm p(file);
    EXPECT_FALSE(p.IsOpened());
    TTermin buf = TRec(7, "07.07.1997");
    const TTermin before = buf;
    EXPECT_EQ(p.RecNo(), -2);
    EXPECT_EQ(p.RecCount(), -1);
    EXPECT_FALSE(p.GoTop());
    EXPECT_FALSE(p.GoEnd());
    EXPECT_FALSE(p.ReadNext(buf));
    EXPECT_FALSE(p.ReadCurrent());
    EXPECT_FALSE(p.GoRecNo(0));
    EXPECT_FALSE(p.GoRecNoGet(0, buf));
    EXPECT_FALSE(p.DataToFile());
    EXPECT_FALSE(p.WriteAt(0));
    EXPECT_FALSE(p.WriteToFile(buf));
    EXPECT_EQ(buf, before);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(PersTermTest, DeviceHoldsNoRecordsAndIsNotOpened)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // a device is no file of records: reading or writing it would hang or fill nothing
    TPersTerm p("/dev/full");
    EXPECT_FALSE(p.IsOpened());
    EXPECT_FALSE(p.WriteToFile(TRec(1, "01.01.1996")));
    EXPECT_EQ(p.RecNo(), -2);
    EXPECT_FALSE(p.GoTop());
}

TEST_F(PersTermTest, PartialTailIsNotARecordAndTheAppendOverwritesIt)
{
    // Fifty bytes are less than one record, so the count is rounded down to 3 and record 3 does
    // not exist.
    MakeFile(std::string(50, '\x7F'));
    TPersTerm p(file);
    EXPECT_EQ(p.RecCount(), 3);
    EXPECT_FALSE(p.GoRecNo(3));

    TTermin buf;
    ASSERT_TRUE(p.GoRecNo(2));
    ASSERT_TRUE(p.ReadNext(buf));
    EXPECT_FALSE(p.ReadNext(buf)) << "the 50-byte tail must not be read";

    ASSERT_TRUE(p.GoEnd());
    EXPECT_EQ(p.RecNo(), 3);
    const TTermin fresh = TRec(4, "04.04.1996");
    ASSERT_TRUE(p.WriteToFile(fresh));
    EXPECT_EQ(p.RecNo(), 3) << "the position stays on the appended record";

    const std::string bytes = ReadFileBytes(file);
    // The append starts at 3 * kTerminSize, on top of the tail. Had it gone behind the tail, the
    // size would be 50 bytes more and record 3 would begin with the 0x7F bytes.
    EXPECT_EQ(bytes.size(), 4 * kTerminSize);
    EXPECT_EQ(RecordAt(bytes, 3), fresh);
}

TEST_F(PersTermTest, GoRecNoThenDataToFileRewritesThatRecord)
{
    MakeFile();
    TPersTerm p(file);
    ASSERT_TRUE(p.GoRecNo(1));
    EXPECT_EQ(p.RecNo(), 1);
    EXPECT_EQ(p.Current().EntryNo(), 2);
    // GoRecNo loads the record and stays on it, unlike ReadNext, so the write that follows
    // rewrites record 1 and does not touch record 2.
    TTermin changed = p.Current();
    changed.SetText("geändert");
    ASSERT_TRUE(p.WriteToFile(changed));
    EXPECT_EQ(p.RecNo(), 1);

    // A second object reads from the file, so the check does not rest on what `p` still holds in
    // memory.
    TPersTerm fresh(file);
    TTermin back;
    ASSERT_TRUE(fresh.GoRecNoGet(1, back));
    EXPECT_EQ(back, changed);
    ASSERT_TRUE(fresh.GoRecNoGet(0, back));
    EXPECT_EQ(back.EntryNo(), 1);
    EXPECT_EQ(fresh.RecCount(), 3);
}

TEST_F(PersTermTest, ReadNextLeavesThePositionBehindTheRecordRead)
{
    MakeFile();
    TPersTerm p(file);
    TTermin buf;
    for (std::int32_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(p.ReadNext(buf));
        // Reading record n moves the position to n + 1: after the first call RecNo() is 1 and the
        // buffer holds entry number 1 of record 0.
        EXPECT_EQ(p.RecNo() - 1, n);
        EXPECT_EQ(buf.EntryNo(), n + 1);
        EXPECT_EQ(p.Current(), buf);
    }
}

TEST_F(PersTermTest, ReadNextAtTheEndChangesNeitherBufferNorCurrent)
{
    MakeFile();
    TPersTerm p(file);
    ASSERT_TRUE(p.GoRecNo(2));
    const TTermin current = p.Current();
    // GoEnd moves only the position, to 3; the current record is still the one loaded from record
    // 2.
    ASSERT_TRUE(p.GoEnd());
    TTermin buf = TRec(99, "09.09.1999");
    const TTermin before = buf;
    EXPECT_FALSE(p.ReadNext(buf));
    EXPECT_EQ(buf, before);
    EXPECT_EQ(p.Current(), current);
    EXPECT_EQ(p.RecNo(), 3);
}

TEST_F(PersTermTest, ReadCurrentKeepsThePosition)
{
    MakeFile();
    TPersTerm p(file);
    TTermin buf;
    ASSERT_TRUE(p.ReadNext(buf));
    // Loads the record at the position, here record 1 with entry number 2, without stepping past
    // it as ReadNext would.
    ASSERT_TRUE(p.ReadCurrent());
    EXPECT_EQ(p.RecNo(), 1);
    EXPECT_EQ(p.Current().EntryNo(), 2);
}

struct BadRecNo {
    const char* name;
    std::int32_t n;
};

// Runs the same check for record numbers outside 0 to 2, the valid range of the three-record file.
class GoRecNoOutside : public PersTermTest, public ::testing::WithParamInterface<BadRecNo> {};

TEST_P(GoRecNoOutside, FailsAndLeavesTheDestinationUntouched)
{
    MakeFile();
    TPersTerm p(file);
    TTermin dest = TRec(42, "04.02.1942");
    const TTermin before = dest;
    EXPECT_FALSE(p.GoRecNo(GetParam().n));
    EXPECT_FALSE(p.GoRecNoGet(GetParam().n, dest));
    EXPECT_EQ(dest, before);
}

// 3 is the first number past the end. INT32_MAX times the record size does not fit in 32 bits, so
// that row also covers the computing of the byte offset.
INSTANTIATE_TEST_SUITE_P(PersTerm, GoRecNoOutside,
                         ::testing::Values(BadRecNo{"AtTheEnd", 3}, BadRecNo{"BehindTheEnd", 4},
                                           BadRecNo{"Negative", -1}, BadRecNo{"FarAway", INT32_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersTermTest, WriteAtPutsThePositionBack)
{
    MakeFile();
    TPersTerm p(file);
    TTermin buf;
    ASSERT_TRUE(p.ReadNext(buf));
    ASSERT_TRUE(p.ReadNext(buf));  // position 2
    // SetRecord fills only the buffer in memory; WriteAt then writes that buffer to the record
    // number given.
    p.SetRecord(TRec(10, "10.10.1910"));
    ASSERT_TRUE(p.WriteAt(0));
    EXPECT_EQ(p.RecNo(), 2);
    EXPECT_EQ(RecordAt(ReadFileBytes(file), 0).EntryNo(), 10);
    ASSERT_TRUE(p.ReadNext(buf));
    EXPECT_EQ(buf.EntryNo(), 3) << "a running pass goes on with the next record";
}

TEST_F(PersTermTest, WriteAtBehindTheEndFails)
{
    MakeFile();
    TPersTerm p(file);
    ASSERT_TRUE(p.GoRecNo(1));
    // Record 5 would leave 3 and 4 as a gap nobody wrote, so the call fails and the file keeps its
    // size. Only the number equal to the count may extend the file.
    EXPECT_FALSE(p.WriteAt(5));
    EXPECT_EQ(std::filesystem::file_size(file), 3 * kTerminSize);
}

TEST_F(PersTermTest, WriteAtTheEndAppends)
{
    MakeFile();
    TPersTerm p(file);
    ASSERT_TRUE(p.GoTop());
    p.SetRecord(TRec(4, "04.04.1996"));
    // 3 equals the count, so this appends. The position goes back to 0 even though the file grew.
    ASSERT_TRUE(p.WriteAt(3));
    EXPECT_EQ(p.RecNo(), 0);
    EXPECT_EQ(p.RecCount(), 4);
}

TEST_F(PersTermTest, HighestNumberStartsAtZeroAndCountsUp)
{
    TPersTerm p(file);
    EXPECT_EQ(p.GetHighestNo(), 0);
    p.IncHighestNo();
    p.IncHighestNo();
    EXPECT_EQ(p.GetHighestNo(), 2);
}

TEST_F(PersTermTest, GetRecordAndSetRecordCopyWholeRecords)
{
    TPersTerm p(file);
    const TTermin t = TRec(5, "05.05.1995").Text("Käse");
    p.SetRecord(t);
    TTermin out;
    p.GetRecord(out);
    EXPECT_EQ(out, t);
    out.SetText("x");
    EXPECT_EQ(p.Current(), t) << "the buffer is a copy, not a view";
}

// The records asked for and only they are read, each once, in file order,
// in blocks; the position stays. A write tells the watch its record's bytes.
TEST_F(PersTermTest, ReadEachGivesTheRecordsAskedForAndWritesAreTold)
{
    // The text length i % 70 marks each record: record 600 has 40 characters and record 1099 has
    // 49, so a mix-up of records shows in the sizes.
    std::vector<TTermin> records;
    for (int i = 0; i < 1100; ++i)
        records.push_back(TRec(i + 1, "01.01.1996").Text(std::string(static_cast<std::size_t>(i % 70), 'x')));
    WriteDataFile(file, records);
    TPersTerm p(file);
    std::vector<std::pair<std::int32_t, std::size_t>> read;
    // The list is unsorted, names 5 twice and holds -3 and 1100, both outside 0 to 1099. Those two
    // are passed over without making the call fail, and the callback sees 5, 600, 1099.
    ASSERT_TRUE(p.ReadEach({1099, 5, -3, 600, 1100, 5}, [&](std::int32_t r, const TTermin& t) {
        read.emplace_back(r, t.TextView().size());
    }));
    EXPECT_EQ(read, (std::vector<std::pair<std::int32_t, std::size_t>>{
                        {5, 5}, {600, 600 % 70}, {1099, 1099 % 70}}));
    EXPECT_EQ(p.RecNo(), 0);

    std::vector<std::pair<std::int32_t, std::string>> told;
    // The watch may be handed a null pointer in place of the bytes, so the pointer is tested
    // before the copy.
    p.SetWriteWatch([&](std::int32_t n, const std::uint8_t* bytes) {
        TTermin t;
        if (bytes)
            std::memcpy(t.Bytes().data(), bytes, kTerminSize);
        told.emplace_back(n, bytes ? t.Text() : "(unknown)");
    });
    ASSERT_TRUE(p.GoRecNo(600));
    p.SetRecord(TRec(601, "01.01.1996").Text("abc"));
    ASSERT_TRUE(p.DataToFile());
    EXPECT_EQ(told, (std::vector<std::pair<std::int32_t, std::string>>{{600, "abc"}}));
}

}  // namespace

// A reading opening holds what it read: the file cut to nothing by another
// process afterwards changes nothing of it (a mapping of the file would end
// the reader there), and a read error while it reads leaves it unopened.
TEST_F(PersTermTest, ReadOnlyOpeningKeepsWhatItReadAndRefusesAFileItCannotRead)
{
    MakeFile();
    {
        TPersTerm p(file, TOpenMode::ReadOnly);
        ASSERT_TRUE(p.IsOpened());
        // The cut comes after the opening, so the reads below can only be served from what the
        // constructor took in.
        std::filesystem::resize_file(file, 0);
        std::vector<std::uint8_t> all(3 * kTerminSize);
        EXPECT_EQ(p.ReadRecords(0, 3, all.data()), 3);
        TTermin t;
        ASSERT_TRUE(p.GoRecNoGet(2, t));
        EXPECT_EQ(t.EntryNo(), 3);
    }
    // The file was cut to zero above and needs its three records back; an empty file would offer
    // no record 1 to fail on.
    MakeFile();
    // Must exist before the opening, since a read-only opening reads in its constructor. One
    // unreadable record refuses the whole file instead of giving a shorter one.
    const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(1));
    const TPersTerm p(file, TOpenMode::ReadOnly);
    EXPECT_FALSE(p.IsOpened());
}
