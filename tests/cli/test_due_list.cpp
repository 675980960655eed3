// The terminal listing's due lines and all lines, read and evaluated in
// stretches side by side, against the due list and the list of all of the
// store's own build of the same file: the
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
#include <tuple>
#include <unistd.h>

namespace {

using namespace std::chrono;

struct DueCase {
    const char* name;
    std::int32_t failingRead;  // a record whose read fails, or -1
    std::int32_t throwing;     // a record whose evaluation throws, or -1
    bool bFarDay = false;      // one due day far from the rest: its stretch sorts by comparison
};

// A case with the list it runs on: the due list (0) or the list of all (2).
class DueListTest : public ::testing::TestWithParam<std::tuple<DueCase, std::int16_t>> {
protected:
    void SetUp() override { SetClockForTest(local_days{year{9999} / June / 1} + hours{10}); }
    void TearDown() override { SetClockForTest(std::nullopt); }

    // The lines of the store's list iList after its build, as the window
    // shows them, and whether the build ended at a record the rules cannot
    // evaluate or at a read error.
    std::string StoreLines(const std::string& path, std::int16_t iList, bool& bThrew, bool& bReadFailed)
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
        d.ListRecNos(iList, recNos);
        TTermin t;
        for (const std::int32_t r : recNos)
            if (d.PeekRecord(r, t))
                lines += Cp1252ToUtf8(ListLine(t)) + "\n";
        return lines;
    }

    TempDir dir;
    ScriptedDialog dlg;
};

TEST_P(DueListTest, GivesTheLinesOfTheStoresList)
{
    const DueCase& c = std::get<0>(GetParam());
    const std::int16_t iList = std::get<1>(GetParam());
    const bool bAll = iList == kIdxAllTermList;
    std::vector<TTermin> records = RandomRecordsIn9999(3 * 8192 + 1000, 2311);
    if (c.throwing >= 0)  // past this year's date: the next one would lie in the year 10000
        records[static_cast<std::size_t>(c.throwing)] = TRec(7, "01.01.9999").Regular(1).Interval(2).State(1);
    if (c.bFarDay)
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
        bRead = (bAll ? WriteAllLines : WriteDueLines)(fd, ClockNow(), 4, out, err);
        lines = out.str();
        close(fd);
        expected = StoreLines(built, iList, bThrew, bReadFailed);
    };
    if (c.failingRead >= 0) {
        const FileFault fault = FileFault::Reads(EIO, FileFault::AtRecord(c.failingRead));
        run();
    } else {
        run();
    }
    // The due listing ends where the build ends; the list of all is printed whole or not at all.
    if (bAll && c.throwing >= 0) {
        EXPECT_EQ(lines, "");
    } else {
        EXPECT_EQ(lines, expected);
        if (c.throwing != 0)
            EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 1000);
        else
            EXPECT_EQ(lines, "");
    }
    EXPECT_EQ(static_cast<bool>(err), bThrew);
    EXPECT_EQ(bThrew, c.throwing >= 0);
    EXPECT_EQ(!bRead, bReadFailed) << "the listing and the build tell a read error alike";
    EXPECT_EQ(bReadFailed, c.failingRead >= 0);
    EXPECT_TRUE(ReadFileBytes(listed) == before) << "the listing changed the file";
    EXPECT_TRUE(dlg.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, DueListTest,
    ::testing::Combine(::testing::Values(DueCase{"WholeFile", -1, -1},
                                         DueCase{"ReadFailsInTheMiddleStretch", 12000, -1},
                                         DueCase{"ReadFailsAtAStretchStart", 8704, -1},
                                         DueCase{"RecordThrowsInTheSecondStretch", -1, 9000},
                                         DueCase{"FirstRecordThrows", -1, 0},
                                         DueCase{"ADueDayFarFromTheRest", -1, -1, true}),
                       ::testing::Values(kIdxListFaellDat, kIdxAllTermList)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == kIdxAllTermList ? "All" : "Due");
    });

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
