/*
 * Builds the names of a frame's two files and reads the frame number back out of such names. Both
 * directions share the prefix and suffixes above them, so a name built for frames 1 to 9999 parses
 * back to the same frame. Scene and label names differ in length, so no name can pass as both.
 */
#include "record_files/frame_names.h"

namespace record_files {
namespace {

constexpr std::string_view kPrefix = "FRAME";
constexpr std::string_view kSceneSuffix = ".pov";
constexpr std::string_view kLabelSuffix = "_TXT.pov";

std::string frame_file_name(std::int32_t frame, std::string_view suffix) {
  std::string name(kPrefix);
  // Takes the digits from the thousands down, zeros included: 42 gives 0, 0, 4, 2, so "0042". A
  // fifth digit would be lost: 12345 would give "2345".
  for (std::int32_t unit = 1000; unit > 0; unit /= 10) {
    name += static_cast<char>('0' + frame / unit % 10);
  }
  name += suffix;
  return name;
}

bool same_letter(char character, char expected, LetterCase letter_case) {
  if (character == expected) return true;
  if (letter_case == LetterCase::Exact) return false;
  // Only ASCII letters fold: the names' own letters are all ASCII.
  const char other = expected >= 'a' && expected <= 'z'   ? static_cast<char>(expected - 32)
                     : expected >= 'A' && expected <= 'Z' ? static_cast<char>(expected + 32)
                                                          : expected;
  return character == other;
}

std::optional<std::int32_t> frame_of(std::string_view name, std::string_view suffix,
                                     LetterCase letter_case) {
  // The exact length is settled first, so the indexes below stay inside the name and nothing may
  // follow the suffix.
  if (name.size() != kPrefix.size() + 4 + suffix.size()) return std::nullopt;
  for (std::size_t at = 0; at < kPrefix.size(); ++at) {
    if (!same_letter(name[at], kPrefix[at], letter_case)) return std::nullopt;
  }
  for (std::size_t at = 0; at < suffix.size(); ++at) {
    if (!same_letter(name[kPrefix.size() + 4 + at], suffix[at], letter_case)) return std::nullopt;
  }
  std::int32_t frame = 0;
  for (std::size_t at = kPrefix.size(); at < kPrefix.size() + 4; ++at) {
    if (name[at] < '0' || name[at] > '9') return std::nullopt;
    frame = frame * 10 + (name[at] - '0');
  }
  // "0000" has four digits but names no frame, as frames count from 1.
  if (frame == 0) return std::nullopt;
  return frame;
}

}  // namespace

std::string scene_file_name(std::int32_t frame) { return frame_file_name(frame, kSceneSuffix); }

std::string label_file_name(std::int32_t frame) { return frame_file_name(frame, kLabelSuffix); }

std::optional<std::int32_t> label_file_frame(std::string_view name, LetterCase letter_case) {
  return frame_of(name, kLabelSuffix, letter_case);
}

std::optional<std::int32_t> scene_file_frame(std::string_view name, LetterCase letter_case) {
  return frame_of(name, kSceneSuffix, letter_case);
}

}  // namespace record_files
