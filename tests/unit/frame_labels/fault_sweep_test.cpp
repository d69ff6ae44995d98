// Fails every system call of a three-frame run in turn, with each error that call can give, and
// checks the end of the run against the condition table (failures/io_failure.cpp) and the
// README's status table, and the files against the promise that no frame is ever lost or
// corrupted. The same sweep runs over the real disk and over the memory seam, with the same
// expected ends.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_labels/from_command_line.h"
#include "record_files/append_record.h"
#include "record_files/frame_files.h"
#include "frame_state.h"
#include "memory_system_calls.h"
#include "record_fixture.h"
#include "string_console.h"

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
using testing_support::kNotSupported;
using testing_support::kRefused;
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

// Where the frames are: a scratch directory on the real disk, or the memory seam; either with a
// console of strings.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual platform::SystemCalls& system() = 0;
  virtual testing_support::StringConsole& console() = 0;
  virtual void put(const std::string& name, const std::string& bytes) = 0;
  virtual std::optional<std::string> get(const std::string& name) = 0;
};

class RealDisk : public Disk {
 public:
  platform::SystemCalls& system() override { return console_over_disk_; }
  testing_support::StringConsole& console() override { return console_over_disk_.console; }
  void put(const std::string& name, const std::string& bytes) override {
    testing_support::write_file(name, bytes);
  }
  std::optional<std::string> get(const std::string& name) override {
    if (!testing_support::exists(name)) return std::nullopt;
    return testing_support::read_file(name);
  }

 private:
  testing_support::ScratchDir dir_;
  testing_support::StringConsoleSystemCalls console_over_disk_{platform::platform_system_calls()};
};

class MemoryDisk : public Disk {
 public:
  platform::SystemCalls& system() override { return memory_; }
  testing_support::StringConsole& console() override { return memory_.console; }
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

// The frame a path names (FRAMEnnnn.pov, FRAMEnnnn_TXT.pov), or 0.
int frame_named(std::string_view target) {
  if (!target.starts_with("FRAME") || target.size() < 9) return 0;
  const std::string_view digits = target.substr(5, 4);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c) != 0; })) {
    return 0;
  }
  return std::stoi(std::string(digits));
}

// A call of the clean run, and the frame it was made for: the frame of the last call up to it
// that named a frame's file, the first frame before any did (the banner).
struct Met {
  FaultySystemCalls::LoggedCall call;
  int frame;
};

struct Expected {
  std::optional<Condition> condition;  // none: the run finishes
  std::int32_t unit = 0;
  int stopped_at = kFrameCount + 1;  // the frame the run stops at
};

// One thing done to one call: a failure, or a call that the system answers otherwise.
struct Fault {
  std::string name;
  std::function<void(FaultySystemCalls&, int nth)> inject;
  std::function<Expected(const Met&)> expected;
};

Expected at(const Met& met, Condition condition, std::int32_t unit) {
  return Expected{condition, unit, met.frame};
}

bool is_scene(const Met& met) {
  return met.call.target.ends_with(".pov") && !met.call.target.ends_with("_TXT.pov");
}

Fault failing(SystemError error, std::function<Expected(const Met&)> end, Call call) {
  return Fault{"fails with " + std::to_string(static_cast<int>(error.kind)) + "/" +
                   std::to_string(error.code),
               [error, call](FaultySystemCalls& calls, int nth) { calls.fail(call, nth, error); },
               std::move(end)};
}

// The kinds of call the sweep does not fail, each with why: none of them is made by a run that
// succeeds, so no clean run gives the sweep one to fail.
struct NotSwept {
  Call call;
  const char* reason;
};
constexpr NotSwept kNotSwept[] = {
    {Call::Seek, "short frames are read in the read-ahead, never repositioned (text_unit_test)"},
    {Call::FileSize, "asked only where a record describes appended bytes (append_record_test)"},
    {Call::Identify, "asked only of an opening that holds nothing, where a file is held "
                     "elsewhere (text_unit_test)"},
    {Call::CutBackTo, "made only after a write that failed, which it cannot change: the sweep "
                     "fails the write"},
    {Call::FullPath, "only a report names a full path (report_test, the end-to-end reports)"},
    {Call::ListFolder, "only framelabels-from lists the folder: the continue's sweep"},
    {Call::OpenConsole, "made only where a standard stream is not valid: the sweep fails that, "
                        "console_test fails the device too"},
};

const NotSwept* not_swept(Call call) {
  for (const NotSwept& kind : kNotSwept) {
    if (kind.call == call) return &kind;
  }
  return nullptr;
}

