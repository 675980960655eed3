// The reminder as the user meets it, with 1,000 to 100,000 appointments,
// offscreen, through the real windows and buttons: the start to the painted
// list (against an empty file), filling the list, switching due -> all,
// marking done, and saving, adding and deleting in the edit window. Memory
// above the empty start is counted per appointment. At the end the ratios
// that matter are printed: 100,000 against the empty start for the start,
// 100,000 against 1,000 for the rest. The sizes run interleaved, three times
// each in a shuffled order, and the ratios are of the medians.
#include "BenchDir.h"
#include "base/MessageDlg.h"
#include "platform/SingleInstance.h"
#include "rules/Clock.h"
#include "store/Public.h"
#include "support/Record.h"
#include "ui/Datum_ed.h"
#include "ui/Forms.h"
#include "ui/Main.h"
#include "ui/aender.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every box answered Yes (the delete questions) while it stands; nothing is shown.
class TYesDialog : public IMessageDialog {
public:
    TYesDialog() { SetMessageDialog(this); }
    ~TYesDialog() override { SetMessageDialog(nullptr); }
    TYesDialog(const TYesDialog&) = delete;
    TYesDialog& operator=(const TYesDialog&) = delete;

    TModalResult Show(std::string_view, TMsgDlgType, TMsgDlgButtons buttons) override
    {
        return buttons == mbOK ? TModalResult::mrOK : TModalResult::mrYes;
    }
};

const fs::path& BenchDir()
{
    static const TBenchDir folder("zelmora-bench");
    return folder.dir;
}

// A folder holding ZELMORA.DAT with n appointments: random dates, texts and
// kinds, a third due, about 2 % deleted. Made once per size, its due states
// settled by one build, so that every start reads the same file.
fs::path Folder(int n)
{
    static std::map<int, fs::path> folders;
    if (auto it = folders.find(n); it != folders.end())
        return it->second;
    const fs::path folder = BenchDir() / std::to_string(n);
    fs::create_directories(folder);
    std::mt19937 rng(static_cast<unsigned>(n) + 1);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    {
        std::ofstream out(folder / "ZELMORA.DAT", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < n; ++i) {
            char date[11];
            std::snprintf(date, sizeof date, "%02d.%02d.%04d", pick(1, 28), pick(1, 12), pick(1996, 1998));
            std::string text(static_cast<std::size_t>(pick(5, 60)), ' ');
            for (char& c : text)
                c = static_cast<char>(pick('a', 'z'));
            TTermin t = TRec(i + 1, date).Text(text).Meld(static_cast<std::int16_t>(pick(0, 14)));
            if (pick(0, 2) == 0) {
                t.SetRegular(1);
                t.SetInterval(static_cast<std::uint16_t>(pick(0, 2)));
                t.SetWeekday(static_cast<std::uint16_t>(pick(0, 6)));
            }
            t.SetDueState(static_cast<std::uint16_t>(pick(0, 2)));
            t.SetDeleted(static_cast<std::uint8_t>(pick(0, 49) == 0));
            out.write(reinterpret_cast<const char*>(t.Bytes().data()),
                      static_cast<std::streamsize>(kTerminSize));
        }
    }
    {
        TDateiIdxTermine settle((folder / "ZELMORA.DAT").string());
        settle.BuildIndex();
    }
    folders[n] = folder;
    return folder;
}

// The program's windows on one folder, as main() creates them.
class TProgram {
public:
    explicit TProgram(int n)
    {
        if (::chdir(Folder(n).c_str()) != 0)
            std::abort();
        CreateForms(TPublic::OpenAhead());
        frmTermList->show();
        Paint();
    }
    ~TProgram() { FreeForms(); }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Paints the list as the screen would get it.
    static void Paint()
    {
        frmTermList->lbTermList->viewport()->repaint();
        QApplication::processEvents();
    }

    // The edit window on line 1 of the shown list, not modal.
    static TfrmTermAend& Edit()
    {
        frmTermAend->bListAll = frmTermList->bListAll;
        frmTermAend->iListPos = 1;
        frmTermAend->hMainWnd = frmTermList->Handle();
        frmTermAend->show();
        return *frmTermAend;
    }

    // A new entry typed in the edit window, due the day after the clock's, not saved yet.
    static void TypeNew(TfrmTermAend& e, const QString& text)
    {
        e.butNewEntry->click();
        e.edText->setText(text);
        e.deDatum->setText(QStringLiteral("10.04.1997"));
    }
};

// In use from the heap and in chunks of their own (large blocks are mapped apart).
std::size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void Clock()
{
    using namespace std::chrono;
    SetClockForTest(local_days{year{1997} / April / 9} + hours{10});
}

