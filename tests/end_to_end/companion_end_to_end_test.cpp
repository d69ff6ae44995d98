// framelabels-from, run end to end as framelabels is, by every runner (runner.h): going on after
// each way a run stops early, from the last frame, its command line, and from frame 1 the very
// run of framelabels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "long_run.h"
#include "tool_test.h"

namespace {

using testing_support::Event;
using testing_support::exists;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::long_run_frame;
using testing_support::long_run_state;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::Runner;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;
using FrameState = testing_support::FrameState;

const std::string& kBanner = testing_support::kBannerLine;
const std::string& kFinish = testing_support::kFinishLine;
const std::string kUsage =
    "usage: framelabels-from N           merge frames N, N+1, ... (N from 1 to 9999)\n"
    "       framelabels-from --continue  the same from the lowest label file left\n"
    "       either with --cut-appended or --keep-ending, when a run asked for one\n";
const std::string kTryHelp = "Try 'framelabels-from --help'\n";
const std::string kNoFrame =
    "framelabels-from: no frame given: a frame number N from 1 to 9999, or --continue\n";
const std::string kNotANumber =
    " is not a frame number: N is from 1 to 9999, in the digits 0 to 9\n";
const std::string kOutOfRange = " is out of range: N is from 1 to 9999\n";

// What --continue says before it goes on from frame.
std::string going_on(int frame) {
  return "framelabels-from: going on from frame " + std::to_string(frame) +
         ", the lowest label file left (" + frame_name(frame, "_TXT.pov") + ")\n";
}

// framelabels-from's command: the runner's command for framelabels, with the program beside it
// (framelabels-from, framelabels-from.exe) in its place.
ToolOptions companion_options(const Runner& runner) {
  ToolOptions options = runner.options();
  std::string& program = options.command.back();
  program.insert(program.rfind("framelabels") + std::string("framelabels").size(), "-from");
  return options;
}

// The dialogue of a run that merges frames first to last and finishes at last + 1.
std::string dialogue(int first, int last) {
  std::string out = kBanner;
  for (int index = first; index <= last; ++index) {
    out += frame_line(index, true) + progress_line(index);
  }
  return out + frame_line(last + 1, false) + kFinish;
}

// The named rows of standard input ending in the pause after a failed search: the console read
// in LOCLABEL (the first after its definition), and the search's call in the run.
std::vector<std::string> named_in_the_search_pause() {
  std::ifstream source(FRAME_RUN_SOURCE);
  int read_line = -1;
  bool inside = false;
  std::string line;
  for (int number = 1; read_line < 0 && std::getline(source, line); ++number) {
    inside = inside || line.find("void LOCLABEL(") != std::string::npos;
    if (inside && line.find("read_console_line();") != std::string::npos) read_line = number;
  }
  return {"LOCLABEL " + std::to_string(read_line) + " frame_run.cpp",
          named_at("LOCLABEL(labels, kMarker)")[0]};
}

// Every file of the folder and its bytes; folders by their names alone.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)";
  }
  return files;
}

// The report with the listing's Image and PC columns blanked: they name the program and where
// it lies in it, and nothing else differs between the two programs' reports.
std::string without_images(const std::string& err) {
  std::istringstream lines(err);
  std::string masked;
  bool in_listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (in_listing && line.size() >= 29) line.replace(0, 29, 29, ' ');
    in_listing = in_listing || line.rfind("Image ", 0) == 0;
    masked += line + "\n";
  }
  return masked;
}

// Runs framelabels or framelabels-from, as a user other than root meets the permission bits.
class Companion : public testing_support::ToolTest {
 protected:
  ToolResult run_framelabels(const std::string& input) const {
    ToolOptions options = this->options();
    options.permissions_apply = true;
    return run(input, options);
  }
  ToolOptions companion(const std::vector<std::string>& arguments) const {
    ToolOptions options = companion_options(runner());
    options.arguments = arguments;
    options.permissions_apply = true;
    return options;
  }
  ToolResult run_companion(const std::vector<std::string>& arguments,
                           const std::string& input) const {
    return run(input, companion(arguments));
  }
  ToolResult run_from(int first, const std::string& input) const {
    return run_companion({std::to_string(first)}, input);
  }

