// The user's autostart entry: written when missing or stale, left alone when
// it names a program that is there; and what counts as a medium.
#include "progman/Session.h"

#include "support/DesktopEntryReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct EntryCase {
    const char* name;
    std::optional<std::string> before;  // the entry's text beforehand; <prog> a program that exists
    bool rewritten;
};

class Autostart : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Autostart, EnsureAutostartEntry)
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config").c_str());
    const std::string other = dir.File("anderer/zelmora-progman"), self = dir.File("ich/progman");
    for (const auto& p : {other, self}) {
        dir.Write(std::filesystem::relative(p, dir.Path()).string(), "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
    }
    const std::string file = "config/autostart/zelmora-progman.desktop";
    std::string before = GetParam().before.value_or("");
    if (const auto at = before.find("<prog>"); at != std::string::npos)
        before.replace(at, 6, other);
    if (GetParam().before)
        dir.Write(file, before);

    ASSERT_TRUE(EnsureAutostartEntry(QString::fromStdString(self)));
    const std::string after = dir.Read(file);
    if (!GetParam().rewritten) {
        EXPECT_EQ(after, before);
        return;
    }
    const auto keys = ReadDesktopEntry(after);
    ASSERT_TRUE(keys);
    EXPECT_EQ(ExecWords(keys->at("Exec")), (std::vector<std::string>{self, "--session"}));
    EXPECT_EQ(keys->at("Type"), "Application");
}

INSTANTIATE_TEST_SUITE_P(
    Session, Autostart,
    ::testing::Values(
        EntryCase{"Missing", std::nullopt, true},
        EntryCase{"NamesAProgramThatIsThere", "[Desktop Entry]\nExec=<prog> --session\n", false},
        EntryCase{"NamesItQuoted", "[Desktop Entry]\nExec=\"<prog>\" --session\nHidden=true\n", false},
        EntryCase{"NamesAProgramThatIsGone", "[Desktop Entry]\nExec=/nirgends/progman --session\n", true},
        EntryCase{"HasNoExec", "[Desktop Entry]\nType=Application\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Session, MediumIsWhereTheInstallerStandsBeside)
{
    TempDir dir;
    dir.Write("medium/progman", "");
    dir.Write("medium/INSTALL", "");
    ::chmod(dir.File("medium/INSTALL").c_str(), 0755);
    dir.Write("build/progman", "");
    dir.Write("build/install", "");  // not a program: no medium
    EXPECT_TRUE(RunsFromMedium(QString::fromStdString(dir.File("medium/progman"))));
    EXPECT_FALSE(RunsFromMedium(QString::fromStdString(dir.File("build/progman"))));
}

}  // namespace
