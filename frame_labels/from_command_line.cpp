// framelabels-from's command line. Its answers go to the standard streams as each platform's
// console tools write theirs (LF lines, CR LF on Windows), not through the console lines of the
// run: they are no part of the run's dialogue, and nothing of the run has started when they are
// written. Standard error takes notes, bounded as a report is; standard output plain text.
#include "frame_labels/from_command_line.h"

#include <string>

#include "console_lines/console.h"
#include "failures/note.h"
#include "record_files/file_name.h"
#include "record_files/frame_files.h"

#ifndef FRAMELABELS_VERSION
#error "FRAMELABELS_VERSION: the project's version, from the build"
#endif

namespace frame_labels {
namespace {

constexpr std::string_view kProgram = "framelabels-from";

constexpr std::string_view kUsage =
    "usage: framelabels-from N           merge frames N, N+1, ... (N from 1 to 9999)\n"
    "       framelabels-from --continue  the same from the lowest label file left\n"
    "       either with --cut-appended or --keep-ending, when a run asked for one\n";

constexpr std::string_view kTryHelp = "Try 'framelabels-from --help'\n";

constexpr std::string_view kHelp =
    "\n"
    "Merges the frames of the current folder as framelabels does, but from frame N\n"
    "on, or from the lowest frame whose label file is left: for each frame it\n"
    "appends the lines after the marker line of the label file FRAMEnnnn_TXT.pov to\n"
    "the scene file FRAMEnnnn.pov and deletes the label file, up to the first frame\n"
    "without a scene file. Frames below it are not touched. The dialogue, the\n"
    "reports and the exit statuses are framelabels'; a wrong command line ends with\n"
    "status 64 and changes nothing. After a run that stopped early, however it\n"
    "stopped, mend the cause if there is one, then run:\n"
    "    echo | framelabels-from --continue\n"
    "  N             the first frame, from 1 to 9999; leading zeros are allowed\n"
    "  --continue    go on from the lowest label file left; with none left, say so\n"
    "                and change nothing\n"
    "  --cut-appended  the first frame's scene ends with label lines that a run\n"
    "                which stopped appended: take them off, merge the frame whole\n"
    "  --keep-ending   the label lines the first frame's scene ends with are its\n"
    "                own: keep them, append the labels behind them\n"
    "  -h, --help    print this help and exit (/? too on Windows)\n"
    "  --version     print the version and exit\n"
    "  --            end of the options: what follows is N\n";

constexpr std::string_view kVersion = "framelabels-from (framelabels) " FRAMELABELS_VERSION;

// An argument is shown at most this long in a message: enough to recognise it, never a flood.
constexpr std::size_t kShownArgumentBytes = 64;

bool is_digit(auto character) { return character >= '0' && character <= '9'; }

using record_files::label_file_name;
using record_files::scene_file_name;

// Text as a message shows it: each control character as \xHH, so that an argument or a path
// cannot move the cursor or forge a line, and at most limit bytes of it (cut before a UTF-8
// character rather than inside it), "..." marking the cut.
std::string shown(std::string_view text, std::size_t limit = std::string_view::npos) {
  std::string_view kept = text;
  if (text.size() > limit) {
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    kept = text.substr(0, end);
  }
  std::string out;
  for (const char character : kept) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += character;
    }
  }
  if (kept.size() < text.size()) out += "...";
  return out;
}

std::string quoted(std::string_view argument) {
  return "'" + shown(argument, kShownArgumentBytes) + "'";
}

// Whether argument is an option rather than N: a dash and a character that starts no number,
// so that "-3" is taken for the negative number it looks like.
bool is_option(std::string_view argument) {
  return argument.size() >= 2 && argument[0] == '-' && !is_digit(argument[1]);
}

// N, or the problem with it.
FromCommand frame_number(std::string_view argument) {
  FromCommand command;
  bool digits = !argument.empty();
  std::int32_t value = 0;
  for (const char character : argument) {
    if (!is_digit(character)) {
      digits = false;
      break;
    }
    // Beyond the last frame already: leading zeros never get here, however many.
    if (value <= kLastFirstIndex) value = value * 10 + (character - '0');
  }
  if (!digits) {
    command.problem = quoted(argument) +
                      " is not a frame number: N is from 1 to 9999, in the digits 0 to 9";
  } else if (value < 1 || value > kLastFirstIndex) {
    command.problem = quoted(argument) + " is out of range: N is from 1 to 9999";
  } else {
    command.request = FromRequest::Run;
    command.first_index = value;
  }
  return command;
}

void say(std::string_view text) { failures::write_note(text); }

}  // namespace

