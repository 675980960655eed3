// A pass over the file uses as many threads as the process has CPUs to run
// on, at most four: under taskset -c 0 it stays on one thread.
#include "store/Threads.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <vector>

namespace {

// The calling thread's CPUs narrowed for one scope.
class ScopedAffinity {
public:
    explicit ScopedAffinity(const std::vector<int>& cpus)
    {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : cpus)
            CPU_SET(c, &set);
        bOk_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;
    bool Ok() const { return bOk_; }

private:
    cpu_set_t saved_;
    bool bOk_ = false;
};

// The CPUs the test may run on now.
std::vector<int> Allowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

TEST(PassThreads, FollowTheCpusTheProcessMayRunOn)
{
    const std::vector<int> allowed = Allowed();
    ASSERT_FALSE(allowed.empty());
    for (std::size_t n = 1; n <= std::min<std::size_t>(allowed.size(), 5); ++n) {
        const ScopedAffinity only(std::vector<int>(allowed.begin(), allowed.begin() + static_cast<long>(n)));
        ASSERT_TRUE(only.Ok());
        EXPECT_EQ(PassThreads(), std::min<std::size_t>(n, 4)) << n << " CPUs";
    }
}

}  // namespace
