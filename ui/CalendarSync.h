#pragma once
// TCalendarSync: keeps the reminder's data file in step with the calendar
// folder that WIN.INI names (section "Zelmora", key "Kalenderordner"), as
// zelmora --sync does: at the start, after each change the windows make,
// at the day change, when a file of the folder changes and when vdirsyncer's
// conflict command (zelmora --sync-conflict) has left a line to tell. A --sync started
// while the reminder runs hands its run over, and is run here as well.
//
// A run waits while a modal window (the edit window, a message box) or a
// menu is open, as that may be in the middle of work on the store; it comes
// when Request is called next, which the main window does when they close.
// What a run has to say goes to standard error, its summary to standard
// output. The window's own runs also tell their lines (a conflict, an event
// left alone, what an event is held of only in part, a failure) in a box,
// each line once while the window runs; a failure again once it has passed
// and comes back. The runs handed over answer their caller instead.

#include "cli/Sync.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <set>
#include <string>
#include <vector>

class TfrmTermList;

class TCalendarSync : public QObject {
    Q_OBJECT
public:
    // Syncs for the list window from now on (its changes ask for a run, and
    // its list is refilled after each one), starting with a run at once.
    explicit TCalendarSync(TfrmTermList& list, QObject* parent = nullptr);
    ~TCalendarSync() override;

    // The folder of the setting; empty when none is set.
    const std::string& Folder() const { return sFolder_; }

    // A run for the setting's folder is wanted; nothing without a setting.
    void Request();
    // A handed-over --sync for sDir: runs like a request and answers with
    // the run's status and texts (SyncAnswer).
    void HandOver(std::string sDir, TSyncOptions opt, std::function<void(const std::string&)> reply);

signals:
    // A run has ended (also one that failed).
    void Synced();

private:
    struct THandOver {
        std::string sDir;
        TSyncOptions opt;
        std::function<void(const std::string&)> reply;
    };
    void RunPending();
    void Refill();
    // The lines of a run's sErr not told yet, with "\r" between them.
    std::string Untold(const std::string& sErr, bool bOk);

    TfrmTermList& list_;
    std::string sFolder_;
    bool bWanted_ = false;
    std::vector<THandOver> handOvers_;
    std::set<std::string> told_;    // lines told in a box
    std::set<std::string> failed_;  // of those, the lines of failed runs
    QTimer soon_;
    QFileSystemWatcher watch_;
};

// The folder named by the setting in WIN.INI; empty when none.
std::string CalendarFolderSetting();
