// The built tool, run in scratch directories: standard output, standard error, exit status and
// the files, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "dialogue.h"
#include "listing.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::parse_report;
using testing_support::Report;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

// A line counts as the marker when it contains this text, as frame 1 of MergesFramesOneToThree
// shows with "// " in front of it. The labels are the lines behind it; lines before it are
// skipped.
const std::string kMarker = "This povray file contains only the labels";
const std::string kBanner = testing_support::kBannerLine;
const std::string kFinish = testing_support::kFinishLine;
const std::string& kHeader = testing_support::kListingHeader;

using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::named_at;
using testing_support::progress_line;
using testing_support::source_line_of;

// Gives each test a scratch directory of its own, since googletest builds a new fixture for each
// one. The tests write and read files by relative names while the tool is run in dir.path(), so
// the two agree only as long as the scratch directory is also the current directory. A test that
// changed directory would have to change back.
class EndToEnd : public ::testing::Test {
 protected:
  // chmod is not subject to the umask, so the directory ends up open to whatever user a run of the
  // tool has, who must be able to delete label files in it.
  EndToEnd() { chmod(dir.path().c_str(), 0777); }

  // The absolute name, as the reports print it. The tests' own file access gets by with the
  // relative one.
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Writes both files byte for byte as given, so a case decides on its own line ends. The modes
  // are set afterwards for the same reason as the directory's: the umask may have narrowed them at
  // creation. A case that needs tighter modes must set them after this call.
  void add_frame(int index, const std::string& scene, const std::string& labels) {
    write_file(frame_name(index, ".pov"), scene);
    write_file(frame_name(index, "_TXT.pov"), labels);
    chmod(frame_name(index, ".pov").c_str(), 0666);
    chmod(frame_name(index, "_TXT.pov").c_str(), 0666);
  }

  testing_support::ScratchDir dir;
};

