// Fails every system call of a three-frame run in turn, with each error that call can give, and
// checks the end of the run against the condition table (failures/io_failure.cpp) and the
// README's status table, and the files against the promise that no frame is ever lost or
// corrupted. The same sweep runs over the real disk and over the memory seam, with the same
// expected ends.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_state.h"
#include "memory_system_calls.h"
#include "record_fixture.h"

namespace {

using failures::Condition;
using platform::SystemError;
using testing_support::Call;
using testing_support::FaultySystemCalls;
using testing_support::FrameState;
using testing_support::kAccessRefused;
using testing_support::kEndOfInput;
using testing_support::kInterrupted;
using testing_support::kInUse;
using testing_support::kIoError;
using testing_support::kNoSpace;
using testing_support::kNotFound;
using testing_support::kTooManyFiles;

const std::string kMarker(frame_labels::kMarker);

struct Frame {
  std::string scene;
  std::string labels;
  std::vector<std::string> appended;  // the records the merge adds
};

const Frame kFrames[] = {
    {"s1\r\n", "pre\n// " + kMarker + "\nA1\nB1  \n", {"A1\r\n", "B1\r\n"}},
    {"s2", kMarker + "\r\nA2\r\n\r\nC2\r\n", {"A2\r\n", "\r\n", "C2\r\n"}},
    {"s3\n", kMarker + "\n", {}},
};
constexpr int kFrameCount = 3;

std::string scene_name(int frame) { return "FRAME000" + std::to_string(frame) + ".pov"; }
std::string label_name(int frame) { return "FRAME000" + std::to_string(frame) + "_TXT.pov"; }

// Where the frames are: a scratch directory on the real disk, or the memory seam.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual platform::SystemCalls& system() = 0;
  virtual void put(const std::string& name, const std::string& bytes) = 0;
  virtual std::optional<std::string> get(const std::string& name) = 0;
};

class RealDisk : public Disk {
 public:
  platform::SystemCalls& system() override { return platform::platform_system_calls(); }
  void put(const std::string& name, const std::string& bytes) override {
    testing_support::write_file(name, bytes);
  }
  std::optional<std::string> get(const std::string& name) override {
    if (!testing_support::exists(name)) return std::nullopt;
    return testing_support::read_file(name);
  }

 private:
  testing_support::ScratchDir dir_;
};

class MemoryDisk : public Disk {
 public:
  platform::SystemCalls& system() override { return memory_; }
  void put(const std::string& name, const std::string& bytes) override {
    memory_.put_file(name, bytes);
  }
  std::optional<std::string> get(const std::string& name) override { return memory_.file(name); }

 private:
  testing_support::MemorySystemCalls memory_;
};

void make_frames(Disk& disk) {
  for (int frame = 1; frame <= kFrameCount; ++frame) {
    disk.put(scene_name(frame), kFrames[frame - 1].scene);
    disk.put(label_name(frame), kFrames[frame - 1].labels);
  }
}

FrameState state_of(Disk& disk, int frame) {
  const Frame& expected = kFrames[frame - 1];
  return testing_support::frame_state({expected.scene, expected.labels, expected.appended},
                                      disk.get(scene_name(frame)).value_or(""),
                                      disk.get(label_name(frame)));
}

// The frame a path belongs to, or 0.
int frame_of(const std::string& target) {
  for (int frame = 1; frame <= kFrameCount; ++frame) {
    if (target == scene_name(frame) || target == label_name(frame)) return frame;
  }
  return 0;
}

struct Expected {
  std::optional<Condition> condition;  // none: the run finishes
  std::int32_t unit = 0;
  int stopped_at = kFrameCount + 1;  // the frame the run stops at
};

// One thing done to one call: a failure, or a call that the system answers otherwise.
struct Fault {
  std::string name;
  std::function<void(FaultySystemCalls&, int nth)> inject;
  std::function<Expected(const FaultySystemCalls::LoggedCall&)> expected;
};

Expected at(const FaultySystemCalls::LoggedCall& call, Condition condition, std::int32_t unit) {
  return Expected{condition, unit, frame_of(call.target)};
}

