// The built tool, run by every runner in scratch directories: standard output, standard error,
// exit status and the files, byte for byte. What differs by platform comes from the runner.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tool_test.h"

namespace {

using testing_support::add_frame;
using testing_support::exists;
using testing_support::expect_failures;
using testing_support::FailureRow;
using testing_support::Files;
using testing_support::finished_dialogue;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::kMarker;
using testing_support::named_at;
using testing_support::names_in;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::source_line_of;
using testing_support::SystemError;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string& kBanner = testing_support::kBannerLine;
const std::string& kFinish = testing_support::kFinishLine;
const std::string& kHeader = testing_support::kListingHeader;

const SystemError kNoSpace{"No space left on device", 112};  // ERROR_DISK_FULL

class EndToEnd : public testing_support::ToolTest {};

INSTANTIATE_TEST_SUITE_P(Runners, EndToEnd, ::testing::ValuesIn(testing_support::runners()),
                         testing_support::runner_name);

// Runs that finish: the whole dialogue, and every file of the directory after.
TEST_P(EndToEnd, Dialogues) {
  const auto with = [this](const std::function<void(ToolOptions&)>& change) {
    ToolOptions options = this->options();
    change(options);
    return options;
  };
  const bool any_case = runner().names_ignore_case();
  struct Case {
    const char* name;
    std::function<void()> make;
    ToolOptions options;
    std::string out;
    Files files_after;  // every file there is; a name ending in "/" is a directory
  } cases[] = {
      {"no frames", [] {}, options(), kBanner + frame_line(1, false) + kFinish, {}},
      {"frames 1 to 3",
       [] {
         add_frame(1, "#include \"colors.inc\"\r\nsphere{0,1}\r\n",
                   "// " + kMarker + "\r\ntext{A}\r\n");
         // A scene whose last line has no line end: the first label continues it.
         add_frame(2, "sphere{0,2}",
                   "x\n" + kMarker + "\n" + std::string(250, 'L') + "\n   \nlast  ");
         add_frame(3, "s3\n", kMarker + "\n");
       },
       options(), finished_dialogue(3),
       {{"FRAME0001.pov", "#include \"colors.inc\"\r\nsphere{0,1}\r\ntext{A}\r\n"},
        {"FRAME0002.pov", "sphere{0,2}" + std::string(200, 'L') + "\r\n\r\nlast\r\n"},
        {"FRAME0003.pov", "s3\n"},
        {"FRAME0001_TXT.pov", std::nullopt},
        {"FRAME0002_TXT.pov", std::nullopt},
        {"FRAME0003_TXT.pov", std::nullopt}}},
      {"a gap stops the run",
       [] {
         add_frame(1, "s1\n", kMarker + "\na\n");
         add_frame(3, "s3\n", kMarker + "\nc\n");
       },
       options(), kBanner + frame_line(1, true) + progress_line(1) + frame_line(2, false) + kFinish,
       {{"FRAME0001.pov", "s1\na\r\n"},
        {"FRAME0003.pov", "s3\n"},
        {"FRAME0003_TXT.pov", kMarker + "\nc\n"}}},
      {"arguments change nothing", [] { add_frame(1, "s1\n", kMarker + "\na\n"); },
       with([](ToolOptions& o) { o.arguments = {"/?", "--help", "-v", "FRAME0001.pov", ""}; }),
       finished_dialogue(1), {{"FRAME0001.pov", "s1\na\r\n"}}},
      {"a directory named like a scene file",
       [] { std::filesystem::create_directory("FRAME0001.pov"); }, options(),
       kBanner + frame_line(1, false) + kFinish, {{"FRAME0001.pov/", std::nullopt}}},
      {"lower-case names, found as the system finds names",
       [] {
         write_file("frame0001.pov", "s1\n");
         write_file("frame0001_txt.pov", kMarker + "\na\n");
       },
       options(), any_case ? finished_dialogue(1) : kBanner + frame_line(1, false) + kFinish,
       any_case ? Files{{"frame0001.pov", "s1\na\r\n"}}
                : Files{{"frame0001.pov", "s1\n"}, {"frame0001_txt.pov", kMarker + "\na\n"}}},
      {"a read-only scene with nothing to append",
       [] {
         add_frame(1, "s\n", "a\n" + kMarker + "\n");
         chmod("FRAME0001.pov", 0444);
       },
       with([](ToolOptions& o) { o.permissions_apply = true; }), finished_dialogue(1),
       {{"FRAME0001.pov", "s\n"}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing_support::clear_directory(dir.path());
    row.make();
    const ToolResult result = run(runner().enter(), row.options);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    testing_support::give_permissions_back(dir.path());
    std::vector<std::string> there;
    for (const auto& [file, bytes] : row.files_after) {
      if (file.ends_with('/')) {
        EXPECT_TRUE(std::filesystem::is_directory(file)) << file;
        there.push_back(file.substr(0, file.size() - 1));
      } else if (bytes) {
        EXPECT_EQ(read_file(file), *bytes) << file;
        there.push_back(file);
      } else {
        EXPECT_FALSE(exists(file)) << file;
      }
    }
    std::sort(there.begin(), there.end());
    EXPECT_EQ(names_in(dir.path()), there);
  }
}

TEST_P(EndToEnd, APipedLineIsTakenAndNothingBehindIt) {
  // Through a real pipe and a shell: what follows the line is still there for the next reader.
  std::string typed;
  for (const char character : runner().enter() + "rest\n") {
    typed += character == '\r' ? "\\r" : character == '\n' ? "\\n" : std::string(1, character);
  }
  const std::string command = "printf '" + typed + "' | { " + runner().shell_command() +
                              " >/dev/null; cat; } > after.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file("after.txt"), "rest\n");
}

TEST_P(EndToEnd, FailuresEndInTheirReports) {
  const std::string run_to_label = kBanner + frame_line(1, true) + progress_line(1);
  const std::string labels = kMarker + "\nlabel\n";
  ToolOptions as_owner = options();
  as_owner.permissions_apply = true;
  ToolOptions full_output = options();
  full_output.stdout_path = "/dev/full";
  // Should a file be appended to itself after all, the limit ends the run at once.
  ToolOptions limited = options();
  limited.limits = {{RLIMIT_FSIZE, 1 << 20}};
  const std::string scene_with_labels = "s\n" + labels;
  const std::string refused_as_itself =
      "framelabels: severe (30): open failure, unit 11, file " + path("FRAME0001_TXT.pov");
  const std::vector<FailureRow> rows = {
      {"a second run over a processed directory",
       [] { write_file("FRAME0001.pov", "merged\r\n"); }, options(), run_to_label, {},
       "framelabels: severe (29): file not found, unit 11, file " + path("FRAME0001_TXT.pov"),
       named_at("open_for_reading(kLabelUnit"), 29, {{"FRAME0001.pov", "merged\r\n"}}},
      {"a label file without the marker", [] { add_frame(1, "s1\n", "no marker\nhere\n"); },
       options(), run_to_label + " Error in finding " + kMarker + "\r\n", {},
       "framelabels: severe (24): end-of-file during read, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("skip_record(labels)"), 24,
       {{"FRAME0001.pov", "s1\n"}, {"FRAME0001_TXT.pov", "no marker\nhere\n"}}},
      {"a read-only scene",
       [&] {
         add_frame(1, "s\n", labels);
         chmod("FRAME0001.pov", 0444);
       },
       as_owner, run_to_label, {},
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 47,
       {{"FRAME0001.pov", "s\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"a read-only label file",
       [&] {
         add_frame(1, "s\n", labels);
         chmod("FRAME0001_TXT.pov", 0444);
       },
       as_owner, run_to_label, {},
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("close_and_delete(labels)"), 46,
       {{"FRAME0001.pov", "s\nlabel\r\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"an unreadable label file",
       [&] {
         add_frame(1, "s\n", labels);
         chmod("FRAME0001_TXT.pov", 0000);
       },
       as_owner, run_to_label, {},
       "framelabels: severe (9): permission to access file denied, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("open_for_reading(kLabelUnit"), 9,
       {{"FRAME0001.pov", "s\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"standard output refused", [] {}, full_output, std::nullopt,
       {runner().system_line(kNoSpace)},
       "framelabels: severe (38): error during write, unit -1, file CONOUT$",
       named_at("write_free_form({FreeFormItem::text_item(kBanner)})"), 38, {}},
      {"the label file a hard link to the scene",
       [&] {
         write_file("FRAME0001.pov", scene_with_labels);
         std::filesystem::create_hard_link("FRAME0001.pov", "FRAME0001_TXT.pov");
       },
       limited, run_to_label, {}, refused_as_itself, named_at("open_for_reading(kLabelUnit"), 30,
       {{"FRAME0001.pov", scene_with_labels}, {"FRAME0001_TXT.pov", scene_with_labels}}},
      {"the label file a symbolic link to the scene",
       [&] {
         write_file("FRAME0001.pov", scene_with_labels);
         std::filesystem::create_symlink("FRAME0001.pov", "FRAME0001_TXT.pov");
       },
       limited, run_to_label, {}, refused_as_itself, named_at("open_for_reading(kLabelUnit"), 30,
       {{"FRAME0001.pov", scene_with_labels}, {"FRAME0001_TXT.pov", scene_with_labels}}},
      {"the scene a symbolic link to the label file",
       [&] {
         write_file("FRAME0001_TXT.pov", scene_with_labels);
         std::filesystem::create_symlink("FRAME0001_TXT.pov", "FRAME0001.pov");
       },
       limited, run_to_label, {}, refused_as_itself, named_at("open_for_reading(kLabelUnit"), 30,
       {{"FRAME0001.pov", scene_with_labels}, {"FRAME0001_TXT.pov", scene_with_labels}}},
  };
  expect_failures(runner(), dir.path(), rows);
}

TEST_P(EndToEnd, StandardInputAtItsEnd) {
  const std::string end_of_input =
      "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$";
  {
    const ToolResult result = run("");
    EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
    const Report report = report_of(result);
    EXPECT_TRUE(report.system_lines.empty());
    EXPECT_EQ(report.condition, end_of_input);
    EXPECT_EQ(report.named, named_at("read_console_line();")) << result.err;
    testing_support::expect_rows_above_the_run(report, "framelabels");
    EXPECT_EQ(result.status, 24);
  }
  {
    // A lone Ctrl-Z line, as Ctrl+Z then Enter gives it, during the pause after a failed search:
    // the console read inside the search.
    add_frame(1, "s1\n", "no marker\n");
    const ToolResult result = run("\x1a\r\n");
    const Report report = report_of(result);
    EXPECT_EQ(report.condition, end_of_input);
    ASSERT_EQ(report.named.size(), 2u) << result.err;
    testing_support::expect_rows_above_the_run(report, "framelabels");
    EXPECT_EQ(report.named[0].substr(0, 9), "LOCLABEL ");
    EXPECT_EQ(report.named[1].substr(0, 16), "frame_merge_run ");
    EXPECT_EQ(report.named[1], "frame_merge_run " +
                                   std::to_string(source_line_of("LOCLABEL(labels, kMarker)")) +
                                   " frame_run.cpp");
    EXPECT_EQ(result.status, 24);
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), "no marker\n");
  }
}

TEST_P(EndToEnd, AFailingStandardErrorChangesNothingElse) {
  ToolOptions closed = options();
  closed.close_stderr = true;
  ToolOptions full = options();
  full.stderr_path = "/dev/full";
  for (const ToolOptions& failing : {closed, full}) {
    SCOPED_TRACE(failing.close_stderr ? "closed" : "full");
    write_file("FRAME0001.pov", "merged\r\n");
    const ToolResult result = run(runner().enter(), failing);
    EXPECT_EQ(result.status, 29);
    EXPECT_EQ(result.out, kBanner + frame_line(1, true) + progress_line(1));
    // A closed standard error must not become the scene file.
    EXPECT_EQ(read_file("FRAME0001.pov"), "merged\r\n");
  }
}

// A report names a file by its full path of at most 260 characters, or as it was given.
TEST_P(EndToEnd, PathsInReports) {
  // A directory whose label file's full path, as the tool names it, has length characters.
  const std::size_t fixed = path("").size() + 101 + 1 + std::string("FRAME0001_TXT.pov").size();
  const auto deep = [fixed](std::size_t length) {
    return std::string(100, 'p') + "/" + std::string(length - fixed, 'q');
  };
  struct Case {
    const char* name;
    std::string directory;
    bool full_path_named;
    std::size_t length;  // of the full path, where the case is about it
  } cases[] = {
      {"a full path of 260 characters, written whole", deep(260), true, 260},
      {"one of 261, named as it was given", deep(261), false, 261},
      {"a name beyond ASCII, in UTF-8 on a pipe", "Bild\xc3\xa9r \xce\xb1\xce\xb2", true, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string label_path = path(row.directory + "/FRAME0001_TXT.pov");
    if (row.length != 0) {
      ASSERT_EQ(label_path.size(), row.length);
    }
    std::filesystem::create_directories(row.directory);
    write_file(row.directory + "/FRAME0001.pov", "s\n");
    const ToolResult result =
        testing_support::run_tool(dir.path() + "/" + row.directory, runner().enter(), options());
    EXPECT_EQ(report_of(result).condition,
              "framelabels: severe (29): file not found, unit 11, file " +
                  (row.full_path_named ? label_path : std::string("FRAME0001_TXT.pov")));
    EXPECT_EQ(result.status, 29);
  }
}

// Index 10000 has no name of four digits: the run ends there, whatever file the name's
// asterisks would match. Frames 1 to 9998 merge nothing, each a name of the same scene file and
// of the same label file (a label file of the marker alone is merged without a write or a
// sync); frame 9999 merges a line.
TEST_P(EndToEnd, Index10000EndsTheRun) {
  write_file("scene", "s\n");
  write_file("labels", kMarker + "\n");
  std::string expected = kBanner;
  for (int index = 1; index <= 9998; ++index) {
    std::filesystem::create_hard_link("scene", frame_name(index, ".pov"));
    std::filesystem::create_hard_link("labels", frame_name(index, "_TXT.pov"));
    expected += frame_line(index, true) + progress_line(index);
  }
  add_frame(9999, "s\n", kMarker + "\n9999\n");
  expected += frame_line(9999, true) + progress_line(9999);
  write_file("FRAME****.pov", "never a frame\n");
  // Under wine each frame takes about 11 ms on ext4 (every lookup of a name not there reads all
  // 20,000 names of the folder): about two minutes, beyond the usual kill's bound. make
  // test-windows gives it a tmpfs where it can (45 s); a run elsewhere may have none.
  ToolOptions long_run = options();
  long_run.seconds_before_the_kill = 600;
  const ToolResult result = run(runner().enter(), long_run);
  EXPECT_EQ(result.out, expected + frame_line(10000, false) + kFinish);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME9999.pov"), "s\n9999\r\n");
  EXPECT_FALSE(exists("FRAME9999_TXT.pov"));
  EXPECT_EQ(read_file("FRAME****.pov"), "never a frame\n");
  // Every label file's name is gone, and the scene is as it was.
  EXPECT_EQ(std::filesystem::hard_link_count("labels"), 1u);
  EXPECT_EQ(std::filesystem::hard_link_count("scene"), 9999u);
  EXPECT_EQ(read_file("scene"), "s\n");
  EXPECT_EQ(names_in(dir.path()).size(), 9999u + 3);
}

}  // namespace
