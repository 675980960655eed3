// Program start without regard to case, the NOTEPAD.EXE stand-in, the beep.
#include "platform/WinApi.h"

#include "platform/SysUtils.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// /tmp/zelmora-xxxxxx with a few programs and files:
//   Programme/zelmora.exe, PROG and prog, Liesmich.txt and liesmich.TXT, ärger.txt, Ziel/LIESMICH.TXT,
//   an empty twin folder (Zwilling/ZEL beside Zwilling/zel/PROG.EXE), two full twins
//   (Doppelt/A/X and Doppelt/a/X), offen/, a folder everyone may write to, with offen/Prog, and
//   gruppe/, a folder its group may write to (a shared group folder), with gruppe/Prog.
// The test folder itself lies in the shared /tmp, so it is given by its exact name.
class WinApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"Programme/zelmora.exe", "PROG", "prog", "Liesmich.txt", "liesmich.TXT",
                              "\xC3\xA4rger.txt", "Ziel/LIESMICH.TXT", "Zwilling/zel/PROG.EXE", "Doppelt/A/X",
                              "Doppelt/a/X", "offen/Prog", "gruppe/Prog"})
            dir.Write(f, "");
        std::filesystem::create_directory(dir / "Zwilling/ZEL");
        ::chmod((dir / "offen").c_str(), 01777);
        ::chmod((dir / "gruppe").c_str(), 0775);
    }
    std::string Root() const { return dir.Path().string(); }
    // The path as the callers give it: every ASCII letter below the test folder in upper case.
    std::string Upper(const std::string& rel) const { return Root() + "/" + AsciiUpper(rel); }

    TempDir dir;
};

struct ResolveCase {
    const char* name;
    const char* query;                    // below the test folder
    std::optional<const char*> expected;  // below the test folder, nullopt: not found
    TPathStatus status;
};

class ResolveNoCase : public WinApiTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveNoCase, LookUpPathNoCase)
{
    const ResolveCase& c = GetParam();
    const auto found = LookUpPathNoCase(Root() + "/" + c.query);
    EXPECT_EQ(found.status, c.status);
    EXPECT_EQ(ResolvePathNoCase(Root() + "/" + c.query),
              c.expected ? std::optional<std::string>(Root() + "/" + *c.expected) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveNoCase,
    ::testing::Values(
        ResolveCase{"ExactNameAsItIs", "Programme/zelmora.exe", "Programme/zelmora.exe", TPathStatus::Found},
        ResolveCase{"EveryComponentWithoutCase", "PROGRAMME/ZELMORA.EXE", "Programme/zelmora.exe",
                    TPathStatus::Found},
        ResolveCase{"ExactBesideOtherCaseIsAmbiguous", "PROG", std::nullopt, TPathStatus::Ambiguous},
        ResolveCase{"TwoInOtherCaseAreAmbiguous", "LIESMICH.TXT", std::nullopt, TPathStatus::Ambiguous},
        ResolveCase{"TwinFoldersAreAmbiguous", "DOPPELT/A/X", std::nullopt, TPathStatus::Ambiguous},
        ResolveCase{"EmptyTwinFolderIsPassedBy", "ZWILLING/ZEL/PROG.EXE", "Zwilling/zel/PROG.EXE",
                    TPathStatus::Found},
        ResolveCase{"OnlyAsciiLettersFold", "\xC3\xA4RGER.TXT", "\xC3\xA4rger.txt", TPathStatus::Found},
        ResolveCase{"OtherLettersMustMatch", "\xC3\x84RGER.TXT", std::nullopt, TPathStatus::NotFound},
        ResolveCase{"MissingFile", "PROGRAMME/NOTEPAD.EXE", std::nullopt, TPathStatus::NotFound},
        ResolveCase{"MissingFolder", "NIRGENDS/ZELMORA.EXE", std::nullopt, TPathStatus::NotFound},
        ResolveCase{"NothingBelowAFile", "PROG/ZELMORA.EXE", std::nullopt, TPathStatus::NotFound},
        ResolveCase{"DoubledSlashes", "PROGRAMME//ZELMORA.EXE", "Programme/zelmora.exe", TPathStatus::Found},
        ResolveCase{"DotsAsTheFileSystemHasThem", "ZIEL/../PROGRAMME/./ZELMORA.EXE",
                    "Ziel/../Programme/./zelmora.exe", TPathStatus::Found},
        ResolveCase{"OwnFileInASharedFolderByItsName", "offen/Prog", "offen/Prog", TPathStatus::Found},
        ResolveCase{"OtherCaseInASharedFolderIsUnsafe", "offen/PROG", std::nullopt, TPathStatus::Unsafe},
        ResolveCase{"OwnFileInAGroupFolderByItsName", "gruppe/Prog", "gruppe/Prog", TPathStatus::Found},
        ResolveCase{"OtherCaseInAGroupFolderIsUnsafe", "gruppe/PROG", std::nullopt, TPathStatus::Unsafe}),
    [](const auto& info) { return std::string(info.param.name); });

// The run list's entry of a program: below the shared /tmp (where the test
// folder lies) a name in upper case is refused, so the entry is the exact
// path, also for a program whose name is in upper case already.
TEST_F(WinApiTest, ARunEntryBelowASharedFolderIsTheExactPath)
{
    for (const char* p : {"Programme/zelmora.exe", "gruppe/Prog", "Zwilling/zel/PROG.EXE"}) {
        const std::string path = Root() + "/" + p;
        EXPECT_EQ(RunEntryOf(path), path) << p;
        EXPECT_EQ(ResolvePathNoCase(RunEntryOf(path)), path) << p;
    }
}

// Another user's twin folder (ZELMORA beside zelmora) in a folder everyone
// may write to, and another user's entry of the very name; the test folder
// is root's, so only root can play the other user.
TEST_F(WinApiTest, AnotherUsersEntryInASharedFolderIsUnsafe)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user (nobody)";
    constexpr uid_t kNobody = 65534;
    dir.Write("offen/zelmora/ZELMORA.EXE", "");
    dir.Write("offen/ZELMORA/ZELMORA.EXE", "");
    dir.Write("offen/fremd", "");
    for (const char* p : {"offen/ZELMORA", "offen/ZELMORA/ZELMORA.EXE", "offen/fremd"})
        ASSERT_EQ(::chown((dir / p).c_str(), kNobody, kNobody), 0);
    for (const char* q : {"offen/ZELMORA/ZELMORA.EXE", "offen/zelmora/ZELMORA.EXE", "offen/fremd"})
        EXPECT_EQ(LookUpPathNoCase(Root() + "/" + q).status, TPathStatus::Unsafe) << q;
    // Once the twin is gone, the user's own folder is found by its name.
    std::filesystem::remove_all(dir / "offen/ZELMORA");
    EXPECT_EQ(LookUpPathNoCase(Root() + "/offen/zelmora/ZELMORA.EXE").status, TPathStatus::Found);
}