bool is_scene(const FaultySystemCalls::LoggedCall& call) {
  return call.target.ends_with(".pov") && !call.target.ends_with("_TXT.pov");
}

Fault failing(SystemError error, std::function<Expected(const FaultySystemCalls::LoggedCall&)> end,
              Call call) {
  return Fault{"fails with " + std::to_string(static_cast<int>(error.kind)) + "/" +
                   std::to_string(error.code),
               [error, call](FaultySystemCalls& calls, int nth) { calls.fail(call, nth, error); },
               std::move(end)};
}

// What the README's status table says each fault of a call of this kind ends in.
std::vector<Fault> faults_for(Call call) {
  const auto finishes = [](const auto&) { return Expected{}; };
  switch (call) {
    case Call::Open: {
      const auto opening = [](Condition condition) {
        return [condition](const auto& failed) {
          return at(failed, condition, is_scene(failed) ? 10 : 11);
        };
      };
      return {
          failing(kNotFound, opening(Condition::FileNotFound), call),
          failing(kAccessRefused, opening(Condition::AccessDenied), call),
          failing(kIoError, opening(Condition::OpenFailure), call),
          failing(kTooManyFiles, opening(Condition::OpenFailure), call),
          failing(kInUse, opening(Condition::OpenFailure), call),
          Fault{"opens read-only",
                [](FaultySystemCalls& calls, int nth) { calls.open_read_only(nth); },
                [](const auto& opened) {
                  const int frame = frame_of(opened.target);
                  const bool has_records = frame != 0 && !kFrames[frame - 1].appended.empty();
                  if (!is_scene(opened)) return at(opened, Condition::InconsistentOpenClose, 11);
                  if (has_records) return at(opened, Condition::WriteToReadOnly, 10);
                  return Expected{};  // nothing to write: the frame completes
                }},
      };
    }
    case Call::Read:
      // Whether in the search or the copy: a failed read is no missing marker and no end.
      return {failing(kIoError, [](const auto& failed) {
                return at(failed, Condition::ReadError, 11);
              }, call),
              failing(kInterrupted, finishes, call)};
    case Call::Write:
      return {failing(kNoSpace, [](const auto& failed) {
                return at(failed, Condition::WriteError, 10);
              }, call),
              failing(kIoError, [](const auto& failed) {
                return at(failed, Condition::WriteError, 10);
              }, call),
              failing(kInterrupted, finishes, call),
              Fault{"takes one byte",
                    [](FaultySystemCalls& calls, int nth) { calls.shorten_writes(nth); },
                    finishes}};
    case Call::Sync:  // the labels are not known to be on the disk: their file stays
      return {failing(kIoError, [](const auto& failed) {
        return at(failed, Condition::WriteError, 10);
      }, call)};
    case Call::Close:
      return {failing(kIoError, [](const auto& failed) {
        return at(failed, Condition::CloseError, is_scene(failed) ? 10 : 11);
      }, call)};
    case Call::SyncDirectorySoon:  // the frame is merged and its label file gone
      return {failing(kIoError, [](const auto& failed) {
        return at(failed, Condition::WriteError, 11);
      }, call)};
    case Call::Remove: {
      const auto refused = [](const auto& failed) {
        return at(failed, Condition::CloseError, 11);
      };
      return {failing(kAccessRefused, refused, call), failing(kIoError, refused, call)};
    }
    case Call::KindOf:  // the scene seems missing: the run finishes there
      return {failing(kAccessRefused, [](const auto& failed) {
        return Expected{std::nullopt, 0, frame_of(failed.target)};
      }, call)};
    case Call::StandardStream:
    case Call::StreamKind:  // the console device takes over
      return {failing(kIoError, finishes, call)};
    case Call::Allocate:  // only the read-ahead takes memory
      return {failing(kIoError, [](const auto&) {
        return Expected{Condition::NoBufferMemory, 11, 0};
      }, call)};
    case Call::ConsoleRead:
      return {failing(kIoError, [](const auto&) {
                return Expected{Condition::ReadError, -4, kFrameCount + 1};
              }, call),
              failing(kInterrupted, finishes, call)};
    case Call::ConsoleWrite: {
      const auto refused = [](const auto&) { return Expected{Condition::WriteError, -1, 0}; };
      return {failing(kEndOfInput, refused, call), failing(kIoError, refused, call)};
    }
    default: return {};
  }
}

