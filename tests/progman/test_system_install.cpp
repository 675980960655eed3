// cmake --install of this build into temporary places: what lands where, the
// entries accepted by desktop-file-validate and naming the installed
// programs, and no "install" among the commands on PATH.
#include "support/DesktopEntryReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Tree(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            files.push_back(fs::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> Exec(const fs::path& file)
{
    std::ifstream in(file);
    const auto keys = ReadDesktopEntry(std::string(std::istreambuf_iterator<char>(in), {}));
    return keys ? ExecWords(keys->at("Exec")).value_or(std::vector<std::string>{"?"})
                : std::vector<std::string>{};
}

// s as one word for the shell.
std::string Sh(const std::string& s)
{
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int Install(const std::string& destDir, const std::string& prefix)
{
    const std::string cmd = (destDir.empty() ? "" : "DESTDIR=" + Sh(destDir) + " ") + Sh(CMAKE_COMMAND) +
                            " --install " + Sh(BUILD_DIR) + " --prefix " + Sh(prefix) + " > /dev/null";
    return std::system(cmd.c_str());
}

// What a command says on both its outputs, and its exit status.
std::pair<int, std::string> RunCommand(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, ""};
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    return {::pclose(p), out};
}

// desktop-file-validate passes and has not even a hint to give.
void ExpectValid(const std::vector<fs::path>& files)
{
    std::string cmd = "desktop-file-validate";
    for (const auto& f : files)
        cmd += " " + Sh(f.string());
    EXPECT_EQ(RunCommand(cmd), std::make_pair(0, std::string()));
}

TEST(SystemInstall, OwnPrefixKeepsEverythingBelowIt)
{
    TempDir dir;
    const fs::path prefix = dir / "opt/zelmora";
    ASSERT_EQ(Install("", prefix.string()), 0);
    EXPECT_EQ(Tree(prefix), (std::vector<std::string>{
                                "bin/zelmora",
                                "bin/zelmora-progman",
                                "etc/xdg/autostart/zelmora-progman.desktop",
                                LIBDIR "/zelmora/zelmora-calendar.so",
                                LIBDIR "/zelmora/zelmora-window.so",
                                "share/applications/zelmora.desktop",
                                "share/icons/hicolor/32x32/apps/zelmora.png",
                                "share/man/man1/zelmora-progman.1",
                                "share/man/man1/zelmora.1",
                                "share/metainfo/org.zelmora.zelmora.metainfo.xml",
                            }));
    const fs::path reminder = prefix / "share/applications/zelmora.desktop";
    const fs::path autostart = prefix / "etc/xdg/autostart/zelmora-progman.desktop";
    ExpectValid({reminder, autostart});
    const auto [status, said] =
        RunCommand("appstreamcli validate --no-net --pedantic " +
                   Sh((prefix / "share/metainfo/org.zelmora.zelmora.metainfo.xml").string()));
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Validation was successful."), std::string::npos) << said;  // no ": infos: 1" either
    EXPECT_EQ(Exec(reminder), std::vector<std::string>{(prefix / "bin/zelmora").string()});
    EXPECT_EQ(Exec(autostart),
              (std::vector<std::string>{(prefix / "bin/zelmora-progman").string(), "--session"}));
    EXPECT_EQ(::access((prefix / "bin/zelmora-progman").c_str(), X_OK), 0);
    // The installed program finds its calendar object in its private folder.
    const auto [exported, calendar] = RunCommand(Sh((prefix / "bin/zelmora").string()) +
                                                 " --export - --file " + Sh((dir / "none.DAT").string()));
    EXPECT_EQ(exported, 0) << calendar;
    EXPECT_EQ(calendar.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << calendar;
}

// /usr/local: the autostart entry goes where the desktop looks for it, with
// the same file name as the one the server writes for the user.
TEST(SystemInstall, UsrLocalPutsTheAutostartEntryIntoEtcXdg)
{
    TempDir dir;
    ASSERT_EQ(Install(dir.Path().string(), "/usr/local"), 0);
    const fs::path autostart = dir / "etc/xdg/autostart/zelmora-progman.desktop";
    EXPECT_EQ(Exec(autostart), (std::vector<std::string>{"/usr/local/bin/zelmora-progman", "--session"}));
    EXPECT_EQ(Tree(dir / "usr/local/bin"), (std::vector<std::string>{"zelmora", "zelmora-progman"}));
}

// A prefix with characters the Exec rules reserve still names the programs.
TEST(SystemInstall, OddPrefixIsQuotedInTheEntries)
{
    TempDir dir;
    const fs::path prefix = dir / "a b$c%d`e'f;g";
    ASSERT_EQ(Install("", prefix.string()), 0);
    const fs::path autostart = prefix / "etc/xdg/autostart/zelmora-progman.desktop";
    ExpectValid({autostart});
    EXPECT_EQ(Exec(autostart),
              (std::vector<std::string>{(prefix / "bin/zelmora-progman").string(), "--session"}));
    std::ifstream in(autostart);
    const auto keys = ReadDesktopEntry(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->at("TryExec"), (prefix / "bin/zelmora-progman").string());
}

}  // namespace
