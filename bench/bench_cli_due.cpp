// "zelmora --due" on 1,000 and on 100,000 appointments against "remind -q" on
// the same appointments written as REM lines, both run as programs side by
// side in each iteration, for three mixes of kinds: one-offs only, a third
// regular, most regular. The counter remind_over_zelmora is the ratio of
// their times; the goal is a listing at least twice as fast at 1,000 (where
// an empty process is already a third of remind's time) and three times as
// fast at 100,000 on every mix, printed at the end beside each ratio.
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
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono;

// The goal of the ratio at each size.
const std::map<int, double> kGoals{{1000, 2.0}, {100000, 3.0}};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Record weekday 0 = Montag .. 6 = Sonntag.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct TFiles {
    std::filesystem::path dir;
    std::string sData;
    std::string sRem;
};

// The same appointments twice: as ZELMORA.DAT, pending as a save leaves
// them, and as REM lines with the Meldezeit as the advance warning. Of every
// hundred appointments iRegular are regular (weekly, monthly and yearly in
// equal shares), the others one-off.
TFiles MakeFiles(int iRegular, int iAppointments)
{
    static const TBenchDir base("zelmora-remind");
    const std::filesystem::path dir =
        base.dir / (std::to_string(iRegular) + "-" + std::to_string(iAppointments));
    std::filesystem::create_directory(dir);
    TFiles f{dir, (dir / "ZELMORA.DAT").string(), (dir / "termine.rem").string()};
    std::ofstream data(f.sData, std::ios::binary), rem(f.sRem);
    std::mt19937 rng(static_cast<unsigned>(42 + iRegular));
    const local_days today = floor<days>(ClockNow());
    for (int i = 1; i <= iAppointments; ++i) {
        const local_days date = today + days{static_cast<int>(rng() % 730) - 365};
        const year_month_day ymd{date};
        const unsigned d = static_cast<unsigned>(ymd.day()), m = static_cast<unsigned>(ymd.month());
        const int y = static_cast<int>(ymd.year());
        const std::int16_t meld = static_cast<std::int16_t>(rng() % 15);
        const std::string text = "Termin Nummer " + std::to_string(i) + " mit etwas Text";
        TTermin t;
        t.SetEntryNo(i);
        t.SetText(text);
        t.SetEnteredDate(DateToEnteredDate(date));
        t.SetDateKey(DateToDateKey(date));
        t.SetMeldezeit(meld);
        t.SetDueState(kDuePending);
        t.SetInterval(kIntervalYearly);
        const std::string delta = " +" + std::to_string(meld) + " MSG " + text + "\n";
        const bool bRegular = static_cast<int>(rng() % 100) < iRegular;
        switch (bRegular ? 1 + rng() % 3 : 0) {
        case 0:  // one-off
            rem << "REM " << d << " " << kMonths[m - 1] << " " << y << delta;
            break;
        case 1: {
            const std::uint16_t wd = static_cast<std::uint16_t>(rng() % 7);
            t.SetRegular(kRegular);
            t.SetInterval(kIntervalWeekly);
            t.SetWeekday(wd);
            rem << "REM " << kWeekdays[wd] << delta;
            break;
        }
        case 2:
            t.SetRegular(kRegular);
            t.SetInterval(kIntervalMonthly);
            rem << "REM " << d << delta;
            break;
        default:
            t.SetRegular(kRegular);
            rem << "REM " << d << " " << kMonths[m - 1] << delta;
            break;
        }
        data.write(reinterpret_cast<const char*>(t.Bytes().data()),
                   static_cast<std::streamsize>(kTerminSize));
    }
    return f;
}

const TFiles& Files(int iRegular, int iAppointments)
{
    static std::map<std::pair<int, int>, TFiles> made;
    const std::pair key{iRegular, iAppointments};
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    return made[key] = MakeFiles(iRegular, iAppointments);
}

// The mean times of each mix in ms, by its number of appointments and its
// share of regular ones.
struct TTimes {
    double dZelmora, dRemind;
};
std::map<std::pair<int, int>, TTimes>& Ratios()
{
    static std::map<std::pair<int, int>, TTimes> ratios;
    return ratios;
}

void BM_DueAgainstRemind(benchmark::State& state)
{
    const int iRegular = static_cast<int>(state.range(0));
    const int iAppointments = static_cast<int>(state.range(1));
    const TFiles& f = Files(iRegular, iAppointments);
    double zelmora = 0, remind = 0;
    for (auto _ : state) {
        const double z = RunProgram({ZELMORA_PROGRAM, "--due", "--file", f.sData}).dSeconds;
        const double r = RunProgram({REMIND_PROGRAM, "-q", f.sRem}).dSeconds;
        state.SetIterationTime(z);
        zelmora += z;
        remind += r;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["zelmora_ms"] = 1000 * zelmora / n;
    state.counters["remind_ms"] = 1000 * remind / n;
    state.counters["remind_over_zelmora"] = remind / zelmora;
    Ratios()[{iAppointments, iRegular}] = {1000 * zelmora / n, 1000 * remind / n};
}
// A process that does nothing (/bin/true), started as the two are: the
// floor of either's time, so remind's time over it is the most that any
// ratio could reach on this machine.
double& EmptyProcessMs()
{
    static double ms = 0;
    return ms;
}

void BM_EmptyProcess(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const double t = RunProgram({"/bin/true"}).dSeconds;
        state.SetIterationTime(t);
        total += t;
    }
    EmptyProcessMs() = 1000 * total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// Percent regular: one-offs only, a third, most.
BENCHMARK(BM_DueAgainstRemind)
    ->ArgNames({"regular_percent", "appointments"})
    ->ArgsProduct({{0, 33, 75}, {1000, 100000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n--due against remind -q, by appointments and mix (an empty process: %.2f ms)\n",
                EmptyProcessMs());
    for (const auto& [key, t] : Ratios()) {
        const double goal = kGoals.at(key.first);
        const double ratio = t.dRemind / t.dZelmora;
        std::printf("  %6d  %3d %% regular   zelmora %7.2f ms  remind %7.2f ms  remind / zelmora = %5.2f x"
                    "  (goal >= %.0f x) %s; remind / empty process = %5.2f x\n",
                    key.first, key.second, t.dZelmora, t.dRemind, ratio, goal,
                    ratio >= goal ? "met" : "BELOW", t.dRemind / EmptyProcessMs());
    }
    return 0;
}
