// The thread pool: every part once, on a thread of those in use; the first
// failing part's exception after the rest; a stage inside a part; the
// counts it takes.
#include "tool/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sovrelin::tool {
namespace {

// The callbacks do little but count, and the counts are checked after RunParts or RunRanges has
// returned, so the checks rely on neither call returning while a part still runs. A callback gets
// the number of its part, or the bounds of its range, and the number of the thread it runs on,
// counted from 0. Whatever several threads may touch at once is an atomic, sits behind a mutex or
// is split so that no two ranges share an element.
TEST(ParallelTest, EveryPartRunsOnceOnAThreadInUse)
{
    for (const std::size_t threads : {1U, 2U, 3U, 8U}) {
        // With 0 parts the callback must not run at all: runs is empty, so any call would index
        // past its end.
        for (const std::size_t parts : {0U, 1U, 5U, 1000U}) {
            std::vector<std::atomic<int>> runs(parts);
            std::mutex lock;
            std::set<std::size_t> seen;
            RunParts(threads, parts, [&](std::size_t part, std::size_t thread) {
                ++runs[part];
                // std::set is not made for inserts from several threads at once; the counters
                // above need no lock because they are atomic.
                const std::lock_guard<std::mutex> guard(lock);
                seen.insert(thread);
            });
            for (std::size_t part = 0; part < parts; ++part) {
                ASSERT_EQ(runs[part], 1) << threads << " threads, part " << part << " of " << parts;
            }
            for (const std::size_t thread : seen) {
                EXPECT_LT(thread, threads);
            }
        }
        // Ranges cover every item once, each no longer than the grain.
        std::vector<int> covered(10001, 0);
        // Plain ints are enough here because ranges that don't overlap touch different elements.
        // 10001 items at a grain of 64 leave a shorter range: 156 full ones cover 9984, and 17
        // items remain.
        RunRanges(threads, covered.size(), 64, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
            EXPECT_LE(end - begin, 64U);
            for (std::size_t i = begin; i < end; ++i) {
                ++covered[i];
            }
        });
        // Counting the ones catches both faults: a skipped item stays 0 and one covered twice
        // becomes 2.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<std::ptrdiff_t>(covered.size()));
    }
}

TEST(ParallelTest, TheLowestFailingPartsExceptionComesOutOnceAllHaveEnded)
{
    for (const std::size_t threads : {1U, 4U}) {
        std::atomic<int> running{0};
        try {
            RunParts(threads, 64, [&](std::size_t part, std::size_t /*thread*/) {
                ++running;
                // With four threads part 40 may throw before part 3 does, yet the exception that
                // comes out must be that of part 3.
                if (part == 3 || part == 40) {
                    // The throw skips the decrement below, so a failing part has to count itself
                    // out first.
                    --running;
                    throw std::runtime_error(std::to_string(part));
                }
                --running;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "3") << threads;
        }
        EXPECT_EQ(running, 0) << "a part still ran after the call";
        // The pool serves the next stage as before.
        std::atomic<int> runs{0};
        RunParts(threads, 10, [&](std::size_t /*part*/, std::size_t /*thread*/) { ++runs; });
        EXPECT_EQ(runs, 10);
    }
}

TEST(ParallelTest, AStageInsideAPartRunsItsPartsThere)
{
    // One slot for each pair of outer and inner part: outer 2 with inner 5 counts in slot 2 * 16 +
    // 5 = 37.
    std::vector<std::atomic<int>> runs(8 * 16);
    RunParts(4, 8, [&](std::size_t outer, std::size_t thread) {
        RunParts(4, 16, [&](std::size_t inner, std::size_t innerThread) {
            // The inner stage asks for 4 threads but gets only the one its outer part is on, which
            // it numbers 0 whatever its number outside.
            EXPECT_EQ(innerThread, 0U);
            ++runs[outer * 16 + inner];
        });
        EXPECT_LT(thread, 4U);
    });
    for (const auto& count : runs) {
        EXPECT_EQ(count, 1);
    }
}

TEST(ParallelTest, ThreadCountsAreTakenWithinTheirBounds)
{
    // A count past the most is the most; none is one.
    std::atomic<std::size_t> highest{0};
    RunParts(1000, 4 * MostThreads, [&](std::size_t /*part*/, std::size_t thread) {
        std::size_t seen = highest.load();
        // A failed exchange loads the current value into seen, so the loop ends once this thread's
        // number is stored or one at least as high is there.
        while (thread > seen && !highest.compare_exchange_weak(seen, thread)) {
        }
    });
    EXPECT_LT(highest.load(), MostThreads);
    std::atomic<int> runs{0};
    RunParts(0, 3, [&](std::size_t /*part*/, std::size_t thread) {
        EXPECT_EQ(thread, 0U);
        ++runs;
    });
    EXPECT_EQ(runs, 3);
    EXPECT_GE(DefaultThreads(), 1U);
    EXPECT_LE(DefaultThreads(), MostThreads);
}

TEST(ParallelTest, ASmallPictureStaysOnOneThread)
{
    // The limit itself already counts as large enough: one pixel fewer gives 1 thread, the exact
    // number gives the 8 asked for.
    EXPECT_EQ(ThreadsFor(8, FewestPixelsForThreads - 1), 1U);
    EXPECT_EQ(ThreadsFor(8, FewestPixelsForThreads), 8U);
    EXPECT_EQ(ThreadsFor(1000, FewestPixelsForThreads), MostThreads);
    // A count of 0 means the default here, while RunParts takes 0 as one thread.
    EXPECT_EQ(ThreadsFor(0, FewestPixelsForThreads), DefaultThreads());
}

}  // namespace
}  // namespace sovrelin::tool
