#pragma once
// The bulk build of the store's lists, behind TDateiIdxTermine::BuildIndex.
//
// Records in: one pass over the data file. Out: the key lists asked for,
// filled; the records whose due state changed, written back in runs of
// adjacent records and synced once at the end; the line measures of the due
// records; the highest entry number. The result is that of
// TDateiIdxTermine::InsertKeys for every record in file order into empty
// lists, problem for problem (the store's tests hold the two against each
// other); only the way there differs, and each part of it can be changed or
// dropped on its own:
//
//   - each list's entries gather in a TIdxListLoader and are linked once, in
//     the order of a radix sort of their packed keys;
//   - a file of at least 16,384 records is read and evaluated in stretches by
//     up to four threads, which touch nothing shared; the stretches are then
//     handed to the lists in file order;
//   - the two long lists are sorted and linked each in a thread of its own;
//   - TBuildAhead runs a build in a thread while the program makes its
//     windows; the build notes its problems in the store as any build does.

#include "base/Termin.h"
#include "rules/Clock.h"
#include "store/IdxList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class TDateiIdxTermine;

// A cache of line measures over record numbers, such as a list's line
// widths: a build measures each due record (where it reads them anyway) and
// every write measures its record again.
class TLineMeasure {
public:
    virtual ~TLineMeasure() = default;
    // A record's measure; the threads of a build ask at once for different records.
    virtual std::int32_t Of(const TTermin& record) const = 0;
    // Record n's measure from now on; -1: not known.
    virtual void Keep(std::int32_t n, std::int32_t value) = 0;
};

// Fills an empty TIdxList in one go, with exactly the order, ties and current
// node that KeyInsert of the same entries in the same order gives, but by a
// stable sort instead of one walk per entry. Add hands over entries in
// insertion order; Finish links them in (also run by the destructor). A list
// that is not empty when the loader starts gets each entry by KeyInsert.
//
// The loader keeps the entries in one growing array and their nodes in a few
// blocks made as the entries come: the first entry and each one that finds
// the array or the blocks full allocate, so lack of memory shows at that
// entry, and the entry alone is dropped.
class TIdxListLoader {
public:
    explicit TIdxListLoader(TIdxList& list);
    ~TIdxListLoader();
    TIdxListLoader(const TIdxListLoader&) = delete;
    TIdxListLoader& operator=(const TIdxListLoader&) = delete;

    // What became of an entry handed over: taken, or dropped for want of
    // memory for the entry itself or for its node.
    enum class TAdded { kOk, kNoEntry, kNoNode };
    // The entry (key, lRecNo), without an entry object of its own.
    TAdded AddKey(std::string_view key, std::int32_t lRecNo);
    // Room for this many entries and nodes, made with the first entry;
    // without it the loader grows as it goes.
    void Reserve(std::int32_t entries);
    // The entries taken so far.
    std::size_t Size() const { return count_; }
    // Links the entries in; the loader touches nothing but its own list, so
    // loaders of different lists may finish at the same time.
    void Finish();

private:
    // A key's first 16 bytes packed big-endian, so that most comparisons
    // touch no text; a longer key lies in longKeys_.
    struct TItem {
        std::uint64_t hi, lo;
        std::uint32_t len;
        std::uint32_t order;  // place among the entries added
        std::int32_t recNo;
        std::uint32_t longKey;  // index into longKeys_ when len > 16
    };
    struct TLess;
    bool GrowItems();
    bool GrowNodes();
    // Puts the items in list order.
    void Sort();
    std::string_view KeyOf(const TItem& item, char (&text)[16]) const;

    TIdxList& list_;
    bool bulk_;
    bool lastFailed_ = false;  // a failing KeyInsert leaves pCur on the first node
    std::size_t hint_ = 0;
    TItem* items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    std::vector<std::string> longKeys_;
    // The blocks of nodes; nodesFree_ of the last one are not yet spoken for.
    std::vector<std::pair<TDblList::TNode*, std::size_t>> blocks_;
    std::size_t nodesMade_ = 0;
    std::size_t nodesFree_ = 0;
};

// One build of the lists of a store. Run once; the store is not used by
// anyone else meanwhile.
class TListBuild {
public:
    // lists: the TDateiIdxTermine::TLists to fill; threads: at most this many
    // for the pass (0: up to four, as the machine has; 1: the calling thread).
    TListBuild(TDateiIdxTermine& datei, unsigned lists, unsigned threads);
    TListBuild(const TListBuild&) = delete;
    TListBuild& operator=(const TListBuild&) = delete;

    // Empties the four lists and builds those asked for; lHighestNo, the
    // position and the current record end as a pass of ReadNext leaves them.
    // What went wrong is noted in the store's problems.
    void Run();

private:
    struct TPassRec;
    struct TChunk;
    // The calling thread's pass over a small file.
    void Pass(TLocalTime now);
    // The stretches of a large file evaluated side by side, then handed to
    // the lists in file order; false (nothing done) where the file is small
    // or there is no room for it.
    bool PassInChunks(TLocalTime now);
    void EvaluateChunk(TChunk& c, TLocalTime now) const;
    // Brings updated (a copy of record) up to date and notes in out what the
    // lists, the kept measures and the file get of it; touches nothing
    // shared, so threads may evaluate different records at once.
    void Evaluate(const TTermin& record, TTermin& updated, TLocalTime now, TPassRec& out,
                  std::exception_ptr& err) const;
    // Gives the evaluated record r to the lists and its changed bytes to the
    // write-back, in file order; rethrows what its evaluation threw, after
    // its browse and all entries.
    void Consume(const TPassRec& rec, std::int32_t r, const std::uint8_t* changed,
                 const std::exception_ptr& err);
    // Links the loaders' entries into their lists.
    void Finish();
    // Records changed by their due state gather in one run of adjacent
    // records, written when the next one is not adjacent.
    void QueueWrite(std::int32_t r, const std::uint8_t* bytes);
    void FlushRun();

    TDateiIdxTermine& datei_;
    TLineMeasure* measure_;
    unsigned threads_;
    bool bSkip_, bDeleted_, bFaell_, bAll_;
    TIdxListLoader skip_, deleted_, faell_, all_;
    std::vector<std::uint8_t> run_;
    std::int32_t runFirst_ = 0;
    bool bWriteFailed_ = false;  // a write-back or its sync failed
};

// A build run in a thread of its own.
class TBuildAhead {
public:
    TBuildAhead() = default;
    ~TBuildAhead() { Wait(); }
    TBuildAhead(const TBuildAhead&) = delete;
    TBuildAhead& operator=(const TBuildAhead&) = delete;

    // Starts build unless one is running or waits to be taken; without a
    // thread to run it nothing is started.
    void Start(std::function<void()> build);
    // A build was started and not yet taken.
    bool Pending() const { return pending_; }
    // Waits for the build to end; it stays pending.
    void Wait();
    // False when nothing is pending; else waits and rethrows what the build
    // threw (std::bad_alloc where it found no room to start).
    bool Take();

private:
    std::thread thread_;
    bool pending_ = false;
    std::exception_ptr err_;
};
