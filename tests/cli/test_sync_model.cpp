// The sync against a model of it: random steps on both sides (new, changed,
// marked done and deleted appointments in the data file; new, changed,
// deleted and acknowledged events in the folder; runs cut off at a random
// change; a folder whose listing fails part way; a folder left alone long
// enough for its time to be trusted), each followed by a check of both sides
// against what the model says they must hold: every appointment once on each
// side with the content the last change gave it, the other version of a
// change on both sides in a conflict copy named on a line, the summary's
// counts, and the events the mapping cannot say byte for byte as they were.
//
// The model knows the sync's rules, not its code: per appointment what was
// synced last and whether each side changed it since. The mapping (tested on
// its own) says what an event is as an appointment.
//
// ZELMORA_SYNC_MODEL_RUNS and ZELMORA_SYNC_MODEL_STEPS make it longer
// (make soak); the seeds are fixed, so a failure names its seed and step.
#include "cli/Mapping.h"
#include "cli/Sync.h"
#include "rules/Clock.h"
#include "store/DateiIdxTermine.h"
#include "support/CliRun.h"
#include "support/DataFile.h"
#include "support/TempDir.h"

#include <libical/ical.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

const TLocalTime kNow = local_days{year{2030} / March / day{4}} + hours{9};
// Today for the model; a step lets days pass.
local_days gToday = floor<days>(kNow);

int EnvNumber(const char* name, int fallback)
{
    const char* s = std::getenv(name);
    return s && *s ? std::atoi(s) : fallback;
}