// The "\n" on standard input answers the wait for Enter after the finish line. That the directory
// is still empty shows that looking for frame 1 does not create it.
TEST_F(EndToEnd, NoFramesFinishesAtOnce) {
  const ToolResult result = run_tool(dir.path(), "\n");
  EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The three frames differ in what surrounds the labels: CR LF input with text before the marker, a
// scene without a final line end, and a marker with nothing behind it.
TEST_F(EndToEnd, MergesFramesOneToThree) {
  add_frame(1, "#include \"colors.inc\"\r\nsphere{0,1}\r\n", "// " + kMarker + "\r\ntext{A}\r\n");
  // A scene whose last line has no line end: the first label continues it.
  add_frame(2, "sphere{0,2}", "x\n" + kMarker + "\n" + std::string(250, 'L') + "\n   \nlast  ");
  // No label follows the marker, so nothing is appended and the scene keeps its bare "\n"; the
  // label file is deleted all the same.
  add_frame(3, "s3\n", kMarker + "\n");
  const ToolResult result = run_tool(dir.path(), "\n");
  EXPECT_EQ(result.out, kBanner + frame_line(1, true) + progress_line(1) + frame_line(2, true) +
                            progress_line(2) + frame_line(3, true) + progress_line(3) +
                            frame_line(4, false) + kFinish);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // The CR of the label line is not doubled: "text{A}\r\n" comes out with a single CR LF.
  EXPECT_EQ(read_file("FRAME0001.pov"), "#include \"colors.inc\"\r\nsphere{0,1}\r\ntext{A}\r\n");
  // A label is cut at 200 characters, so 50 of the 250 are lost. Trailing blanks go too: "   "
  // becomes an empty record and "last  " becomes "last". The line "x" before the marker leaves no
  // trace.
  EXPECT_EQ(read_file("FRAME0002.pov"),
            "sphere{0,2}" + std::string(200, 'L') + "\r\n\r\nlast\r\n");
  EXPECT_EQ(read_file("FRAME0003.pov"), "s3\n");
  for (int index = 1; index <= 3; ++index) EXPECT_FALSE(exists(frame_name(index, "_TXT.pov")));
}

// Frames are taken by counting up from 1, and the first missing scene is the normal end with
// status 0. Frame 3 is complete, yet it is never reached because frame 2 is absent, and both of
// its files stay as they were.
TEST_F(EndToEnd, AGapStopsTheRun) {
  add_frame(1, "s1\n", kMarker + "\na\n");
  add_frame(3, "s3\n", kMarker + "\nc\n");
  const ToolResult result = run_tool(dir.path(), "\n");
  EXPECT_EQ(result.out,
            kBanner + frame_line(1, true) + progress_line(1) + frame_line(2, false) + kFinish);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME0003.pov"), "s3\n");
  EXPECT_EQ(read_file("FRAME0003_TXT.pov"), kMarker + "\nc\n");
}

// Neither an option, nor the name of an existing scene, nor an empty argument may select a frame
// or make the run fail.
TEST_F(EndToEnd, ArgumentsChangeNothing) {
  add_frame(1, "s1\n", kMarker + "\na\n");
  ToolOptions options;
  options.arguments = {"--help", "-v", "FRAME0001.pov", ""};
  const ToolResult result = run_tool(dir.path(), "\n", options);
  EXPECT_EQ(result.out,
            kBanner + frame_line(1, true) + progress_line(1) + frame_line(2, false) + kFinish);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s1\na\r\n");
}

// The tool and cat share one standard input inside the braces. Bytes read from a pipe cannot be
// put back, so a tool that read ahead into a buffer would swallow "rest" and after.txt would be
// empty. The directory holds no frame, so the first line is consumed by the wait at the finish.
TEST_F(EndToEnd, APipedLineIsTakenAndNothingBehindIt) {
  // Through a real pipe and a shell: what follows the line is still there for the next reader.
  const std::string command = "printf '\\nrest\\n' | { " + testing_support::tool_shell_command() +
                              " >/dev/null; cat; } > after.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file("after.txt"), "rest\n");
}

TEST_F(EndToEnd, FailuresEndInTheirReports) {
  const std::string run_to_label = kBanner + frame_line(1, true) + progress_line(1);
  ToolOptions full_output;
  // /dev/full can be opened, but each write to it fails with "No space left on device". The very
  // first write, the banner, therefore ends the run, and that case needs no files.
  full_output.stdout_path = "/dev/full";
  // One failure and all that it must leave behind. The condition's number in parentheses is also
  // the exit status, and named holds the report rows that carry a routine's name, given by the
  // source text of the call they point to. In the case without the marker, the "\n" on standard
  // input answers the pause after the search's message; the run then reads on and meets the end of
  // the file.
  struct Case {
    const char* name;
    std::function<void()> make;
    ToolOptions options;
    std::string out;  // standard output, where the case pins it
    std::vector<std::string> system_lines;
    std::string condition;
    std::vector<std::string> named;
    int status;
    std::vector<std::pair<std::string, std::string>> files_after;
  } cases[] = {
      {"a second run over a processed directory",
       [] { write_file("FRAME0001.pov", "merged\r\n"); }, {}, run_to_label, {},
       "framelabels: severe (29): file not found, unit 11, file " + path("FRAME0001_TXT.pov"),
       named_at("open_for_reading(kLabelUnit"), 29, {{"FRAME0001.pov", "merged\r\n"}}},
      {"a label file without the marker",
       [this] { add_frame(1, "s1\n", "no marker\nhere\n"); }, {},
       run_to_label + " Error in finding " + kMarker + "\r\n", {},
       "framelabels: severe (24): end-of-file during read, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("skip_record(labels)"), 24,
       {{"FRAME0001.pov", "s1\n"}, {"FRAME0001_TXT.pov", "no marker\nhere\n"}}},
      {"a full disk",
       [] {
         // Opening the scene succeeds through the link and the failure comes with the first label,
         // which is why the report names the write. The label file must survive, as its labels are
         // nowhere else.
         std::filesystem::create_symlink("/dev/full", "FRAME0001.pov");
         write_file("FRAME0001_TXT.pov", kMarker + "\nlabel\n");
       },
       {}, run_to_label, {"framelabels: No space left on device"},
       "framelabels: severe (38): error during write, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 38,
       {{"FRAME0001_TXT.pov", kMarker + "\nlabel\n"}}},
      {"standard output refused", [] {}, full_output, "",
       {"framelabels: No space left on device"},
       "framelabels: severe (38): error during write, unit -1, file CONOUT$",
       named_at("write_free_form({FreeFormItem::text_item(kBanner)})"), 38, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // remove takes away a link itself, not its target, and merely returns false when nothing is
    // there, so this holds after the /dev/full case as well as before the first one.
    std::filesystem::remove("FRAME0001.pov");
    std::filesystem::remove("FRAME0001_TXT.pov");
    row.make();
    const ToolResult result = run_tool(dir.path(), "\n", row.options);
    // A run whose output went to another file has nothing captured to compare.
    if (row.options.stdout_path.empty()) {
      EXPECT_EQ(result.out, row.out);
    }
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.system_lines, row.system_lines) << result.err;
    EXPECT_EQ(report.condition, row.condition);
    EXPECT_EQ(report.header, kHeader);
    EXPECT_TRUE(report.well_formed) << result.err;
    // Three is the least that the next two checks add up to: two unknown rows and one named one.
    EXPECT_GE(report.rows, 3u);
    // Rows of the reporting code and the record layer above the run's, in the build users get.
    EXPECT_GE(report.unknown_above_named, 2u) << result.err;
    EXPECT_EQ(report.named, row.named) << result.err;
    EXPECT_EQ(result.status, row.status);
    for (const auto& [file, bytes] : row.files_after) {
      EXPECT_EQ(read_file(file), bytes) << file;
    }
  }
}

// The console read fails at two different places, told apart by the named rows: at the finish the
// run itself is reading, while in the pause after a failed search the read is made inside
// LOCLABEL. The expected line numbers are looked up in the source, so edits there do not break the
// test.
TEST_F(EndToEnd, StandardInputAtItsEnd) {
  const std::string at_finish =
      "frame_merge_run " + std::to_string(source_line_of("read_console_line();")) +
      " frame_run.cpp";
  {
    // Empty input is at its end at once. The output is complete by then, so only the report and
    // the status differ from a normal finish.
    const ToolResult result = run_tool(dir.path(), "");
    EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
    const Report report = parse_report(result.err);
    EXPECT_TRUE(report.system_lines.empty());
    EXPECT_EQ(report.condition,
              "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$");
    EXPECT_EQ(report.named, std::vector<std::string>{at_finish}) << result.err;
    EXPECT_GE(report.unknown_above_named, 2u) << result.err;
    EXPECT_EQ(result.status, 24);
  }
  {
    // During the pause after a failed search: the console read inside the search.
    add_frame(1, "s1\n", "no marker\n");
    // A line that begins with control-Z (0x1A) is the end of console input, although more bytes
    // follow it.
    const ToolResult result = run_tool(dir.path(), "\x1a\r\n");
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.condition,
              "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$");
    // The innermost routine comes first: the search, then its caller. For the search only the name
    // is compared ("LOCLABEL " is 9 characters), while the caller's row is compared whole, line
    // number included.
    ASSERT_EQ(report.named.size(), 2u) << result.err;
    EXPECT_GE(report.unknown_above_named, 2u) << result.err;
    EXPECT_EQ(report.named[0].substr(0, 9), "LOCLABEL ");
    EXPECT_EQ(report.named[1].substr(0, 16), "frame_merge_run ");
    EXPECT_EQ(report.named[1], "frame_merge_run " +
                                   std::to_string(source_line_of("LOCLABEL(labels, kMarker)")) +
                                   " frame_run.cpp");
    EXPECT_EQ(result.status, 24);
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), "no marker\n");
  }
}

