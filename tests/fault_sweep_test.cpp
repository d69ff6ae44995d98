// Fails every system call of a three-frame run in turn, with each error that call can give, and
// checks the end of the run against the condition table (record_io/io_failure.cpp) and the
// README's status table, and the files against the promise that no frame is ever lost or
// corrupted.
#include <optional>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_state.h"
#include "record_fixture.h"

namespace {

using record_io::Condition;
using testing_support::Call;
using testing_support::exists;
using testing_support::FaultySystemCalls;
using testing_support::read_file;
using testing_support::FrameState;
using testing_support::write_file;
using record_io::SystemError;
using testing_support::kAccessRefused;
using testing_support::kEndOfInput;
using testing_support::kInterrupted;
using testing_support::kInUse;
using testing_support::kIoError;
using testing_support::kNoSpace;
using testing_support::kNotFound;
using testing_support::kReadOnlyOpening;
using testing_support::kShortWrite;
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

void make_frames() {
  for (int frame = 1; frame <= kFrameCount; ++frame) {
    write_file(scene_name(frame), kFrames[frame - 1].scene);
    write_file(label_name(frame), kFrames[frame - 1].labels);
  }
}

FrameState state_of(int frame) {
  const Frame& expected = kFrames[frame - 1];
  const std::optional<std::string> labels =
      exists(label_name(frame)) ? std::optional(read_file(label_name(frame))) : std::nullopt;
  return testing_support::frame_state({expected.scene, expected.labels, expected.appended},
                                      read_file(scene_name(frame)), labels);
}

// The frame a path belongs to, or 0.
int frame_of(const std::string& target) {
  for (int frame = 1; frame <= kFrameCount; ++frame) {
    if (target == scene_name(frame) || target == label_name(frame)) {
      return frame;
    }
  }
  return 0;
}

struct Expected {
  std::optional<Condition> condition;  // none: the run finishes
  std::int32_t unit = 0;
  int stopped_at = kFrameCount + 1;  // the frame the run stops at
};

// What the README's status table says a failure of this call with this error ends in.
Expected expected_end(const FaultySystemCalls::LoggedCall& failed, SystemError error) {
  const int frame = frame_of(failed.target);
  const bool scene = failed.target.ends_with(".pov") && !failed.target.ends_with("_TXT.pov");
  const bool has_records = frame != 0 && !kFrames[frame - 1].appended.empty();
  const auto at = [&](Condition condition, std::int32_t unit) {
    return Expected{condition, unit, frame};
  };
  const Condition read_only = scene ? Condition::WriteToReadOnly : Condition::InconsistentOpenClose;
  switch (failed.call) {
    case Call::KindOf:
      return Expected{std::nullopt, 0, frame};  // the scene seems missing: the run finishes there
    case Call::Open:
      if (error == kNotFound) return at(Condition::FileNotFound, scene ? 10 : 11);
      if (error == kAccessRefused) return at(Condition::AccessDenied, scene ? 10 : 11);
      if (error == kReadOnlyOpening && (!scene || has_records)) return at(read_only, scene ? 10 : 11);
      if (error == kReadOnlyOpening) return {};
      return at(Condition::OpenFailure, scene ? 10 : 11);
    case Call::Read:
      if (error == kInterrupted) return {};
      // Whether in the search or the copy: a failed read is no missing marker and no end.
      return at(Condition::ReadError, 11);
    case Call::Allocate:  // only the read-ahead takes memory
      return Expected{Condition::NoBufferMemory, 11, 0};
    case Call::Write:
      if (error == kInterrupted || error == kShortWrite) return {};
      return at(Condition::WriteError, 10);
    case Call::Sync:  // the labels are not known to be on the disk: their file stays
      return at(Condition::WriteError, 10);

    case Call::Close:
      return at(Condition::CloseError, scene ? 10 : 11);
    case Call::Remove:
      return at(Condition::CloseError, 11);
    case Call::ConsoleWrite:
      return Expected{Condition::WriteError, -1, 0};
    case Call::ConsoleRead:
      if (error == kInterrupted) return {};
      return Expected{Condition::ReadError, -4, kFrameCount + 1};
    default:
      return {};  // the console device takes over
  }
}

std::vector<SystemError> errors_for(Call call) {
  switch (call) {
    case Call::Open:
      return {kNotFound, kAccessRefused, kReadOnlyOpening, kIoError, kTooManyFiles, kInUse};
    case Call::Read: return {kIoError, kInterrupted};
    case Call::Write: return {kNoSpace, kIoError, kInterrupted, kShortWrite};
    case Call::Seek:
    case Call::Close:
    case Call::Sync: return {kIoError};
    case Call::Remove: return {kAccessRefused, kIoError};
    case Call::KindOf: return {kAccessRefused};
    case Call::StandardStream:
    case Call::StreamKind:
    case Call::Allocate: return {kIoError};
    case Call::ConsoleRead: return {kIoError, kInterrupted};
    case Call::ConsoleWrite: return {kEndOfInput, kIoError};
    default: return {};
  }
}

TEST(FaultSweep, EveryFailingCallEndsAsTheStatusTableSaysAndLosesNoFrame) {
  std::vector<FaultySystemCalls::LoggedCall> clean_log;
  {
    testing_support::ScratchDir dir;
    make_frames();
    FaultySystemCalls calls;
    record_io::ScopedSystemCalls seam(calls);
    record_io::forget_console_binding();
    calls.set_console_input("\n");
    frame_labels::frame_merge_run();
    for (int frame = 1; frame <= kFrameCount; ++frame) ASSERT_EQ(state_of(frame), FrameState::Merged);
    clean_log = calls.log();
  }
  int cases = 0;
  for (std::size_t k = 1; k <= clean_log.size(); ++k) {
    const FaultySystemCalls::LoggedCall& call = clean_log[k - 1];
    for (const SystemError error : errors_for(call.call)) {
      SCOPED_TRACE("call " + std::to_string(k) + " (" + testing_support::call_name(call.call) +
                   " " + call.target + ") fails with " +
                   std::to_string(static_cast<int>(error.kind)) + "/" +
                   std::to_string(error.code));
      ++cases;
      testing_support::ScratchDir dir;
      make_frames();
      FaultySystemCalls calls;
      record_io::ScopedSystemCalls seam(calls);
      record_io::forget_console_binding();
      calls.set_console_input("\n");
      calls.fail_overall(static_cast<int>(k), error);
      std::optional<record_io::IoFailure> failure;
      try {
        frame_labels::frame_merge_run();
      } catch (const record_io::IoFailure& raised) {
        failure = raised;
      }
      record_io::disconnect_all_units();  // as the ending does

      const Expected expected = expected_end(call, error);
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
      while (frame <= kFrameCount && state_of(frame) == FrameState::Merged) ++frame;
      // The failing frame itself may have ended merged (a refused close deletes all the same).
      if (expected.stopped_at != 0) {
        EXPECT_TRUE(frame == expected.stopped_at ||
                    (expected.condition && frame == expected.stopped_at + 1))
            << "stopped at frame " << frame;
      }
      if (frame <= kFrameCount) {
        EXPECT_NE(state_of(frame), FrameState::Corrupt);
        for (int later = frame + 1; later <= kFrameCount; ++later) {
          EXPECT_EQ(state_of(later), FrameState::Untouched) << "frame " << later;
        }
      }
    }
  }
  EXPECT_GT(cases, 100);
}

}  // namespace
