#include "cli/Cli.h"

#include "base/Cp1252.h"
#include "base/ReplaceFile.h"
#include "base/Values.h"
#include "cli/DataFile.h"
#include "cli/DueList.h"
#include "cli/ICalendar.h"
#include "cli/Sync.h"
#include "rules/Clock.h"
#include "rules/Datum.h"
#include "rules/Faellig.h"
#include "rules/ListLine.h"
#include "store/DateiIdxTermine.h"
#include "store/FileIo.h"
#include "store/Threads.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>

using namespace std::chrono;

namespace {

// The longest preview: a hundred years.
constexpr int kMaxDays = 36525;

const char* const kHelp = "Aufruf: zelmora [OPTION]\n"
                          "Ohne Option zeigt zelmora das Fenster mit den fälligen Terminen aus ZELMORA.DAT\n"
                          "im aktuellen Verzeichnis.\n"
                          "\n"
                          "  --due              die fälligen Termine ausgeben, wie das Fenster sie zeigt\n"
                          "  --all              alle Termine ausgeben, in der Reihenfolge des Fensters\n"
                          "  --upcoming TAGE    jeden Termin der nächsten TAGE Tage (ab heute) mit dem Tag,\n"
                          "                     ab dem er gemeldet wird\n"
                          "  --export DATEI     die Termine als iCalendar-Datei schreiben (- für die\n"
                          "                     Standardausgabe)\n"
                          "  --import DATEI     die Termine einer iCalendar-Datei als neue Termine\n"
                          "                     übernehmen (- für die Standardeingabe)\n"
                          "  --sync ORDNER      die Termine in beide Richtungen mit einem Kalenderordner\n"
                          "                     abgleichen (eine .ics-Datei je Termin, wie vdirsyncer ihn\n"
                          "                     hält)\n"
                          "  --force-delete     mit --sync: auch abgleichen, wenn alle oder viele Termine\n"
                          "                     des letzten Abgleichs auf einer Seite fehlen (sonst endet\n"
                          "                     der Abgleich dann, ohne etwas zu ändern)\n"
                          "  --sync-conflict ORDNERFASSUNG SERVERFASSUNG\n"
                          "                     für vdirsyncers conflict_resolution: die Fassung des\n"
                          "                     Servers neben der Datendatei aufheben, die des Ordners\n"
                          "                     gilt für beide\n"
                          "  --file PFAD        mit einer der Optionen oben: diese Datendatei statt\n"
                          "                     ZELMORA.DAT im aktuellen Verzeichnis (das Fenster zeigt\n"
                          "                     immer ZELMORA.DAT im aktuellen Verzeichnis)\n"
                          "  --no-notify        das Fenster öffnen, ohne dem Desktop fällig gewordene\n"
                          "                     Termine zu melden (nur ohne weitere Option)\n"
                          "  --help             diese Hilfe ausgeben\n"
                          "  --version          die Version ausgeben\n"
                          "\n"
                          "--due, --all, --upcoming und --export ändern die Datendatei nicht.\n"
                          "Rückgabewert: 0 erfolgreich, 1 Datei nicht lesbar oder nicht schreibbar\n"
                          "oder Zelmora läuft bereits, 2 falscher Aufruf.\n";

enum class TAction { None, Help, Version, Due, All, Upcoming, Export, Import, Sync, SyncConflict };

struct TOptions {
    TAction action = TAction::None;
    std::string sValue;   // DAYS or FILE
    std::string sSecond;  // the second file of --sync-conflict
    std::string sDataFile = kDataFileName;
    bool bForceDelete = false;  // --sync even when the appointments of the last run are gone
};

const std::string_view kNoNotify = "--no-notify";
const std::string_view kForceDelete = "--force-delete";

int UsageError(std::ostream& err, const std::string& sText)
{
    err << "zelmora: " << sText << "\nHilfe: zelmora --help\n";
    return kExitUsage;
}

// The options parsed: an exit status when they name no action or one that
// the others do not go with.
std::optional<int> CheckAction(const TOptions& opt, bool bFileGiven, std::ostream& err)
{
    // The window always shows ZELMORA.DAT of the folder it starts in: a
    // --file or --force-delete alone would silently be dropped there.
    if (opt.action == TAction::None && bFileGiven)
        return UsageError(err, "--file gilt nur mit einer Option wie --due oder --all; das Fenster zeigt "
                               "ZELMORA.DAT im aktuellen Verzeichnis");
    if (opt.action == TAction::None && opt.bForceDelete)
        return UsageError(err, "--force-delete gilt nur mit --sync");
    if (opt.action == TAction::None)
        return UsageError(err, "keine Aktion angegeben");
    if (opt.bForceDelete && opt.action != TAction::Sync)
        return UsageError(err, "--force-delete gilt nur mit --sync");
    return std::nullopt;
}

// Parses args into opt; returns an exit status when the call is wrong.
std::optional<int> ParseOptions(const std::vector<std::string>& args, TOptions& opt, std::ostream& err)
{
    struct TName {
        const char* sName;
        TAction action;  // None: --file
        bool bValue;
    };
    static const TName kNames[] = {
        {"--help", TAction::Help, false},
        {"--version", TAction::Version, false},
        {"--due", TAction::Due, false},
        {"--all", TAction::All, false},
        {"--upcoming", TAction::Upcoming, true},
        {"--export", TAction::Export, true},
        {"--import", TAction::Import, true},
        {"--sync", TAction::Sync, true},
        {"--sync-conflict", TAction::SyncConflict, true},
        {"--file", TAction::None, true},
    };
    bool bFileGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string sArg = args[i];
        std::optional<std::string> value;
        if (const auto eq = sArg.find('='); sArg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = sArg.substr(eq + 1);
            sArg.resize(eq);
        }
        if (sArg == kForceDelete) {
            if (value)
                return UsageError(err, sArg + " nimmt keinen Wert");
            opt.bForceDelete = true;
            continue;
        }
        const auto name = std::find_if(std::begin(kNames), std::end(kNames),
                                       [&](const TName& n) { return sArg == n.sName; });
        if (name == std::end(kNames) && sArg == kNoNotify)
            return UsageError(err, sArg + " gilt nur für das Fenster, ohne weitere Option");
        if (name == std::end(kNames))
            return UsageError(err, "unbekannte Option " + args[i]);
        const std::string sNeeds =
            sArg + (name->action == TAction::SyncConflict ? " braucht zwei Dateien" : " braucht einen Wert");
        if (name->bValue && !value) {
            if (i + 1 >= args.size())
                return UsageError(err, sNeeds);
            value = args[++i];
        } else if (!name->bValue && value) {
            return UsageError(err, sArg + " nimmt keinen Wert");
        }
        // An empty path or number is a slip of the call, not a request for the default.
        if (name->bValue && value->empty())
            return UsageError(err, sNeeds);
        if (name->action == TAction::None) {
            if (bFileGiven)
                return UsageError(err, "--file ist mehrfach angegeben");
            bFileGiven = true;
            opt.sDataFile = *value;
            continue;
        }
        if (opt.action != TAction::None)
            return UsageError(err, "nur eine der Optionen --due, --all, --upcoming, --export, --import, "
                                   "--sync, --sync-conflict, --help, --version ist möglich");
        opt.action = name->action;
        if (value)
            opt.sValue = *value;
        if (opt.action == TAction::SyncConflict) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return UsageError(err, sArg + " braucht zwei Dateien");
            opt.sSecond = args[++i];
        }
    }
    return CheckAction(opt, bFileGiven, err);
}

