// The user's autostart entry: written when missing or stale, left alone when
// it names a program that is there, given up for a system installation's
// entry; and what counts as a medium.
#include "progman/Session.h"

#include "support/DesktopEntryReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// These tests run the session code against programs and desktop entries built in a temporary
// directory. The XDG variables point there, so every lookup stays inside it. Each table row gives
// the files beforehand and the expected result, and one parameterized body per table builds the
// files, makes a single call and compares. The autostart rows turn on three things: whether the
// entry's program exists, whether the medium's copy matches the running server, and whether a
// system-wide entry is present. A separate test asks for the session server before and after such
// an entry appears, and the last table varies the files beside progman.
enum class TAfter { Left, Rewritten, Removed };

struct EntryCase {
    // Unset means no file at all, which is not the same as an entry with empty text.
    const char* name;
    // The entry's text beforehand; <prog> a program that exists, <copy> the medium's copy.
    std::optional<std::string> before;
    const char* copyBytes;  // the copy's bytes; the running server's are "#!/bin/sh\n"
    bool systemInstalled;   // a system-wide entry names an existing server
    TAfter after;
};

class Autostart : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Autostart, EnsureAutostartEntry)
{
    const EntryCase& c = GetParam();
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config").c_str());
    ScopedEnv data("XDG_DATA_HOME", dir.File("data").c_str());
    // "leer" is never created, so a system-wide entry is found only if the search goes on to the
    // second directory, "etc".
    ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir.File("leer") + ":" + dir.File("etc")).c_str());
    const std::string other = dir.File("anderer/zelmora-progman"), self = dir.File("ich/progman"),
                      copy = dir.File("data/zelmora/zelmora-progman"),
                      system = dir.File("usr/zelmora-progman");
    // All four programs exist in every row, even the system one. A system installation therefore
    // shows only through its autostart entry.
    for (const auto& [p, bytes] : {std::pair{other, "#!/bin/sh\n"}, std::pair{self, "#!/bin/sh\n"},
                                   std::pair{copy, c.copyBytes}, std::pair{system, "#!/bin/sh\n"}}) {
        // Write takes a path relative to the temporary directory, while the names above are
        // absolute.
        dir.Write(std::filesystem::relative(p, dir.Path()).string(), bytes);
        ::chmod(p.c_str(), 0755);
    }
    if (c.systemInstalled)
        dir.Write("etc/autostart/zelmora-progman.desktop",
                  "[Desktop Entry]\nExec=" + system + " --session\n");
    const std::string file = "config/autostart/zelmora-progman.desktop";
    std::string before = c.before.value_or("");
    // Both tags are six characters long, hence the 6 below. Only the first occurrence of each is
    // replaced, so a row can use a tag once.
    for (const auto& [tag, path] : {std::pair{"<prog>", other}, std::pair{"<copy>", copy}})
        if (const auto at = before.find(tag); at != std::string::npos)
            before.replace(at, 6, path);
    if (c.before)
        dir.Write(file, before);

    // Success is expected in every row, also where nothing is written or the entry is removed.
    ASSERT_TRUE(EnsureAutostartEntry(QString::fromStdString(self)));
    switch (c.after) {
    case TAfter::Left:
        // Left covers two outcomes: an existing entry keeps its exact bytes, and a missing one is
        // not created.
        if (c.before)
            EXPECT_EQ(dir.Read(file), before);
        else
            EXPECT_FALSE(std::filesystem::exists(dir / file));
        break;
    case TAfter::Removed:
        EXPECT_FALSE(std::filesystem::exists(dir / file));
        break;
    case TAfter::Rewritten: {
        // The new entry is parsed, not compared as text, so quoting and the order of keys are free
        // to change.
        const auto keys = ReadDesktopEntry(dir.Read(file));
        ASSERT_TRUE(keys);
        EXPECT_EQ(ExecWords(keys->at("Exec")), (std::vector<std::string>{self, "--session"}));
        EXPECT_EQ(keys->at("Type"), "Application");
        break;
    }
    }
}

constexpr const char* kSameBytes = "#!/bin/sh\n";
// One line more than the server's bytes, 16 bytes against 10, so the copy counts as another build
// although its path is right.
constexpr const char* kOlderBytes = "#!/bin/sh\n# 1.0\n";

