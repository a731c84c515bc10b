/*
 * Checks that a pool of threads splits a job into numbered parts and runs each part once. run()
 * gives the caller a part beside the threads, while start() leaves the parts to the threads until
 * wait(). The job lambdas write to slots picked by part number, to atomics or, where a single part
 * is expected, to a plain vector.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/workers.h"

namespace {

using platform::Workers;

TEST(Workers, EveryPartRunsOnceAJob) {
    for (int threads : {0, 1, 2, 7}) {
        SCOPED_TRACE(threads);
        Workers w = Workers::exactly(threads);
        EXPECT_EQ(w.threads(), threads);
        // Many jobs in a row: a lost wake-up or a part run twice shows in the sums.
        std::vector<int> runs(std::size_t(threads) + 1);
        for (int job = 0; job < 2000; ++job)
            w.run([&](int part, int parts) {
                ASSERT_EQ(parts, threads + 1);
                ++runs[std::size_t(part)];
            });
        for (int r : runs) EXPECT_EQ(r, 2000);
    }
}

TEST(Workers, StartRunsOnTheThreadsWhileTheCallerGoesOn) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Workers w = Workers::exactly(threads);
        std::atomic<int> published{0};
        std::vector<long> sums(static_cast<std::size_t>(threads));
        for (int job = 0; job < 200; ++job) {
            published = 0;
            w.start([&](int part, int parts) {
                ASSERT_EQ(parts, threads);
                long sum = 0;
                for (int seen = 0; seen < 100;) {
                    const int now = published.load();
                    // The counter may jump by several between two loads, so the inner loop catches
                    // up one number at a time and adds 0 to 99 once each, 4950 a job.
                    for (; seen < now; ++seen) sum += seen;
                }
                sums[std::size_t(part)] += sum;
            });
            for (int i = 1; i <= 100; ++i) published = i;
            w.wait();
        }
        for (long s : sums) EXPECT_EQ(s, 200L * 4950);
    }
}

TEST(Workers, AJobAskedWhileStartedPartsWaitForTheCallerRunsOnTheCaller) {
    Workers w = Workers::exactly(2);
    std::atomic<bool> go{false};
    w.start([&](int, int) {
        while (!go.load()) {
        }
    });
    std::vector<int> parts;
    w.run([&](int part, int count) { parts.push_back(part * 10 + count); });
    // Part 0 of 1 is recorded as 0 * 10 + 1 = 1; a split job would leave other entries.
    EXPECT_EQ(parts, std::vector<int>{1});
    // The started parts spin until this is set, so wait() before it would not return.
    go = true;
    w.wait();
    std::atomic<int> ran{0};
    w.run([&](int, int) { ++ran; });
    EXPECT_EQ(ran, 3);
}

TEST(Workers, NoThreadsOnOneCoreOrWhenNoneAreAsked) {
    EXPECT_EQ(Workers(0).threads(), 0);
    EXPECT_LE(Workers(64).threads(), platform::usable_cores() - 1);
    // Destroyed without a job, and moved before one: nothing started, nothing left running.
    Workers a = Workers::exactly(2);
    Workers b = std::move(a);
    std::atomic<int> ran{0};
    b.run([&](int, int) { ++ran; });
    EXPECT_EQ(ran, 3);
}

}  // namespace
