// WIN.INI as another program may have left it, read and written as the
// installer and the reminder do with its run list: the [windows] run value
// read, the reminder's entry added and written back. None may crash or
// throw, and what is written must hold together: the value reads back as
// written, holds the entry, gives the old value back without it, and the
// other keys read as before.
#include "FuzzCheck.h"

#include "base/RunList.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// One folder for the run, in memory where the machine has that: every input
// is written there and replaced once.
struct TFolder {
    TFolder()
    {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zelmora-fuzz-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr, "a folder for the file");
        path = pattern;
    }
    ~TFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TFolder folder;
    const std::string file = (folder.path / "WIN.INI").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string exe = "/OPT/ZELMORA/ZELMORA.EXE";
    try {
        TIniFile ini(file);
        std::string run = ini.ReadString("windows", "run", "ERROR");
        const std::string load = ini.ReadString("windows", "load", "<keiner>");
        const std::string wallpaper = ini.ReadString("Desktop", "Wallpaper", "<keiner>");
        if (run == "ERROR")
            run.clear();
        Check(run.find('\n') == std::string::npos, "a value ends at its line");
        if (const std::size_t at = RunListFind(run, exe); at != std::string::npos)
            Check(RunListRemove(run, exe).has_value(), "an entry found can be removed");
        const std::optional<std::string> added = RunListAdd(run, exe);
        Check(added.has_value(), "an entry without blanks is added");
        Check(RunListFind(*added, exe) != std::string::npos, "the added entry is found");
        if (RunListFind(run, exe) == std::string::npos)
            Check(RunListRemove(*added, exe) == run, "adding then removing gives the value back");

        ini.WriteString("windows", "run", *added);
        Check(ini.ReadString("windows", "run", "ERROR") == *added, "the value reads back as written");
        Check(ini.ReadString("windows", "load", "<keiner>") == load, "another key of the section stays");
        Check(ini.ReadString("Desktop", "Wallpaper", "<keiner>") == wallpaper, "another section stays");
    } catch (const EIniFileException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Check(false, "the file in a folder of its own can be written");
    }
    return 0;
}
