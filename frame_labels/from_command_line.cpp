// framelabels-from's command line. Its answers go to the standard streams as each platform's
// console tools write theirs (LF lines, CR LF on Windows), not through the console lines of the
// run: they are no part of the run's dialogue, and nothing of the run has started when they are
// written.
#include "frame_labels/from_command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#ifndef FRAMELABELS_VERSION
#error "FRAMELABELS_VERSION: the project's version, from the build"
#endif

namespace frame_labels {
namespace {

constexpr std::string_view kUsage =
    "usage: framelabels-from N   (merge frames N, N+1, ...; N from 1 to 9999)";

constexpr std::string_view kHelp =
    "Merges the frames of the current folder as framelabels does, but from frame N\n"
    "on: for frames N, N+1, ... it appends the lines after the marker line of each\n"
    "label file FRAMEnnnn_TXT.pov to its scene file FRAMEnnnn.pov and deletes the\n"
    "label file, up to the first frame without a scene file. Frames below N are not\n"
    "touched. The dialogue, the reports and the exit statuses are framelabels'; any\n"
    "other command line ends with status 64 and changes nothing.\n"
    "  N          the first frame, from 1 to 9999; leading zeros are allowed\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

constexpr std::string_view kVersion = "framelabels-from (framelabels) " FRAMELABELS_VERSION;

bool is_digit(auto character) { return character >= '0' && character <= '9'; }

template <typename Char>
std::optional<std::int32_t> frame_of(std::basic_string_view<Char> name) {
  constexpr std::string_view kPrefix = "FRAME";
  constexpr std::string_view kSuffix = "_TXT.pov";
  if (name.size() != kPrefix.size() + 4 + kSuffix.size()) return std::nullopt;
  for (std::size_t at = 0; at < kPrefix.size(); ++at) {
    if (name[at] != static_cast<Char>(kPrefix[at])) return std::nullopt;
  }
  for (std::size_t at = 0; at < kSuffix.size(); ++at) {
    if (name[kPrefix.size() + 4 + at] != static_cast<Char>(kSuffix[at])) return std::nullopt;
  }
  std::int32_t frame = 0;
  for (std::size_t at = kPrefix.size(); at < kPrefix.size() + 4; ++at) {
    if (!is_digit(name[at])) return std::nullopt;
    frame = frame * 10 + static_cast<std::int32_t>(name[at] - static_cast<Char>('0'));
  }
  if (frame == 0) return std::nullopt;
  return frame;
}

// Writes text to stream; false when the stream refused any of it.
bool put(std::string_view text, std::FILE* stream) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace

FromCommand parse_from_command(std::span<const std::string_view> arguments) {
  FromCommand command;
  command.without_arguments = arguments.empty();
  if (arguments.size() != 1) return command;
  const std::string_view argument = arguments[0];
  if (argument == "--help") {
    command.request = FromRequest::Help;
    return command;
  }
  if (argument == "--version") {
    command.request = FromRequest::Version;
    return command;
  }
  if (argument.empty()) return command;
  std::int32_t value = 0;
  for (const char character : argument) {
    if (!is_digit(character)) return command;
    value = value * 10 + (character - '0');
    // Beyond the last frame already: leading zeros never get here, however many.
    if (value > kLastFirstIndex) return command;
  }
  if (value < 1) return command;
  command.request = FromRequest::Run;
  command.first_index = value;
  return command;
}

std::optional<std::int32_t> label_file_frame(std::string_view name) { return frame_of(name); }

std::optional<std::int32_t> label_file_frame(std::wstring_view name) { return frame_of(name); }

std::optional<std::int32_t> lowest_label_frame(const std::filesystem::path& folder) {
  // Every failure is the end of the scan: the hint is a courtesy, never a reason to fail.
  std::error_code error;
  std::optional<std::int32_t> lowest;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<std::int32_t> frame = label_file_frame(entry->path().filename().native());
    std::error_code status_error;
    if (frame && (!lowest || *frame < *lowest) && entry->is_regular_file(status_error)) {
      lowest = frame;
    }
  }
  return lowest;
}

std::string_view usage_line() { return kUsage; }

int answer_without_running(const FromCommand& command) {
  if (command.request == FromRequest::Help || command.request == FromRequest::Version) {
    const bool written = command.request == FromRequest::Help
                             ? put(kUsage, stdout) && put("\n", stdout) && put(kHelp, stdout)
                             : put(kVersion, stdout) && put("\n", stdout);
    if (written && std::fflush(stdout) == 0) return 0;
    const std::string reason = std::strerror(errno);
    put("framelabels-from: standard output refused the text: " + reason + "\n", stderr);
    return kOutputErrorStatus;
  }
  put(kUsage, stderr);
  put("\n", stderr);
  if (command.without_arguments) {
    if (const std::optional<std::int32_t> lowest = lowest_label_frame(".")) {
      const std::string number = std::to_string(*lowest);
      const std::string name = "FRAME" + std::string(4 - number.size(), '0') + number + "_TXT.pov";
      // After 28 or 46 that frame is merged already and only its label file is left: the hint says
      // so, as going on from it would append its labels a second time.
      const std::string next = *lowest < 9999
                                   ? "run framelabels-from " + std::to_string(*lowest + 1)
                                   : "nothing is left to merge";
      put("the lowest label file here is " + name + ": framelabels-from " + number +
              " (after status 28 or 46 at frame " + number + ", delete it and " + next + ")\n",
          stderr);
    }
  }
  std::fflush(stderr);
  return kUsageStatus;
}

}  // namespace frame_labels
