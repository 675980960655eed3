// The module file name and the run time's German I/O error texts.
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

// Checks upper-casing of paths and the texts for errno codes against fixed expectations. The
// running program's path is read from the kernel and folded with AsciiUpper, the function that the
// first table then tests by itself, so a folding fault shows up there as well. Each table feeds
// one parameterized test.
TEST(ExeName, TheKernelsPathInUpperCase)
{
    const std::string real = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ExeName(), AsciiUpper(real));
    // The literal checks the folding without help from AsciiUpper. It also ties the test to a
    // binary named test_platform_core: renaming that binary breaks this line.
    EXPECT_TRUE(ExeName().ends_with("/TEST_PLATFORM_CORE")) << ExeName();
}

struct CaseCase {
    const char* name;
    std::string in;
    std::string upper;
};

class Upper : public ::testing::TestWithParam<CaseCase> {};

TEST_P(Upper, AsciiUpper) { EXPECT_EQ(AsciiUpper(GetParam().in), GetParam().upper); }

// Bytes outside a to z must come back unchanged: C3 BC stays C3 BC while the letters around it are
// raised.
INSTANTIATE_TEST_SUITE_P(SysUtils, Upper,
                         ::testing::Values(CaseCase{"AsciiLetters", "/home/x/zelmora", "/HOME/X/ZELMORA"},
                                           CaseCase{"DigitsAndSigns", "a-1_b.c~", "A-1_B.C~"},
                                           CaseCase{"UmlautsStayAsTheyAre", "/b\xC3\xBCro", "/B\xC3\xBCRO"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IoCase {
    const char* name;
    int err;
    const char* text;
};

class IoError : public ::testing::TestWithParam<IoCase> {};

TEST_P(IoError, TextAndException)
{
    EXPECT_EQ(IoErrorText(GetParam().err), GetParam().text);
    // The exception keeps the raw code beside the text, so EACCES and EPERM stay distinct although
    // both read the same.
    const EInOutError e(GetParam().err);
    EXPECT_STREQ(e.what(), GetParam().text);
    EXPECT_EQ(e.ErrorCode, GetParam().err);
}

// Codes without wording of their own fall back to their number; 30 and 5 are the Linux values of
// EROFS and EIO.
INSTANTIATE_TEST_SUITE_P(SysUtils, IoError,
                         ::testing::Values(IoCase{"AccessDenied", EACCES, "Dateizugriff verweigert"},
                                           IoCase{"NotPermitted", EPERM, "Dateizugriff verweigert"},
                                           IoCase{"NoSuchFile", ENOENT, "Datei nicht gefunden"},
                                           IoCase{"NoSpaceLeft", ENOSPC, "Disk voll"},
                                           IoCase{"QuotaExceeded", EDQUOT, "Disk voll"},
                                           IoCase{"ReadOnlyFileSystem", EROFS, "I/O-Fehler 30"},
                                           IoCase{"OtherError", EIO, "I/O-Fehler 5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
