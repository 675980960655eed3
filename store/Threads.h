#pragma once
// How many threads a pass over the data file may use, and the one way a
// pass splits the file among them.

#include <cstdint>
#include <functional>
#include <vector>

// One for each CPU the process may run on (its affinity mask, which taskset
// or a container narrows), at most four, at least one: more threads than
// CPUs would only take turns on them.
unsigned PassThreads();

// A stretch of records [first, first + count) of a pass.
struct TStretchOfRecords {
    std::int32_t first = 0;
    std::int32_t count = 0;
};

// The n records of a file split for up to `threads` threads: as many
// stretches as there are threads, but each of at least iLeast records (so
// one for a small file, none for an empty one), each starting on a multiple
// of iBlock, so that each reads the blocks a single pass would read. The
// stretches follow each other in file order and cover all n records.
std::vector<TStretchOfRecords> SplitRecords(std::int32_t n, unsigned threads, std::int32_t iBlock,
                                            std::int32_t iLeast);

// Calls work(i) for each i below n side by side and returns when all are
// done: 0 on the calling thread, each other one on a thread of its own; one
// whose thread cannot be started runs on the calling thread too. work must
// not throw.
void RunSideBySide(std::size_t n, const std::function<void(std::size_t)>& work);