TEST_F(WinApiTest, RelativePathFromTheCurrentDirectory)
{
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const auto found = ResolvePathNoCase("PROGRAMME/ZELMORA.EXE");
    std::filesystem::current_path(old);
    EXPECT_EQ(found, "Programme/zelmora.exe");
}

// Each step goes from the folder reached, so a path of thousands of steps
// resolves (and never builds paths the kernel would refuse as too long).
TEST_F(WinApiTest, LongPathOfDotDots)
{
    std::string query = Root() + "/PROGRAMME";
    for (int i = 0; i < 3000; ++i)
        query += "/../PROGRAMME";
    query += "/ZELMORA.EXE";
    const auto found = LookUpPathNoCase(query);
    EXPECT_EQ(found.status, TPathStatus::Found);
    EXPECT_TRUE(found.path.ends_with("/Programme/zelmora.exe"));
}

struct SplitCase {
    const char* name;
    const char* line;
    std::vector<std::string> pieces;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, SplitCommandLine) { EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().pieces); }

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Split,
    ::testing::Values(
        SplitCase{"ProgramAlone", "/X/Z.EXE", {"/X/Z.EXE"}},
        SplitCase{"ProgramAndFile", "NOTEPAD.EXE /X/LIESMICH.TXT", {"NOTEPAD.EXE", "/X/LIESMICH.TXT"}},
        SplitCase{"RunsOfBlanksCountAsOne", "  A   B  C ", {"A", "B", "C"}},
        SplitCase{"OnlyBlanksSplitNotTabs", "A\tB C", {"A\tB", "C"}}, SplitCase{"Empty", "", {}},
        SplitCase{"QuotesAreNoSpecialCharacters", "A \"B C\"", {"A", "\"B", "C\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// What WinExec hands to the launcher. In the texts "<ROOT>" and "<root>"
// stand for the test folder (given by its exact name: it lies in /tmp).
struct ExecCase {
    const char* name;
    std::string line;
    std::string program;
    std::vector<std::string> args;
};

class Exec : public WinApiTest, public ::testing::WithParamInterface<ExecCase> {
protected:
    std::string Expand(std::string s) const
    {
        for (const auto& [mark, by] :
             {std::pair{std::string("<ROOT>"), Root()}, std::pair{std::string("<root>"), Root()}})
            for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark))
                s.replace(at, mark.size(), by);
        return s;
    }
};

TEST_P(Exec, WinExecStartsThroughTheLauncher)
{
    const ExecCase& c = GetParam();
    RecordingLauncher launcher;
    EXPECT_GT(WinExec(Expand(c.line), SW_SHOWNORMAL), 31u);
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, Expand(c.program));
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(Expand(a));
    EXPECT_EQ(launcher.starts[0].args, args);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Exec,
                         ::testing::Values(ExecCase{"NotepadOpensTheFileWithTheDesktopEditor",
                                                    "NOTEPAD.EXE <ROOT>/ZIEL/LIESMICH.TXT",
                                                    "xdg-open",
                                                    {"<root>/Ziel/LIESMICH.TXT"}},
                                           ExecCase{"NotepadNameWithoutCase",
                                                    "notepad.exe <ROOT>/ZIEL/LIESMICH.TXT",
                                                    "xdg-open",
                                                    {"<root>/Ziel/LIESMICH.TXT"}},
                                           ExecCase{"NotepadWithAMissingFilePassesItAsGiven",
                                                    "NOTEPAD.EXE /NIRGENDS/LIESMICH.TXT",
                                                    "xdg-open",
                                                    {"/NIRGENDS/LIESMICH.TXT"}},
                                           ExecCase{"ProgramResolvedArgumentsAsTheyAre",
                                                    "<ROOT>/PROGRAMME/ZELMORA.EXE  -x   Y",
                                                    "<root>/Programme/zelmora.exe",
                                                    {"-x", "Y"}},
                                           ExecCase{"ShellCharactersArePlainText",
                                                    "<ROOT>/PROGRAMME/ZELMORA.EXE $(touch;x) `y` a|b>c",
                                                    "<root>/Programme/zelmora.exe",
                                                    {"$(touch;x)", "`y`", "a|b>c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// From a base folder, as a menu entry's working directory: a bare or
// relative name is found below it, and the result is a full path.
TEST_F(WinApiTest, CommandLineResolvedFromABaseFolder)
{
    ScopedEnv path("PATH", "/nonexistent");
    const auto program = ResolveCommandLine("ZELMORA.EXE -x", Root() + "/Programme");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->program, Root() + "/Programme/zelmora.exe");
    EXPECT_EQ(program->args, std::vector<std::string>{"-x"});
    const auto readMe = ResolveCommandLine("NOTEPAD.EXE ZIEL/LIESMICH.TXT", Root());
    ASSERT_TRUE(readMe);
    EXPECT_EQ(readMe->program, "xdg-open");
    EXPECT_EQ(readMe->args, std::vector<std::string>{Root() + "/Ziel/LIESMICH.TXT"});
    EXPECT_EQ(ResolveCommandLine("FEHLT.EXE", Root()), std::nullopt);
}

TEST_F(WinApiTest, MissingAmbiguousOrUnsafeIsNotStarted)
{
    RecordingLauncher launcher;
    EXPECT_EQ(WinExec(Upper("PROGRAMME/FEHLT.EXE") + " x", SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec("", SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec(Upper("PROG"), SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec("NOTEPAD.EXE " + Upper("LIESMICH.TXT"), SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec("NOTEPAD.EXE " + Root() + "/offen/PROG", SW_SHOWNORMAL), 2u);
    EXPECT_TRUE(launcher.starts.empty());
    TPathStatus status = TPathStatus::Found;
    EXPECT_EQ(ResolveCommandLine(Upper("DOPPELT/A/X"), {}, &status), std::nullopt);
    EXPECT_EQ(status, TPathStatus::Ambiguous);
    EXPECT_EQ(ResolveCommandLine("NOTEPAD.EXE " + Root() + "/offen/PROG", {}, &status), std::nullopt);
    EXPECT_EQ(status, TPathStatus::Unsafe);
}

TEST_F(WinApiTest, FailedStartIsReported)
{
    RecordingLauncher launcher(false);
    EXPECT_EQ(WinExec(Upper("PROGRAMME/ZELMORA.EXE"), SW_SHOWNORMAL), 0u);
    EXPECT_EQ(launcher.starts.size(), 1u);
}

TEST_F(WinApiTest, BareNameFoundInTheCurrentDirectoryFirst)
{
    RecordingLauncher launcher;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path() / "Programme");
    ScopedEnv path("PATH", (dir.Path() / "Ziel").c_str());
    const unsigned r = WinExec("ZELMORA.EXE", SW_SHOWNORMAL);
    std::filesystem::current_path(old);
    EXPECT_GT(r, 31u);
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, "./zelmora.exe");
}

TEST_F(WinApiTest, BareNameThenLookedUpInPath)
{
    RecordingLauncher launcher;
    ScopedEnv path("PATH", ("/nonexistent:" + Root() + "/Programme").c_str());
    EXPECT_GT(WinExec("ZELMORA.EXE", SW_SHOWNORMAL), 31u);
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, Root() + "/Programme/zelmora.exe");
}

// The real launcher: a started script writes the arguments it got, one a
// line; text that a shell would act on arrives unchanged.
TEST_F(WinApiTest, RealStartIsDetachedAndWithoutShell)
{
    const std::string out = Root() + "/args.txt";
    dir.Write("Programme/echoargs", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + ".part\"\nmv \"" + out +
                                        ".part\" \"" + out + "\"\n");
    ::chmod((dir / "Programme/echoargs").c_str(), 0755);

    EXPECT_GT(WinExec(Upper("PROGRAMME/ECHOARGS") + " $(id) ;x `y` *", SW_SHOWNORMAL), 31u);
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dir.Read("args.txt"), "$(id)\n;x\n`y`\n*\n");
}

TEST(MessageBeep, EveryCallIsCounted)
{
    const int before = MessageBeepCount();
    MessageBeep(0);
    MessageBeep(0);
    EXPECT_EQ(MessageBeepCount(), before + 2);
}

}  // namespace