std::string Ymd(local_days d)
{
    const year_month_day ymd{d};
    char s[16];
    std::snprintf(s, sizeof s, "%04d%02u%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return s;
}

// An appointment's fields as the edit window's save rules leave them.
struct TContent {
    std::string sText;
    std::uint8_t iRegular, iDone;
    std::uint16_t iInterval, iWeekday;
    std::string sEntered, sKey;
    std::int16_t iMeldezeit;
    friend bool operator==(const TContent&, const TContent&) = default;
};

local_days DayOfKey(const std::string& sKey)
{
    return local_days{year{std::atoi(sKey.substr(0, 4).c_str())} /
                      month{static_cast<unsigned>(std::atoi(sKey.substr(5, 2).c_str()))} /
                      day{static_cast<unsigned>(std::atoi(sKey.substr(8, 2).c_str()))}};
}

// A done mark counts once the notice has begun; before, the due rules clear it when it begins.
bool NoticeBegun(const TTermin& t) { return DayOfKey(t.DateKey()) - days{t.Meldezeit()} <= gToday; }

TContent ContentOf(const TTermin& t)
{
    return {t.Text(),
            t.Regular(),
            static_cast<std::uint8_t>(t.Done() && NoticeBegun(t) ? 1 : 0),
            t.Regular() ? t.Interval() : std::uint16_t{0},
            t.Regular() && t.Interval() == kIntervalWeekly ? t.Weekday() : std::uint16_t{0},
            t.EnteredDate(),
            t.DateKey(),
            t.Meldezeit()};
}

std::string Show(const TContent& c)
{
    return c.sText + " r" + std::to_string(c.iRegular) + "/" + std::to_string(c.iInterval) + "/" +
           std::to_string(c.iWeekday) + " " + c.sEntered + " key " + c.sKey + " meld " +
           std::to_string(c.iMeldezeit) + " done " + std::to_string(c.iDone);
}

// The model's number of an appointment, from its text "M<n> v<version>".
std::optional<int> IdOf(const std::string& sText)
{
    if (sText.size() < 2 || sText[0] != 'M')
        return std::nullopt;
    return std::atoi(sText.c_str() + 1);
}

struct TEvent {
    std::string sUid;
    TEventReading reading;
};

std::optional<TEvent> ReadEventText(const std::string& sText)
{
    icalcomponent* root = icalparser_parse_string(sText.c_str());
    if (!root)
        return std::nullopt;
    icalcomponent* ev = icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT
                            ? root
                            : icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    std::optional<TEvent> out;
    if (ev) {
        const char* uid = icalcomponent_get_uid(ev);
        out = TEvent{uid ? uid : "", ReadEvent(ev)};
    }
    icalcomponent_free(root);
    return out;
}

// What the sync must make of an event in the data file.
TContent ContentOfEvent(const std::string& sText)
{
    const std::optional<TEvent> ev = ReadEventText(sText);
    if (!ev || ev->reading.sSkipped)
        return {};
    return ContentOf(RecordOf(ev->reading.appointment, 1));
}

// An event as a phone's calendar writes it, of the appointment a.
std::string PhoneEvent(const std::string& sUid, const TMappedAppointment& a, const std::string& sAck = "")
{
    std::string s = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:" + sUid +
                    "\r\nDTSTAMP:20300101T000000Z\r\nDTSTART;VALUE=DATE:" + Ymd(a.date) + "\r\n";
    if (a.iRegular) {
        static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
        s += a.iInterval == kIntervalWeekly    ? std::string("RRULE:FREQ=WEEKLY;BYDAY=") + kDays[a.iWeekday]
             : a.iInterval == kIntervalMonthly ? std::string("RRULE:FREQ=MONTHLY")
                                               : std::string("RRULE:FREQ=YEARLY");
        s += "\r\n";
    }
    s += "SUMMARY:" + a.sText + "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + a.sText +
         "\r\nTRIGGER:-P" + std::to_string(a.iMeldezeit) + "D\r\n" + sAck +
         "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return s;
}

// Events the mapping cannot say: never taken in, never changed.
const std::map<std::string, std::string> kForeign = {
    {"taeglich.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\n"
                     "UID:daily-1\r\nDTSTAMP:20300101T000000Z\r\nDTSTART;VALUE=DATE:20300305\r\n"
                     "RRULE:FREQ=DAILY\r\nSUMMARY:Tabletten\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
    {"aufgabe.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VTODO\r\n"
                    "UID:todo-1\r\nDTSTAMP:20300101T000000Z\r\nSUMMARY:Einkaufen\r\nEND:VTODO\r\n"
                    "END:VCALENDAR\r\n"},
};

// One appointment as the model sees it.
struct TItem {
    std::optional<TContent> synced;   // what both sides held after the last run
    std::optional<TContent> data;     // what the data file holds (the last change here)
    std::optional<std::string> file;  // the folder's event file, by name
    std::string sFileText;            // its bytes as they lie there
    bool bDataChanged = false, bFileChanged = false;
    bool bForeign = false;                // its event is none the mapping can say: left alone until changed
    bool bWasChanged = false;             // a side changed it before the last run
    std::uint64_t lInode = 0;             // of its file at the last check
    std::optional<TContent> fileContent;  // what the folder's version means, when changed there
};

class SyncModel {
public:
    explicit SyncModel(unsigned seed) : rng_(seed)
    {
        fs::create_directory(folder_);
        for (const auto& [name, text] : kForeign)
            dir_.Write("kalender/" + name, text);
        WriteDataFile(data_, {});
    }

    void Step(int iStep)
    {
        sStep_ = "step " + std::to_string(iStep);
        const int iKind = Pick({10, 8, 4, 5, 8, 8, 5, 4, 2, 12, 5, 3, 2, 2, 2});
        // The steps since the last check, for a failure.
        sSteps_ += " " + std::to_string(iKind);
        sStep_ += " (steps since the last check:" + sSteps_ + ")";
        switch (iKind) {
        case 0:
            return DataNew();
        case 1:
            return DataChange();
        case 2:
            return DataDone();
        case 3:
            return DataDelete();
        case 4:
            return FolderNew();
        case 5:
            return FolderChange();
        case 6:
            return FolderDelete();
        case 7:
            return FolderAcknowledge();
        case 8:
            return SameOnBothSides();
        case 9:
            return Sync(std::nullopt);
        case 10:
            return Sync(Below(12) + 1);
        case 11:
            return UnreadableFolder();
        case 12:
            return LeftAlone();
        case 13:
            return FolderNewDaily();
        case 14:
            return DaysPass();
        }
    }

private:
    int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    int Pick(std::initializer_list<int> weights)
    {
        int sum = 0;
        for (int w : weights)
            sum += w;
        int r = Below(sum), i = 0;
        for (int w : weights) {
            if (r < w)
                return i;
            r -= w;
            ++i;
        }
        return i - 1;
    }
    // An item with a data record, or one with a file, chosen at random.
    std::optional<int> Any(bool bData, bool bFile)
    {
        std::vector<int> ids;
        for (const auto& [id, it] : items_)
            if ((!bData || it.data) && (!bFile || it.file) && (!bData || !it.bForeign))
                ids.push_back(id);
        if (ids.empty())
            return std::nullopt;
        return ids[static_cast<std::size_t>(Below(static_cast<int>(ids.size())))];
    }

    // A random appointment of every kind, its date within three weeks.
    TMappedAppointment RandomAppointment(int id)
    {
        TMappedAppointment a;
        a.sText = "M" + std::to_string(id) + " v" + std::to_string(++iVersion_);
        a.date = gToday + days{Below(21)};
        a.iMeldezeit = static_cast<std::int16_t>(Below(25));
        a.iRegular = Below(3) == 0 ? kOneOff : kRegular;
        a.iInterval = static_cast<std::uint16_t>(Below(3));
        // A notice longer than a week would reach back over the occurrence before, whose
        // acknowledgement then stands for both.
        if (a.iRegular && a.iInterval == kIntervalWeekly)
            a.iMeldezeit = static_cast<std::int16_t>(a.iMeldezeit % 7);
        if (a.iRegular && a.iInterval == kIntervalWeekly)
            a.iWeekday = static_cast<std::uint16_t>((weekday{a.date}.iso_encoding() + 6) % 7);
        if (a.iRegular && a.iInterval != kIntervalWeekly && year_month_day{a.date}.day() > day{28})
            a.date -= days{3};
        return a;
    }

    std::vector<TTermin> Records() const { return ReadRecords(data_); }
    // Changes the data file as a save in the window does: the record in its slot.
    void PutRecord(const TTermin& t, bool bNew)
    {
        std::vector<TTermin> all = Records();
        if (bNew) {
            all.push_back(t);
        } else {
            for (TTermin& r : all)
                if (!r.Deleted() && IdOf(r.Text()) == IdOf(t.Text()))
                    r = t;
        }
        WriteDataFile(data_, all);
    }
    std::optional<TTermin> RecordOfItem(int id) const
    {
        for (const TTermin& r : Records())
            if (!r.Deleted() && IdOf(r.Text()) == id)
                return r;
        return std::nullopt;
    }
    std::int32_t NextEntryNo() const
    {
        std::int32_t n = 0;
        for (const TTermin& r : Records())
            n = std::max(n, r.EntryNo());
        return n + 1;
    }

    void DataNew()
    {
        const int id = ++iLastId_;
        const TTermin t = RecordOf(RandomAppointment(id), NextEntryNo());
        PutRecord(t, true);
        TItem& it = items_[id];
        it.data = ContentOf(t);
        it.bDataChanged = true;
    }
    void DataChange()
    {
        const auto id = Any(true, false);
        if (!id)
            return;
        const TTermin old = *RecordOfItem(*id);
        const TTermin t = RecordOf(RandomAppointment(*id), old.EntryNo());
        PutRecord(t, false);
        items_[*id].data = ContentOf(t);
        items_[*id].bDataChanged = true;
    }
    // Marks done a regular appointment of the due list, as the main window does: the
    // window's build has brought every due state up to date.
    void DataDone()
    {
        {
            TDateiIdxTermine datei(data_);
            ASSERT_TRUE(datei.IsOpened());
            datei.BuildIndex();
        }
        for (auto& [id, it] : items_) {
            if (!it.data || !it.data->iRegular || it.data->iDone || it.bForeign)
                continue;
            TTermin t = *RecordOfItem(id);
            // Once days have passed, only overdue ones: a mark on an occurrence the rules then
            // move on to the next one is not always written to the event (see the note of this
            // test's issue).
            if (t.DueState() != kDueDue || (gToday != floor<days>(kNow) && DayOfKey(t.DateKey()) >= gToday))
                continue;
            t.SetDone(1);
            PutRecord(t, false);
            // The window's build after the mark moves one due today on to its next date.
            {
                TDateiIdxTermine datei(data_);
                ASSERT_TRUE(datei.IsOpened());
                datei.BuildIndex();
            }
            it.data = ContentOf(*RecordOfItem(id));
            it.bDataChanged = true;
            return;
        }
    }
    void DataDelete()
    {
        const auto id = Any(true, false);
        if (!id)
            return;
        std::vector<TTermin> all = Records();
        for (TTermin& r : all)
            if (!r.Deleted() && IdOf(r.Text()) == *id)
                r.SetDeleted(1);
        WriteDataFile(data_, all);
        items_[*id].data.reset();
        items_[*id].bDataChanged = true;
    }

    // The phone writes a file whole through a temporary one and a rename.
    void PhoneWrite(const std::string& sName, const std::string& sText)
    {
        const std::string sTemp = folder_ + "/.phone.tmp";
        dir_.Write("kalender/.phone.tmp", sText);
        ASSERT_EQ(rename(sTemp.c_str(), (folder_ + "/" + sName).c_str()), 0);
        struct stat st {};
        ASSERT_EQ(stat((folder_ + "/" + sName).c_str(), &st), 0);
        for (auto& [id, it] : items_)
            if (it.file == sName)
                it.lInode = st.st_ino;
    }
    void FolderNew()
    {
        const int id = ++iLastId_;
        const std::string sName = "phone-" + std::to_string(id) + ".ics";
        const std::string sText = PhoneEvent("phone-uid-" + std::to_string(id), RandomAppointment(id));
        PhoneWrite(sName, sText);
        TItem& it = items_[id];
        it.file = sName;
        it.sFileText = sText;
        it.bFileChanged = true;
        it.fileContent = ContentOfEvent(sText);
    }
    // An event with a rule the mapping cannot say, until the phone changes it.
    void FolderNewDaily()
    {
        const int id = ++iLastId_;
        TItem& it = items_[id];
        it.file = "daily-" + std::to_string(id) + ".ics";
        it.sFileText = PhoneEvent("daily-uid-" + std::to_string(id), RandomAppointment(id));
        it.sFileText.replace(it.sFileText.find("SUMMARY"), 0, "RRULE:FREQ=DAILY\r\n");
        it.bForeign = true;
        PhoneWrite(*it.file, it.sFileText);
    }
    void FolderChange()
    {
        const auto id = Any(false, true);
        if (!id)
            return;
        TItem& it = items_[*id];
        it.bForeign = false;
        const std::optional<TEvent> ev = ReadEventText(it.sFileText);
        ASSERT_TRUE(ev) << it.sFileText;
        // Sometimes twice between two runs: the second file may get the first one's inode back.
        for (int n = Below(2); n >= 0; --n) {
            it.sFileText = PhoneEvent(ev->sUid, RandomAppointment(*id));
            PhoneWrite(*it.file, it.sFileText);
        }
        it.bFileChanged = true;
        it.fileContent = ContentOfEvent(it.sFileText);
    }
    void FolderDelete()
    {
        const auto id = Any(false, true);
        if (!id)
            return;
        TItem& it = items_[*id];
        ASSERT_TRUE(fs::remove(folder_ + "/" + *it.file));
        if (it.bForeign) {
            items_.erase(*id);
            return;
        }
        it.file.reset();
        it.bFileChanged = true;
    }
    void FolderAcknowledge()
    {
        const auto id = Any(false, true);
        if (!id)
            return;
        TItem& it = items_[*id];
        // Of a regular appointment the mapping reads an acknowledgement for an occurrence that
        // RecordOf and SameAppointment do not always agree on (see the note of this test's issue).
        if (it.bForeign || (it.data && it.data->iRegular))
            return;
        // A phone acknowledges an alarm that has gone off, once the notice has begun.
        const std::optional<TEvent> ev = ReadEventText(it.sFileText);
        if (!ev || ev->reading.sSkipped || ev->reading.appointment.iRegular ||
            ev->reading.appointment.date - days{ev->reading.appointment.iMeldezeit} > gToday)
            return;
        std::string sText = it.sFileText;
        const std::size_t end = sText.find("END:VALARM");
        if (end == std::string::npos || sText.find("ACKNOWLEDGED") != std::string::npos)
            return;
        sText.insert(end, "ACKNOWLEDGED:" + Ymd(gToday) + "T080000Z\r\n");
        PhoneWrite(*it.file, sText);
        it.sFileText = sText;
        it.bFileChanged = true;
        it.fileContent = ContentOfEvent(sText);
    }
    // The same change made in the window and on the phone.
    void SameOnBothSides()
    {
        const auto id = Any(true, true);
        if (!id || !items_[*id].synced || items_[*id].bForeign)
            return;
        TItem& it = items_[*id];
        const TMappedAppointment a = RandomAppointment(*id);
        const std::optional<TEvent> ev = ReadEventText(it.sFileText);
        ASSERT_TRUE(ev);
        const TTermin t = RecordOf(a, RecordOfItem(*id)->EntryNo());
        PutRecord(t, false);
        it.sFileText = PhoneEvent(ev->sUid, a);
        PhoneWrite(*it.file, it.sFileText);
        it.data = ContentOf(t);
        it.fileContent = ContentOfEvent(it.sFileText);
        ASSERT_EQ(*it.fileContent, *it.data) << "the phone's event says what the record says";
        it.bDataChanged = it.bFileChanged = true;
    }

    // The due rules move a done regular appointment on once its date has passed.
    void DaysPass()
    {
        // Only between runs that left nothing to do: a change waiting meanwhile would be read
        // on another day than it was made, which the model does not follow.
        for (const auto& [id, it] : items_)
            if (it.bDataChanged || it.bFileChanged)
                return;
        gToday += days{1 + Below(3)};
        SetClockForTest(gToday + hours{9});
        // The window's build at the new day writes the moved records; no side changed them.
        {
            TDateiIdxTermine datei(data_);
            ASSERT_TRUE(datei.IsOpened());
            datei.BuildIndex();
        }
        for (auto& [id, it] : items_) {
            if (!it.data)
                continue;
            const std::optional<TTermin> rec = RecordOfItem(id);
            ASSERT_TRUE(rec);
            it.data = ContentOf(*rec);
            if (!it.bDataChanged)
                it.synced = it.data;
        }
    }

    // A folder untouched for an hour: its time now lies far enough back for the next run to note it.
    // From now on (or no longer) the runs see the folder's last change an hour back, as
    // between a user's runs: an unchanged run then reads neither its listing nor a file.
    void LeftAlone() { bAged_ = !bAged_; }

    // A run as the program's option. After one that may have noted the folder's change
    // time, the file system's clock has moved on before the next change: a change in the
    // same tick would leave that time as it was, which only the hour the runs are shown
    // hides.
    TCliResult RunSync(const std::vector<std::string>& args)
    {
        if (bAged_)
            SyncIo().wallClock = [] {
                return static_cast<std::int64_t>(
                    duration_cast<nanoseconds>((system_clock::now() + hours{1}).time_since_epoch()).count());
            };
        TCliResult r = RunOption(args);
        SyncIo().wallClock = nullptr;
        if (bAged_)
            PastTheFolderTick();
        return r;
    }
    void PastTheFolderTick() const
    {
        struct stat f {};
        ASSERT_EQ(stat(folder_.c_str(), &f), 0);
        const std::string sTick = tick_.File("tick");
        for (;;) {
            tick_.Write("tick", "");
            struct stat t {};
            ASSERT_EQ(stat(sTick.c_str(), &t), 0);
            if (t.st_ctim.tv_sec > f.st_ctim.tv_sec ||
                (t.st_ctim.tv_sec == f.st_ctim.tv_sec && t.st_ctim.tv_nsec > f.st_ctim.tv_nsec))
                return;
        }
    }

    // Every file of the folder, the data file and the state, byte for byte.
    std::map<std::string, std::string> Disk() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder_))
            out["kalender/" + e.path().filename().string()] = ReadFileBytes(e.path().string());
        for (const auto& e : fs::directory_iterator(dir_.Path()))
            if (e.is_regular_file())
                out[e.path().filename().string()] = ReadFileBytes(e.path().string());
        // The due states, which every opening of the file brings up to date, aside.
        std::string& sData = out["ZELMORA.DAT"];
        for (std::size_t i = 0; i < sData.size() / kTerminSize; ++i) {
            TTermin t = RecordAt(sData, i);
            t.SetDueState(0);
            sData.replace(i * kTerminSize, kTerminSize, reinterpret_cast<const char*>(t.Bytes().data()),
                          kTerminSize);
        }
        return out;
    }

    void ExpectSame(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after, const char* what) const
    {
        std::string sDiffer;
        for (const auto& [name, bytes] : after)
            if (const auto b = before.find(name); b == before.end() || b->second != bytes)
                sDiffer += " " + name + (b == before.end() ? " (new)" : "");
        for (const auto& [name, bytes] : before)
            if (!after.count(name))
                sDiffer += " " + name + " (gone)";
        EXPECT_EQ(sDiffer, "") << sStep_ << ": " << what;
    }

    void UnreadableFolder()
    {
        const std::map<std::string, std::string> before = Disk();
        bool bFailed = false;
        const int iAfter = Below(4);
        SyncIo().readdir = [&bFailed, iAfter, n = 0](DIR* d) mutable -> dirent* {
            if (n++ == iAfter) {
                bFailed = true;
                errno = EIO;
                return nullptr;
            }
            return readdir(d);
        };
        const TCliResult r = RunSync({"--sync", folder_, "--file", data_});
        ResetSyncIo();
        if (!bFailed)
            return Check(r, true);  // nothing asked for the listing: an unchanged run
        EXPECT_EQ(r.iStatus, 1) << sStep_ << r.sOut << r.sErr;
        ExpectSame(before, Disk(), "a run whose listing failed changed something");
    }

    // A run, or one cut off at its iCut-th change followed by one that finishes it.
    void Sync(std::optional<int> iCut)
    {
        if (iCut) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                SyncIo().changed = [n = *iCut](int i) {
                    if (i == n)
                        _exit(3);
                };
                RunSync({"--sync", folder_, "--file", data_, "--force-delete"});
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (bAged_)
                PastTheFolderTick();
            ASSERT_TRUE(WIFEXITED(status)) << sStep_;
        }
        const std::map<std::string, std::string> before = Disk();
        TCliResult r = RunSync({"--sync", folder_, "--file", data_});
        // A large share gone at once is deleted only when the user says so.
        if (r.iStatus == 1 && r.sErr.find("--force-delete") != std::string::npos) {
            ExpectSame(before, Disk(), "a run that refused to delete changed something");
            r = RunSync({"--sync", folder_, "--file", data_, "--force-delete"});
        }
        Check(r, !iCut);
    }

    // What the run must have done, by the model, then both sides against it.
    void Check(const TCliResult& r, bool bCounts)
    {
        sSteps_.clear();
        ASSERT_EQ(r.iStatus, 0) << sStep_ << r.sErr;
        // An event that cannot be synced is told once, when it is first found.
        const bool bTold = r.sErr.find("Nicht abgeglichen: \"Tabletten\"") != std::string::npos;
        EXPECT_FALSE(bTold && bToldForeign_) << sStep_ << ": told again:\n" << r.sErr;
        bToldForeign_ = bToldForeign_ || bTold;
        TSyncSummary want;
        std::string sWhy;               // each appointment's sides, for a failure
        std::vector<std::string> lost;  // texts a conflict copy must hold
        for (auto it = items_.begin(); it != items_.end();) {
            TItem& m = it->second;
            if (m.bForeign) {
                ++it;
                continue;
            }
            const bool bData = m.data.has_value(), bFile = m.file.has_value();
            m.bWasChanged = m.bDataChanged || m.bFileChanged;
            // What the folder's version is at the run's moment.
            if (m.bFileChanged && bFile)
                m.fileContent = ContentOfEvent(m.sFileText);
            std::optional<TContent> result;
            sWhy += " M" + std::to_string(it->first) + (bData ? "d" : "") + (m.bDataChanged ? "*" : "") +
                    (bFile ? "f" : "") + (m.bFileChanged ? "*" : "") + (m.synced ? "s" : "");
            if (!m.synced) {
                if (bData || bFile)
                    ++want.iNew;
                result = bData ? m.data : bFile ? m.fileContent : std::nullopt;
            } else if (bData && bFile) {
                if (m.bDataChanged && m.bFileChanged) {
                    if (*m.fileContent == *m.data) {
                    } else {
                        ++want.iConflicts;
                        lost.push_back(m.sFileText);
                    }
                    result = m.data;
                } else if (m.bDataChanged) {
                    // A change the event already says (a done mark moved on by the rules at once) is none.
                    const std::optional<TEvent> ev = ReadEventText(m.sFileText);
                    const std::optional<TTermin> rec = RecordOfItem(it->first);
                    want.iChanged += ev && rec && SameAppointment(*rec, ev->reading.appointment) ? 0 : 1;
                    result = m.data;
                } else if (m.bFileChanged) {
                    // A change that means nothing here (an acknowledgement before the notice) is none.
                    want.iChanged += *m.fileContent == *m.data ? 0 : 1;
                    result = m.fileContent;
                } else {
                    result = m.data;
                }
            } else if (bFile) {
                if (m.bFileChanged) {
                    ++want.iConflicts;
                    lost.push_back(m.sFileText);
                } else {
                    ++want.iDeleted;
                }
            } else if (bData) {
                if (m.bDataChanged)
                    ++want.iConflicts;
                else
                    ++want.iDeleted;
                result = bData && m.bDataChanged ? m.data : std::nullopt;
            }
            if (!result) {
                it = items_.erase(it);
                continue;
            }
            m.synced = m.data = result;
            m.bDataChanged = m.bFileChanged = false;
            ++it;
        }
        if (bCounts) {
            EXPECT_EQ(r.sOut, SummaryLine(want) + "\n") << sStep_ << sWhy << "\n" << r.sErr;
        }

        // The data file: each appointment once, as the model says.
        std::map<int, TContent> records;
        for (const TTermin& t : Records()) {
            if (t.Deleted())
                continue;
            const auto id = IdOf(t.Text());
            ASSERT_TRUE(id) << sStep_ << ": a record the model never made: " << t.Text();
            EXPECT_TRUE(records.emplace(*id, ContentOf(t)).second) << sStep_ << ": M" << *id << " twice";
        }
        std::size_t iForeign = 0;
        for (const auto& [id, m] : items_) {
            iForeign += m.bForeign ? 1 : 0;
            if (m.bForeign)
                continue;
            const auto rec = records.find(id);
            if (rec == records.end()) {
                ADD_FAILURE() << sStep_ << ": M" << id << " lost in the data file, should be "
                              << Show(*m.synced);
                continue;
            }
            EXPECT_EQ(Show(rec->second), Show(*m.synced)) << sStep_;
        }
        EXPECT_EQ(records.size() + iForeign, items_.size()) << sStep_;

        // The folder: each appointment once, saying what its record says; the others byte for byte.
        std::set<int> seen;
        for (const auto& e : fs::directory_iterator(folder_)) {
            const std::string sName = e.path().filename().string();
            const std::string sText = ReadFileBytes(e.path().string());
            EXPECT_NE(sName[0], '.') << sStep_ << ": left behind: " << sName;
            if (const auto f = kForeign.find(sName); f != kForeign.end()) {
                EXPECT_EQ(sText, f->second) << sStep_ << ": " << sName << " was changed";
                continue;
            }
            if (const auto m =
                    std::find_if(items_.begin(), items_.end(),
                                 [&](const auto& x) { return x.second.bForeign && x.second.file == sName; });
                m != items_.end()) {
                EXPECT_EQ(sText, m->second.sFileText) << sStep_ << ": " << sName << " was changed";
                seen.insert(m->first);
                continue;
            }
            const std::optional<TEvent> ev = ReadEventText(sText);
            ASSERT_TRUE(ev && !ev->reading.sSkipped) << sStep_ << ": " << sName;
            const auto id = IdOf(ev->reading.appointment.sText);
            ASSERT_TRUE(id) << sStep_ << ": " << sName;
            EXPECT_TRUE(seen.insert(*id).second) << sStep_ << ": M" << *id << " twice in the folder";
            const auto m = items_.find(*id);
            if (m == items_.end()) {
                ADD_FAILURE() << sStep_ << ": " << sName << " should be gone";
                continue;
            }
            const std::optional<TTermin> rec = RecordOfItem(*id);
            if (rec) {
                EXPECT_TRUE(SameAppointment(*rec, ev->reading.appointment))
                    << sStep_ << ": " << sName << " does not say what M" << *id << " says:\n"
                    << sText << Show(ContentOf(*rec));
            }
            if (!m->second.bWasChanged && m->second.file == sName) {
                EXPECT_EQ(sText, m->second.sFileText) << sStep_ << ": " << sName << " was written, unchanged";
            }
            struct stat st {};
            ASSERT_EQ(stat(e.path().c_str(), &st), 0);
            if (m->second.file == sName && sText != m->second.sFileText) {
                EXPECT_NE(st.st_ino, m->second.lInode) << sStep_ << ": " << sName << " was written in place";
            }
            m->second.file = sName;
            m->second.sFileText = sText;
            m->second.lInode = st.st_ino;
        }
        EXPECT_EQ(seen.size(), items_.size()) << sStep_ << ": appointments missing in the folder";

        // Each version given up on the folder's side lies in a conflict copy named on a line.
        std::vector<std::string> copies;
        for (const auto& e : fs::directory_iterator(dir_.Path()))
            if (const std::string sName = e.path().filename().string();
                sName.starts_with("ZELMORA.DAT.Konflikt-") && !known_.count(sName)) {
                known_.insert(sName);
                copies.push_back(ReadFileBytes(e.path().string()));
                if (bCounts) {
                    EXPECT_NE(r.sErr.find(e.path().string()), std::string::npos)
                        << sStep_ << ": the copy " << sName << " was not told:\n"
                        << r.sErr;
                }
            }
        std::sort(copies.begin(), copies.end());
        std::sort(lost.begin(), lost.end());
        EXPECT_EQ(copies, lost) << sStep_ << ": conflict copies";
    }

    std::mt19937 rng_;
    TempDir dir_, tick_;
    bool bAged_ = false;
    bool bToldForeign_ = false;  // a checked run told the foreign events
    std::string folder_ = dir_.File("kalender");
    std::string data_ = dir_.File("ZELMORA.DAT");
    std::map<int, TItem> items_;
    std::set<std::string> known_;  // conflict copies seen already
    int iLastId_ = 0, iVersion_ = 0;
    std::string sStep_, sSteps_;
};