TEST_F(EndToEnd, AFailingStandardErrorChangesNothingElse) {
  // With descriptor 2 closed, the next file opened would get that number, since the system hands
  // out the lowest free one; the report would then be written into it.
  ToolOptions closed;
  closed.close_stderr = true;
  ToolOptions full;
  full.stderr_path = "/dev/full";
  // The scene without a label file gives status 29 in both runs, so the status and the output
  // still tell of the failure when the report itself cannot be written.
  for (const ToolOptions& options : {closed, full}) {
    write_file("FRAME0001.pov", "merged\r\n");
    const ToolResult result = run_tool(dir.path(), "\n", options);
    EXPECT_EQ(result.status, 29);
    EXPECT_EQ(result.out, kBanner + frame_line(1, true) + progress_line(1));
    // A closed standard error must not become the scene file.
    EXPECT_EQ(read_file("FRAME0001.pov"), "merged\r\n");
  }
}

TEST_F(EndToEnd, PermissionRefusals) {
  // Root is not held back by mode bits, so the cases mean something only for a run to which the
  // bits apply.
  ToolOptions owner;
  owner.permissions_apply = true;
  // The modes decide how far the frame gets. A read-only scene is refused at the first write and
  // an unreadable label file at its opening, so both leave the scene at "s\n". A read-only label
  // file or a read-only directory is refused only when the label file is to be deleted, after the
  // merge, so the scene already holds "s\nlabel\r\n". The label file is still there in all four.
  struct Case {
    const char* name;
    mode_t scene_mode;
    mode_t label_mode;
    mode_t directory_mode;
    std::string labels;
    std::string system_line;
    std::string condition;
    std::string scene_after;
    int status;
  } cases[] = {
      {"read-only scene", 0444, 0666, 0777, kMarker + "\nlabel\n", "",
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path("FRAME0001.pov"),
       "s\n", 47},
      {"read-only label file", 0666, 0444, 0777, kMarker + "\nlabel\n", "",
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       "s\nlabel\r\n", 46},
      {"deletion refused", 0666, 0666, 0555, kMarker + "\nlabel\n",
       "framelabels: Permission denied",
       "framelabels: severe (28): CLOSE error, unit 11, file \"Unknown\"", "s\nlabel\r\n", 28},
      {"unreadable label file", 0666, 0000, 0777, kMarker + "\nlabel\n", "",
       "framelabels: severe (9): permission to access file denied, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       "s\n", 9},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    chmod(dir.path().c_str(), 0777);
    std::filesystem::remove("FRAME0001.pov");
    std::filesystem::remove("FRAME0001_TXT.pov");
    add_frame(1, "s\n", row.labels);
    // The modes come after add_frame, which sets its own, and the directory's comes last: at 0555
    // no file could be created in it.
    chmod("FRAME0001.pov", row.scene_mode);
    chmod("FRAME0001_TXT.pov", row.label_mode);
    chmod(dir.path().c_str(), row.directory_mode);
    const ToolResult result = run_tool(dir.path(), "\n", owner);
    const Report report = parse_report(result.err);
    const std::vector<std::string> system_lines =
        row.system_line.empty() ? std::vector<std::string>{} : std::vector{row.system_line};
    EXPECT_EQ(report.system_lines, system_lines) << result.err;
    EXPECT_EQ(report.condition, row.condition);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(report.named.size(), 1u) << result.err;
    EXPECT_GE(report.unknown_above_named, 2u) << result.err;
    // The modes are opened again before the files are read, as a label file at 0000 could not be,
    // and so that the next row can remove them from the directory.
    chmod(dir.path().c_str(), 0777);
    chmod("FRAME0001_TXT.pov", 0666);
    EXPECT_EQ(read_file("FRAME0001.pov"), row.scene_after);
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), row.labels);
  }
}

