/*
 * Keeps one process-wide set of timings, built during static initialization from the defaults and
 * any preloaded test values, which TimingsForTests replaces and later restores.
 */
#include "failures/timings.h"

#include "platform/test_door.h"

namespace failures {
namespace {

Timings made_timings() {
  Timings made;
  platform::TestTimings asked;
  if (!platform::preloaded_test_timings(&asked)) return made;
  const auto take = [](std::int64_t milliseconds, std::chrono::milliseconds& into) {
    // A negative value keeps the default; zero is taken as given.
    if (milliseconds >= 0) into = std::chrono::milliseconds(milliseconds);
  };
  take(asked.operation, made.operation);
  take(asked.report, made.report);
  take(asked.event_after_closed_pipe, made.event_after_closed_pipe);
  take(asked.end_sync, made.end_sync);
  take(asked.deletion_sync, made.deletion_sync);
  return made;
}

// Made before main, when no thread but the first exists.
Timings in_force = made_timings();

}  // namespace

const Timings& timings() { return in_force; }

// Saves the set in force before replacing it, so nested objects must be destroyed in reverse
// order.
TimingsForTests::TimingsForTests(const Timings& timings) : saved_(in_force) {
  in_force = timings;
}

TimingsForTests::~TimingsForTests() { in_force = saved_; }

}  // namespace failures