  // Frames 1 to count, as long_run_frame makes them.
  static void make_frames(int count) {
    for (int frame = 1; frame <= count; ++frame) {
      write_file(frame_name(frame, ".pov"), long_run_frame(frame).scene);
      write_file(frame_name(frame, "_TXT.pov"), long_run_frame(frame).labels);
    }
  }
  static void merged_already(int frame) {
    std::string scene = long_run_frame(frame).scene;
    for (const std::string& record : long_run_frame(frame).appended) scene += record;
    write_file(frame_name(frame, ".pov"), scene);
    std::filesystem::remove(frame_name(frame, "_TXT.pov"));
  }
  void clear() const { testing_support::clear_directory(dir.path()); }
  static std::string hint(int frame) {
    return "the lowest label file here is " + frame_name(frame, "_TXT.pov") +
           ": framelabels-from --continue goes on from frame " + std::to_string(frame) + "\n";
  }
  // What --continue says in the scratch directory with nothing left to merge.
  std::string nothing_left() const {
    return "framelabels-from: nothing left to merge in " + runner().path(dir.path()) +
           ": no label file FRAMEnnnn_TXT.pov; nothing changed\n";
  }
};

INSTANTIATE_TEST_SUITE_P(Runners, Companion, ::testing::ValuesIn(testing_support::runners()),
                         testing_support::runner_name);

// A run that stopped early at a frame, the cause mended as the documents say, and the run from
// there, by its number and by --continue: every frame merged once, under its own number.
// Without an argument, framelabels-from names the frame to go on from.
TEST_P(Companion, GoesOnWhereARunStoppedEarly) {
  const std::string scene_3 = frame_name(3, ".pov");
  const std::string labels_3 = frame_name(3, "_TXT.pov");
  struct Case {
    const char* name;
    std::function<void()> spoil;  // what stops framelabels
    int status;
    std::string condition;  // of framelabels' report, where there is one
    std::function<void()> mend;
    int from;
    int missing = 0;  // a frame that is not there at all
  } cases[] = {
      {"24: a label file without its marker",
       [&] { write_file(labels_3, "label 3, its marker forgotten\n"); }, 24,
       "framelabels: severe (24): end-of-file during read, unit 11, file " + path(labels_3),
       [&] { write_file(labels_3, long_run_frame(3).labels); }, 3},
      {"29: frames 1 and 2 merged by an earlier run",
       [&] {
         merged_already(1);
         merged_already(2);
       },
       29, "framelabels: severe (29): file not found, unit 11, file " + path(frame_name(1, "_TXT.pov")),
       [] {}, 3},
      {"46: a read-only label file, its frame merged",
       [&] { chmod(labels_3.c_str(), 0444); }, 46,
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path(labels_3),
       [&] {
         chmod(labels_3.c_str(), 0644);
         std::filesystem::remove(labels_3);
       },
       4},
      {"47: a read-only scene", [&] { chmod(scene_3.c_str(), 0444); }, 47,
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path(scene_3),
       [&] { chmod(scene_3.c_str(), 0644); }, 3},
      {"a gap at frame 3, where the run finished",
       [&] {
         std::filesystem::remove(scene_3);
         std::filesystem::remove(labels_3);
       },
       0, "", [] {}, 4, 3},
  };
  constexpr int kFrames = 5;
  for (const Case& row : cases) {
    for (const bool by_continue : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (by_continue ? ", then --continue" : ", then N"));
      clear();
      make_frames(kFrames);
      row.spoil();
      const ToolResult stopped = run_framelabels(runner().enter());
      EXPECT_EQ(stopped.status, row.status) << stopped.err;
      EXPECT_EQ(report_of(stopped).condition, row.condition);
      row.mend();

      const std::map<std::string, std::string> before = snapshot(dir.path());
      const ToolResult asked = run_companion({}, runner().enter());
      EXPECT_EQ(asked.status, 64);
      EXPECT_EQ(asked.out, "");
      EXPECT_EQ(runner().lines(asked.err), kNoFrame + kUsage + hint(row.from) + kTryHelp);
      EXPECT_EQ(snapshot(dir.path()), before);

      const ToolResult result = by_continue ? run_companion({"--continue"}, runner().enter())
                                            : run_from(row.from, runner().enter());
      EXPECT_EQ(result.out, dialogue(row.from, kFrames));
      EXPECT_EQ(runner().lines(result.err), by_continue ? going_on(row.from) : "");
      EXPECT_EQ(result.status, 0);
      for (int frame = 1; frame <= kFrames; ++frame) {
        if (frame == row.missing) {
          EXPECT_FALSE(exists(frame_name(frame, ".pov")));
        } else {
          EXPECT_EQ(long_run_state(dir.path(), frame), FrameState::Merged) << "frame " << frame;
        }
      }
    }
  }
}

