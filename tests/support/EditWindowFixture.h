#pragma once
// What the edit window's tests share: a fresh directory as the current one
// with a ZELMORA.DAT written through the store, the clock on Wednesday
// 09.04.1997 10:00, a scripted answerer for every box, a stand-in list
// window that counts the refresh messages, and the window itself.

#include "base/Cp1252.h"
#include "platform/Form.h"
#include "rules/Clock.h"
#include "store/Public.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "ui/aender.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// An active one-off appointment as the window saves it: the yearly interval
// in its field, Meldezeit 3, due state 1 (pending); text is UTF-8.
inline TRec Saved(std::int32_t no, const std::string& text, const std::string& entered)
{
    return TRec(no, entered).Text(text).Interval(2).Meld(3).State(1);
}

// The list window as the edit window meets it: it takes the refresh message
// and, as the real one does, leaves the store's current record where it was.
class TListStandIn : public TForm {
public:
    TListStandIn() : TForm("frmTermList")
    {
        OnMessage(WM_USER + 1, [this](TMessage&) {
            ++iRefreshes;
            const std::int32_t p = gPublic->pDatei->RecNo();
            gPublic->pDatei->GoRecNo(p);
        });
    }
    int iRefreshes = 0;
};

class TEditWindowFixture {
public:
    TEditWindowFixture() : cd_(dir.Path())
    {
        using namespace std::chrono;
        SetClockForTest(local_days{year{1997} / April / 9} + hours{10});
    }
    ~TEditWindowFixture()
    {
        form.reset();
        delete gPublic;
        gPublic = nullptr;
        frmTermAend = nullptr;
        SetClockForTest(std::nullopt);
    }

    // ZELMORA.DAT from the records, appended one by one through the store,
    // then the lists built as at program start.
    void Store(const std::vector<TTermin>& records)
    {
        delete gPublic;
        gPublic = new TPublic;
        for (const TTermin& t : records) {
            gPublic->pDatei->GoEnd();
            gPublic->pDatei->WriteToFile(t);
        }
        gPublic->pDatei->BuildIndex();
    }

    // A program start on the same file: a fresh store, lists rebuilt.
    void RestartStore()
    {
        delete gPublic;
        gPublic = new TPublic;
        gPublic->pDatei->BuildIndex();
    }

    // The edit window as the list window opens it (shown, FormShow has run).
    TfrmTermAend& Open(std::int32_t iListPos = 0, bool bListAll = false)
    {
        form = std::make_unique<TfrmTermAend>();
        frmTermAend = form.get();
        form->hMainWnd = list.Handle();
        form->bListAll = bListAll;
        form->iListPos = iListPos;
        form->show();
        return *form;
    }

    // Record n of the file, read from its bytes.
    TTermin InFile(std::size_t n) const { return RecordAt(ReadFileBytes(dir.File("ZELMORA.DAT")), n); }
    std::size_t RecordsInFile() const { return ReadFileBytes(dir.File("ZELMORA.DAT")).size() / kTerminSize; }

    // Entry numbers of the due list, first to last.
    std::vector<std::int32_t> DueEntryNos()
    {
        std::vector<std::int32_t> out;
        TDateiIdxTermine& d = *gPublic->pDatei;
        for (std::int32_t n = 1; n <= d.IdxListFaellDat.Count(); ++n) {
            const TIdxEntry* e = d.IdxListFaellDat.GetNth(n);
            out.push_back(InFile(static_cast<std::size_t>(e->lRecNo)).EntryNo());
        }
        return out;
    }

    TempDir dir;
    ScriptedDialog dlg;
    TListStandIn list;
    std::unique_ptr<TfrmTermAend> form;

private:
    ScopedChdir cd_;
};
