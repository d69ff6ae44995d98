// A long run's frames, and the promise checked after it ended anywhere: frames merged, then at
// most one in progress (whole records, label file kept), then frames untouched.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "frame_state.h"
#include "scratch_dir.h"

namespace testing_support {

// A run that a test ends once it has shown a frame has a standard output of one page: what was
// read of it ends at most a page behind what the tool wrote, and the tool writes at most a page
// more before it waits, so that it is at most two pages of dialogue (56 bytes a frame) past the
// frame shown. Ended at the latest that far from the last frame, it is ended mid-way however
// fast the disk is.
inline constexpr int kOnePage = 4096;
inline constexpr int kLongRunFrames = 200;
inline constexpr int kLastFrameToEndAt = kLongRunFrames - 2 * kOnePage / 56 - 2;

// Frame n: a short scene, and four records behind the marker as a comment.
inline ExpectedFrame long_run_frame(int frame) {
  ExpectedFrame expected;
  expected.scene = "scene " + std::to_string(frame) + "\r\n";
  expected.labels = "// This povray file contains only the labels\n";
  expected.appended.reserve(4);
  for (int line = 0; line < 4; ++line) {
    expected.appended.push_back("text{\"" + std::to_string(frame) + "." + std::to_string(line) +
                                "\"}\r\n");
    expected.labels += expected.appended.back();
  }
  return expected;
}

inline void make_long_run(const std::string& directory, int frames = kLongRunFrames) {
  std::filesystem::create_directories(directory);
  for (int frame = 1; frame <= frames; ++frame) {
    const ExpectedFrame expected = long_run_frame(frame);
    write_file(directory + "/" + frame_name(frame, ".pov"), expected.scene);
    write_file(directory + "/" + frame_name(frame, "_TXT.pov"), expected.labels);
  }
}

inline FrameState long_run_state(const std::string& directory, int frame) {
  const std::string label_path = directory + "/" + frame_name(frame, "_TXT.pov");
  const std::optional<std::string> labels =
      exists(label_path) ? std::optional(read_file(label_path)) : std::nullopt;
  return frame_state(long_run_frame(frame),
                     read_file(directory + "/" + frame_name(frame, ".pov")), labels);
}

// The first frame not merged; frames + 1 when all are.
inline int first_unmerged(const std::string& directory, int frames = kLongRunFrames) {
  int frame = 1;
  while (frame <= frames && long_run_state(directory, frame) == FrameState::Merged) ++frame;
  return frame;
}

inline void expect_no_frame_lost(const std::string& directory, int frames = kLongRunFrames) {
  const int frame = first_unmerged(directory, frames);
  if (frame > frames) return;
  const FrameState current = long_run_state(directory, frame);
  EXPECT_TRUE(current == FrameState::Untouched || current == FrameState::InProgress ||
              current == FrameState::MergedLabelKept)
      << "frame " << frame;
  for (int later = frame + 1; later <= frames; ++later) {
    ASSERT_EQ(long_run_state(directory, later), FrameState::Untouched) << "frame " << later;
  }
}

}  // namespace testing_support
