// The run list of WIN.INI: finding, adding and removing the program's entry.
#include "base/RunList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Holds no blank, because a blank separates the entries of the list; the table has a separate case
// for a path with one.
const std::string me = "/OPT/ZELMORA/ZELMORA.EXE";
// Has to differ from the empty string, which is a real result: removing the only entry leaves an
// empty list.
const std::string kRefused = "-";  // added: refused; removed: not in the list, nothing to write

std::string Repeated(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}
const std::string longList = Repeated("C:/PROGRAMM/WERKZEUG.EXE ", 12);  // 300 characters

struct RunCase {
    const char* name;
    std::string run;
    std::string exe;
    bool found;
    std::string added;
    std::string removed;
};

class RunListCases : public ::testing::TestWithParam<RunCase> {};

// Each of the three functions gets the original list, so added and removed are not steps of one
// sequence. Of RunListFind only hit or miss is compared, not the position.
TEST_P(RunListCases, FindAddRemove)
{
    const RunCase& c = GetParam();
    const auto shown = [](const std::optional<std::string>& s) { return s ? *s : kRefused; };
    EXPECT_EQ(RunListFind(c.run, c.exe) != std::string::npos, c.found);
    EXPECT_EQ(shown(RunListAdd(c.run, c.exe)), c.added);
    EXPECT_EQ(shown(RunListRemove(c.run, c.exe)), c.removed);
}

// Adding appends a blank and the path without looking whether the entry is there, so an empty list
// becomes " " + me. Removing takes the first whole entry with the blank behind it, or the blank
// before it when it stands last: "A.EXE me B.EXE" and "A.EXE B.EXE me" both become "A.EXE B.EXE".
// Entries match only in full and with the same case.
INSTANTIATE_TEST_SUITE_P(
    RunList, RunListCases,
    ::testing::Values(
        RunCase{"BetweenTwoOthers", "A.EXE " + me + " B.EXE", me, true, "A.EXE " + me + " B.EXE " + me,
                "A.EXE B.EXE"},
        RunCase{"FirstEntry", me + " B.EXE", me, true, me + " B.EXE " + me, "B.EXE"},
        RunCase{"LastEntryTakesTheBlankBefore", "A.EXE B.EXE " + me, me, true, "A.EXE B.EXE " + me + " " + me,
                "A.EXE B.EXE"},
        RunCase{"EmptyList", "", me, false, " " + me, kRefused},
        RunCase{"AloneAfterABlankAsAddingToAnEmptyListLeavesIt", " " + me, me, true, " " + me + " " + me, ""},
        RunCase{"ALoneBlank", " ", me, false, "  " + me, kRefused},
        RunCase{"OtherDirectory", "/ALT/ZELMORA.EXE", me, false, "/ALT/ZELMORA.EXE " + me, kRefused},
        RunCase{"CaseDiffers", "/opt/zelmora/zelmora.exe", me, false, "/opt/zelmora/zelmora.exe " + me,
                kRefused},
        RunCase{"LongerPathEndingInIt", "/X" + me, me, false, "/X" + me + " " + me, kRefused},
        RunCase{"LongerPathBeginningWithIt", me + ".BAK", me, false, me + ".BAK " + me, kRefused},
        RunCase{"LongerPathBeforeItsOwnEntry", "/X" + me + " " + me + " B.EXE", me, true,
                "/X" + me + " " + me + " B.EXE " + me, "/X" + me + " B.EXE"},
        RunCase{"TwiceTheFirstGoes", "A.EXE " + me + " " + me, me, true, "A.EXE " + me + " " + me + " " + me,
                "A.EXE " + me},
        RunCase{"Over255CharactersNothingCut", longList + me + " " + longList, me, true,
                longList + me + " " + longList + " " + me, longList + longList},
        RunCase{"PathWithABlankIsRefused", "A.EXE", "/HOME/MEIN ORDNER/ZELMORA.EXE", false, kRefused,
                kRefused},
        RunCase{"BlankEntriesAreNoMatchForAnEmptyPath", "A.EXE  B.EXE", "", false, "A.EXE  B.EXE ",
                kRefused}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
