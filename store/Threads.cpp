/*
 * Counts the CPUs in the process's affinity mask and clamps the result to 1..4; an unknown count
 * of 0 gives 1.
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