// Timed from the construction of the windows to the painted list; the
// windows are destroyed outside the timing.
void BM_StartToPaintedList(benchmark::State& state)
{
    Clock();
    const int n = static_cast<int>(state.range(0));
    Folder(n);
    for (auto _ : state) {
        auto program = std::make_unique<TProgram>(n);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

// The whole program as the desktop starts it on the folder of n
// appointments, up to its first answer on its hand-over socket: that answer
// comes from the message loop, so the window is built, the store read and
// the list filled. atLoop runs then, with the program's process id; the
// program is ended afterwards.
template <class F> void RunProgram(int n, F atLoop)
{
    const fs::path folder = Folder(n);
    const QString socket = TSingleInstance::ServerName((folder / "ZELMORA.DAT").string());
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ZELMORA_EXE), {});
    if (!p.waitForStarted())
        std::abort();
    // One request and its answer on a connection of its own.
    const auto ask = [&] {
        QLocalSocket s;
        for (;;) {
            s.connectToServer(socket);
            if (s.waitForConnected(1000))
                break;
            usleep(200);
        }
        s.write("raise\n");
        s.waitForBytesWritten(5000);
        while (!s.canReadLine())
            if (!s.waitForReadyRead(30000))
                std::abort();
    };
    ask();
    atLoop(p.processId(), ask);
    p.terminate();
    p.waitForFinished(30000);
}

// Timed from the process start to the message loop's first answer.
void BM_ProgramStartToMessageLoop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Folder(n);
    for (auto _ : state) {
        RunProgram(n, [&](qint64, const auto&) { state.PauseTiming(); });
        state.ResumeTiming();
    }
}

// The resident memory of a process (VmRSS), in bytes.
double Resident(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return 1024.0 * std::stod(line.substr(6));
    std::abort();
}

// What the system shows of the running program, as a user who keeps it open
// all day sees it: its resident memory once the first paint has settled (a
// second answer of the message loop, behind the paint events of the
// start), with n appointments against the empty file.
void BM_ResidentPerAppointment(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto resident = [](int size) {
        double rss = 0;
        RunProgram(size, [&](qint64 pid, const auto& ask) {
            ask();
            rss = Resident(pid);
        });
        return rss;
    };
    double perAppointment = 0;
    for (auto _ : state) {
        const double empty = resident(0);
        perAppointment = (resident(n) - empty) / n;
    }
    state.counters["resident_B_per_appointment"] = perAppointment;
}

void BM_MemoryPerAppointment(benchmark::State& state)
{
    Clock();
    const int n = static_cast<int>(state.range(0));
    Folder(0);
    Folder(n);
    double perAppointment = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t base = HeapInUse();
        std::size_t empty = 0;
        {
            TProgram program(0);
            empty = HeapInUse() - base;
        }
        std::size_t full = 0;
        {
            TProgram program(n);
            full = HeapInUse() - base;
        }
        perAppointment = (double(full) - double(empty)) / n;
    }
    state.counters["heap_B_per_appointment"] = perAppointment;
}

void BM_FillAll(benchmark::State& state)
{
    Clock();
    TProgram program(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        frmTermList->FuellListBox(true, false);
        TProgram::Paint();
    }
}

void BM_SwitchDueToAll(benchmark::State& state)
{
    Clock();
    TProgram program(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        frmTermList->butListArt->click();
        TProgram::Paint();
        state.PauseTiming();
        frmTermList->butListArt->click();
        state.ResumeTiming();
    }
}

void BM_MarkDone(benchmark::State& state)
{
    Clock();
    TYesDialog yes;
    TProgram program(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TDateiIdxTermine& d = *gPublic->pDatei;
        const std::int32_t r = d.IdxListFaellDat.GetNth(1)->lRecNo;
        TTermin before;
        d.GoRecNoGet(r, before);
        frmTermList->lbTermList->setCurrentRow(0);
        state.ResumeTiming();
        frmTermList->butErledigt->click();
        TProgram::Paint();
        state.PauseTiming();
        d.GoRecNo(r);
        d.WriteToFile(before);
        frmTermList->FuellListBox(false, true);
        state.ResumeTiming();
    }
}

void BM_SaveEntry(benchmark::State& state)
{
    Clock();
    TProgram program(static_cast<int>(state.range(0)));
    TfrmTermAend& e = TProgram::Edit();
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        e.edText->setText(QString::fromUtf8((flip = !flip) ? "geändert" : "wieder geändert"));
        state.ResumeTiming();
        e.butSave->click();
        TProgram::Paint();
    }
    e.hide();
}

