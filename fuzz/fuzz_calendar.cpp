// One calendar file as another program may write it, read as --import reads
// a file and as --sync reads a file of its folder. Neither may end the
// program. The import takes the file or says that it is no calendar; the
// sync ends with 0 and leaves the file byte for byte as it was, and a second
// run finds nothing to do. An edit of the appointment it took (its Meldezeit)
// is written back into that file: that run ends with 0 too, and the next
// again finds nothing to do.
//
// Input: the file's bytes.
#include "cli/Cli.h"
#include "rules/Clock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what, const std::string& detail = {})
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
        std::abort();
    }
}

// A folder of its own, in memory where there is a file system for it: the
// sync flushes what it wrote.
const std::filesystem::path& Root()
{
    static const std::filesystem::path root = [] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string dir = (base / "zelmora-fuzz-calendar-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        std::filesystem::create_directory(std::filesystem::path(dir) / "kalender");
        return std::filesystem::path(dir);
    }();
    return root;
}

struct TRun {
    int iStatus;
    std::string sOut, sErr;
};

TRun Run(const std::vector<std::string>& args)
{
    std::istringstream in;
    std::ostringstream out, err;
    const int rc = RunCli(args, in, out, err);
    return {rc, out.str(), err.str()};
}

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    SetClockForTest(local_days{year{2027} / January / day{28}} + hours{10});
    const std::filesystem::path& root = Root();
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.is_regular_file())
            std::filesystem::remove(e.path());
    const std::filesystem::path folder = root / "kalender";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = folder / "termin.ics";
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const std::string sData = (root / "ZELMORA.DAT").string();
    const TRun first = Run({"--sync", folder.string(), "--file", sData});
    Check(first.iStatus == 0, "the sync ends with 0", first.sErr);
    Check(ReadAll(file) == bytes, "the sync leaves the folder's file as it was");
    const TRun second = Run({"--sync", folder.string(), "--file", sData});
    Check(second.iStatus == 0 && second.sOut == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n",
          "a second sync has nothing to do", second.sOut + second.sErr);
    Check(ReadAll(file) == bytes, "the second sync leaves the folder's file as it was");

    std::string records = ReadAll(sData);
    if (first.sOut.starts_with("Abgeglichen: 1 neu") && records.size() == 120) {
        // The Meldezeit of the record, as the edit window changes it.
        const int iMeldezeit = static_cast<std::int16_t>(static_cast<unsigned char>(records[114]) |
                                                         static_cast<unsigned char>(records[115]) << 8);
        const int iNew = iMeldezeit >= 99 ? iMeldezeit - 1 : iMeldezeit + 1;
        records[114] = static_cast<char>(iNew & 0xff);
        records[115] = static_cast<char>((iNew >> 8) & 0xff);
        std::ofstream(sData, std::ios::binary | std::ios::trunc).write(records.data(), 120);
        const TRun edited = Run({"--sync", folder.string(), "--file", sData});
        Check(edited.iStatus == 0 &&
                  edited.sOut == "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n",
              "an edit is written back", edited.sOut + edited.sErr);
        const TRun after = Run({"--sync", folder.string(), "--file", sData});
        Check(after.iStatus == 0 &&
                  after.sOut == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n",
              "a sync after the edit has nothing to do", after.sOut + after.sErr);
    }

    const TRun import = Run({"--import", file.string(), "--file", (root / "IMPORT.DAT").string()});
    Check(import.iStatus == 0 || import.sErr == "In " + file.string() + " steht kein iCalendar-Kalender.\n",
          "the import takes the file or says it is none", import.sErr);
    SetClockForTest(std::nullopt);
    return 0;
}