// The row names become part of the test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Session, Autostart,
    ::testing::Values(
        EntryCase{"Missing", std::nullopt, kSameBytes, false, TAfter::Rewritten},
        EntryCase{"NamesAProgramThatIsThere", "[Desktop Entry]\nExec=<prog> --session\n", kSameBytes, false,
                  TAfter::Left},
        EntryCase{"NamesItQuoted", "[Desktop Entry]\nExec=\"<prog>\" --session\nHidden=true\n", kSameBytes,
                  false, TAfter::Left},
        EntryCase{"NamesAProgramThatIsGone", "[Desktop Entry]\nExec=/nirgends/progman --session\n",
                  kSameBytes, false, TAfter::Rewritten},
        EntryCase{"HasNoExec", "[Desktop Entry]\nType=Application\n", kSameBytes, false, TAfter::Rewritten},
        EntryCase{"NamesTheCopyOfThisServer", "[Desktop Entry]\nExec=<copy> --session\n", kSameBytes, false,
                  TAfter::Left},
        EntryCase{"NamesAnOlderCopy", "[Desktop Entry]\nExec=<copy> --session\n", kOlderBytes, false,
                  TAfter::Rewritten},
        EntryCase{"SystemInstalledWritesNone", std::nullopt, kSameBytes, true, TAfter::Left},
        EntryCase{"SystemInstalledRemovesTheCopysEntry", "[Desktop Entry]\nExec=<copy> --session\n",
                  kSameBytes, true, TAfter::Removed},
        EntryCase{"SystemInstalledRemovesAnEntryOfAGoneProgram",
                  "[Desktop Entry]\nExec=/nirgends/progman --session\n", kSameBytes, true, TAfter::Removed},
        EntryCase{"SystemInstalledLeavesAnotherProgramsEntry", "[Desktop Entry]\nExec=<prog> --session\n",
                  kSameBytes, true, TAfter::Left}),
    [](const auto& info) { return std::string(info.param.name); });

// The session start of the medium's copy gives way to a system installation.
TEST(Session, CopyGivesWayToTheSystemsServer)
{
    TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.File("data").c_str());
    ScopedEnv configDirs("XDG_CONFIG_DIRS", dir.File("etc").c_str());
    const QString copy = QString::fromStdString(dir.File("data/zelmora/zelmora-progman"));
    const QString system = QString::fromStdString(dir.File("usr/zelmora-progman"));
    for (const char* p : {"data/zelmora/zelmora-progman", "usr/zelmora-progman"}) {
        dir.Write(p, "#!/bin/sh\n");
        ::chmod(dir.File(p).c_str(), 0755);
    }
    // This must come before the entry is written. The later calls expect a different answer for
    // the same argument, so a result remembered from here would fail them.
    EXPECT_EQ(SessionServer(copy), copy);  // no system installation yet
    dir.Write("etc/autostart/zelmora-progman.desktop",
              "[Desktop Entry]\nExec=" + system.toStdString() + "\n");
    EXPECT_EQ(SystemServer(), system);
    EXPECT_EQ(SessionServer(copy), system);
    EXPECT_EQ(SessionServer(system), system);
}

struct MediumCase {
    const char* name;
    // The order matters: with "install" first it is a program, with "LIESMICH.TXT" first "install"
    // stays a plain file.
    std::vector<const char*> beside;  // files beside progman; the first is made executable
    bool medium;
};

class Medium : public ::testing::TestWithParam<MediumCase> {};

TEST_P(Medium, RunsFromMedium)
{
    TempDir dir;
    dir.Write("m/progman", "");
    for (const char* f : GetParam().beside)
        dir.Write(std::string("m/") + f, "");
    // front() on an empty list would be undefined behaviour.
    if (!GetParam().beside.empty())
        ::chmod(dir.File(std::string("m/") + GetParam().beside.front()).c_str(), 0755);
    EXPECT_EQ(RunsFromMedium(QString::fromStdString(dir.File("m/progman"))), GetParam().medium);
}

INSTANTIATE_TEST_SUITE_P(
    Session, Medium,
    ::testing::Values(
        MediumCase{"InstallerWithItsFiles", {"install", "LIESMICH.TXT", "ZELMORA.DA~", "ZELMORA.EX~"}, true},
        MediumCase{"NamesInOtherCase", {"INSTALL", "liesmich.txt", "zelmora.da~", "Zelmora.Ex~"}, true},
        // /usr/bin holds a program install among many others.
        MediumCase{"SystemFolderWithInstall", {"install", "ls", "zelmora"}, false},
        MediumCase{"TheReminderMissing", {"install", "LIESMICH.TXT", "ZELMORA.DA~"}, false},
        MediumCase{"InstallIsNoProgram", {"LIESMICH.TXT", "install", "ZELMORA.DA~", "ZELMORA.EX~"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
