#pragma once
// The fixture of the indexed-file and changes tests: a data file in a fresh
// directory, the store's problems as they come, a scripted message dialog
// that must stay unused (the store shows nothing itself), and the clock fixed
// on Wednesday 09.04.1997 10:00.

#include "rules/Clock.h"
#include "store/DateiIdxTermine.h"
#include "support/DataFile.h"
#include "support/Record.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Calls visit on each entry of a list, first to last; the list's position
// is put back afterwards.
template <class F> void ForEachEntry(TIdxList& list, F visit)
{
    const TIdxEntry* cur = list.GetCurrent();
    const std::int32_t back = cur ? cur->lRecNo : -1;
    TIdxEntry* e = nullptr;
    if (list.First(e) < 0)
        return;
    do {
        visit(*e);
    } while ((e = list.Next()));
    list.FindRecNo(back);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono;
        SetClockForTest(local_days{year{1997} / April / 9} + hours{10});
    }
    void TearDown() override
    {
        SetClockForTest(std::nullopt);
        EXPECT_TRUE(dlg.Boxes().empty()) << "the store showed a box: " << dlg.Boxes().front().text;
    }

    // The problems the store noted since the last ClearProblems (or since
    // the store was made), in their order.
    const std::vector<TProblem>& Problems()
    {
        if (store)
            for (TProblem& p : store->TakeProblems())
                problems.push_back(std::move(p));
        return problems;
    }
    std::vector<std::string> ProblemTexts()
    {
        std::vector<std::string> texts;
        for (const TProblem& p : Problems())
            texts.push_back(p.sText);
        return texts;
    }
    void ClearProblems()
    {
        Problems();
        problems.clear();
    }

    // Writes the records as the data file, opens it and builds the lists.
    TDateiIdxTermine& Open(const std::vector<TTermin>& records, const std::string& tail = {})
    {
        WriteDataFile(file, records, tail);
        store = std::make_unique<TDateiIdxTermine>(file);
        store->BuildIndex();
        return *store;
    }

    // Entry numbers along a list, first to last, read through the file. The
    // list's position is put back afterwards; the file position is not.
    std::vector<std::int32_t> EntryNos(TIdxList& list)
    {
        std::vector<std::int32_t> out;
        ForEachEntry(list, [&](const TIdxEntry& e) {
            TTermin t;
            EXPECT_TRUE(store->GoRecNoGet(e.lRecNo, t)) << "record " << e.lRecNo;
            out.push_back(t.EntryNo());
        });
        return out;
    }

    // The record numbers one list holds, in order; its position is put back.
    static std::vector<std::int32_t> RecNos(TIdxList& list)
    {
        std::vector<std::int32_t> out;
        ForEachEntry(list, [&](const TIdxEntry& e) { out.push_back(e.lRecNo); });
        return out;
    }

    // Keys along a list, first to last; the list's position is put back.
    static std::vector<std::string> Keys(TIdxList& list)
    {
        std::vector<std::string> out;
        ForEachEntry(list, [&](const TIdxEntry& e) { out.push_back(e.sKey); });
        return out;
    }

    static std::int32_t CurRecNo(const TIdxList& list)
    {
        const TIdxEntry* e = list.GetCurrent();
        return e ? e->lRecNo : -1;
    }

    // The record in the file now, read through a fresh look at the bytes.
    TTermin InFile(std::size_t n) const { return RecordAt(ReadFileBytes(file), n); }

    TempDir dir;
    std::string file = dir.File("ZELMORA.DAT");
    ScriptedDialog dlg;
    std::vector<TProblem> problems;
    std::unique_ptr<TDateiIdxTermine> store;
};