// Opens the data file for reading only and builds the lists asked for: the
// due states are brought up to date in memory. datei stays null for a missing file (an
// empty store); an unreadable one gives a message and a status.
//
// The store stays until the next listing or the end of the process, which
// the program leaves with _Exit after an option: the list nodes of a large
// file are then not freed one by one, which would take a third of the time
// of the listing.
std::optional<int> OpenForReading(const std::string& sPath, unsigned lists, TDateiIdxTermine*& datei,
                                  std::ostream& err)
{
    static std::unique_ptr<TDateiIdxTermine> pKept;
    pKept.reset();
    datei = nullptr;
    {
        TFdClose fd;
        if (const auto rc = OpenToRead(sPath, fd, err))
            return rc;
        if (fd.fd < 0)
            return std::nullopt;
    }
    pKept = std::make_unique<TDateiIdxTermine>(sPath, TOpenMode::ReadOnly);
    if (!pKept->IsOpened()) {
        err << CannotReadMessage(sPath) << "\n";
        return kExitFailure;
    }
    pKept->BuildIndexOf(lists);
    // A pass cut short would list part of the file as if it were all.
    if (TellProblems(pKept->TakeProblems(), sPath, err))
        return kExitFailure;
    datei = pKept.get();
    return std::nullopt;
}

