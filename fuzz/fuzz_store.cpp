// The store on arbitrary file bytes and a sequence of operations drawn from
// the input: new, save, delete, mark done and walks through every list. Every
// write to the file is watched; a record that no write touched must stay byte
// for byte as it was.
//
// Input: 2 bytes file length (little-endian, capped at the input), the file's
// bytes, 1 byte clock (days from 01.01.1996), then operations of 2 bytes each
// (operation, argument).
#include "FuzzCheck.h"

#include "rules/Clock.h"
#include "store/DateiIdxTermine.h"
#include "store/FileIo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The answers to the question whether a one-off appointment marked done goes.
std::uint8_t gNextAnswer = 0;

std::set<std::int64_t> gTouched;  // record numbers some write reached

const std::string& FilePath()
{
    static const std::string path = [] {
        char dir[] = "/tmp/zelmora-fuzz-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        return std::string(dir) + "/ZELMORA.DAT";
    }();
    return path;
}

std::string ReadAll(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// Every entry of the four lists names a record inside the file, and the
// lists hold the kinds of record they are for.
void CheckLists(TDateiIdxTermine& d)
{
    for (TIdxList* list : {&d.IdxListSkipDatum, &d.IdxAllTermList, &d.IdxListFaellDat, &d.IdxListDeleted}) {
        TIdxEntry* e = nullptr;
        std::int32_t n = 0;
        if (list->First(e) >= 0) {
            do {
                Check(e->lRecNo >= 0 && e->lRecNo < d.RecCount(), "list entry outside the file");
                ++n;
            } while ((e = list->Next()));
        }
        Check(n == list->Count(), "list count");
    }
    std::set<std::int32_t> free;
    TIdxEntry* e = nullptr;
    if (d.IdxListDeleted.First(e) >= 0) {
        do {
            Check(free.insert(e->lRecNo).second, "one slot twice on the free list");
        } while ((e = d.IdxListDeleted.Next()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    std::size_t fileLen = data[0] | (std::size_t(data[1]) << 8);
    std::size_t at = 2;
    fileLen = std::min(fileLen, size - at);
    const std::string before(reinterpret_cast<const char*>(data + at), fileLen);
    at += fileLen;
    {
        const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, before.data(), before.size()) != static_cast<ssize_t>(before.size()))
            std::abort();
        ::close(fd);
    }
    using namespace std::chrono;
    const int day = at < size ? data[at++] : 0;
    SetClockForTest(local_days{year{1996} / January / 1} + days{day * 3} + hours{10});

    gTouched.clear();
    FileIo().pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
        for (off_t r = offset / 120; r <= (offset + static_cast<off_t>(count) - 1) / 120; ++r)
            gTouched.insert(r);
        return ::pwrite(fd, buf, count, offset);
    };

    {
        TDateiIdxTermine d(FilePath());
        d.BuildIndex();
        CheckLists(d);
        TTermin t;
        while (at + 1 < size) {
            const std::uint8_t op = data[at];
            const std::uint8_t arg = data[at + 1];
            at += 2;
            switch (op % 10) {
            case 0: {  // a new appointment, as the edit window saves it
                if (!d.HasFreeNo())
                    break;
                const std::int32_t no = d.GetHighestNo() + 1;
                d.MakeNewEntry();
                TTermin rec;
                rec.SetEntryNo(no);
                char date[11];
                std::snprintf(date, sizeof date, "%02d.%02d.199%d", arg % 28 + 1, arg % 12 + 1, arg % 10);
                rec.SetEnteredDate(date);
                rec.SetDateKey(std::string(date + 6, 4) + "." + std::string(date + 3, 2) + "." +
                               std::string(date, 2));
                rec.SetText("neu");
                rec.SetRegular(arg & 1);
                rec.SetInterval(arg % 3);
                rec.SetMeldezeit(static_cast<std::int16_t>(arg % 20));
                rec.SetDueState(arg % 3);
                if (d.WriteToFile(rec)) {
                    d.IncHighestNo();
                    d.InsertCurrentKeys();
                    d.UpdateDueList();
                    d.ReKeyDates();
                }
                break;
            }
            case 1: {  // save the current record changed, as the edit window does
                TTermin rec = d.Current();
                if (rec.Deleted() != 0)
                    break;
                rec.SetText(arg & 1 ? "geändert" : "anders");
                rec.SetDone(arg & 2 ? 1 : 0);
                if (d.WriteToFile(rec)) {
                    d.UpdateDueList();
                    d.ReKeyDates();
                }
                break;
            }
            case 2:
                d.Delete();
                break;
            case 3:
                if (d.SetErledigt(arg % 40, [] { return (gNextAnswer++ & 1) != 0; }))
                    d.BuildIndex();
                break;
            case 4:
                d.KeyFirst(arg % 4, t);
                break;
            case 5:
                d.KeyLast(arg % 4, t);
                break;
            case 6:
                d.KeyMove(arg % 4, static_cast<std::int8_t>(arg), t);
                break;
            case 7:
                d.GoListEntry(arg & 1, arg % 40, t);
                break;
            case 8:
                d.GoRecNo(arg);
                break;
            case 9:
                d.BuildIndex();
                break;
            }
            CheckLists(d);
            d.TakeProblems();
        }
    }
    ResetFileIo();

    const std::string after = ReadAll(FilePath());
    const std::size_t whole = before.size() / 120;
    for (std::size_t r = 0; r < whole; ++r)
        if (!gTouched.count(static_cast<std::int64_t>(r)))
            Check(after.compare(r * 120, 120, before, r * 120, 120) == 0, "an untouched record changed");
    Check(after.size() >= before.size(), "the file shrank");
    SetClockForTest(std::nullopt);
    return 0;
}