// What the README's status table says each fault of a call of this kind ends in.
std::vector<Fault> faults_for(Call call) {
  const auto finishes = [](const Met&) { return Expected{}; };
  switch (call) {
    case Call::Open: {
      const auto opening = [](Condition condition) {
        return [condition](const Met& failed) {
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
                [](const Met& opened) {
                  const bool has_records = !kFrames[opened.frame - 1].appended.empty();
                  if (!is_scene(opened)) return at(opened, Condition::InconsistentOpenClose, 11);
                  if (has_records) return at(opened, Condition::WriteToReadOnly, 10);
                  return Expected{};  // nothing to write: the frame completes
                }},
      };
    }
    case Call::Read:
      // Whether in the search or the copy: a failed read is no missing marker and no end.
      return {failing(kIoError, [](const Met& failed) {
                return at(failed, Condition::ReadError, 11);
              }, call),
              failing(kInterrupted, finishes, call)};
    case Call::Write:
      return {failing(kNoSpace, [](const Met& failed) {
                return at(failed, Condition::WriteError, 10);
              }, call),
              failing(kIoError, [](const Met& failed) {
                return at(failed, Condition::WriteError, 10);
              }, call),
              failing(kInterrupted, finishes, call),
              Fault{"takes one byte",
                    [](FaultySystemCalls& calls, int nth) { calls.shorten_writes(nth); },
                    finishes}};
    case Call::Sync:  // the labels are not known to be on the disk: their file stays
      return {failing(kIoError, [](const Met& failed) {
        return at(failed, Condition::WriteError, 10);
      }, call)};
    case Call::Close:
      return {failing(kIoError, [](const Met& failed) {
        return at(failed, Condition::CloseError, is_scene(failed) ? 10 : 11);
      }, call)};
    case Call::SyncDirectory:  // the frame is merged and its label file gone
      return {failing(kIoError, [](const Met& failed) {
        return at(failed, Condition::WriteError, 11);
      }, call)};
    case Call::ConfirmRemoved:  // the name is still there: the label file stays for a rerun
      return {failing(kInUse, [](const Met& failed) {
        return at(failed, Condition::CloseError, 11);
      }, call)};
    case Call::Remove: {
      const auto refused = [](const Met& failed) {
        return at(failed, Condition::CloseError, 11);
      };
      return {failing(kAccessRefused, refused, call), failing(kIoError, refused, call)};
    }
    case Call::KindOf:  // the scene seems missing: the run finishes there
      return {failing(kAccessRefused, [](const Met& failed) {
        return Expected{std::nullopt, 0, failed.frame};
      }, call)};
    case Call::StandardStream:
    case Call::StreamKind:  // the console device takes over
      return {failing(kIoError, finishes, call)};
    case Call::Allocate:  // only the read-ahead takes memory
      return {failing(kIoError, [](const Met& failed) {
        return at(failed, Condition::NoBufferMemory, 11);
      }, call)};
    case Call::ConsoleRead:
      return {failing(kIoError, [](const Met& failed) {
                return at(failed, Condition::ReadError, -4);
              }, call),
              failing(kInterrupted, finishes, call)};
    case Call::ConsoleWrite: {
      const auto refused = [](const Met& failed) {
        return at(failed, Condition::WriteError, -1);
      };
      return {failing(kEndOfInput, refused, call), failing(kIoError, refused, call)};
    }
    case Call::ReadAt:  // the scene read for its record: nothing is appended unprotected
      return {failing(kIoError, [](const Met& failed) {
                return at(failed, Condition::ReadError, 10);
              }, call),
              failing(kInterrupted, finishes, call)};
    case Call::ReadRecord:
      // As the frame begins; once it is merged, by the scene's name before the record goes,
      // which a failure only leaves in place.
      return {failing(kIoError, [](const Met& failed) {
                return is_scene(failed) ? at(failed, Condition::ReadError, 10) : Expected{};
              }, call),
              failing(kNotSupported, finishes, call)};  // a file system without records
    case Call::WriteRecord: {
      const auto refused = [](const Met& failed) {
        return at(failed, Condition::WriteError, 10);
      };
      return {failing(kNoSpace, refused, call), failing(kIoError, refused, call),
              failing(kNotSupported, finishes, call), failing(kRefused, finishes, call)};
    }
    case Call::RemoveRecord:  // once merged: the record left names a label file that is gone
      return {failing(kIoError, finishes, call)};
    case Call::ListFolder:
    case Call::FileSize:
    case Call::Seek:
    case Call::Identify:
    case Call::CutBackTo:
    case Call::FullPath:
    case Call::OpenConsole:
    case Call::Count:          // no call
      return {};
  }
  return {};
}