// The counterpart of the read-only scene above: the refusal belongs to the write, not to the
// opening. With the marker as the last line there is nothing to write, so the frame completes and
// its label file is deleted, which depends on the directory's mode and not on the scene's.
TEST_F(EndToEnd, AReadOnlySceneWithNothingToAppendCompletes) {
  ToolOptions owner;
  owner.permissions_apply = true;
  add_frame(1, "s\n", "a\n" + kMarker + "\n");
  chmod("FRAME0001.pov", 0444);
  const ToolResult result = run_tool(dir.path(), "\n", owner);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(exists("FRAME0001_TXT.pov"));
}

// Each signal stands for one console event, and the status tells them apart: 0, 1 and 2. Control-C
// thus ends with status 0, like a normal finish, and only the report shows the difference.
TEST_F(EndToEnd, ConsoleEventsWhileWaitingForEnter) {
  struct Case {
    int signal_number;
    const char* text;
    int status;
  } cases[] = {{SIGINT, "control-C", 0}, {SIGQUIT, "control-BREAK", 1}, {SIGHUP, "window-CLOSE", 2}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    testing_support::RunningTool tool(dir.path());
    // The finish line is printed just before the wait for Enter. A signal sent earlier could
    // arrive while the tool is still starting or looking for frame 1.
    ASSERT_TRUE(tool.wait_for_output(kFinish));
    tool.send(row.signal_number);
    // Standard input stays open: its end would be a second way to end.
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
    const Report report = parse_report(result.err);
    EXPECT_TRUE(report.system_lines.empty());
    EXPECT_EQ(report.condition,
              std::string("framelabels: error (200): program aborting due to ") + row.text +
                  " event");
    EXPECT_EQ(report.header, kHeader);
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_GE(report.rows, 2u);
    // Unlike a failure of the run, an event's report names no routine of the run, although the run
    // was waiting in one.
    EXPECT_TRUE(report.named.empty()) << result.err;
    EXPECT_EQ(result.status, row.status);
  }
}