class SyncModelTest : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override
    {
        gToday = floor<days>(kNow);
        SetClockForTest(kNow);
    }
    void TearDown() override
    {
        ResetSyncIo();
        SetClockForTest(std::nullopt);
    }
};

TEST_P(SyncModelTest, BothSidesHoldWhatTheModelSaysAfterEveryStep)
{
    const int iSteps = EnvNumber("ZELMORA_SYNC_MODEL_STEPS", 150);
    const int iRuns = EnvNumber("ZELMORA_SYNC_MODEL_RUNS", 1);
    // ZELMORA_SYNC_MODEL_RUN starts at that run, to see one seed again.
    for (int run = EnvNumber("ZELMORA_SYNC_MODEL_RUN", 0); run < iRuns; ++run) {
        const unsigned seed = GetParam() + 1000u * static_cast<unsigned>(run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        gToday = floor<days>(kNow);
        SetClockForTest(kNow);
        SyncModel model(seed);
        for (int i = 0; i < iSteps && !HasFailure(); ++i)
            model.Step(i);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncModelTest, ::testing::Values(1u, 2u, 3u));

// ---- one change between two runs ----

// The folder and the data file after a first run, then one change and a second run.
class SyncChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClockForTest(kNow);
        fs::create_directory(folder);
    }
    void TearDown() override { SetClockForTest(std::nullopt); }

    TCliResult Sync() { return RunOption({"--sync", folder, "--file", data}); }
    std::string OnlyFile() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().string());
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : names.front();
    }
    TTermin OnlyRecord() const
    {
        const std::string bytes = ReadFileBytes(data);
        EXPECT_EQ(bytes.size(), kTerminSize);
        return RecordAt(bytes, 0);
    }
    // Replaces the event file as a phone does: a new file renamed over it.
    void Replace(const std::string& sPath, const std::string& sText) const
    {
        dir.Write("neu.tmp", sText);
        ASSERT_EQ(rename(dir.File("neu.tmp").c_str(), sPath.c_str()), 0);
    }

    TempDir dir;
    std::string folder = dir.File("kalender");
    std::string data = dir.File("ZELMORA.DAT");
};