FromCommand parse_from_command(std::span<const std::string_view> arguments, OptionForms forms) {
  FromCommand chosen;
  std::string_view chosen_argument;
  std::string_view word_argument;
  record_files::EndingWord word = record_files::EndingWord::None;
  bool options_ended = false;
  bool any = false;
  for (const std::string_view argument : arguments) {
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && (argument == "--cut-appended" || argument == "--keep-ending")) {
      if (!word_argument.empty()) {
        FromCommand both;
        both.problem = quoted(argument) + " after " + quoted(word_argument) + ": give one of them";
        return both;
      }
      word_argument = argument;
      word = argument == "--cut-appended" ? record_files::EndingWord::CutAppended
                                          : record_files::EndingWord::KeepEnding;
      continue;
    }
    FromCommand command;
    if (options_ended || !(is_option(argument) || (forms.slash_help && argument == "/?"))) {
      command = frame_number(argument);
    } else if (argument == "--help" || argument == "-h" || argument == "/?") {
      command.request = FromRequest::Help;
    } else if (argument == "--version") {
      command.request = FromRequest::Version;
    } else if (argument == "--continue") {
      command.request = FromRequest::Continue;
    } else {
      command.problem = "unknown option " + quoted(argument);
      return command;
    }
    if (any) {
      FromCommand many;
      many.problem =
          "too many arguments: " + quoted(argument) + " after " + quoted(chosen_argument);
      return many;
    }
    any = true;
    chosen = command;
    chosen_argument = argument;
  }
  if (!any) {
    if (!word_argument.empty()) {
      chosen.problem = quoted(word_argument) + " is for a run: framelabels-from N " +
                       std::string(word_argument) + ", or framelabels-from --continue " +
                       std::string(word_argument);
      return chosen;
    }
    chosen.asked_nothing = true;
    chosen.problem = "no frame given: a frame number N from 1 to 9999, or --continue";
  }
  if (chosen.request == FromRequest::Run || chosen.request == FromRequest::Continue) {
    chosen.ending_word = word;
  }
  return chosen;
}

int answer_without_running(const FromCommand& command, LetterCase letter_case) {
  if (command.request == FromRequest::Help || command.request == FromRequest::Version) {
    std::string reason;
    if (console_lines::write_plain_text(command.request == FromRequest::Help ? kUsage : kVersion,
                                        &reason) &&
        console_lines::write_plain_text(command.request == FromRequest::Help ? kHelp : "\n",
                                        &reason)) {
      return 0;
    }
    say(std::string(kProgram) + ": standard output refused the text: " + reason + "\n");
    return kOutputErrorStatus;
  }
  std::string text = std::string(kProgram) + ": " + command.problem + "\n" + std::string(kUsage);
  if (command.asked_nothing) {
    if (const std::optional<std::int32_t> lowest = record_files::lowest_label_frame(letter_case)) {
      text += "the lowest label file here is " + label_file_name(*lowest) +
              ": framelabels-from --continue goes on from frame " + std::to_string(*lowest) +
              "\n";
    }
  }
  say(text + std::string(kTryHelp));
  return kUsageStatus;
}

std::optional<std::int32_t> where_to_continue(LetterCase letter_case, int* status) {
  *status = 0;
  std::string listing_failure;
  const std::optional<std::int32_t> lowest =
      record_files::lowest_label_frame(letter_case, 0, &listing_failure);
  const record_files::ShownName folder = record_files::full_path_of(".");
  const std::string_view shown_folder = folder.view();
  // A folder that may be searched but not read (mode 0333) hides what is left: never "nothing".
  if (!listing_failure.empty()) {
    *status = kFolderUnreadableStatus;
    say(std::string(kProgram) + ": cannot read the names in " + shown(shown_folder) + " (" +
        listing_failure +
        "), so what is left to merge is not known; nothing changed. Name the frame to go on " +
        "from: framelabels-from N (the frame of the last 'Dealing with index' line)\n");
    return std::nullopt;
  }
  if (lowest) {
    // A label file without its scene is where the run finishes, as framelabels' would: said, so
    // that going on again is not taken to get any further.
    const std::string scene = scene_file_name(*lowest);
    const bool scene_missing = !record_files::scene_file_exists(*lowest);
    say(std::string(kProgram) + ": going on from frame " + std::to_string(*lowest) +
        ", the lowest label file left (" + label_file_name(*lowest) + ")" +
        (scene_missing ? ", whose scene " + scene + " is missing: the run finishes there" : "") +
        "\n");
    return lowest;
  }
  // The records that runs ended before their folder's sync left on merged frames go all the
  // same, and the message says so.
  const int swept = record_files::sweep_records();
  say(std::string(kProgram) + ": nothing left to merge in " + shown(shown_folder) +
      ": no label file FRAMEnnnn_TXT.pov; " +
      (swept == 0 ? std::string("nothing changed")
                  : "no frame changed, the records left on " + std::to_string(swept) +
                        (swept == 1 ? " merged scene" : " merged scenes") + " removed") +
      "\n");
  return std::nullopt;
}

}  // namespace frame_labels