TEST_F(EndToEnd, ALongPathIsWrittenWhole) {
  // A directory deep enough that the label file's full path has 260 characters.
  const std::size_t base = dir.path().size() + 1 + std::string("FRAME0001_TXT.pov").size() + 1;
  std::string deep = std::string(100, 'p') + "/" + std::string(260 - base - 101, 'q');
  std::filesystem::create_directories(deep);
  const std::string label_path = dir.path() + "/" + deep + "/FRAME0001_TXT.pov";
  ASSERT_EQ(label_path.size(), 260u);
  // The scene alone is written, so opening the label file fails and the report has to print its
  // full path.
  write_file(deep + "/FRAME0001.pov", "s\n");
  const ToolResult result = run_tool(dir.path() + "/" + deep, "\n");
  const Report report = parse_report(result.err);
  EXPECT_EQ(report.condition, "framelabels: severe (29): file not found, unit 11, file " + label_path);
  EXPECT_EQ(result.status, 29);
}

// Frame names have four digits, so 9999 is the last one that can exist. Index 10000 must be
// reported as not found and end the run normally.
TEST_F(EndToEnd, Index10000EndsTheRun) {
  std::string expected = kBanner;
  for (int index = 1; index <= 9999; ++index) {
    write_file(frame_name(index, ".pov"), "s\n");
    write_file(frame_name(index, "_TXT.pov"), kMarker + "\n" + std::to_string(index) + "\n");
    expected += frame_line(index, true) + progress_line(index);
  }
  // Asterisks are what a Fortran-style field of four gives for a number too wide for it. A file of
  // that name must not be taken for frame 10000.
  write_file("FRAME****.pov", "never a frame\n");
  const ToolResult result = run_tool(dir.path(), "\n");
  EXPECT_EQ(result.out, expected + frame_line(10000, false) + kFinish);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME9999.pov"), "s\n9999\r\n");
  EXPECT_FALSE(exists("FRAME9999_TXT.pov"));
  EXPECT_EQ(read_file("FRAME****.pov"), "never a frame\n");
}

}  // namespace

