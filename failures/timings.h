// How long the tool waits, in one place: long enough for any operation that is not blocked,
// short enough that every end is over within a second, and the product reads them only. Tests set
// them through the one door below; nothing else writes them.
#pragma once

#include <chrono>

namespace failures {

struct Timings {
  // An end from the event thread waits this long for the operation in progress.
  std::chrono::milliseconds operation{500};
  // Standard error is given this long to take a report or a note.
  std::chrono::milliseconds report{500};
  // A console whose pipe was closed or ended waits this long for the event of the interrupt that
  // did it.
  std::chrono::milliseconds event_after_closed_pipe{200};
  // An end's sync of the folder: one under a large concurrent write has taken a third of a
  // second; one that takes ten times that is a file system that hangs.
  std::chrono::milliseconds end_sync{3000};
  // Deletions wait at most this long for the folder's sync: a power cut brings back at most this
  // much of the run's last label files.
  std::chrono::milliseconds deletion_sync{1000};
};

// The timings in force: the defaults above, or what a test set.
const Timings& timings();

// The one door through which tests set the timings, for the lifetime of the object: in process
// (in-process tests), or for the built tool by the test library that a test preloads into it,
// which the tool asks once (see platform/test_door.h).
class TimingsForTests {
 public:
  explicit TimingsForTests(const Timings& timings);
  ~TimingsForTests();
  TimingsForTests(const TimingsForTests&) = delete;
  TimingsForTests& operator=(const TimingsForTests&) = delete;

 private:
  Timings saved_;
};

}  // namespace failures
