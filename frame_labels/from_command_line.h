// The command line of framelabels-from, the run that starts at a frame of the user's choice: what
// its arguments ask for, the lowest frame whose label file is in a folder, and the answers it
// gives without running (usage, help, version).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace frame_labels {

// The usage status of the BSD sysexits convention: no condition of the run ends with it.
inline constexpr int kUsageStatus = 64;
// The same convention's output error: the help or the version could not be written.
inline constexpr int kOutputErrorStatus = 74;

inline constexpr std::int32_t kLastFirstIndex = 9999;

enum class FromRequest { Run, Help, Version, Usage };

struct FromCommand {
  FromRequest request = FromRequest::Usage;
  std::int32_t first_index = 0;  // Run: from 1 to kLastFirstIndex
  bool without_arguments = false;  // Usage: the command line held nothing
};

// What the arguments after the program's name ask for: exactly one of a decimal N from 1 to 9999
// (digits only, leading zeros allowed), --help or --version. Anything else is a Usage.
FromCommand parse_from_command(std::span<const std::string_view> arguments);

// The frame number of a label file's name, FRAMEnnnn_TXT.pov exactly (four digits, this letter
// case), when it is from 1 to 9999. Either kind of the platforms' names.
std::optional<std::int32_t> label_file_frame(std::string_view name);
std::optional<std::int32_t> label_file_frame(std::wstring_view name);

// The lowest frame whose label file is a regular file in folder (a link to one counts), or none;
// a folder that cannot be read has none.
std::optional<std::int32_t> lowest_label_frame(const std::filesystem::path& folder);

// The one line that every usage error prints, without its line end.
std::string_view usage_line();

// Answers a command that is no Run, on the standard streams: the help or the version on standard
// output (status 0, or kOutputErrorStatus when it could not be written), or the usage line on
// standard error, followed, when there were no arguments, by the lowest label file of the
// working directory (kUsageStatus). Reads the folder's names and nothing else; touches no file.
int answer_without_running(const FromCommand& command);

}  // namespace frame_labels
