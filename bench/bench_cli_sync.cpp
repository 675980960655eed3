// "zelmora --sync DIR" of 10,000 appointments of every kind: into an empty
// calendar folder, and a second run with nothing changed since, against
// "zelmora --due" on the same file, all run as programs. The second run
// reads the data file, the sync state and the folder's listing, and no
// event file: its time is held against that of the listing.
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
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

constexpr int kAppointments = 10000;
constexpr double kUnchangedGoal = 10.0;  // second --sync time / --due time

struct TFiles {
    std::string sData;
    std::string sFolder;
};

// One-offs, weekly, monthly and yearly ones, some of them marked done, as a
// save leaves them.
const TFiles& Files()
{
    static const TBenchDir folder("zelmora-sync");
    static const TFiles files = [] {
        TFiles f{(folder.dir / "ZELMORA.DAT").string(), (folder.dir / "kalender").string()};
        std::ofstream data(f.sData, std::ios::binary);
        std::mt19937 rng(42);
        const local_days today = floor<days>(ClockNow());
        for (int i = 1; i <= kAppointments; ++i) {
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
        return f;
    }();
    return files;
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

void BM_SyncIntoEmptyFolder(benchmark::State& state)
{
    const TFiles& f = Files();
    for (auto _ : state) {
        Empty(f);
        state.SetIterationTime(Sync(f));
    }
}
BENCHMARK(BM_SyncIntoEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncNothingChanged(benchmark::State& state)
{
    const TFiles& f = Files();
    Empty(f);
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
    char label[120];
    std::snprintf(label, sizeof label, "time unchanged --sync/--due %.2f (goal <= %.1f)", sync / due,
                  kUnchangedGoal);
    state.SetLabel(label);
}
BENCHMARK(BM_SyncNothingChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
