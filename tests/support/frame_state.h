// What a frame looks like after a run that may have ended anywhere: the promise is that it is
// untouched, merged, or (the one in progress) holds whole records with its label file kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

enum class FrameState { Untouched, Merged, MergedLabelKept, InProgress, Corrupt };

struct ExpectedFrame {
  std::string scene;                  // before the run
  std::string labels;                 // the label file before the run
  std::vector<std::string> appended;  // the records the merge adds, line ends included
};

// labels_now is none when the label file is gone.
inline FrameState frame_state(const ExpectedFrame& expected, const std::string& scene_now,
                              const std::optional<std::string>& labels_now) {
  if (labels_now && *labels_now != expected.labels) return FrameState::Corrupt;
  std::string prefix = expected.scene;
  const std::size_t records = expected.appended.size();
  for (std::size_t whole = 0; whole <= records; ++whole) {
    if (scene_now == prefix) {
      if (whole == 0 && labels_now) return FrameState::Untouched;
      if (whole == records) return labels_now ? FrameState::MergedLabelKept : FrameState::Merged;
      return labels_now ? FrameState::InProgress : FrameState::Corrupt;
    }
    if (whole < records) prefix += expected.appended[whole];
  }
  return FrameState::Corrupt;
}

}  // namespace testing_support
