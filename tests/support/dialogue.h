// The console dialogue and the file names that a run over numbered frames is expected to give.
#pragma once

#include <string>

namespace testing_support {

inline const std::string kBannerLine = " framelabels: frame label merger release 2026-12-22\r\n";
inline const std::string kFinishLine = " Finished! Press ENTER to exit\r\n";
// The line of a label file after which its labels start.
inline const std::string kMarker = "This povray file contains only the labels";

// "FRAME0001" and the suffix; "FRAME****" from index 10000 on.
inline std::string frame_name(int index, const char* suffix) {
  return "FRAME" + (index < 10000 ? std::to_string(10000 + index).substr(1) : "****") + suffix;
}

// The frame line for index: the integer field, T or F, the scene file name.
inline std::string frame_line(int index, bool exists) {
  const std::string number = std::to_string(index);
  return std::string(12 - number.size(), ' ') + number + (exists ? " T " : " F ") +
         frame_name(index, ".pov") + "\r\n";
}

inline std::string progress_line(int index) {
  const std::string number = std::to_string(index);
  return " Dealing with index" + std::string(5 - number.size(), ' ') + number + "\r\n";
}

// The whole dialogue of a run that merges frames 1 to count and finishes at count + 1.
inline std::string finished_dialogue(int count) {
  std::string out = kBannerLine;
  for (int index = 1; index <= count; ++index) out += frame_line(index, true) + progress_line(index);
  return out + frame_line(count + 1, false) + kFinishLine;
}

}  // namespace testing_support
