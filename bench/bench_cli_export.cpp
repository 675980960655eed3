// "zelmora --export FILE" on 100,000 appointments of every kind, against
// "zelmora --all" and "zelmora --due" on the same file, all run as programs.
// The export streams, one event at a time: its time is held against that of
// the listing of all appointments, its peak resident memory against that of
// the listing of the due ones. The counters give each ratio beside its goal.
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

constexpr int kAppointments = 100000;
constexpr double kTimeGoal = 3.0;    // export time / --all time
constexpr double kMemoryGoal = 1.5;  // export peak resident / --due peak resident

struct TFiles {
    std::string sData;
    std::string sIcs;
};

// One-offs, weekly ones off and on their weekday, monthly ones (a tenth of
// them on the 29th to 31st, with their added dates), yearly ones, some of
// them marked done, as a save leaves them.
const TFiles& Files()
{
    static const TBenchDir folder("zelmora-export");
    static const TFiles files = [] {
        TFiles f{(folder.dir / "ZELMORA.DAT").string(), (folder.dir / "termine.ics").string()};
        std::ofstream data(f.sData, std::ios::binary);
        std::mt19937 rng(42);
        const local_days today = floor<days>(ClockNow());
        for (int i = 1; i <= kAppointments; ++i) {
            local_days date = today + days{static_cast<int>(rng() % 730) - 365};
            TTermin t;
            t.SetEntryNo(i);
            t.SetText("Termin Nummer " + std::to_string(i) + " mit etwas Text");
            t.SetMeldezeit(static_cast<std::int16_t>(rng() % 15));
            t.SetDueState(kDuePending);
            t.SetInterval(kIntervalYearly);
            switch (rng() % 4) {
            case 0:
                break;
            case 1:
                t.SetRegular(kRegular);
                t.SetInterval(kIntervalWeekly);
                t.SetWeekday(static_cast<std::uint16_t>(rng() % 7));
                break;
            case 2:
                t.SetRegular(kRegular);
                t.SetInterval(kIntervalMonthly);
                if (rng() % 10 == 0) {
                    const year_month_day ymd{date};
                    date = local_days{ymd.year() / January / day{29 + static_cast<unsigned>(rng() % 3)}};
                }
                break;
            default:
                t.SetRegular(kRegular);
                break;
            }
            if (rng() % 8 == 0) {
                t.SetDone(1);
                t.SetDueState(kDueClosed);
            }
            t.SetEnteredDate(DateToEnteredDate(date));
            t.SetDateKey(DateToDateKey(date));
            data.write(reinterpret_cast<const char*>(t.Bytes().data()),
                       static_cast<std::streamsize>(kTerminSize));
        }
        return f;
    }();
    return files;
}

void BM_ExportAgainstListings(benchmark::State& state)
{
    const TFiles& f = Files();
    double exportTime = 0, allTime = 0, exportPeak = 0, duePeak = 0;
    for (auto _ : state) {
        const TProgramRun e = RunProgram({ZELMORA_PROGRAM, "--export", f.sIcs, "--file", f.sData});
        const TProgramRun a = RunProgram({ZELMORA_PROGRAM, "--all", "--file", f.sData});
        const TProgramRun d = RunProgram({ZELMORA_PROGRAM, "--due", "--file", f.sData});
        state.SetIterationTime(e.dSeconds);
        exportTime += e.dSeconds;
        allTime += a.dSeconds;
        exportPeak = std::max(exportPeak, e.dPeakMiB);
        duePeak = std::max(duePeak, d.dPeakMiB);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = 1000 * exportTime / n;
    state.counters["all_ms"] = 1000 * allTime / n;
    state.counters["export_over_all"] = exportTime / allTime;
    state.counters["export_peak_MiB"] = exportPeak;
    state.counters["due_peak_MiB"] = duePeak;
    state.counters["export_peak_over_due"] = exportPeak / duePeak;
    char label[160];
    std::snprintf(label, sizeof label,
                  "time export/all %.2f (goal <= %.1f), peak resident export/due %.2f (goal <= %.1f)",
                  exportTime / allTime, kTimeGoal, exportPeak / duePeak, kMemoryGoal);
    state.SetLabel(label);
}
BENCHMARK(BM_ExportAgainstListings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
