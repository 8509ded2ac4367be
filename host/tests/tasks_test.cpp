/*
 * Tests for how TaskRunner shuts down and for PendingDialogs, which holds unanswered dialogs by id
 * and by owning window. Closing a window or the host drops those dialogs, and a late answer then
 * finds nothing.
 */
#include "tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using pagora::PendingDialogs;
using pagora::TaskRunner;

TEST(TaskRunner, StopDropsQueuedJobsAndWaitsForTheRunningOne) {
  // The single worker blocks in the first job until a helper thread releases it 50 ms later, so
  // stop() is called while that job runs and a second one is still queued.
  TaskRunner runner(1);
  std::promise<void> started;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  runner.post([&] {
    started.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
    finished = true;
  });
  // Waiting for the start ensures the second job is queued rather than picked up first.
  started.get_future().wait();
  // Queued behind the running job: dropped by stop(), releasing what it holds.
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  runner.post([&ran, held] { ran = true; });
  // Two owners: the test and the queued job's captured copy. Once stop() drops the job, its copy
  // is gone, and a refused post keeps no copy either.
  EXPECT_EQ(held.use_count(), 2);
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  runner.stop();
  EXPECT_TRUE(finished) << "stop() returned while a job was still running";
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(runner.post([held] {}));
  EXPECT_EQ(held.use_count(), 1);
  releaser.join();
}

TEST(PendingDialogs, UnansweredDialogsGoWithTheirWindow) {
  struct Counted {
    std::shared_ptr<int> alive;
  };
  auto alive = std::make_shared<int>(0);
  PendingDialogs<Counted> pending;
  int windowA = 0, windowB = 0;
  const auto a1 = pending.add(&windowA, std::make_unique<Counted>(Counted{alive}));
  pending.add(&windowA, std::make_unique<Counted>(Counted{alive}));
  const auto b1 = pending.add(&windowB, std::make_unique<Counted>(Counted{alive}));
  // One count for the test plus one for each of the three stored dialogs.
  EXPECT_EQ(alive.use_count(), 4);

  // takeFor removes and returns every dialog of one window; dropping the returned list destroys
  // both, so the count falls to 2.
  EXPECT_EQ(pending.takeFor(&windowA).size(), 2u);  // window A closed with two dialogs open
  EXPECT_EQ(alive.use_count(), 2);
  EXPECT_EQ(pending.take(a1), nullptr) << "a late answer for a dropped dialog finds nothing";
  EXPECT_NE(pending.find(b1), nullptr);
  EXPECT_NE(pending.take(b1), nullptr);
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(alive.use_count(), 1);

  pending.add(&windowB, std::make_unique<Counted>(Counted{alive}));
  // takeAll empties the store and destroys the remaining dialog.
  pending.takeAll();  // the host goes away
  EXPECT_EQ(alive.use_count(), 1);
}
