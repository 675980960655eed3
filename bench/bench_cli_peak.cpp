// The options as programs at 1,000 to 1,000,000 appointments: "zelmora
// --import" of a calendar into an empty file, then "--due" and "--all" on
// the file it made, each timed and its peak resident memory taken as the
// system saw it. At the end the goals beside their figures: the import's
// peak at 100,000 at most 3 x that of --due on its file, --all's at most
// 2 x --due's, the import's time per event at 100,000 at most 2 x that at
// 1,000 (linear), and the import of a million (it takes a while:
// --benchmark_filter=-Million leaves it out).
#include "BenchCalendar.h"
#include "BenchDir.h"
#include "RunProgram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& Dir()
{
    static const TBenchDir folder("zelmora-peak");
    return folder.dir;
}

// n all-day events, a third of them weekly, monthly or yearly, each with an
// alarm two days before, written to a file piece by piece.
fs::path Calendar(int n)
{
    const fs::path path = Dir() / ("calendar-" + std::to_string(n) + ".ics");
    if (fs::exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    WriteBenchCalendar(out, n);
    return path;
}

struct TFigures {
    double dImportSeconds = 0, dImportMiB = 0, dDueMiB = 0, dAllMiB = 0;
};

std::map<int, TFigures>& Figures()
{
    static std::map<int, TFigures> figures;
    return figures;
}

void BM_ImportThenList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const fs::path calendar = Calendar(n);
    const fs::path data = Dir() / ("ZELMORA-" + std::to_string(n) + ".DAT");
    TFigures f;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(data, ec);
        fs::remove(data.string() + ".uid", ec);
        const TProgramRun run =
            RunProgram({ZELMORA_PROGRAM, "--file", data.string(), "--import", calendar.string()});
        state.SetIterationTime(run.dSeconds);
        f.dImportSeconds = run.dSeconds;
        f.dImportMiB = run.dPeakMiB;
    }
    f.dDueMiB = RunProgram({ZELMORA_PROGRAM, "--file", data.string(), "--due"}).dPeakMiB;
    f.dAllMiB = RunProgram({ZELMORA_PROGRAM, "--file", data.string(), "--all"}).dPeakMiB;
    Figures()[n] = f;
    state.counters["import_peak_MiB"] = f.dImportMiB;
    state.counters["due_peak_MiB"] = f.dDueMiB;
    state.counters["all_peak_MiB"] = f.dAllMiB;
    state.counters["per_event_us"] = 1e6 * f.dImportSeconds / n;
}

BENCHMARK(BM_ImportThenList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportThenList)
    ->Name("BM_ImportThenList_Million")
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class TGoalReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto& fig = Figures();
        const auto verdict = [](double v, double goal) { return v <= goal ? "met" : "OVER"; };
        std::printf("\nPeak resident memory and time of the options\n");
        for (const auto& [n, f] : fig)
            std::printf(
                "  %8d: import %7.1f MiB %8.1f ms (%5.2f us/event), --due %6.1f MiB, --all %6.1f MiB\n", n,
                f.dImportMiB, 1e3 * f.dImportSeconds, 1e6 * f.dImportSeconds / n, f.dDueMiB, f.dAllMiB);
        if (const auto it = fig.find(100000); it != fig.end()) {
            const TFigures& f = it->second;
            const double import = f.dImportMiB / f.dDueMiB, all = f.dAllMiB / f.dDueMiB;
            std::printf("  --import at 100,000 against --due on its file: %5.2f x (goal <= 3 x) %s\n", import,
                        verdict(import, 3));
            std::printf("  --all at 100,000 against --due:                %5.2f x (goal <= 2 x) %s\n", all,
                        verdict(all, 2));
            if (const auto base = fig.find(1000); base != fig.end()) {
                const double linear =
                    (f.dImportSeconds / 100000) / (base->second.dImportSeconds / base->first);
                std::printf(
                    "  --import time per event, 100,000 against 1,000: %5.2f x (goal <= 2 x, linear) %s\n",
                    linear, verdict(linear, 2));
            }
        }
        if (const auto it = fig.find(1000000); it != fig.end())
            std::printf("  --import of 1,000,000: %.1f s, %.1f MiB peak (--due on its file %.1f MiB)\n",
                        it->second.dImportSeconds, it->second.dImportMiB, it->second.dDueMiB);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
