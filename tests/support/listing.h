// What the stack listing of a report must show: its header, and the rows that name the frame
// run's routines at lines of frame_run.cpp (FRAME_RUN_SOURCE, where the tests find it).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

inline const std::string kListingHeader =
    "Image              PC        Routine            Line        Source             ";

// The number of the line of frame_run.cpp that holds text, or -1.
inline int source_line_of(const std::string& text) {
  std::ifstream source(FRAME_RUN_SOURCE);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  return -1;
}

// The named rows of a failure raised in the frame run at the statement that holds text.
inline std::vector<std::string> named_at(const std::string& statement) {
  return {"frame_merge_run " + std::to_string(source_line_of(statement)) + " frame_run.cpp"};
}

}  // namespace testing_support
