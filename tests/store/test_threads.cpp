// A pass over the file uses as many threads as the process has CPUs to run
// on, at most four: under taskset -c 0 it stays on one thread. The file is
// split among them in block-aligned stretches that cover it once.
#include "store/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// The calling thread's CPUs narrowed for one scope.
class ScopedAffinity {
public:
    // Must read the current mask before setting the new one, since the destructor puts back what
    // is saved here. Pid 0 means the calling thread in both calls.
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
    // The fifth round is the one that shows the cap: five CPUs must still give 4. With fewer CPUs
    // allowed, the loop ends earlier, so on two CPUs only n = 1 and 2 are tried.
    for (std::size_t n = 1; n <= std::min<std::size_t>(allowed.size(), 5); ++n) {
        // The guard dies at the end of each round, so the next one starts from the full mask. The
        // CPUs come from the allowed list, as their numbers need not start at 0 or be contiguous.
        const ScopedAffinity only(std::vector<int>(allowed.begin(), allowed.begin() + static_cast<long>(n)));
        ASSERT_TRUE(only.Ok());
        EXPECT_EQ(PassThreads(), std::min<std::size_t>(n, 4)) << n << " CPUs";
    }
}

struct SplitCase {
    const char* name;
    std::int32_t n;
    unsigned threads;
    std::vector<std::int32_t> firsts;  // where the stretches begin
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitRecordsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRecordsTest, CoverTheFileOnceInBlockAlignedStretches)
{
    const SplitCase& c = GetParam();
    constexpr std::int32_t kBlock = 512, kLeast = 16 * kBlock;
    const std::vector<TStretchOfRecords> parts = SplitRecords(c.n, c.threads, kBlock, kLeast);
    std::vector<std::int32_t> firsts;
    // Where the next stretch has to begin. With no records the loop never runs, so it stays 0 and
    // equals c.n.
    std::int32_t next = 0;
    for (const TStretchOfRecords& p : parts) {
        firsts.push_back(p.first);
        EXPECT_EQ(p.first, next) << "no gap, no overlap";
        EXPECT_GT(p.count, 0);
        next = p.first + p.count;
    }
    EXPECT_EQ(next, c.n);
    EXPECT_EQ(firsts, c.firsts);
}

// 100000 records over 4 threads would be 25000 each; the next multiple of 512 is 49 * 512 = 25088,
// which leaves 24736 for the last stretch. 8192 is kLeast, so 16383 records are one short of two
// stretches.
INSTANTIATE_TEST_SUITE_P(
    Files, SplitRecordsTest,
    ::testing::Values(SplitCase{"Empty", 0, 4, {}}, SplitCase{"OneRecord", 1, 4, {0}},
                      SplitCase{"BelowTwoLeastStaysOne", 2 * 8192 - 1, 4, {0}},
                      SplitCase{"TwoLeastMakeTwo", 2 * 8192, 4, {0, 8192}},
                      SplitCase{"UnevenSplitStartsOnBlocks", 100000, 4, {0, 25088, 50176, 75264}},
                      SplitCase{"OneThreadOneStretch", 100000, 1, {0}},
                      SplitCase{"NoThreadCountsAsOne", 100000, 0, {0}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(RunSideBySide, DoesEveryPartOnceTheFirstOnTheCallingThread)
{
    constexpr std::size_t kParts = 6;
    // Atomic because parts may run on different threads; the elements start at zero.
    std::vector<std::atomic<int>> calls(kParts);
    // Only part 0 writes this, so it needs no lock. A default id matches no running thread, so the
    // last check also fails if part 0 never ran.
    std::thread::id first;
    RunSideBySide(kParts, [&](std::size_t i) {
        if (i == 0)
            first = std::this_thread::get_id();
        ++calls[i];
    });
    for (std::size_t i = 0; i < kParts; ++i)
        EXPECT_EQ(calls[i], 1) << "part " << i;
    EXPECT_EQ(first, std::this_thread::get_id());
}

}  // namespace
