// zelmora: the appointment reminder. The options run here, without Qt; the
// windows are the private object zelmora-window.so, loaded only when a
// window is wanted, and the calendar options load zelmora-calendar.so.
#include "base/PrivateObject.h"
#include "cli/Calendar.h"
#include "cli/Cli.h"
#include "ui/Window.h"
#ifdef ZELMORA_CARRIES_OBJECTS
#include "ui/Carried.h"
#endif

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

int RunWindow(int argc, char** argv)
{
    std::string sWhy;
    const auto entry =
        reinterpret_cast<TWindowMain>(LoadPrivateEntry(kWindowObject, ZELMORA_WINDOW_ENTRY, sWhy));
    if (!entry) {
        std::cerr << "zelmora: Das Programmfenster konnte nicht geladen werden: " << sWhy << '\n';
        return kExitFailure;
    }
    // The object is not closed: Qt's exit handlers and the windows' static
    // objects run at exit from inside it.
    return entry(argc, argv);
}

// The options; those that need the calendar code run in its object.
int RunOptions(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!NeedsCalendar(args)) {
        const int rc = RunCli(args, std::cin, std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        return rc;
    }
    std::string sWhy;
    const auto entry =
        reinterpret_cast<TCalendarMain>(LoadPrivateEntry(kCalendarObject, ZELMORA_CALENDAR_ENTRY, sWhy));
    if (!entry) {
        std::cerr << "zelmora: Der Kalenderteil konnte nicht geladen werden: " << sWhy << std::endl;
        return kExitFailure;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef ZELMORA_CARRIES_OBJECTS
    SetCarriedObjects(kCarriedObjects, kCarriedObjectCount);
#endif
    // Options run without a window: no QApplication, no display.
    // The process ends at once afterwards: what the options built is not
    // taken apart piece by piece.
    if (HasCliArguments(argc, argv)) {
        // A reader that stops early (a pipe into head) makes the writes fail
        // instead of ending the process without a word: the options tell it.
        std::signal(SIGPIPE, SIG_IGN);
        std::_Exit(RunOptions(argc, argv));
    }
    return RunWindow(argc, argv);
}
