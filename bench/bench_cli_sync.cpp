// "zelmora --sync DIR" of 10,000 and 100,000 appointments of every kind, run
// as a program: a second run with nothing changed since, against
// "zelmora --due" on the same file; and at 100,000 the first run into an
// empty calendar folder, against writing the same files here through a
// temporary file and a rename each, with one syncfs at the end as the sync
// has. The unchanged run reads the data file, the sync state and the
// folder's listing, and neither an event file nor a file's status.
#include "BenchDir.h"
#include "RunProgram.h"
#include "base/Termin.h"
#include "base/Values.h"
#include "rules/Clock.h"
#include "rules/Datum.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono;

constexpr double kUnchangedGoal = 5.0;  // unchanged --sync time / --due time
constexpr double kFirstGoal = 1.5;      // first --sync time / writing its files
constexpr int kFirstAt = 100000;

struct TFiles {
    std::string sData;
    std::string sFolder;
};

// One-offs, weekly, monthly and yearly ones, some of them marked done, as a
// save leaves them.
const TFiles& Files(int iCount)
{
    static const TBenchDir folder("zelmora-sync");
    static std::map<int, TFiles> made;
    if (const auto it = made.find(iCount); it != made.end())
        return it->second;
    const std::filesystem::path dir = folder.dir / std::to_string(iCount);
    std::filesystem::create_directory(dir);
    TFiles f{(dir / "ZELMORA.DAT").string(), (dir / "kalender").string()};
    std::ofstream data(f.sData, std::ios::binary);
    std::mt19937 rng(42);
    const local_days today = floor<days>(ClockNow());
    for (int i = 1; i <= iCount; ++i) {
        const local_days date = today + days{static_cast<int>(rng() % 730) - 365};
        TTermin t;
        t.SetEntryNo(i);
        t.SetText("Termin Nummer " + std::to_string(i) + " mit etwas Text");
        t.SetMeldezeit(static_cast<std::int16_t>(rng() % 15));
        t.SetDueState(kDuePending);
        t.SetInterval(static_cast<std::uint16_t>(rng() % 3));
        t.SetRegular(rng() % 4 == 0 ? kOneOff : kRegular);
        t.SetWeekday(static_cast<std::uint16_t>(rng() % 7));
        if (rng() % 8 == 0)
            t.SetDone(1);
        t.SetEnteredDate(DateToEnteredDate(date));
        t.SetDateKey(DateToDateKey(date));
        data.write(reinterpret_cast<const char*>(t.Bytes().data()),
                   static_cast<std::streamsize>(kTerminSize));
    }
    return made[iCount] = f;
}

// The folder and the sync state as before the first run.
void Empty(const TFiles& f)
{
    std::filesystem::remove_all(f.sFolder);
    std::filesystem::create_directory(f.sFolder);
    std::filesystem::remove(f.sData + ".sync");
}

double Sync(const TFiles& f)
{
    return RunProgram({ZELMORA_PROGRAM, "--sync", f.sFolder, "--file", f.sData}).dSeconds;
}

// The figures held against their goals at the end.
std::map<int, double>& Unchanged()
{
    static std::map<int, double> ratios;
    return ratios;
}
double gFirstRatio = -1;

void BM_SyncNothingChanged(benchmark::State& state)
{
    const int iCount = static_cast<int>(state.range(0));
    const TFiles& f = Files(iCount);
    Empty(f);
    Sync(f);
    // The folder's listing is trusted once its last change lies a few
    // seconds back, as it does between a user's runs; the run after that
    // notes it.
    std::this_thread::sleep_for(seconds(4));
    Sync(f);
    double sync = 0, due = 0;
    for (auto _ : state) {
        const double s = Sync(f);
        const double d = RunProgram({ZELMORA_PROGRAM, "--due", "--file", f.sData}).dSeconds;
        state.SetIterationTime(s);
        sync += s;
        due += d;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_ms"] = 1000 * sync / n;
    state.counters["due_ms"] = 1000 * due / n;
    state.counters["sync_over_due"] = sync / due;
    Unchanged()[iCount] = sync / due;
}
BENCHMARK(BM_SyncNothingChanged)
    ->ArgName("appointments")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The event files of a first run, to write them again.
std::vector<std::pair<std::string, std::string>> FolderFiles(const TFiles& f)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(f.sFolder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back(e.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return files;
}

// Each file to a temporary one beside it, renamed over its name.
double WriteAndRename(const std::string& sFolder,
                      const std::vector<std::pair<std::string, std::string>>& files)
{
    const auto start = steady_clock::now();
    const int dir = open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        std::abort();
    for (const auto& [sName, sText] : files) {
        const std::string sTemp = "." + sName + ".tmp";
        const int fd = openat(dir, sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, sText.data(), sText.size()) != static_cast<ssize_t>(sText.size()) ||
            close(fd) != 0 || renameat(dir, sTemp.c_str(), dir, sName.c_str()) != 0)
            std::abort();
    }
    syncfs(dir);
    close(dir);
    return duration<double>(steady_clock::now() - start).count();
}

void BM_SyncIntoEmptyFolder(benchmark::State& state)
{
    const TFiles& f = Files(kFirstAt);
    Empty(f);
    Sync(f);
    const auto files = FolderFiles(f);
    const std::string sPlain = f.sFolder + "-plain";
    double sync = 0, plain = 0;
    for (auto _ : state) {
        Empty(f);
        const double s = Sync(f);
        std::filesystem::remove_all(sPlain);
        std::filesystem::create_directory(sPlain);
        const double p = WriteAndRename(sPlain, files);
        state.SetIterationTime(s);
        sync += s;
        plain += p;
    }
    std::filesystem::remove_all(sPlain);
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_ms"] = 1000 * sync / n;
    state.counters["write_rename_ms"] = 1000 * plain / n;
    state.counters["sync_over_write"] = sync / plain;
    gFirstRatio = sync / plain;
}
BENCHMARK(BM_SyncIntoEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

const char* Verdict(double ratio, double goal) { return ratio <= goal ? "met" : "ABOVE"; }

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n--sync against its yardsticks\n");
    for (const auto& [iCount, ratio] : Unchanged())
        std::printf("  unchanged run at %6d: --sync / --due        = %5.2f x (goal <= %.1f x)  %s\n", iCount,
                    ratio, kUnchangedGoal, Verdict(ratio, kUnchangedGoal));
    if (gFirstRatio >= 0)
        std::printf("  first run at %6d:     --sync / write+rename = %5.2f x (goal <= %.1f x)  %s\n",
                    kFirstAt, gFirstRatio, kFirstGoal, Verdict(gFirstRatio, kFirstGoal));
    return 0;
}
