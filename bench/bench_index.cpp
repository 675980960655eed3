// Building the key lists of files of 1,000 to 100,000 appointments: the
// build (stable sort per list) against one KeyInsert per entry.
#include "BenchDir.h"
#include "rules/Clock.h"
#include "support/BuildByInsertion.h"
#include "support/Record.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace {

// Random dates, texts and kinds, about 2 % deleted, written once per size.
std::string DataFile(int n)
{
    // The library may enter a benchmark several times while it settles the iteration count, and
    // both routes ask for the same sizes; the map hands each of them the one file already written.
    static std::map<int, std::string> files;
    static const TBenchDir folder("zelmora-bench");
    const std::filesystem::path& dir = folder.dir;
    if (auto it = files.find(n); it != files.end())
        return it->second;

    // Seeded by the size, so repeated runs of one build get the same records. Both bounds of pick
    // are inclusive, and each draw advances rng, so an added or moved draw changes all the records
    // after it.
    std::mt19937 rng(static_cast<unsigned>(n));
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string path = (dir / ("ZELMORA-" + std::to_string(n) + ".DAT")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < n; ++i) {
        // Ten characters of dd.mm.yyyy and the terminating zero. Days stop at 28, so each drawn
        // date exists in its month, February included.
        char date[11];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", pick(1, 28), pick(1, 12), pick(1990, 1999));
        const std::string entered = date;
        TTermin t;
        t.SetEntryNo(i + 1);
        t.SetEnteredDate(entered);
        t.SetDateKey(DateKeyOf(entered));
        std::string text(static_cast<std::size_t>(pick(5, 80)), ' ');
        for (char& c : text)
            c = static_cast<char>(pick('a', 'z'));
        t.SetText(text);
        if (pick(0, 2) == 0) {
            t.SetRegular(1);
            t.SetInterval(static_cast<std::uint16_t>(pick(0, 2)));
            t.SetWeekday(static_cast<std::uint16_t>(pick(0, 6)));
        }
        t.SetMeldezeit(static_cast<std::int16_t>(pick(0, 14)));
        t.SetDueState(static_cast<std::uint16_t>(pick(0, 2)));
        t.SetDone(static_cast<std::uint8_t>(pick(0, 3) == 0));
        t.SetDeleted(static_cast<std::uint8_t>(pick(0, 49) == 0));
        out.write(reinterpret_cast<const char*>(t.Bytes().data()), static_cast<std::streamsize>(kTerminSize));
    }
    // The stream is still open here; its destructor flushes it on return, before the caller opens
    // the path.
    files[n] = path;
    return path;
}

// Build is a pointer to member fixed at compile time, so both routes share the setup and differ
// only in the call inside the loop.
template <auto Build> void BM_Build(benchmark::State& state)
{
    using namespace std::chrono;
    // A fixed day within the years drawn for the dates, so the due count does not depend on when
    // the bench runs.
    SetClockForTest(local_days{year{1997} / April / 9} + hours{10});
    const int n = static_cast<int>(state.range(0));
    TDateiByInsertion store(DataFile(n));
    store.BuildIndex();  // brings the due states up to date in the file, alike for both routes
    for (auto _ : state) {
        (store.*Build)();
        benchmark::DoNotOptimize(store.IdxAllTermList.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Taken from the last build; at one size both routes should show equal counts.
    state.counters["due"] = store.IdxListFaellDat.Count();
    state.counters["free"] = store.IdxListDeleted.Count();
    SetClockForTest(std::nullopt);
}

void BM_BuildIndex(benchmark::State& state) { BM_Build<&TDateiByInsertion::BuildIndex>(state); }
void BM_BuildIndexByInsertion(benchmark::State& state)
{
    BM_Build<&TDateiByInsertion::BuildIndexByInsertion>(state);
}

BENCHMARK(BM_BuildIndex)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndexByInsertion)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