// Interrupted in the middle of a long run: the frame in progress put back as it was before the
// run (or, merged with its label file kept, that file deleted), and the run from there.
TEST_P(Companion, GoesOnAfterAnInterrupt) {
  const int frames = testing_support::kLongRunFrames;
  testing_support::make_long_run(dir.path());
  {
    const std::string trigger = dir.path() + "/go";
    ToolOptions options = runner().options_for(Event::Interrupt, trigger);
    // A pipe of one page: the run cannot be far past the frame it has shown.
    options.stdout_pipe_size = testing_support::kOnePage;
    RunningTool tool(dir.path(), options);
    ASSERT_TRUE(tool.wait_for_output(progress_line(testing_support::kLastFrameToEndAt / 2)));
    runner().raise(tool, Event::Interrupt, trigger);
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(report_of(result).condition,
              "framelabels: error (200): program aborting due to control-C event");
    EXPECT_EQ(result.status, 0);
  }
  testing_support::expect_no_frame_lost(dir.path());
  const int stopped_at = testing_support::first_unmerged(dir.path());
  ASSERT_LE(stopped_at, frames) << "the run ended before the interrupt";
  int from = stopped_at;
  if (long_run_state(dir.path(), stopped_at) == FrameState::MergedLabelKept) {
    std::filesystem::remove(frame_name(stopped_at, "_TXT.pov"));
    ++from;
  } else {
    write_file(frame_name(stopped_at, ".pov"), long_run_frame(stopped_at).scene);
  }
  const ToolResult result = run_from(from, runner().enter());
  EXPECT_EQ(result.out, dialogue(from, frames));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(testing_support::first_unmerged(dir.path()), frames + 1);
}

// From 9999: one frame, then the name that no longer fits its field, and the finish.
TEST_P(Companion, FromTheLastFrame) {
  for (const int frame : {9998, 9999}) {
    write_file(frame_name(frame, ".pov"), "s\n");
    write_file(frame_name(frame, "_TXT.pov"), "// marker: This povray file contains only the labels\n" +
                                                  std::to_string(frame) + "\n");
  }
  write_file("FRAME****.pov", "never a frame\n");
  const ToolResult result = run_from(9999, runner().enter());
  EXPECT_EQ(result.out, kBanner + frame_line(9999, true) + progress_line(9999) +
                            frame_line(10000, false) + kFinish);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME9999.pov"), "s\n9999\r\n");
  EXPECT_FALSE(exists("FRAME9999_TXT.pov"));
  EXPECT_EQ(read_file("FRAME9998.pov"), "s\n");
  EXPECT_TRUE(exists("FRAME9998_TXT.pov"));
  EXPECT_EQ(read_file("FRAME****.pov"), "never a frame\n");
}

