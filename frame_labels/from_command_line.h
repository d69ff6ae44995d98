// The command line of framelabels-from, the run that starts at a frame of the user's choice or
// goes on from the lowest label file left: what its arguments ask for, the lowest frame whose
// label file is in a folder, and the answers it gives without running (usage, help, version,
// nothing left to merge).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "record_files/append_record.h"
#include "record_files/frame_names.h"

namespace frame_labels {

// The usage status of the BSD sysexits convention: no condition of the run ends with it.
inline constexpr int kUsageStatus = 64;
// The same convention's output error: the help or the version could not be written.
inline constexpr int kOutputErrorStatus = 74;

inline constexpr std::int32_t kLastFirstIndex = 9999;

enum class FromRequest { Run, Continue, Help, Version, Usage };

struct FromCommand {
  FromRequest request = FromRequest::Usage;
  std::int32_t first_index = 0;  // Run: from 1 to kLastFirstIndex
  // Run, Continue: the user's word on the first frame's ending (--cut-appended, --keep-ending).
  record_files::EndingWord ending_word = record_files::EndingWord::None;
  // Usage: the command line asked for nothing at all (no argument, or "--" alone).
  bool asked_nothing = false;
  // Usage: what was wrong, one line without the program's name and the line end.
  std::string problem;
};

// How the platform's console tools take their options.
struct OptionForms {
  bool slash_help = false;  // "/?" is --help
};

// What the arguments after the program's name ask for: exactly one of a decimal N from 1 to 9999
// (digits 0 to 9 only, leading zeros allowed), --continue, --help (-h) or --version, and with N
// or --continue at most one of --cut-appended and --keep-ending; "--" ends the options, so that
// what follows it is N. Anything else is a Usage, with its problem.
FromCommand parse_from_command(std::span<const std::string_view> arguments,
                               OptionForms forms = {});

using record_files::LetterCase;

// Answers a command that is no Run and no Continue: the help or the version on standard output
// (status 0, or kOutputErrorStatus when it could not be written), or on standard error what was
// wrong, the usage lines, when nothing was asked the lowest label file of the working directory,
// and the line that points to the help (kUsageStatus). Reads the folder's names and nothing
// else; touches no file.
int answer_without_running(const FromCommand& command, LetterCase letter_case);

// The status of a continue in a folder whose names cannot be read (the sysexits convention's
// "no permission"): it cannot tell what is left, so it changes nothing.
inline constexpr int kFolderUnreadableStatus = 77;

// For Continue: the lowest label file of the working directory, said on standard error as the
// frame the run goes on from; or none, having said why, with the status to end with in *status:
// 0 with nothing left to merge (then the records left on merged scenes are swept first),
// kFolderUnreadableStatus where the folder's names cannot be read.
std::optional<std::int32_t> where_to_continue(LetterCase letter_case, int* status);

}  // namespace frame_labels