// The lines of a list as the store's read-only opening gives them: for a
// file whose last import was cut short, which that opening reads as it was
// before.
int PrintListOfStore(const std::string& sPath, bool bAll, std::ostream& out, std::ostream& err)
{
    const std::int16_t iIndex = bAll ? kIdxAllTermList : kIdxListFaellDat;
    TDateiIdxTermine* datei = nullptr;
    if (const auto rc = OpenForReading(
            sPath, bAll ? TDateiIdxTermine::kListAllDates : TDateiIdxTermine::kListDueDates, datei, err))
        return *rc;
    if (!datei)
        return kExitOk;
    // The records of the list in the order ReadList reads them, taken
    // straight from their places.
    std::vector<std::int32_t> recNos;
    datei->ListRecNos(iIndex, recNos);
    std::string sText;
    TTermin t;
    for (const std::int32_t r : recNos) {
        if (!datei->PeekRecord(r, t))
            break;
        AppendCp1252AsPrintableUtf8(sText, ListLine(t));
        sText += '\n';
    }
    out.write(sText.data(), static_cast<std::streamsize>(sText.size()));
    out.flush();
    return kExitOk;
}

// The due lines, or all lines, straight from the file: the listings need
// none of the window's lists, nor the writes that a build makes in memory.
int PrintList(const std::string& sPath, bool bAll, std::ostream& out, std::ostream& err)
{
    std::error_code ec;
    if (std::filesystem::exists(JournalPath(sPath), ec))
        return PrintListOfStore(sPath, bAll, out, err);
    bool bRead;
    std::exception_ptr threw;
    {
        TFdClose fd;
        if (const auto rc = OpenToRead(sPath, fd, err))
            return *rc;
        if (fd.fd < 0)
            return kExitOk;
        bRead = (bAll ? WriteAllLines : WriteDueLines)(fd.fd, ClockNow(), PassThreads(), out, threw);
    }
    out.flush();
    if (threw)
        std::rethrow_exception(threw);
    if (!bRead) {
        err << CannotReadMessage(sPath) << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

struct TComing {
    local_days date;
    local_days from;  // the first day it is shown
    std::string sText;
};

// Every due date of t from today to the day before end that is still to be
// shown, with the day from which it is shown.
void AddComing(const TTermin& t, local_days today, local_days end, std::vector<TComing>& rows)
{
    for (const TOccurrence& o : Occurrences(t, today, end))
        if (!o.bDone) {
            rows.push_back({o.date, o.from, {}});
            AppendCp1252AsPrintableUtf8(rows.back().sText, t.Text());
        }
}

int PrintUpcoming(const std::string& sPath, const std::string& sDays, std::ostream& out, std::ostream& err)
{
    int iDays = -1;
    const auto [end, ec] = std::from_chars(sDays.data(), sDays.data() + sDays.size(), iDays);
    if (ec != std::errc() || end != sDays.data() + sDays.size() || iDays < 0 || iDays > kMaxDays)
        return UsageError(err,
                          "--upcoming braucht eine Zahl von Tagen von 0 bis " + std::to_string(kMaxDays));

    TDateiIdxTermine* datei = nullptr;
    if (const auto rc = OpenForReading(sPath, TDateiIdxTermine::kListAllDates, datei, err))
        return *rc;
    if (!datei)
        return kExitOk;
    const local_days today = ClockToday();
    std::vector<TComing> rows;
    ReadList(*datei, kIdxAllTermList,
             [&](const TTermin& t) { AddComing(t, today, today + days{iDays}, rows); });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TComing& a, const TComing& b) { return a.date < b.date; });

    std::string sText;
    for (const TComing& row : rows)
        sText += DateToEnteredDate(row.date) + "  " + row.sText + "  (Meldung ab " +
                 DateToEnteredDate(row.from) + ")\n";
    out << sText << std::flush;
    return kExitOk;
}