// A new entry saved and deleted again, so that every round finds the same
// file and the same free slot; only the step asked for is timed, up to the
// painted list.
void NewAndDelete(benchmark::State& state, bool bTimeDelete)
{
    Clock();
    TYesDialog yes;
    TProgram program(static_cast<int>(state.range(0)));
    TfrmTermAend& e = TProgram::Edit();
    const auto step = [&](QPushButton* button, bool bTimed) {
        if (bTimed)
            state.ResumeTiming();
        button->click();
        if (bTimed) {
            TProgram::Paint();
            state.PauseTiming();
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        TProgram::TypeNew(e, QStringLiteral("neu"));
        step(e.butSave, !bTimeDelete);
        step(e.butDelEntry, bTimeDelete);
        state.ResumeTiming();
    }
    e.hide();
}

void BM_NewEntry(benchmark::State& state) { NewAndDelete(state, false); }

void BM_DeleteEntry(benchmark::State& state) { NewAndDelete(state, true); }

BENCHMARK(BM_StartToPaintedList)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramStartToMessageLoop)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchDueToAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkDone)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveEntry)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewEntry)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteEntry)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPerAppointment)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentPerAppointment)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the runs as usual and then the ratios against their base size, of the
// medians when the runs are repeated.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the median stands for the runs; mean, deviation and the like are no times.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const std::string name = r.run_name.function_name;
            times_[name][std::stol(r.run_name.args)] = r.GetAdjustedRealTime();
            for (const auto& [counter, value] : r.counters)
                counters_[name + " " + counter] = value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The ratios at 100,000 that have a goal: the whole program's start
        // against its empty start, every window operation against 1,000. The start in
        // the process has none: its empty start leaves out what every start
        // costs, so its ratio says little.
        static const std::map<std::string, double> kRatioGoals{{"BM_ProgramStartToMessageLoop", 2.0},
                                                               {"BM_FillAll", 10.0},
                                                               {"BM_SwitchDueToAll", 10.0},
                                                               {"BM_MarkDone", 10.0},
                                                               {"BM_SaveEntry", 10.0},
                                                               {"BM_NewEntry", 10.0},
                                                               {"BM_DeleteEntry", 10.0}};
        std::printf("\nRatios against the base size\n");
        for (const auto& [name, bySize] : times_) {
            const long base =
                name == "BM_StartToPaintedList" || name == "BM_ProgramStartToMessageLoop" ? 0 : 1000;
            const auto b = bySize.find(base);
            if (b == bySize.end() || b->second <= 0)
                continue;
            const auto goal = kRatioGoals.find(name);
            for (const auto& [size, t] : bySize) {
                if (size == base)
                    continue;
                const double ratio = t / b->second;
                std::printf("  %-28s %6ld / %-4ld = %7.2f x", name.c_str(), size, base, ratio);
                if (size == 100000 && goal != kRatioGoals.end())
                    std::printf("  (goal <= %.0f x) %s", goal->second,
                                ratio <= goal->second ? "met" : "OVER");
                std::printf("\n");
            }
        }
        // Ten times what each operation took at 1,000 appointments before the
        // store was made for large files (switch 3.4 ms, mark done 4.4 ms,
        // save, new entry and delete 1.6 ms at the least).
        static const std::map<std::string, double> kCeilings{{"BM_SwitchDueToAll", 34.0},
                                                             {"BM_MarkDone", 44.0},
                                                             {"BM_SaveEntry", 16.0},
                                                             {"BM_NewEntry", 16.0},
                                                             {"BM_DeleteEntry", 16.0}};
        std::printf("\nAt 100,000 against the ceilings\n");
        for (const auto& [name, ceiling] : kCeilings)
            if (const auto it = times_.find(name); it != times_.end() && it->second.contains(100000)) {
                const double t = it->second.at(100000);
                std::printf("  %-24s %7.1f ms (ceiling %4.0f ms) %s\n", name.c_str(), t, ceiling,
                            t <= ceiling ? "met" : "OVER");
            }
        // The goal is what the system shows; the heap's figure says how much of it the program uses.
        for (const auto& [name, value] : counters_)
            std::printf("  %-60s %8.1f %s\n", name.c_str(), value,
                        name.find("resident") != std::string::npos
                            ? (value <= 150 ? "(goal <= 150 B) met" : "(goal <= 150 B) OVER")
                            : "(in use on the heap)");
    }

private:
    std::map<std::string, std::map<long, double>> times_;
    std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Berlin", 0);
    // the started programs' hand-over sockets, in a runtime directory of the bench's own
    const fs::path runtime = BenchDir() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QApplication app(argc, argv);
    // The sizes alternate within the run: every repetition of every size
    // runs in a shuffled order, so that load that drifts during the run
    // moves each size alike, and the ratios are of the medians. Flags given
    // on the command line come after these and win.
    std::vector<char*> args(argv, argv + argc);
    static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char kRepeat[] = "--benchmark_repetitions=3";
    static char kAggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {kInterleave, kRepeat, kAggregates});
    int iArgs = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&iArgs, args.data());
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
