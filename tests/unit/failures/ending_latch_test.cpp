// The ending latch as the ends meet it: an operation held in a console call never keeps an end
// waiting, any other does until it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "failures/ending_latch.h"

namespace {

using failures::deadline_in;
using failures::operation_settled;

// An operation on a thread of its own, held until released, in a console call or not.
class HeldOperation {
 public:
  explicit HeldOperation(bool in_console_call)
      : thread_([this, in_console_call] {
          const failures::OperationScope operation;
          if (in_console_call) {
            const failures::ConsoleWaitScope waiting;
            hold();
          } else {
            hold();
          }
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  ~HeldOperation() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HeldOperation(const HeldOperation&) = delete;
  HeldOperation& operator=(const HeldOperation&) = delete;

 private:
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  std::thread thread_;
};

TEST(EndingLatch, AnOperationHeldInAConsoleCallIsSettledAtOnce) {
  const HeldOperation blocked_write(true);
  // Settled though it has not left: the run cannot leave a full pipe that nobody reads, and
  // the end need not wait out its bound for it.
  EXPECT_TRUE(operation_settled(deadline_in(std::chrono::seconds(5))));
}

TEST(EndingLatch, AnyOtherOperationIsWaitedFor) {
  const HeldOperation record_write(false);
  EXPECT_FALSE(operation_settled(deadline_in(std::chrono::milliseconds(50))));
}

}  // namespace