// A wrong command line: what was wrong, the usage lines and the way to the help on standard
// error, nothing on standard output, no file touched, status 64; with nothing asked, the lowest
// label file before the way to the help. The arguments reach the tool as a UTF-8 locale passes
// them (wine takes the exe's wide arguments from them by the locale), and a full-width 07 is no
// frame 7 there either: Windows' narrow arguments would make it one.
TEST_P(Companion, UsageErrorsSayWhatWasWrongAndChangeNothing) {
  make_frames(3);
  merged_already(1);
  // Names that are no label file, and a folder of a label file's name.
  for (const char* decoy : {"FRAME0000_TXT.pov", "FRAME01_TXT.pov", "FRAME00001_TXT.pov"}) {
    write_file(decoy, "// This povray file contains only the labels\nx\n");
  }
  std::filesystem::create_directory("FRAME0001_TXT.pov");
  write_file("FRAME0007.pov", "s\n");
  write_file("FRAME0007_TXT.pov", "// This povray file contains only the labels\nx\n");
  const std::string full_width_07 = "\xef\xbc\x90\xef\xbc\x97";
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;  // the first line
  } cases[] = {
      {{}, kNoFrame},
      {{"--"}, kNoFrame},
      {{"0"}, "framelabels-from: '0'" + kOutOfRange},
      {{"10000"}, "framelabels-from: '10000'" + kOutOfRange},
      {{"-3"}, "framelabels-from: '-3'" + kNotANumber},
      {{"7x"}, "framelabels-from: '7x'" + kNotANumber},
      {{""}, "framelabels-from: ''" + kNotANumber},
      {{"+5"}, "framelabels-from: '+5'" + kNotANumber},
      {{" 5"}, "framelabels-from: ' 5'" + kNotANumber},
      {{full_width_07}, "framelabels-from: '" + full_width_07 + "'" + kNotANumber},
      {{"3\x1b[2J"}, "framelabels-from: '3\\x1B[2J'" + kNotANumber},
      {{"--", "--help"}, "framelabels-from: '--help'" + kNotANumber},
      {{"2", "3"}, "framelabels-from: too many arguments: '3' after '2'\n"},
      {{"--help", "2"}, "framelabels-from: too many arguments: '2' after '--help'\n"},
      {{"--continue", "7"}, "framelabels-from: too many arguments: '7' after '--continue'\n"},
      {{"--frame"}, "framelabels-from: unknown option '--frame'\n"},
      {{"--HELP"}, "framelabels-from: unknown option '--HELP'\n"},
      {{"2", "--bogus"}, "framelabels-from: unknown option '--bogus'\n"},
      {{"--cut-appended"},
       "framelabels-from: '--cut-appended' is for a run: framelabels-from N --cut-appended, or "
       "framelabels-from --continue --cut-appended\n"},
      {{"--continue", "--keep-ending", "--cut-appended"},
       "framelabels-from: '--cut-appended' after '--keep-ending': give one of them\n"},
  };
  const std::map<std::string, std::string> before = snapshot(dir.path());
  const auto check = [&](const std::vector<std::string>& arguments, const std::string& err) {
    std::string name;
    for (const std::string& argument : arguments) name += "[" + argument + "]";
    SCOPED_TRACE(name);
    ToolOptions options = companion(arguments);
    options.command.insert(options.command.begin(), {"env", "LC_ALL=C.UTF-8"});
    const ToolResult result = run(runner().enter(), options);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(runner().lines(result.err), err);
    EXPECT_EQ(snapshot(dir.path()), before);
  };
  for (const Case& row : cases) {
    const bool asked_nothing = row.problem == kNoFrame;
    check(row.arguments, row.problem + kUsage + (asked_nothing ? hint(2) : "") + kTryHelp);
  }
  // "/?" is the help on Windows only.
  if (!runner().slash_asks_for_help()) {
    check({"/?"}, "framelabels-from: '/?'" + kNotANumber + kUsage + kTryHelp);
  }
  // A folder without label files: no hint.
  std::filesystem::create_directory("empty");
  const ToolResult result = testing_support::run_tool(dir.path() + "/empty", "", companion({}));
  EXPECT_EQ(result.status, 64);
  EXPECT_EQ(runner().lines(result.err), kNoFrame + kUsage + kTryHelp);
}

