// How the program finds its own file (without /proc: from the path it was
// started by) and names what it carries by build id.
#include "base/PrivateObject.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; Probe passes it on so that the child gets the
// test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// What the probe prints when started as sCall from sFolder.
std::string Probe(const fs::path& folder, const std::string& sCall, const TempDir& dir)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 is the child's standard output, so what the probe prints lands in the file read
    // at the end.
    posix_spawn_file_actions_addopen(&fa, 1, dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(sCall.c_str()), nullptr};
    const fs::path back = fs::current_path();
    // The child inherits the current folder, and a relative sCall is looked up from there, so the
    // switch comes before the spawn. It applies to the whole test process and is undone right
    // after.
    fs::current_path(folder);
    pid_t pid = -1;
    // posix_spawn searches no PATH and returns the error number itself instead of setting errno.
    // The text returned on failure can never equal an expected path, so the comparison fails
    // visibly.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    fs::current_path(back);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return "spawn failed";
    int status = 0;
    // The output is complete only once the child has ended.
    waitpid(pid, &status, 0);
    return dir.Read("out.txt");
}

TEST(PrivateObject, TheProgramFindsItsRealFileHoweverItWasStarted)
{
    TempDir dir;
    fs::create_directories(dir / "real/bin");
    fs::create_directories(dir / "links");
    const fs::path real = dir / "real/bin/probe";
    fs::copy_file(PROBE_PROGRAM, real);
    fs::create_symlink(real, dir / "links/probe");
    // A relative target counts from the folder of the link, here links, and not from the folder
    // the program is started in.
    fs::create_symlink("../real/bin/probe", dir / "links/relative");
    // Made canonical because the temporary folder may itself lie behind a link.
    const std::string sReal = fs::canonical(real).string();
    // The probe prints one line for each of its two ways of finding itself, and both must name the
    // real file.
    const std::string sExpected = sReal + "\n" + sReal + "\n";
    const struct {
        const char* sHow;
        fs::path folder;
        std::string sCall;
    } cases[] = {
        {"by its path", dir.Path(), sReal},
        {"relative to the folder", dir / "real", "bin/probe"},
        {"relative with dot", dir / "real/bin", "./probe"},
        {"through a link", dir.Path(), (dir / "links/probe").string()},
        {"through a relative link, relative", dir / "links", "./relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sHow);
        EXPECT_EQ(Probe(c.folder, c.sCall, dir), sExpected);
    }
}

TEST(PrivateObject, TheInstalledFolderLiesBesideBin)
{
    const std::string sFolder = PrivateFolderOf("/opt/z/bin/zelmora");
    // Only the beginning is fixed, so lib64 passes as well as lib.
    EXPECT_TRUE(sFolder.starts_with("/opt/z/lib")) << sFolder;
    EXPECT_TRUE(sFolder.ends_with("/zelmora")) << sFolder;
    EXPECT_EQ(sFolder.find(".."), std::string::npos) << sFolder;
}

std::string ReadBytes(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pointer is good only as long as s lives unchanged. An empty string gives an empty range, not
// a null pointer.
const unsigned char* Begin(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The build id as readelf reads it.
std::string ReadelfBuildId(const std::string& sPath)
{
    FILE* const p = popen(("readelf -n '" + sPath + "'").c_str(), "r");
    std::string out;
    char buf[4096];
    // Also ends at once if popen failed; the result is then empty, which the caller's ASSERT
    // catches.
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    if (p)
        pclose(p);
    const auto at = out.find("Build ID: ");
    // "Build ID: " is 10 characters long: found at 20 with the line ending at 70, it gives the 40
    // characters from 30 on.
    return at == std::string::npos ? "" : out.substr(at + 10, out.find('\n', at) - at - 10);
}

TEST(PrivateObject, ACarriedImageIsNamedByItsBuildIdElseByADigest)
{
    const std::string sImage = ReadBytes(PROBE_PROGRAM);
    const std::string sId = ReadelfBuildId(PROBE_PROGRAM);
    ASSERT_FALSE(sId.empty());
    EXPECT_EQ(ImageId(Begin(sImage), Begin(sImage) + sImage.size()), sId);

    // No ELF, or one cut in its headers or within the id's note: a digest
    // of the bytes, never a read past their end.
    std::string sRawId;
    // Turns each pair of hex digits into one byte, "a1ff" into the two bytes A1 and FF, as the id
    // stands in the image.
    for (std::size_t i = 0; i + 1 < sId.size(); i += 2)
        sRawId += static_cast<char>(std::stoi(sId.substr(i, 2), nullptr, 16));
    const std::size_t at = sImage.find(sRawId);
    ASSERT_NE(at, std::string::npos);
    // The 16 bytes end after the ELF identification, the 64 after a 64-bit ELF header; the last
    // cut lacks just the final byte of the id.
    const std::string cut[] = {"", "kein ELF", sImage.substr(0, 16), sImage.substr(0, 64),
                               sImage.substr(0, at + sRawId.size() - 1)};
    std::vector<std::string> ids;
    for (const std::string& s : cut) {
        const std::string sDigest = ImageId(Begin(s), Begin(s) + s.size());
        EXPECT_EQ(sDigest.size(), 16u) << sDigest;
        ids.push_back(sDigest);
    }
    // std::unique drops only neighbouring equals, hence the sort; it returns the end if all the
    // digests differ.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// Why an object cannot be loaded is told in German whatever the locale:
// a cache folder below a file, an object that is nowhere.
TEST(PrivateObject, TheCauseOfAFailedLoadIsGerman)
{
    TempDir dir;
    // A plain file serves as the cache folder, so no folder can be made below it and the load
    // fails before the four bytes matter.
    dir.Write("datei", "");
    static const unsigned char kBytes[] = {0x7f, 'E', 'L', 'F'};
    static const TCarriedObject kCarried[] = {{"zelmora-getragen.so", kBytes, kBytes + sizeof kBytes}};
    const char* const sOldCache = std::getenv("XDG_CACHE_HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string sKept = sOldCache ? sOldCache : "";
    setenv("XDG_CACHE_HOME", dir.File("datei").c_str(), 1);
    SetCarriedObjects(kCarried, 1);
    std::string sWhy;
    EXPECT_EQ(LoadPrivateEntry("zelmora-getragen.so", "Entry", sWhy), nullptr);
    EXPECT_EQ(sWhy, dir.File("datei") + "/zelmora: ein Teil des Pfads ist kein Ordner");
    SetCarriedObjects(nullptr, 0);
    // A variable that was not set is removed again, since an empty one would not be the same to
    // later tests.
    if (sOldCache)
        setenv("XDG_CACHE_HOME", sKept.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");

    // Cleared so that the text checked below can only come from the second load.
    sWhy.clear();
    EXPECT_EQ(LoadPrivateEntry("zelmora-fehlt.so", "Entry", sWhy), nullptr);
    EXPECT_TRUE(sWhy.ends_with("/zelmora-fehlt.so: nicht vorhanden")) << sWhy;
}

}  // namespace