// A hostile environment: limits, links, blocking files. Each ends in a clear report, and the
// frame being handled holds whole records only.
namespace {

using testing_support::RunningTool;

TEST_F(EndToEnd, AFileSizeLimitIsARefusedWriteOfWholeRecords) {
  // The scene leaves 20 bytes below the limit of 1000, while the first record needs 45 + 2 for its
  // CR LF. The system therefore accepts a part of the write before it refuses the rest, which is
  // the case to be tested; a scene of exactly 1000 bytes would be refused outright.
  const std::string scene(980, 's');
  const std::string record(45, 'x');
  add_frame(1, scene, kMarker + "\n" + record + "\n" + record + "\n");
  ToolOptions limited;
  // The limit is set for the tool's run; by default the system would also end a process that
  // passes it by a signal (SIGXFSZ), so the report and status 38 show that the tool outlives that.
  limited.limits = {{RLIMIT_FSIZE, 1000}};
  const ToolResult result = run_tool(dir.path(), "\n", limited);
  const Report report = parse_report(result.err);
  EXPECT_EQ(report.system_lines, std::vector<std::string>{"framelabels: File too large"});
  EXPECT_EQ(report.condition, "framelabels: severe (38): error during write, unit 10, file " +
                                  path("FRAME0001.pov"));
  EXPECT_EQ(result.status, 38);
  // The system took the first 20 bytes of the record; they are taken back.
  EXPECT_EQ(read_file("FRAME0001.pov"), scene);
  EXPECT_TRUE(exists("FRAME0001_TXT.pov"));
}

// Comparing names would not find these cases: the two names differ and lead to one file, by a hard
// link or by a symbolic link in either direction.
TEST_F(EndToEnd, ALabelFileThatIsTheSceneFileIsRefused) {
  // The scene contains the marker and a label, so it would pass as its own label file. Appending
  // "label" would then supply the next label to read, without end.
  const std::string scene = "s\n" + kMarker + "\nlabel\n";
  struct Case {
    const char* name;
    void (*link)();
  } cases[] = {
      {"label file a hard link to the scene",
       [] { std::filesystem::create_hard_link("FRAME0001.pov", "FRAME0001_TXT.pov"); }},
      {"label file a symbolic link to the scene",
       [] { std::filesystem::create_symlink("FRAME0001.pov", "FRAME0001_TXT.pov"); }},
      {"scene a symbolic link to the label file", [] {
         // The file moves to the label name first, so that the scene's name is free for the link.
         std::filesystem::rename("FRAME0001.pov", "FRAME0001_TXT.pov");
         std::filesystem::create_symlink("FRAME0001_TXT.pov", "FRAME0001.pov");
       }},
  };
  // Should the file be appended to itself after all, the limit ends it at once.
  ToolOptions limited;
  limited.limits = {{RLIMIT_FSIZE, 1 << 20}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove("FRAME0001.pov");
    std::filesystem::remove("FRAME0001_TXT.pov");
    write_file("FRAME0001.pov", scene);
    row.link();
    const ToolResult result = run_tool(dir.path(), "\n", limited);
    const Report report = parse_report(result.err);
    // No system message is expected, since the system would open the file willingly; the refusal
    // is the tool's own.
    EXPECT_TRUE(report.system_lines.empty()) << result.err;
    EXPECT_EQ(report.condition, "framelabels: severe (30): open failure, unit 11, file " +
                                    path("FRAME0001_TXT.pov"));
    EXPECT_EQ(result.status, 30);
    EXPECT_EQ(read_file("FRAME0001.pov"), scene);
    EXPECT_TRUE(exists("FRAME0001_TXT.pov"));
  }
}

TEST_F(EndToEnd, TooFewDescriptorsIsTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs descriptors of its own";
#endif
  add_frame(1, "s\n", kMarker + "\nlabel\n");
  ToolOptions limited;
  // A limit of 3 allows the descriptor numbers 0 to 2. Closing standard input leaves 0 unused, and
  // the expected failure shows that the scene is not given that number either. The scene is the
  // first file of the frame to be opened, so it is the one reported, with nothing appended.
  limited.close_stdin = true;
  limited.limits = {{RLIMIT_NOFILE, 3}};
  const ToolResult result = run_tool(dir.path(), "", limited);
  const Report report = parse_report(result.err);
  EXPECT_TRUE(report.system_lines.empty()) << result.err;
  EXPECT_EQ(report.condition,
            "framelabels: severe (30): open failure, unit 10, file " + path("FRAME0001.pov"));
  EXPECT_EQ(result.status, 30);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\n");
}

TEST_F(EndToEnd, ATightAddressSpaceRunsNormally) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  add_frame(1, "s\n", kMarker + "\nlabel\n");
  ToolOptions limited;
  // This limit counts all mappings, the program's code, libraries and stack among them, whether
  // touched or not. A large block reserved in advance, for reports say, would already make the run
  // fail.
  limited.limits = {{RLIMIT_AS, 10'000'000}};
  const ToolResult result = run_tool(dir.path(), "\n", limited);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\nlabel\r\n");
#endif
}