using DiskMaker = std::function<std::unique_ptr<Disk>()>;

// A run of the three frames on a fresh disk, with what inject fails or changes; its log, and the
// failure it raised, if any.
struct SweptRun {
  std::vector<FaultySystemCalls::LoggedCall> log;
  std::optional<failures::IoFailure> failure;
};

SweptRun run_frames(Disk& disk, const std::function<void(FaultySystemCalls&)>& inject) {
  make_frames(disk);
  FaultySystemCalls calls(disk.system());
  platform::ScopedSystemCalls seam(calls);
  console_lines::forget_console_binding();
  disk.console().set_input("\n");
  if (inject) inject(calls);
  SweptRun run;
  try {
    frame_labels::frame_merge_run();
  } catch (const failures::IoFailure& raised) {
    run.failure = raised;
  }
  record_files::disconnect_all_units();  // as the ending does
  run.log = calls.log();
  return run;
}

// Every kind of call is swept or named as not swept, never both; a swept kind is met by the
// run, so that it is failed, and a named one is not, as its reason says.
void expect_every_kind_swept_or_named(const std::vector<FaultySystemCalls::LoggedCall>& log) {
  std::set<Call> met;
  for (const auto& call : log) met.insert(call.call);
  for (int kind = 0; kind < static_cast<int>(Call::Count); ++kind) {
    const auto call = static_cast<Call>(kind);
    SCOPED_TRACE(testing_support::call_name(call));
    const bool swept = !faults_for(call).empty();
    const NotSwept* named = not_swept(call);
    EXPECT_NE(swept, named != nullptr) << (swept ? "swept and named" : "neither swept nor named");
    if (swept) {
      EXPECT_EQ(met.count(call), 1u) << "never met";
    } else if (named != nullptr) {
      EXPECT_EQ(met.count(call), 0u) << "met, though " << named->reason;
    }
  }
}

// Whatever the failure: the condition the status table gives, a run of merged frames, at most
// one frame in between, the rest untouched.
void expect_ended_as(Disk& disk, const SweptRun& run, const Expected& expected) {
  if (expected.condition) {
    ASSERT_TRUE(run.failure.has_value()) << "the run finished";
    EXPECT_EQ(static_cast<int>(run.failure->condition), static_cast<int>(*expected.condition));
    EXPECT_EQ(run.failure->unit_number, expected.unit);
  } else {
    EXPECT_FALSE(run.failure.has_value())
        << "condition " << static_cast<int>(run.failure->condition);
  }
  int stopped = 1;
  while (stopped <= kFrameCount && state_of(disk, stopped) == FrameState::Merged) ++stopped;
  // The failing frame itself may have ended merged (a refused close deletes all the same).
  EXPECT_TRUE(stopped == expected.stopped_at ||
              (expected.condition && stopped == expected.stopped_at + 1))
      << "stopped at frame " << stopped;
  if (stopped <= kFrameCount) {
    EXPECT_NE(state_of(disk, stopped), FrameState::Corrupt);
    for (int later = stopped + 1; later <= kFrameCount; ++later) {
      EXPECT_EQ(state_of(disk, later), FrameState::Untouched) << "frame " << later;
    }
  }
}

// Each call of a clean run failed in turn, in each way its kind can fail.
void sweep(const DiskMaker& make_disk) {
  const testing_support::ScopedNoEndWaits no_waits;
  std::vector<FaultySystemCalls::LoggedCall> clean_log;
  {
    const std::unique_ptr<Disk> disk = make_disk();
    const SweptRun clean = run_frames(*disk, {});
    ASSERT_FALSE(clean.failure.has_value());
    for (int frame = 1; frame <= kFrameCount; ++frame) {
      ASSERT_EQ(state_of(*disk, frame), FrameState::Merged);
    }
    clean_log = clean.log;
  }
  expect_every_kind_swept_or_named(clean_log);
  int frame = 1;
  std::vector<int> nth_of_kind(static_cast<std::size_t>(Call::Count), 0);
  for (std::size_t k = 1; k <= clean_log.size(); ++k) {
    const FaultySystemCalls::LoggedCall& call = clean_log[k - 1];
    if (frame_named(call.target) != 0) frame = frame_named(call.target);
    const Met met{call, frame};
    const int nth = ++nth_of_kind[static_cast<std::size_t>(call.call)];
    for (const Fault& fault : faults_for(call.call)) {
      SCOPED_TRACE("call " + std::to_string(k) + " (" + testing_support::call_name(call.call) +
                   " " + call.target + ") " + fault.name);
      const std::unique_ptr<Disk> disk = make_disk();
      const SweptRun run =
          run_frames(*disk, [&](FaultySystemCalls& calls) { fault.inject(calls, nth); });
      expect_ended_as(*disk, run, fault.expected(met));
    }
  }
}