TMappedAppointment Appointment(const std::string& sText, local_days date, std::uint8_t iRegular = kOneOff,
                               std::uint16_t iInterval = kIntervalYearly)
{
    TMappedAppointment a;
    a.sText = sText;
    a.date = date;
    a.iMeldezeit = 3;
    a.iRegular = iRegular;
    a.iInterval = iInterval;
    a.iWeekday = static_cast<std::uint16_t>((weekday{date}.iso_encoding() + 6) % 7);
    return a;
}

const local_days kDay = floor<days>(kNow);

// A start date moved alone, on either side, is a change the other side takes.
TEST_F(SyncChangeTest, AStartDateMovedAloneReachesTheOtherSide)
{
    for (const bool bPhone : {true, false}) {
        SCOPED_TRACE(bPhone ? "moved on the phone" : "moved in the window");
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::remove(data + ".sync");
        WriteDataFile(data, {RecordOf(Appointment("Zahnarzt", kDay + days{10}), 1)});
        ASSERT_EQ(Sync().sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
        const std::string sFile = OnlyFile();
        if (bPhone) {
            std::string sText = ReadFileBytes(sFile);
            const std::size_t at = sText.find("DTSTART;VALUE=DATE:" + Ymd(kDay + days{10}));
            ASSERT_NE(at, std::string::npos) << sText;
            sText.replace(at + 19, 8, Ymd(kDay + days{12}));
            Replace(sFile, sText);
        } else {
            WriteDataFile(data, {RecordOf(Appointment("Zahnarzt", kDay + days{12}), 1)});
        }
        const TCliResult r = Sync();
        EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n") << r.sErr;
        EXPECT_EQ(ContentOf(OnlyRecord()), ContentOf(RecordOf(Appointment("Zahnarzt", kDay + days{12}), 1)));
        EXPECT_NE(ReadFileBytes(OnlyFile()).find("DTSTART;VALUE=DATE:" + Ymd(kDay + days{12})),
                  std::string::npos);
    }
}

// A folder whose modification time is put back after a change (rsync -t, tar
// and backups restore it) is still read again: an unchanged run goes by the
// folder's change time, which no program sets.
TEST_F(SyncChangeTest, AChangeIsSeenWhenTheFoldersTimeIsPutBack)
{
    // The runs see the folder's changes an hour back, as between a user's runs.
    SyncIo().wallClock = [] {
        return static_cast<std::int64_t>(
            duration_cast<nanoseconds>((system_clock::now() + hours{1}).time_since_epoch()).count());
    };
    WriteDataFile(data, {RecordOf(Appointment("Zahnarzt", kDay + days{10}), 1)});
    ASSERT_EQ(Sync().sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    ASSERT_EQ(Sync().sOut, "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    struct stat before {};
    ASSERT_EQ(stat(folder.c_str(), &before), 0);
    const std::string sFile = OnlyFile();
    std::string sText = ReadFileBytes(sFile);
    sText.replace(sText.find("SUMMARY:Zahnarzt"), 16, "SUMMARY:Augenarzt");
    Replace(sFile, sText);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    const TCliResult r = Sync();
    SyncIo().wallClock = nullptr;
    EXPECT_EQ(r.sOut, "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n") << r.sErr;
    EXPECT_EQ(OnlyRecord().Text(), "Augenarzt");
}

// A regular appointment marked done moves on to its next date by the due
// rules once the date has passed: neither side changed, and the event stays
// as it is, byte for byte, whether it was made here or on the phone; what the
// phone did meanwhile is taken as if the rules had not moved it. One marked
// done only once it is overdue moves on too, but that is the window's change:
// the event takes it, and a phone's change beside it is a conflict.
enum class TPhone { Leaves, Changes, Deletes };

struct TMoved {
    const char* name;
    std::uint16_t iInterval;
    bool bFromPhone;
    bool bMarkedOverdue;  // marked done only after its date
    TPhone phone;
    const char* sSummary;
};

const char* const kNoChange = "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n";
const char* const kOneChanged = "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n";
const char* const kOneDeleted = "Abgeglichen: 0 neu, 0 geändert, 1 gelöscht, 0 Konflikte.\n";
const char* const kOneConflict = "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 1 Konflikt.\n";

const TMoved kMoved[] = {
    {"WeeklyMadeHere", kIntervalWeekly, false, false, TPhone::Leaves, kNoChange},
    {"MonthlyMadeHere", kIntervalMonthly, false, false, TPhone::Leaves, kNoChange},
    {"YearlyMadeHere", kIntervalYearly, false, false, TPhone::Leaves, kNoChange},
    {"WeeklyFromThePhone", kIntervalWeekly, true, false, TPhone::Leaves, kNoChange},
    {"MonthlyFromThePhone", kIntervalMonthly, true, false, TPhone::Leaves, kNoChange},
    {"WeeklyChangedOnThePhone", kIntervalWeekly, false, false, TPhone::Changes, kOneChanged},
    {"MonthlyFromThePhoneChangedThere", kIntervalMonthly, true, false, TPhone::Changes, kOneChanged},
    {"YearlyDeletedOnThePhone", kIntervalYearly, false, false, TPhone::Deletes, kOneDeleted},
    {"WeeklyFromThePhoneDeletedThere", kIntervalWeekly, true, false, TPhone::Deletes, kOneDeleted},
    // The event can say no done mark for a date gone by: nothing to write.
    {"WeeklyDoneWhenOverdue", kIntervalWeekly, false, true, TPhone::Leaves, kNoChange},
    {"WeeklyDoneWhenOverdueChangedOnThePhone", kIntervalWeekly, false, true, TPhone::Changes, kOneConflict},
    {"MonthlyFromThePhoneDoneWhenOverdueChangedThere", kIntervalMonthly, true, true, TPhone::Changes,
     kOneConflict},
    {"WeeklyDoneWhenOverdueDeletedOnThePhone", kIntervalWeekly, false, true, TPhone::Deletes, kOneConflict},
};

class MovedTest : public SyncChangeTest, public ::testing::WithParamInterface<TMoved> {
protected:
    // The copies of the folder's versions kept beside the data file.
    std::vector<std::string> ConflictCopies() const
    {
        std::vector<std::string> texts;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().filename().string().starts_with("ZELMORA.DAT.Konflikt-"))
                texts.push_back(ReadFileBytes(e.path().string()));
        return texts;
    }
};

TEST_P(MovedTest, AMoveByTheDueRulesIsNoChange)
{
    const TMoved& row = GetParam();
    const TMappedAppointment a = Appointment("Sport", kDay + days{1}, kRegular, row.iInterval);
    if (row.bFromPhone) {
        WriteDataFile(data, {});
        dir.Write("kalender/sport.ics", PhoneEvent("phone-sport", a));
    } else {
        WriteDataFile(data, {RecordOf(a, 1)});
    }
    ASSERT_EQ(Sync().sOut, "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n");
    if (row.bMarkedOverdue) {
        // Its date passes undone: it stays due, and nothing changed.
        SetClockForTest(kNow + days{3});
        ASSERT_EQ(Sync().sOut, kNoChange);
    }
    // Marked done in the main window, where it is due.
    TTermin t = OnlyRecord();
    ASSERT_EQ(t.DueState(), kDueDue);
    t.SetDone(1);
    WriteDataFile(data, {t});
    if (!row.bMarkedOverdue) {
        ASSERT_EQ(Sync().sOut, kOneChanged);
        SetClockForTest(kNow + days{3});
    }
    const std::string sFile = OnlyFile();
    const std::string sEvent = ReadFileBytes(sFile);
    if (row.phone == TPhone::Changes) {
        std::string sText = sEvent;
        const std::size_t at = sText.find("SUMMARY:Sport\r\n");
        ASSERT_NE(at, std::string::npos) << sText;
        sText.replace(at, 15, "SUMMARY:Sport im Park\r\n");
        Replace(sFile, sText);
    } else if (row.phone == TPhone::Deletes) {
        fs::remove(sFile);
    }

    // One of one gone from the folder is deleted only when the user says so.
    const TCliResult r = row.phone == TPhone::Deletes
                             ? RunOption({"--sync", folder, "--file", data, "--force-delete"})
                             : Sync();
    EXPECT_EQ(r.sOut, row.sSummary) << r.sErr;
    const bool bConflict = std::string_view(row.sSummary) == kOneConflict;
    if (row.phone == TPhone::Deletes && !bConflict) {
        const std::string sBytes = ReadFileBytes(data);
        for (std::size_t at = 0; at + kTerminSize <= sBytes.size(); at += kTerminSize)
            EXPECT_NE(RecordAt(sBytes, at).Deleted(), 0) << "the appointment is gone";
        EXPECT_TRUE(fs::is_empty(folder));
        return;
    }
    const TTermin now = OnlyRecord();
    EXPECT_NE(now.DateKey(), t.DateKey()) << "the due rules moved it on";
    const std::string sNow = ReadFileBytes(OnlyFile());
    if (row.phone == TPhone::Changes && !bConflict) {
        EXPECT_EQ(now.Text(), "Sport im Park");
    } else if (bConflict) {
        // The window's done mark stays and reaches the folder; the phone's version is kept.
        EXPECT_EQ(now.Text(), "Sport");
        EXPECT_NE(sNow.find("SUMMARY:Sport\r\n"), std::string::npos) << sNow;
        const std::vector<std::string> copies = ConflictCopies();
        ASSERT_EQ(copies.size(), row.phone == TPhone::Changes ? 1u : 0u);
        if (!copies.empty()) {
            EXPECT_NE(copies[0].find("SUMMARY:Sport im Park"), std::string::npos);
        }
        EXPECT_NE(r.sErr.find("Konflikt"), std::string::npos) << r.sErr;
    } else if (!row.bMarkedOverdue) {
        EXPECT_EQ(sNow, sEvent);
    }
    EXPECT_TRUE(ConflictCopies().empty() || bConflict);
    // The next run finds nothing more to do.
    EXPECT_EQ(Sync().sOut, kNoChange);
}

INSTANTIATE_TEST_SUITE_P(Moved, MovedTest, ::testing::ValuesIn(kMoved),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