// An event ends the tool even while an operation never ends (the end comes within a second:
// the event waits half a second for the operation).
TEST_F(EndToEnd, AConsoleEventEndsABlockedOperation) {
  // The two operations that never end are a read and a write. /dev/zero yields zero bytes without
  // a line end, so the first label line is never complete; a full pipe with an open reader makes a
  // write wait.
  struct Case {
    const char* name;
    void (*make)();
    bool output_blocked;
  } cases[] = {
      {"label file an endless line",
       [] { std::filesystem::create_symlink("/dev/zero", "FRAME0001_TXT.pov"); }, false},
      {"standard output a full pipe", [] { write_file("FRAME0001_TXT.pov", kMarker + "\n"); },
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove("FRAME0001.pov");
    std::filesystem::remove("FRAME0001_TXT.pov");
    write_file("FRAME0001.pov", "s\n");
    row.make();
    // Stays at -1 when the row needs no pipe, which the close at the end of the loop relies on.
    int output[2] = {-1, -1};
    ToolOptions options;
    if (row.output_blocked) {
      // Nobody reads this pipe: the banner fills it and the next line blocks.
      ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
      // The pipe is made small so that little is needed to fill it: 4096 - 20 = 4076 bytes go in
      // ahead of the tool's output and leave 20 free.
      ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
      write_file("filler", std::string(4096 - 20, 'f'));
      ASSERT_EQ(write(output[1], read_file("filler").data(), 4096 - 20), 4096 - 20);
      std::filesystem::remove("filler");
      options.stdout_fd = output[1];
    }
    RunningTool tool(dir.path(), options);
    if (row.output_blocked) {
      // The tool has its own copy of the write end. The read end stays open in the test until the
      // tool has ended, because without any reader the write would fail instead of blocking.
      close(output[1]);
      // The output cannot be watched here, as it goes into the pipe, so a fixed time has to be
      // enough for the tool to reach the blocked write.
      usleep(300'000);
    } else {
      ASSERT_TRUE(tool.wait_for_output(progress_line(1)));
      usleep(300'000);  // inside the read that never ends
    }
    tool.send(SIGINT);
    const ToolResult result = tool.finish(true);
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.condition, "framelabels: error (200): program aborting due to control-C event");
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(result.status, 0);
    // In both rows the event comes before any label was appended, so the scene is untouched.
    EXPECT_EQ(read_file("FRAME0001.pov"), "s\n");
    if (output[0] >= 0) close(output[0]);
  }
}

}  // namespace