int Export(const std::string& sPath, const std::string& sTarget, std::ostream& out, std::ostream& err)
{
    if (sTarget == "-")
        return ExportCalendar(sPath, out, err);
    // A file goes in whole or not at all: a full disk leaves the old one, never
    // an empty one. What is no regular file (a pipe, a terminal) is written to as it is.
    // The events are written as they are made, never held whole.
    std::error_code ec;
    const std::filesystem::path target = LinkTarget(sTarget);
    int rc = kExitOk;
    bool bWritten;
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec)) {
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        rc = ExportCalendar(sPath, file, err);
        file.close();
        bWritten = static_cast<bool>(file);
    } else {
        bWritten = ReplaceFile(target, [&](std::ostream& file) {
            rc = ExportCalendar(sPath, file, err);
            return rc == kExitOk;
        });
    }
    if (rc != kExitOk)
        return rc;
    if (!bWritten) {
        err << CannotWriteMessage(sTarget) << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

int Import(const std::string& sPath, const std::string& sSource, std::istream& in, std::ostream& out,
           std::ostream& err)
{
    if (sSource == "-")
        return ImportCalendar(sPath, in, "der Standardeingabe", out, err);
    if (ProbeCalendarFile(sSource) != TFileState::Readable) {
        err << CannotReadMessage(sSource) << "\n";
        return kExitFailure;
    }
    std::ifstream file(sSource, std::ios::binary);
    if (!file) {
        err << CannotReadMessage(sSource) << "\n";
        return kExitFailure;
    }
    return ImportCalendar(sPath, file, sSource, out, err);
}

}  // namespace

bool HasCliArguments(int argc, char** argv)
{
    return std::any_of(argv + 1, argv + argc, [](const char* a) { return a != kNoNotify; });
}

bool NeedsCalendar(const std::vector<std::string>& args)
{
    TOptions opt;
    std::ostringstream ignored;
    return !ParseOptions(args, opt, ignored) &&
           (opt.action == TAction::Export || opt.action == TAction::Import || opt.action == TAction::Sync ||
            opt.action == TAction::SyncConflict);
}

TWindowOptions WindowOptions(int argc, char** argv)
{
    TWindowOptions opt;
    opt.bNotify = std::none_of(argv + 1, argv + argc, [](const char* a) { return a == kNoNotify; });
    return opt;
}

namespace {

int Run(const TOptions& opt, std::istream& in, std::ostream& out, std::ostream& err)
{
    switch (opt.action) {
    case TAction::Help:
        out << kHelp << std::flush;
        return kExitOk;
    case TAction::Version:
        out << kVersionText << "\n" << std::flush;
        return kExitOk;
    case TAction::Due:
        return PrintList(opt.sDataFile, false, out, err);
    case TAction::All:
        return PrintList(opt.sDataFile, true, out, err);
    case TAction::Upcoming:
        return PrintUpcoming(opt.sDataFile, opt.sValue, out, err);
    case TAction::Export:
        return Export(opt.sDataFile, opt.sValue, out, err);
    case TAction::Import:
        return Import(opt.sDataFile, opt.sValue, in, out, err);
    case TAction::Sync:
        return RunSync(opt.sDataFile, opt.sValue, out, err, TSyncOptions{opt.bForceDelete});
    case TAction::SyncConflict:
        return ResolveConflict(opt.sDataFile, opt.sValue, opt.sSecond, err);
    case TAction::None:
        break;
    }
    return kExitUsage;
}

}  // namespace

const char* const kCannotWriteOutput = "zelmora: Die Ausgabe kann nicht geschrieben werden.";

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    TOptions opt;
    if (const auto rc = ParseOptions(args, opt, err))
        return *rc;
    // A record the rules cannot evaluate (a next date beyond the year 9999)
    // ends the pass over the file, as it does in the window: what was
    // listed up to there stays, the rule's own text says why it ended.
    int rc = kExitFailure;
    try {
        rc = Run(opt, in, out, err);
    } catch (const std::exception& e) {
        out.flush();
        err << "zelmora: " << e.what() << "\n";
    }
    // A listing that did not reach its reader (a full disk, a pipe whose
    // reader has gone) is no success.
    out.flush();
    if (!out) {
        err << kCannotWriteOutput << "\n";
        return kExitFailure;
    }
    return rc;
}
