// The terminal listing's due lines, read and evaluated in stretches side by
// side, against the due list of the store's own build of the same file: the
// same lines in the same order, and the same end of the pass where a read
// fails or a record throws.
#include "base/Cp1252.h"
#include "cli/DueList.h"
#include "rules/Datum.h"
#include "rules/ListLine.h"
#include "store/DateiIdxTermine.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/FileFault.h"
#include "support/RandomRecords.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono;

struct DueCase {
    const char* name;
    std::int32_t failingRead;  // a record whose read fails, or -1
    std::int32_t throwing;     // a record whose evaluation throws, or -1
    bool bFarDay = false;      // one due day far from the rest: its stretch sorts by comparison
};

class DueListTest : public ::testing::TestWithParam<DueCase> {
protected:
    void SetUp() override { SetClockForTest(local_days{year{9999} / June / 1} + hours{10}); }
    void TearDown() override { SetClockForTest(std::nullopt); }

    // The lines of the store's due list after its build, as the window
    // shows them, and whether the build ended at a record the rules cannot
    // evaluate or at a read error.
    std::string StoreLines(const std::string& path, bool& bThrew, bool& bReadFailed)
    {
        TDateiIdxTermine d(path);
        d.SetBuildThreads(1);
        d.BuildIndex();
        bThrew = bReadFailed = false;
        for (const TProblem& p : d.TakeProblems()) {
            bThrew = bThrew || p.kind == TProblemKind::kRule;
            bReadFailed = bReadFailed || p.kind == TProblemKind::kRead;
        }
        std::string lines;
        std::vector<std::int32_t> recNos;
        d.ListRecNos(0, recNos);
        TTermin t;
        for (const std::int32_t r : recNos)
            if (d.PeekRecord(r, t))
                lines += Cp1252ToUtf8(ListLine(t)) + "\n";
        return lines;
    }

    TempDir dir;
    ScriptedDialog dlg;
};

TEST_P(DueListTest, GivesTheLinesOfTheStoresDueList)
{
    std::vector<TTermin> records = RandomRecordsIn9999(3 * 8192 + 1000, 2311);
    if (GetParam().throwing >= 0)  // past this year's date: the next one would lie in the year 10000
        records[static_cast<std::size_t>(GetParam().throwing)] =
            TRec(7, "01.01.9999").Regular(1).Interval(2).State(1);
    if (GetParam().bFarDay)
        records[5] = TRec(5, "01.01.0001").State(1);
    const std::string listed = dir.File("LISTED.DAT"), built = dir.File("BUILT.DAT");
    WriteDataFile(listed, records, "a partial record");
    WriteDataFile(built, records, "a partial record");
    const std::string before = ReadFileBytes(listed);

    std::string lines, expected;
    std::exception_ptr err;
    bool bThrew = false, bReadFailed = false, bRead = true;
    const auto run = [&] {
        const int fd = open(listed.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::ostringstream out;
        bRead = WriteDueLines(fd, ClockNow(), 4, out, err);
        lines = out.str();
        close(fd);
        expected = StoreLines(built, bThrew, bReadFailed);
    };
    if (GetParam().failingRead >= 0) {
        const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(GetParam().failingRead));
        run();
    } else {
        run();
    }
    EXPECT_EQ(lines, expected);
    if (GetParam().throwing != 0)
        EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 1000);
    else
        EXPECT_EQ(lines, "");
    EXPECT_EQ(static_cast<bool>(err), bThrew);
    EXPECT_EQ(bThrew, GetParam().throwing >= 0);
    EXPECT_EQ(!bRead, bReadFailed) << "the listing and the build tell a read error alike";
    EXPECT_EQ(bReadFailed, GetParam().failingRead >= 0);
    EXPECT_TRUE(ReadFileBytes(listed) == before) << "the listing changed the file";
    EXPECT_TRUE(dlg.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Stretches, DueListTest,
                         ::testing::Values(DueCase{"WholeFile", -1, -1},
                                           DueCase{"ReadFailsInTheMiddleStretch", 12000, -1},
                                           DueCase{"ReadFailsAtAStretchStart", 8704, -1},
                                           DueCase{"RecordThrowsInTheSecondStretch", -1, 9000},
                                           DueCase{"FirstRecordThrows", -1, 0},
                                           DueCase{"ADueDayFarFromTheRest", -1, -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The option prints the lines up to a record that throws and then says why
// the listing ended, with status 1.
TEST(DueOption, ARecordThatThrowsEndsTheListingWithItsText)
{
    SetClockForTest(local_days{year{9999} / June / 1} + hours{10});
    TempDir dir;
    const std::string file = dir.File("ZELMORA.DAT");
    WriteDataFile(file, {TRec(1, "01.01.9999").Text("Vorher").State(1),
                         TRec(2, "01.01.9999").Regular(1).Interval(2).State(1),
                         TRec(3, "01.02.9999").Text("Danach").State(1)});
    const TCliResult r = RunOption({"--due", "--file", file});
    SetClockForTest(std::nullopt);
    EXPECT_EQ(r.iStatus, kExitFailure);
    EXPECT_EQ(r.sOut, "01.01.99 Vorher\n");
    EXPECT_NE(r.sErr.find("zelmora: "), std::string::npos);
    EXPECT_NE(r.sErr.find("ist kein gültiges Datum"), std::string::npos) << r.sErr;
}

}  // namespace
