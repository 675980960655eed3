/*
 * Requests from the list window, the folder watcher and handed-over calls all end in the
 * single-shot timer soon_, whose timeout calls RunPending. Two members carry the work there:
 * bWanted_ for the setting's own folder, however often it was asked for, and the queue handOvers_
 * for callers waiting on a reply. RunPending serves the queue first, then the own folder, and
 * refills the list after each run. Untold then picks the lines that still go into the box.
 */
#include "ui/CalendarSync.h"

#include "base/MessageDlg.h"
#include "base/Values.h"
#include "base/WinIni.h"
#include "cli/Cli.h"
#include "cli/Sync.h"
#include "platform/IniFile.h"
#include "store/Public.h"
#include "ui/Main.h"

#include <QApplication>
#include <QFileInfo>

#include <iostream>
#include <sstream>

namespace {

// vdirsyncer writes a file after the other: one run for the lot.
constexpr int kSettleMs = 300;

}  // namespace

std::string CalendarFolderSetting()
{
    return TIniFile(kIniFileName).ReadString(kIniSectionZelmora, kIniKeyCalendarFolder, "");
}

TCalendarSync::TCalendarSync(TfrmTermList& list, QObject* parent)
    : QObject(parent), list_(list), sFolder_(CalendarFolderSetting())
{
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &TCalendarSync::RunPending);
    list_.OnStoreChanged = [this] { Request(); };
    if (sFolder_.empty())
        return;
    watch_.addPath(QString::fromStdString(sFolder_));
    // vdirsyncer's conflict command leaves its lines beside the data file
    // without a change in the folder: a run tells them.
    const QString dataDir = QFileInfo(QString::fromStdString(kDataFileName)).absolutePath();
    watch_.addPath(dataDir);
    connect(&watch_, &QFileSystemWatcher::directoryChanged, this, [this, dataDir](const QString& path) {
        // A change in the data directory, such as a save, counts only while the file of untold
        // conflicts exists. If that directory is the calendar folder too, each change counts.
        if (path == dataDir && path != QFileInfo(QString::fromStdString(sFolder_)).absoluteFilePath() &&
            !QFileInfo::exists(QString::fromStdString(UntoldConflictsPath(kDataFileName))))
            return;
        bWanted_ = true;
        // Starting again resets the wait: changes at 0 and 200 ms give one run at about 500 ms.
        soon_.start(kSettleMs);
    });
    Request();
}

// The callback holds this object's address, so it must go before the object does; the list must
// still exist here.
TCalendarSync::~TCalendarSync() { list_.OnStoreChanged = nullptr; }

void TCalendarSync::Request()
{
    if (sFolder_.empty() && handOvers_.empty())
        return;
    bWanted_ = bWanted_ || !sFolder_.empty();
    // A timer already running is left alone, so a request does not cut the settling time short.
    // With 0 the run comes from the event loop, not inside the caller.
    if (!soon_.isActive())
        soon_.start(0);
}

void TCalendarSync::HandOver(std::string sDir, TSyncOptions opt,
                             std::function<void(const std::string&)> reply)
{
    handOvers_.push_back({std::move(sDir), opt, std::move(reply)});
    Request();
}

void TCalendarSync::Refill() { list_.FuellListBox(list_.bListAll, false); }

void TCalendarSync::RunPending()
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    if (!gPublic || !gPublic->pDatei->IsOpened()) {
        for (const THandOver& h : handOvers_)
            h.reply(SyncAnswer(kExitFailure, "", "Die Datendatei ist nicht geöffnet.\n"));
        handOvers_.clear();
        bWanted_ = false;
        emit Synced();
        return;
    }
    // Swapped out first, so that a hand-over arriving during a reply joins the emptied member and
    // does not disturb this loop.
    std::vector<THandOver> handOvers;
    handOvers.swap(handOvers_);
    for (const THandOver& h : handOvers) {
        std::ostringstream err;
        TSyncSummary sum;
        const int rc = SyncFolder(*gPublic->pDatei, kDataFileName, h.sDir, sum, err, h.opt);
        Refill();
        h.reply(SyncAnswer(rc, rc == kExitOk ? SummaryLine(sum) + "\n" : "", err.str()));
    }
    std::string sTell;
    if (bWanted_) {
        // Cleared before the run: a request made during it sets the mark again and is not lost.
        bWanted_ = false;
        TSyncSummary sum;
        std::ostringstream err;
        const int rc = SyncFolder(*gPublic->pDatei, kDataFileName, sFolder_, sum, err);
        std::cerr << err.str() << std::flush;
        if (rc == kExitOk)
            std::cout << SummaryLine(sum) << std::endl;
        Refill();
        sTell = Untold(err.str(), rc == kExitOk);
    }
    emit Synced();
    // Last: the box waits for its reader, and the next run for the box.
    if (sTell.empty())
        return;
    MessageDlg("Abgleich mit dem Kalenderordner:\r" + sTell, TMsgDlgType::mtInformation, mbOK);
    // What came while the box was open runs now.
    if ((bWanted_ || !handOvers_.empty()) && !soon_.isActive())
        soon_.start(0);
}

std::string TCalendarSync::Untold(const std::string& sErr, bool bOk)
{
    std::string sNew;
    std::istringstream lines(sErr);
    for (std::string sLine; std::getline(lines, sLine);) {
        // A failure line A is told once and skipped while runs keep failing; a good run removes it
        // from both sets, so the next failure tells it again.
        if (sLine.empty() || !told_.insert(sLine).second)
            continue;
        sNew += (sNew.empty() ? "" : "\r") + sLine;
        if (!bOk)
            failed_.insert(sLine);
    }
    // A failure that has passed is told again when it comes back.
    if (bOk) {
        for (const std::string& sLine : failed_)
            told_.erase(sLine);
        failed_.clear();
    }
    return sNew;
}