TEST_P(Companion, HelpAndVersion) {
  make_frames(1);
  const std::map<std::string, std::string> before = snapshot(dir.path());
  std::vector<std::vector<std::string>> asking_help = {{"--help"}, {"-h"}, {"--help", "--"}};
  if (runner().slash_asks_for_help()) asking_help.push_back({"/?"});
  std::string first_help;
  for (const std::vector<std::string>& arguments : asking_help) {
    SCOPED_TRACE(arguments[0]);
    const ToolResult result = run_companion(arguments, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string help = runner().lines(result.out);
    EXPECT_EQ(help.substr(0, kUsage.size()), kUsage) << help;
    EXPECT_NE(help.find("\n  --version  "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --continue  "), std::string::npos) << help;
    EXPECT_NE(help.find("\n    echo | framelabels-from --continue\n"), std::string::npos) << help;
    EXPECT_NE(help.find("status 64"), std::string::npos) << help;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    if (first_help.empty()) first_help = help;
    EXPECT_EQ(help, first_help);
  }
  {
    const ToolResult result = run_companion({"--version"}, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(runner().lines(result.out), "framelabels-from (framelabels) " FRAMELABELS_VERSION "\n");
  }
  // Standard output that takes nothing: the reason on standard error, and the output status.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ToolOptions options = companion({option});
    options.stdout_path = "/dev/full";
    const ToolResult result = testing_support::run_tool(dir.path(), "", options);
    EXPECT_EQ(result.status, 74);
    const std::string err = runner().lines(result.err);
    EXPECT_EQ(err.rfind("framelabels-from: standard output refused the text: ", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

// --continue goes on from the lowest label file left, whatever stopped the run and whichever
// frames above it still have theirs: label files 3 and 5 left, frame 4 a gap. The first run
// merges 3 and finishes at the gap, the second goes on from 5, a third finds nothing left and
// changes nothing. Each says where it goes on on standard error, so that standard output is the
// dialogue of framelabels.
TEST_P(Companion, ContinueGoesOnFromTheLowestLabelFileLeft) {
  make_frames(5);
  merged_already(1);
  merged_already(2);
  merged_already(4);
  std::filesystem::remove(frame_name(4, ".pov"));
  const std::string frame_5 = read_file(frame_name(5, ".pov"));

  const ToolResult first = run_companion({"--continue"}, runner().enter());
  EXPECT_EQ(runner().lines(first.err), going_on(3));
  EXPECT_EQ(first.out, dialogue(3, 3));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(long_run_state(dir.path(), 3), FrameState::Merged);
  EXPECT_EQ(read_file(frame_name(5, ".pov")), frame_5);
  EXPECT_TRUE(exists(frame_name(5, "_TXT.pov")));

  const ToolResult second = run_companion({"--continue"}, runner().enter());
  EXPECT_EQ(runner().lines(second.err), going_on(5));
  EXPECT_EQ(second.out, dialogue(5, 5));
  EXPECT_EQ(second.status, 0);
  for (const int frame : {1, 2, 3, 5}) {
    EXPECT_EQ(long_run_state(dir.path(), frame), FrameState::Merged) << "frame " << frame;
  }

  const std::map<std::string, std::string> merged = snapshot(dir.path());
  const ToolResult third = run_companion({"--continue"}, runner().enter());
  EXPECT_EQ(runner().lines(third.err), nothing_left());
  EXPECT_EQ(third.out, "");
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(snapshot(dir.path()), merged);
}

// Nothing left to merge: no file changed, no dialogue, no Enter asked for, status 0; names that
// are no label file, as the run would open them, do not count.
// A folder whose names cannot be read (mode 0333) hides what is left: the continue says it cannot
// tell, changes nothing and ends with a status of its own, never "nothing left".
TEST_P(Companion, ContinueInAFolderThatCannotBeReadSaysSo) {
  // wine starts a program in a folder it cannot read in C:\ instead.
  if (runner().name() == "wine") GTEST_SKIP() << "wine does not start a program in such a folder";
  clear();
  make_frames(2);
  const std::map<std::string, std::string> before = snapshot(dir.path());
  ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
  const ToolResult result = run_companion({"--continue"}, "");
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(result.status, 77) << result.err;
  EXPECT_EQ(runner().lines(result.err).find("framelabels-from: cannot read the names in "), 0u)
      << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_P(Companion, ContinueWithNothingLeftChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"an empty folder", [] {}},
      {"every frame merged", [] {
         make_frames(2);
         merged_already(1);
         merged_already(2);
       }},
      {"only names that are no label file", [] {
         write_file("FRAME0001.pov", "s\n");
         for (const char* decoy : {"FRAME0000_TXT.pov", "FRAME10000_TXT.pov", "FRAME01_TXT.pov",
                                   "FRAME0001_TXT.pov.bak", "FRAME0001.pov_TXT.pov"}) {
           write_file(decoy, "// This povray file contains only the labels\nx\n");
         }
         std::filesystem::create_directory("FRAME0001_TXT.pov");
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    row.make();
    const std::map<std::string, std::string> before = snapshot(dir.path());
    // No input at all: a run that asked for Enter would end 24.
    const ToolResult result = run_companion({"--continue"}, "");
    EXPECT_EQ(runner().lines(result.err), nothing_left());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// A label file whose name has another letter case: on Windows the system opens it by the
// name the run gives, and --continue goes on from it; elsewhere it is no label file.
TEST_P(Companion, ContinueFindsALabelFileInAnotherLetterCaseWhereNamesIgnoreIt) {
  make_frames(3);
  merged_already(1);
  merged_already(2);
  std::filesystem::rename(frame_name(3, "_TXT.pov"), "frame0003_txt.POV");
  const std::map<std::string, std::string> before = snapshot(dir.path());
  const ToolResult result = run_companion({"--continue"}, runner().enter());
  EXPECT_EQ(result.status, 0);
  if (runner().names_ignore_case()) {
    EXPECT_EQ(runner().lines(result.err), going_on(3));
    EXPECT_EQ(result.out, dialogue(3, 3));
    EXPECT_FALSE(exists("frame0003_txt.POV"));
    for (int frame = 1; frame <= 3; ++frame) {
      EXPECT_EQ(long_run_state(dir.path(), frame), FrameState::Merged) << "frame " << frame;
    }
  } else {
    EXPECT_EQ(runner().lines(result.err), nothing_left());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// The lowest label file without its scene: the run finishes there, as framelabels would, and
// the continue says why before it goes on, so that the frames above are not taken for merged.
TEST_P(Companion, ContinueSaysWhenTheLowestLabelFileHasNoScene) {
  make_frames(4);
  merged_already(1);
  merged_already(2);
  std::filesystem::remove(frame_name(3, ".pov"));
  const std::map<std::string, std::string> before = snapshot(dir.path());
  const ToolResult result = run_companion({"--continue"}, runner().enter());
  EXPECT_EQ(runner().lines(result.err),
            "framelabels-from: going on from frame 3, the lowest label file left "
            "(FRAME0003_TXT.pov), whose scene FRAME0003.pov is missing: the run finishes there\n");
  EXPECT_EQ(result.out, kBanner + frame_line(3, false) + kFinish);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(snapshot(dir.path()), before);
}

// "--" ends the options: what follows it is N, with leading zeros as without it.
TEST_P(Companion, OptionsEndAtTwoDashes) {
  make_frames(3);
  merged_already(1);
  const ToolResult result = run_companion({"--", "0002"}, runner().enter());
  EXPECT_EQ(result.out, dialogue(2, 3));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::first_unmerged(dir.path(), 3), 4);
}

// framelabels-from 1 is framelabels: the same dialogue, report, status and files, the listing
// naming the same routines at the same lines.
TEST_P(Companion, From1IsFramelabels) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string input;
    int status;
    std::vector<std::string> named;
  } cases[] = {
      {"a clean run", [] { make_frames(3); }, runner().enter(), 0, {}},
      {"a missing label file",
       [] {
         make_frames(3);
         std::filesystem::remove(frame_name(2, "_TXT.pov"));
       },
       runner().enter(), 29, named_at("open_for_reading(kLabelUnit")},
      {"a missing marker",
       [] {
         make_frames(3);
         write_file(frame_name(2, "_TXT.pov"), "no marker\r\n");
       },
       runner().enter(), 24, named_at("skip_record(labels)")},
      {"standard input at its end in the search's pause",
       [] {
         write_file("FRAME0001.pov", "s\n");
         write_file("FRAME0001_TXT.pov", "no marker\n");
       },
       "", 24, named_in_the_search_pause()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    row.make();
    const ToolResult expected = run_framelabels(row.input);
    const auto expected_files = snapshot(dir.path());
    clear();
    row.make();
    const ToolResult result = run_companion({"1"}, row.input);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(snapshot(dir.path()), expected_files);
    const std::string err = runner().lines(result.err);
    EXPECT_EQ(without_images(err), without_images(runner().lines(expected.err)));
    const Report report = parse_report(err);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_EQ(report.named, row.named) << err;
    if (row.status != 0) {
      EXPECT_NE(err.find("\nframelabels-from"), std::string::npos) << err;  // its own image
    }
  }
}

// A failure of a run from N > 1: its report, and a listing that names the routines as
// framelabels' listing does.
TEST_P(Companion, AFailureFromALaterFrameIsReportedAsFramelabelsReportsIt) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string input;
    std::string out;
    std::string condition;
    int status;
    std::vector<std::string> named;
  } cases[] = {
      {"a missing label file", [] { write_file("FRAME0002.pov", "s\n"); }, runner().enter(),
       kBanner + frame_line(2, true) + progress_line(2),
       "framelabels: severe (29): file not found, unit 11, file " + path("FRAME0002_TXT.pov"), 29,
       named_at("open_for_reading(kLabelUnit")},
      {"standard input at its end in the search's pause",
       [] {
         write_file("FRAME0002.pov", "s\n");
         write_file("FRAME0002_TXT.pov", "no marker\n");
       },
       "",
       kBanner + frame_line(2, true) + progress_line(2) +
           " Error in finding This povray file contains only the labels\r\n",
       "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$", 24,
       named_in_the_search_pause()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    // Frame 1 would stop any run that looked at it.
    write_file("FRAME0001.pov", "s\n");
    row.make();
    const ToolResult result = run_from(2, row.input);
    EXPECT_EQ(result.out, row.out);
    const std::string err = runner().lines(result.err);
    const Report report = parse_report(err);
    EXPECT_TRUE(report.system_lines.empty()) << err;
    EXPECT_EQ(report.condition, row.condition);
    EXPECT_EQ(report.header, testing_support::kListingHeader);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_EQ(report.named, row.named) << err;
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(read_file("FRAME0001.pov"), "s\n");
  }
}

}  // namespace
