// "zelmora --import" of 1,000 to 100,000 events into an empty data file, and
// of the same events into a file that holds 100,000 appointments already.
// The import is meant to take time in proportion to the events: the
// complexity rows at the end give the fit (O(N) is the goal), and the
// counter per_event (the time of one event) should stay flat from 1,000 to
// 100,000.
#include "BenchCalendar.h"
#include "BenchDir.h"
#include "cli/ICalendar.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// n all-day events, a third of them weekly, monthly or yearly, each with an
// alarm two days before.
std::string Calendar(int n)
{
    std::ostringstream out;
    WriteBenchCalendar(out, n);
    return out.str();
}

void Import(benchmark::State& state, bool bFilled)
{
    const int n = static_cast<int>(state.range(0));
    const std::string text = Calendar(n);
    const TBenchDir folder("zelmora-import");
    const std::string data = (folder.dir / "ZELMORA.DAT").string();
    std::string filled;
    if (bFilled) {
        std::istringstream in(Calendar(100000));
        std::ostringstream out, err;
        ImportCalendar(data, in, "bench", out, err);
        filled = data + ".filled";
        std::filesystem::rename(data, filled);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove(data, ec);
        std::filesystem::remove(data + ".uid", ec);
        if (bFilled)
            std::filesystem::copy_file(filled, data, ec);
        std::istringstream in(text);
        std::ostringstream out, err;
        state.ResumeTiming();
        if (ImportCalendar(data, in, "bench", out, err) != 0)
            state.SkipWithError("the import failed");
    }
    state.SetComplexityN(n);
    state.counters["per_event"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ImportIntoAnEmptyFile(benchmark::State& state) { Import(state, false); }
void BM_ImportIntoAFullFile(benchmark::State& state) { Import(state, true); }

BENCHMARK(BM_ImportIntoAnEmptyFile)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ImportIntoAFullFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
