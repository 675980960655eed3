/*
 * Works out how many threads a pass gets, cuts its records into stretches, and runs one piece of
 * work per index side by side. The count from PassThreads fits SplitRecords, and the number of
 * stretches that returns fits RunSideBySide as n. The functions share no state.
 */
#include "store/Threads.h"

#include <algorithm>
#include <sched.h>
#include <thread>

unsigned PassThreads()
{
    constexpr unsigned kMost = 4;
    unsigned cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&set));
    else  // a machine beyond the mask's size
        cpus = std::thread::hardware_concurrency();
    return std::clamp(cpus, 1u, kMost);
}

std::vector<TStretchOfRecords> SplitRecords(std::int32_t n, unsigned threads, std::int32_t iBlock,
                                            std::int32_t iLeast)
{
    std::vector<TStretchOfRecords> out;
    if (n <= 0)
        return out;
    const std::int32_t count =
        std::max(1, std::min(static_cast<std::int32_t>(std::max(threads, 1u)), n / std::max(iLeast, 1)));
    // Rounded up to whole blocks: 1000 records, a count of 3 and blocks of 64 give 333, then 384,
    // so stretches of 384, 384 and 232.
    const std::int32_t per = std::max(iBlock, (n / count + iBlock - 1) / iBlock * iBlock);
    for (std::int32_t first = 0; first < n; first += per)
        out.push_back({first, std::min(per, n - first)});
    return out;
}

void RunSideBySide(std::size_t n, const std::function<void(std::size_t)>& work)
{
    std::vector<std::thread> started;
    std::vector<std::size_t> here;
    try {
        started.reserve(n);
        here.reserve(n);
    } catch (...) {  // no room even for that: all of it here, one after another
        for (std::size_t i = 0; i < n; ++i)
            work(i);
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        try {
            started.emplace_back([&work, i] { work(i); });
        } catch (...) {  // no thread (or no room to note it): this one is done here
            // Cannot throw, since the room was reserved above; a throw here would destroy running
            // threads unjoined and end the program.
            here.push_back(i);
        }
    }
    if (n > 0)
        work(0);
    for (const std::size_t i : here)
        work(i);
    for (std::thread& t : started)
        t.join();
}