// The continue as framelabels-from's entry runs it: where to go on (the folder's listing), the
// records left on merged frames swept, then the frames; how it ended: a condition's number, the
// status of a frame that needs the user's word, or that of a folder that cannot be listed.
int continue_frames(Disk& disk, const std::function<void(FaultySystemCalls&)>& inject,
                    std::vector<FaultySystemCalls::LoggedCall>* log = nullptr) {
  FaultySystemCalls calls(disk.system());
  platform::ScopedSystemCalls seam(calls);
  console_lines::forget_console_binding();
  record_files::forget_record_state();
  disk.console().set_input("\n");
  if (inject) inject(calls);
  int status = 0;
  try {
    const std::optional<std::int32_t> lowest =
        frame_labels::where_to_continue(record_files::LetterCase::Exact, &status);
    if (lowest) {
      record_files::sweep_records();
      frame_labels::frame_merge_run({.first_frame = *lowest, .judge_by_files = true,
                                     .continues = true});
    }
  } catch (const failures::IoFailure& raised) {
    status = static_cast<int>(raised.condition);
  } catch (const record_files::SceneChanged&) {
    status = record_files::kSceneChangedStatus;
  }
  record_files::finish_units(true);
  record_files::disconnect_all_units();
  if (log != nullptr) *log = calls.log();
  return status;
}

// Each call of a clean continue failed in turn, in each way its kind can fail, the folder's
// listing among them: whatever the fault, no frame is lost or appended twice, and one more
// continue merges every frame exactly once.
void sweep_the_continue(const DiskMaker& make_disk) {
  const testing_support::ScopedNoEndWaits no_waits;
  std::vector<FaultySystemCalls::LoggedCall> clean_log;
  {
    const std::unique_ptr<Disk> disk = make_disk();
    make_frames(*disk);
    ASSERT_EQ(continue_frames(*disk, {}, &clean_log), 0);
  }
  std::vector<int> nth_of_kind(static_cast<std::size_t>(Call::Count), 0);
  std::set<Call> swept;
  for (std::size_t k = 1; k <= clean_log.size(); ++k) {
    const FaultySystemCalls::LoggedCall& call = clean_log[k - 1];
    const int nth = ++nth_of_kind[static_cast<std::size_t>(call.call)];
    std::vector<Fault> faults = faults_for(call.call);
    if (call.call == Call::ListFolder || call.call == Call::FullPath) {
      faults.push_back(failing(kAccessRefused, {}, call.call));
    }
    for (const Fault& fault : faults) {
      SCOPED_TRACE("call " + std::to_string(k) + " (" + testing_support::call_name(call.call) +
                   " " + call.target + ") " + fault.name);
      swept.insert(call.call);
      const std::unique_ptr<Disk> disk = make_disk();
      make_frames(*disk);
      continue_frames(*disk, [&](FaultySystemCalls& calls) { fault.inject(calls, nth); });
      for (int frame = 1; frame <= kFrameCount; ++frame) {
        EXPECT_NE(state_of(*disk, frame), FrameState::Corrupt) << "frame " << frame;
      }
      EXPECT_EQ(continue_frames(*disk, {}), 0);
      for (int frame = 1; frame <= kFrameCount; ++frame) {
        EXPECT_EQ(state_of(*disk, frame), FrameState::Merged) << "frame " << frame;
      }
    }
  }
  EXPECT_EQ(swept.count(Call::ListFolder), 1u) << "the folder's listing was never failed";
}

TEST(FaultSweep, TheContinueOnTheRealDiskLosesNoFrameAndIsMendedByTheNext) {
  sweep_the_continue([] { return std::make_unique<RealDisk>(); });
}

TEST(FaultSweep, TheContinueInMemoryTheSame) {
  sweep_the_continue([] { return std::make_unique<MemoryDisk>(); });
}

TEST(FaultSweep, OnTheRealDiskEveryFailingCallEndsAsTheStatusTableSaysAndLosesNoFrame) {
  sweep([] { return std::make_unique<RealDisk>(); });
}

TEST(FaultSweep, InMemoryEveryFailingCallEndsTheSame) {
  sweep([] { return std::make_unique<MemoryDisk>(); });
}

}  // namespace