using DiskMaker = std::function<std::unique_ptr<Disk>()>;

void sweep(const DiskMaker& make_disk) {
  const testing_support::ScopedNoEndWaits no_waits;
  std::vector<FaultySystemCalls::LoggedCall> clean_log;
  {
    const std::unique_ptr<Disk> disk = make_disk();
    make_frames(*disk);
    FaultySystemCalls calls(disk->system());
    platform::ScopedSystemCalls seam(calls);
    console_lines::forget_console_binding();
    calls.set_console_input("\n");
    frame_labels::frame_merge_run();
    record_files::disconnect_all_units();
    for (int frame = 1; frame <= kFrameCount; ++frame) {
      ASSERT_EQ(state_of(*disk, frame), FrameState::Merged);
    }
    clean_log = calls.log();
  }
  // Every kind of call that has faults to give is met by the run, so none goes unswept.
  std::set<Call> met;
  for (const auto& call : clean_log) met.insert(call.call);
  for (int kind = 0; kind < static_cast<int>(Call::Count); ++kind) {
    const auto call = static_cast<Call>(kind);
    if (!faults_for(call).empty()) {
      EXPECT_EQ(met.count(call), 1u) << testing_support::call_name(call) << " never met";
    }
  }
  std::vector<int> nth_of_kind(static_cast<std::size_t>(Call::Count), 0);
  for (std::size_t k = 1; k <= clean_log.size(); ++k) {
    const FaultySystemCalls::LoggedCall& call = clean_log[k - 1];
    const int nth = ++nth_of_kind[static_cast<std::size_t>(call.call)];
    for (const Fault& fault : faults_for(call.call)) {
      SCOPED_TRACE("call " + std::to_string(k) + " (" + testing_support::call_name(call.call) +
                   " " + call.target + ") " + fault.name);
      const std::unique_ptr<Disk> disk = make_disk();
      make_frames(*disk);
      FaultySystemCalls calls(disk->system());
      platform::ScopedSystemCalls seam(calls);
      console_lines::forget_console_binding();
      calls.set_console_input("\n");
      fault.inject(calls, nth);
      std::optional<failures::IoFailure> failure;
      try {
        frame_labels::frame_merge_run();
      } catch (const failures::IoFailure& raised) {
        failure = raised;
      }
      record_files::disconnect_all_units();  // as the ending does

      const Expected expected = fault.expected(call);
      if (expected.condition) {
        ASSERT_TRUE(failure.has_value()) << "the run finished";
        EXPECT_EQ(static_cast<int>(failure->condition), static_cast<int>(*expected.condition));
        EXPECT_EQ(failure->unit_number, expected.unit);
      } else {
        EXPECT_FALSE(failure.has_value())
            << "condition " << static_cast<int>(failure->condition);
      }
      // Whatever the failure: a run of merged frames, at most one frame in between, the rest
      // untouched.
      int frame = 1;
      while (frame <= kFrameCount && state_of(*disk, frame) == FrameState::Merged) ++frame;
      // The failing frame itself may have ended merged (a refused close deletes all the same).
      if (expected.stopped_at != 0) {
        EXPECT_TRUE(frame == expected.stopped_at ||
                    (expected.condition && frame == expected.stopped_at + 1))
            << "stopped at frame " << frame;
      }
      if (frame <= kFrameCount) {
        EXPECT_NE(state_of(*disk, frame), FrameState::Corrupt);
        for (int later = frame + 1; later <= kFrameCount; ++later) {
          EXPECT_EQ(state_of(*disk, later), FrameState::Untouched) << "frame " << later;
        }
      }
    }
  }
}

TEST(FaultSweep, OnTheRealDiskEveryFailingCallEndsAsTheStatusTableSaysAndLosesNoFrame) {
  sweep([] { return std::make_unique<RealDisk>(); });
}

TEST(FaultSweep, InMemoryEveryFailingCallEndsTheSame) {
  sweep([] { return std::make_unique<MemoryDisk>(); });
}

}  // namespace
