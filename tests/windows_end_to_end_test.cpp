// The Windows tool, run under wine in scratch directories as the Linux tool is run: standard
// output, standard error, exit status and the files, byte for byte. FRAMELABELS_WINDOWS_BUILD
// names the directory of the cross build (make test-windows sets it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "dialogue.h"
#include "listing.h"
#include "long_run.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::finished_dialogue;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::RunningTool;
using testing_support::source_line_of;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string kMarker = "This povray file contains only the labels";
const std::string kBanner = testing_support::kBannerLine;
const std::string kFinish = testing_support::kFinishLine;
const std::string& kHeader = testing_support::kListingHeader;

// Taken first before any test enters its scratch directory.
const std::string& windows_build() {
  static const std::string build = std::getenv("FRAMELABELS_WINDOWS_BUILD") == nullptr
                                       ? ""
                                       : std::filesystem::absolute(
                                             std::getenv("FRAMELABELS_WINDOWS_BUILD")).string();
  return build;
}

// The exe under wine; with launcher options, started by the test helper that holds files or
// raises an event.
ToolOptions under_wine(const std::vector<std::string>& launcher = {},
                       const std::string& exe = windows_build() + "/framelabels.exe") {
  ToolOptions options;
  options.command = {WINE_RUNNER};
  if (!launcher.empty()) {
    options.command.push_back(windows_build() + "/tests/framelabels_test_helper.exe");
    options.command.insert(options.command.end(), launcher.begin(), launcher.end());
    options.command.push_back("--");
  }
  options.command.push_back(exe);
  return options;
}

// How Windows names a file of this machine under wine: the Z: drive.
std::string windows_path(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& character : windows) {
    if (character == '/') character = '\\';
  }
  return windows;
}

// The system's own description of a Win32 error, as the system line must give it.
std::string system_text(int code) {
  ToolOptions options;
  options.command = {WINE_RUNNER, windows_build() + "/tests/framelabels_test_helper.exe",
                     "--describe", std::to_string(code)};
  return testing_support::run_tool(".", "", options).out;
}

// A report is text: every line ends in CR LF. The report with plain line ends, or a note of the
// first line that does not.
std::string lines_of(const std::string& err) {
  std::string lines;
  for (std::size_t at = 0; at < err.size(); ++at) {
    if (err[at] == '\r' && at + 1 < err.size() && err[at + 1] == '\n') continue;
    if (err[at] == '\n' && (at == 0 || err[at - 1] != '\r')) return "a bare LF in: " + err;
    lines += err[at];
  }
  return lines;
}

class WindowsTool : public ::testing::Test {
 protected:
  // The wineserver, and the services that the first program it serves starts, keep the standard
  // handles of that program until they end, seconds after the run. Started here for every run,
  // kept and without the pipes, they let each run end when the tool does.
  static void SetUpTestSuite() {
    ASSERT_FALSE(windows_build().empty()) << "FRAMELABELS_WINDOWS_BUILD names no build";
    ASSERT_TRUE(exists(windows_build() + "/framelabels.exe"));
    wineserver("-p");  // refused when one runs already; that one serves
    const std::string first = std::string(WINE_RUNNER) + " '" + windows_build() +
                              "/tests/framelabels_test_helper.exe' --describe 2 "
                              "</dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(first.c_str()), 0);
  }
  static void TearDownTestSuite() { wineserver("-k"); }
  static bool wineserver(const char* option) {
    const std::string command =
        std::string(WINE_RUNNER) + " --server " + option + " </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  WindowsTool() { chmod(dir.path().c_str(), 0777); }

  std::string path(const std::string& name) const { return windows_path(dir.path() + "/" + name); }

  void add_frame(int index, const std::string& scene, const std::string& labels) {
    write_file(frame_name(index, ".pov"), scene);
    write_file(frame_name(index, "_TXT.pov"), labels);
  }
  void clear() {
    chmod(dir.path().c_str(), 0777);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      chmod(entry.path().c_str(), 0777);
      std::filesystem::remove_all(entry.path());
    }
  }
  ToolResult run(const std::string& input, const ToolOptions& options = under_wine()) {
    return testing_support::run_tool(dir.path(), input, options);
  }

  testing_support::ScratchDir dir;
};

TEST_F(WindowsTool, Dialogues) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> arguments;
    std::string out;
    std::vector<std::pair<std::string, std::optional<std::string>>> files_after;
  } cases[] = {
      {"no frames", [] {}, {}, kBanner + frame_line(1, false) + kFinish, {}},
      {"frames 1 to 3",
       [this] {
         add_frame(1, "#include \"colors.inc\"\r\nsphere{0,1}\r\n",
                   "// " + kMarker + "\r\ntext{A}\r\n");
         add_frame(2, "sphere{0,2}",
                   "x\n" + kMarker + "\n" + std::string(250, 'L') + "\n   \nlast  ");
         add_frame(3, "s3\n", kMarker + "\n");
       },
       {}, finished_dialogue(3),
       {{"FRAME0001.pov", "#include \"colors.inc\"\r\nsphere{0,1}\r\ntext{A}\r\n"},
        {"FRAME0002.pov", "sphere{0,2}" + std::string(200, 'L') + "\r\n\r\nlast\r\n"},
        {"FRAME0003.pov", "s3\n"},
        {"FRAME0001_TXT.pov", std::nullopt},
        {"FRAME0002_TXT.pov", std::nullopt},
        {"FRAME0003_TXT.pov", std::nullopt}}},
      {"a gap",
       [this] {
         add_frame(1, "s1\n", kMarker + "\na\n");
         add_frame(3, "s3\n", kMarker + "\nc\n");
       },
       {}, kBanner + frame_line(1, true) + progress_line(1) + frame_line(2, false) + kFinish,
       {{"FRAME0003.pov", "s3\n"}, {"FRAME0003_TXT.pov", kMarker + "\nc\n"}}},
      {"arguments ignored", [this] { add_frame(1, "s1\n", kMarker + "\na\n"); },
       {"/?", "--help", "FRAME0001.pov", ""}, finished_dialogue(1),
       {{"FRAME0001.pov", "s1\na\r\n"}}},
      {"a directory named like a scene file",
       [] { std::filesystem::create_directory("FRAME0001.pov"); }, {},
       kBanner + frame_line(1, false) + kFinish, {}},
      {"lower-case names, found as the system finds names",
       [] {
         write_file("frame0001.pov", "s1\n");
         write_file("frame0001_txt.pov", kMarker + "\na\n");
       },
       {}, finished_dialogue(1),
       {{"frame0001.pov", "s1\na\r\n"}, {"frame0001_txt.pov", std::nullopt}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    row.make();
    ToolOptions options = under_wine();
    options.arguments = row.arguments;
    const ToolResult result = run("\r\n", options);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    for (const auto& [file, bytes] : row.files_after) {
      if (bytes) {
        EXPECT_EQ(read_file(file), *bytes) << file;
      } else {
        EXPECT_FALSE(exists(file)) << file;
      }
    }
  }
}

TEST_F(WindowsTool, FailuresEndInTheirReports) {
  const std::string run_to_label = kBanner + frame_line(1, true) + progress_line(1);
  const std::string labels = kMarker + "\nlabel\n";
  const std::string scene_path = dir.path() + "/FRAME0001.pov";
  const std::string label_path = dir.path() + "/FRAME0001_TXT.pov";
  struct Case {
    const char* name;
    mode_t scene_mode;
    mode_t label_mode;
    std::string labels;
    std::vector<std::string> launcher;  // files held by another process
    std::string out;
    std::vector<std::string> system_lines;
    std::string condition;
    std::vector<std::string> named;
    int status;
    std::string scene_after;
  } cases[] = {
      {"a label file without the marker", 0666, 0666, "no marker\nhere\n", {},
       run_to_label + " Error in finding " + kMarker + "\r\n", {},
       "framelabels: severe (24): end-of-file during read, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("skip_record(labels)"), 24, "s\n"},
      {"a read-only scene", 0444, 0666, labels, {}, run_to_label, {},
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 47, "s\n"},
      {"a read-only label file", 0666, 0444, labels, {}, run_to_label, {},
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("close_and_delete(labels)"), 46, "s\nlabel\r\n"},
      {"an unreadable label file", 0666, 0000, labels, {}, run_to_label, {},
       "framelabels: severe (9): permission to access file denied, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("open_for_reading(kLabelUnit"), 9, "s\n"},
      {"a label file another process reads without sharing writes", 0666, 0666, labels,
       {"--hold=r:" + windows_path(label_path)}, run_to_label, {},
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("close_and_delete(labels)"), 46, "s\nlabel\r\n"},
      {"a scene another process reads without sharing writes", 0666, 0666, labels,
       {"--hold=r:" + windows_path(scene_path)}, run_to_label, {},
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 47, "s\n"},
      {"a scene another process holds without any sharing", 0666, 0666, labels,
       {"--hold=none:" + windows_path(scene_path)}, run_to_label,
       {"framelabels: " + system_text(32)},
       "framelabels: severe (30): open failure, unit 10, file " + path("FRAME0001.pov"),
       named_at("open_for_appending(kSceneUnit"), 30, "s\n"},
      {"a label file another process holds without sharing its deletion", 0666, 0666,
       labels,
       {"--hold=rw:" + windows_path(label_path)}, run_to_label,
       {"framelabels: " + system_text(32)},
       "framelabels: severe (28): CLOSE error, unit 11, file \"Unknown\"",
       named_at("close_and_delete(labels)"), 28, "s\nlabel\r\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    add_frame(1, "s\n", row.labels);
    chmod("FRAME0001.pov", row.scene_mode);
    chmod("FRAME0001_TXT.pov", row.label_mode);
    const ToolResult result = run("\r\n", under_wine(row.launcher));
    EXPECT_EQ(result.out, row.out);
    const std::string err = lines_of(result.err);
    const Report report = parse_report(err);
    EXPECT_EQ(report.system_lines, row.system_lines) << err;
    EXPECT_EQ(report.condition, row.condition);
    EXPECT_EQ(report.header, kHeader);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_GE(report.rows, 3u);
    EXPECT_EQ(report.named, row.named) << err;
    EXPECT_EQ(result.status, row.status);
    chmod("FRAME0001_TXT.pov", 0666);
    EXPECT_EQ(read_file("FRAME0001.pov"), row.scene_after);
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), row.labels);
  }
}

// Standard output that refuses every write: the banner's write fails with the system's reason.
TEST_F(WindowsTool, StandardOutputRefused) {
  ToolOptions full_output = under_wine();
  full_output.stdout_path = "/dev/full";
  const ToolResult result = run("\r\n", full_output);
  const Report report = parse_report(lines_of(result.err));
  EXPECT_EQ(report.system_lines, std::vector<std::string>{"framelabels: " + system_text(112)})
      << result.err;  // ERROR_DISK_FULL
  EXPECT_EQ(report.condition, "framelabels: severe (38): error during write, unit -1, file CONOUT$");
  EXPECT_EQ(report.named,
            named_at("write_free_form({FreeFormItem::text_item(kBanner)})"))
      << result.err;
  EXPECT_EQ(result.status, 38);
}

TEST_F(WindowsTool, ASecondRunNamesTheWindowsPathWithOrWithoutThePdb) {
  // The exe copied alone: the same report, every row of the listing unknown.
  const std::string alone = dir.path() + "/alone";
  std::filesystem::create_directory(alone);
  std::filesystem::copy_file(windows_build() + "/framelabels.exe", alone + "/framelabels.exe");
  write_file("FRAME0001.pov", "merged\r\n");
  const std::string condition =
      "framelabels: severe (29): file not found, unit 11, file " + path("FRAME0001_TXT.pov");
  std::size_t rows_with_pdb = 0;
  for (const bool with_pdb : {true, false}) {
    SCOPED_TRACE(with_pdb ? "with the PDB" : "the exe alone");
    const ToolResult result =
        run("\r\n", with_pdb ? under_wine() : under_wine({}, alone + "/framelabels.exe"));
    EXPECT_EQ(result.out, kBanner + frame_line(1, true) + progress_line(1));
    const std::string err = lines_of(result.err);
    const Report report = parse_report(err);
    EXPECT_TRUE(report.system_lines.empty()) << err;
    EXPECT_EQ(report.condition, condition);
    EXPECT_EQ(report.header, kHeader);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_EQ(report.named, with_pdb ? named_at("open_for_reading(kLabelUnit")
                                     : std::vector<std::string>{})
        << err;
    // Image and PC columns as the system names the modules.
    EXPECT_NE(err.find("\nframelabels.exe    "), std::string::npos) << err;
    EXPECT_NE(err.find("\nntdll.dll          "), std::string::npos) << err;
    if (with_pdb) {
      rows_with_pdb = report.rows;
    } else {
      EXPECT_EQ(report.rows, rows_with_pdb);
    }
    EXPECT_EQ(result.status, 29);
    EXPECT_EQ(read_file("FRAME0001.pov"), "merged\r\n");
  }
}

// The listing names the run's routines from the PDB wherever the exe lies: in a path of 260
// characters or more, in a folder whose name is outside the ANSI code page; and a matching PDB
// in the working directory serves too.
TEST_F(WindowsTool, TheListingNamesItsRoutinesWhereverTheExeLies) {
  write_file("FRAME0001.pov", "merged\r\n");
  const auto place = [&](const std::string& folder, bool with_pdb) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(windows_build() + "/framelabels.exe", folder + "/framelabels.exe");
    if (with_pdb) {
      std::filesystem::copy_file(windows_build() + "/framelabels.pdb", folder + "/framelabels.pdb");
    }
    return folder + "/framelabels.exe";
  };
  // Z:\ and the folder: an exe path of exactly the length asked for.
  const auto folder_for_exe_path_of = [&](std::size_t length) {
    const std::string base = dir.path() + "/long" + std::to_string(length) + "/";
    const std::size_t fixed = 2 + base.size() + std::string("/framelabels.exe").size();
    std::string folder = base;
    for (std::size_t left = length - fixed; left > 0;) {
      const std::size_t part = std::min<std::size_t>(left, 100);
      folder += std::string(part, 'd');
      left -= part;
      if (left > 0) {
        folder += "/";
        --left;
      }
    }
    return folder;
  };
  const std::string run_routine = named_at("open_for_reading(kLabelUnit")[0];
  struct Case {
    std::string name;
    std::string exe;
    bool named;
    std::size_t length;  // of the exe's Windows path, where the case is about it
  } cases[] = {
      {"an exe path of 259 characters", place(folder_for_exe_path_of(259), true), true, 259},
      {"an exe path of 260 characters", place(folder_for_exe_path_of(260), true), true, 260},
      {"an exe path of 261 characters", place(folder_for_exe_path_of(261), true), true, 261},
      {"an exe path of 300 characters", place(folder_for_exe_path_of(300), true), true, 300},
      {"a folder beyond the ANSI code page",
       place(dir.path() + "/\xc5\x81ukasz \xd0\x9f\xd0\xbe\xd0\xbb\xd1\x8c "
                          "\xe6\x97\xa5\xe6\x9c\xac",
             true),
       true, 0},
      {"the exe alone", place(dir.path() + "/alone", false), false, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.length != 0) {
      ASSERT_EQ(windows_path(row.exe).size(), row.length);
    }
    const ToolResult result = run("\r\n", under_wine({}, row.exe));
    const std::string err = lines_of(result.err);
    const Report report = parse_report(err);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_EQ(report.named, row.named ? std::vector<std::string>{run_routine}
                                      : std::vector<std::string>{})
        << err;
    EXPECT_NE(err.find("\nframelabels.exe    "), std::string::npos) << err;
    EXPECT_EQ(result.status, 29);
  }
  // A matching PDB where the run is, none beside the exe: DbgHelp takes it.
  std::filesystem::copy_file(windows_build() + "/framelabels.pdb", dir.path() + "/framelabels.pdb");
  const ToolResult result = run("\r\n", under_wine({}, dir.path() + "/alone/framelabels.exe"));
  EXPECT_EQ(parse_report(lines_of(result.err)).named, std::vector<std::string>{run_routine})
      << result.err;
}

// The exe says what it is: the version fields that its Properties show, from the project's one
// version, and a manifest that runs it as the invoker, aware of long paths.
TEST_F(WindowsTool, TheExeCarriesItsVersionAndManifest) {
  ToolOptions options;
  options.command = {WINE_RUNNER, windows_build() + "/tests/framelabels_test_helper.exe",
                     "--version-info", windows_build() + "/framelabels.exe"};
  const ToolResult result = testing_support::run_tool(".", "", options);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string version = FRAMELABELS_VERSION;
  const std::vector<std::string> fields = {
      "FileVersion=" + version, "ProductVersion=" + version, "ProductName=framelabels",
      "OriginalFilename=framelabels.exe", "InternalName=framelabels",
      "FileDescription=framelabels: appends the labels of numbered POV-Ray frames",
      "LegalCopyright=Copyright 2026 The framelabels developers"};
  for (const std::string& field : fields) {
    EXPECT_NE(result.out.find(field), std::string::npos) << field << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("manifest: <?xml"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(result.out.find("<longPathAware"), std::string::npos);
  EXPECT_NE(result.out.find("version=\"" + version + ".0\""), std::string::npos);
}

TEST_F(WindowsTool, StandardInputAtItsEnd) {
  {
    const ToolResult result = run("");
    EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
    const Report report = parse_report(lines_of(result.err));
    EXPECT_TRUE(report.system_lines.empty());
    EXPECT_EQ(report.condition,
              "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$");
    EXPECT_EQ(report.named, named_at("read_console_line();")) << result.err;
    EXPECT_EQ(result.status, 24);
  }
  {
    // A lone Ctrl-Z line, as Ctrl+Z then Enter gives it, during the pause of a failed search.
    add_frame(1, "s1\n", "no marker\n");
    const ToolResult result = run("\x1a\r\n");
    const Report report = parse_report(lines_of(result.err));
    EXPECT_EQ(report.condition,
              "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$");
    ASSERT_EQ(report.named.size(), 2u) << result.err;
    EXPECT_EQ(report.named[0].substr(0, 9), "LOCLABEL ");
    EXPECT_EQ(report.named[1], "frame_merge_run " +
                                   std::to_string(source_line_of("LOCLABEL(labels, kMarker)")) +
                                   " frame_run.cpp");
    EXPECT_EQ(result.status, 24);
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), "no marker\n");
  }
}

TEST_F(WindowsTool, APipedLineIsTakenAndNothingBehindIt) {
  const std::string command = "printf '\\r\\nrest\\n' | { '" + std::string(WINE_RUNNER) + "' '" +
                              windows_build() + "/framelabels.exe' >/dev/null; cat; } > after.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file("after.txt"), "rest\n");
}

TEST_F(WindowsTool, PathsInReports) {
  // A directory whose label file's full path (with "Z:") has length characters.
  const auto deep = [this](std::size_t length) {
    return std::string(100, 'p') + "/" +
           std::string(length - 2 - dir.path().size() - 102 - 18, 'q');
  };
  struct Case {
    const char* name;
    std::string directory;
    bool full_path_named;
  } cases[] = {
      {"a full path of 260 characters, written whole", deep(260), true},
      {"one of 261, named as it was given", deep(261), false},
      {"a name beyond ASCII, in UTF-8 on a pipe", "Bild\xc3\xa9r \xce\xb1\xce\xb2", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::create_directories(row.directory);
    write_file(row.directory + "/FRAME0001.pov", "s\n");
    const ToolResult result = testing_support::run_tool(dir.path() + "/" + row.directory, "\r\n",
                                                        under_wine());
    const Report report = parse_report(lines_of(result.err));
    EXPECT_EQ(report.condition,
              "framelabels: severe (29): file not found, unit 11, file " +
                  (row.full_path_named ? path(row.directory + "/FRAME0001_TXT.pov")
                                       : std::string("FRAME0001_TXT.pov")));
    EXPECT_EQ(result.status, 29);
  }
  EXPECT_EQ(path(cases[0].directory + "/FRAME0001_TXT.pov").size(), 260u);
}

TEST_F(WindowsTool, Index10000EndsTheRun) {
  std::string expected = kBanner;
  for (int index = 1; index <= 9999; ++index) {
    write_file(frame_name(index, ".pov"), "s\n");
    write_file(frame_name(index, "_TXT.pov"), kMarker + "\n" + std::to_string(index) + "\n");
    expected += frame_line(index, true) + progress_line(index);
  }
  const ToolResult result = run("\r\n");
  EXPECT_EQ(result.out, expected + frame_line(10000, false) + kFinish);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME9999.pov"), "s\n9999\r\n");
  EXPECT_FALSE(exists("FRAME9999_TXT.pov"));
}

// What a Windows user downloads: unpacked anywhere, the exe runs and finds its PDB beside it.
TEST_F(WindowsTool, TheZipIsTheWholeInstallation) {
  const std::string zip = windows_build() + "/framelabels-" FRAMELABELS_VERSION "-win64.zip";
  ASSERT_TRUE(exists(zip));
  std::filesystem::create_directory("unpacked");
  ASSERT_EQ(std::system(("cd unpacked && cmake -E tar xf '" + zip + "'").c_str()), 0);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("unpacked")) {
    if (entry.is_regular_file()) {
      names.insert(std::filesystem::relative(entry.path(), "unpacked").generic_string());
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{
                       "LICENSE.txt", "README.txt", "framelabels.exe", "framelabels.pdb",
                       "examples/FRAME0001.pov", "examples/FRAME0001_TXT.pov",
                       "examples/FRAME0002.pov", "examples/FRAME0002_TXT.pov",
                       "examples/FRAME0003.pov", "examples/FRAME0003_TXT.pov"}));
  // A README of its own for Windows users, in CR LF lines.
  const std::string readme = read_file("unpacked/README.txt");
  for (const char* part : {"cd /d", "echo.| framelabels", "%LOCALAPPDATA%", "UTF-16",
                           "Exit statuses"}) {
    EXPECT_NE(readme.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(readme.find("apt-get"), std::string::npos);
  EXPECT_EQ(lines_of(readme).find("a bare LF"), std::string::npos);
  // The licence, as section 4(a) of the Apache License asks, in CR LF lines.
  const std::string licence = read_file("unpacked/LICENSE.txt");
  EXPECT_NE(licence.find("Apache License"), std::string::npos);
  EXPECT_EQ(lines_of(licence).find("a bare LF"), std::string::npos);
  // The examples merge, as the README says.
  std::filesystem::copy("unpacked/examples", "try");
  const ToolResult tried = testing_support::run_tool(
      dir.path() + "/try", "\r\n", under_wine({}, dir.path() + "/unpacked/framelabels.exe"));
  EXPECT_EQ(tried.status, 0) << tried.err;
  EXPECT_FALSE(exists("try/FRAME0003_TXT.pov"));

  write_file("FRAME0001.pov", "merged\r\n");
  const ToolResult result = run("\r\n", under_wine({}, dir.path() + "/unpacked/framelabels.exe"));
  const Report report = parse_report(lines_of(result.err));
  EXPECT_EQ(report.condition,
            "framelabels: severe (29): file not found, unit 11, file " + path("FRAME0001_TXT.pov"));
  EXPECT_EQ(report.named, named_at("open_for_reading(kLabelUnit")) << result.err;
  EXPECT_EQ(result.status, 29);
}

// The tool in a console: wine gives one to a program on a terminal, here a pseudo-terminal wide
// enough that no line wraps. What the terminal shows, with the console's cursor controls taken
// out and a cursor move to the right shown as the blanks it passes over; none when no
// pseudo-terminal can be had.
struct ConsoleRun {
  std::string screen;
  int status = -1;
};
std::optional<ConsoleRun> run_in_console(const std::string& directory, const std::string& wait_for,
                                         const std::string& typed) {
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 250;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("LANG", "C.UTF-8", 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    const std::string exe = windows_build() + "/framelabels.exe";
    execl(WINE_RUNNER, WINE_RUNNER, exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string raw;
  bool typed_yet = typed.empty();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the terminal's other side is closed: the tool has ended
      raw.append(buffer, static_cast<std::size_t>(got));
    }
    // The console takes the terminal's keys once it has put the terminal out of line mode;
    // keys typed before that are the terminal's, and lost.
    termios mode{};
    if (!typed_yet && raw.find(wait_for) != std::string::npos && tcgetattr(master, &mode) == 0 &&
        (mode.c_lflag & ICANON) == 0) {
      typed_yet = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string screen;
  static const std::regex control("\x1b\\[([0-9;?]*)([A-Za-z])");
  std::size_t at = 0;
  for (std::sregex_iterator it(raw.begin(), raw.end(), control), end; it != end; ++it) {
    screen += raw.substr(at, static_cast<std::size_t>(it->position()) - at);
    if ((*it)[2] == "C") screen.append(std::stoul("0" + (*it)[1].str()), ' ');
    at = static_cast<std::size_t>(it->position() + it->length());
  }
  screen += raw.substr(at);
  std::erase(screen, '\r');
  return ConsoleRun{screen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// Lines read from a console, Ctrl+C typed there, and names beyond ASCII shown as they are.
TEST_F(WindowsTool, InAConsole) {
  const std::string finish = " Finished! Press ENTER to exit\n";
  const std::string dialogue =
      " framelabels: frame label merger release 2026-12-22\n           1 F FRAME0001.pov\n" +
      finish;
  {
    SCOPED_TRACE("Enter");
    const std::optional<ConsoleRun> run = run_in_console(dir.path(), "Press ENTER to exit", "\r");
    if (!run) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(run->screen, dialogue + "\n");  // the Enter echoed; no report
    EXPECT_EQ(run->status, 0);
  }
  {
    SCOPED_TRACE("Ctrl+C");
    const std::optional<ConsoleRun> run = run_in_console(dir.path(), "Press ENTER to exit", "\x03");
    ASSERT_TRUE(run);
    // A console shows no trailing blanks.
    const std::string header = kHeader.substr(0, kHeader.find_last_not_of(' ') + 1);
    EXPECT_NE(run->screen.find(finish + "framelabels: error (200): program aborting due to "
                                        "control-C event\n" + header + "\n"),
              std::string::npos)
        << run->screen;
    EXPECT_EQ(run->status, 0);
  }
  {
    SCOPED_TRACE("a name beyond ASCII");
    const std::string directory = dir.path() + "/Bild\xc3\xa9r \xce\xb1\xce\xb2";
    std::filesystem::create_directory(directory);
    write_file(directory + "/FRAME0001.pov", "s\n");
    const std::optional<ConsoleRun> run = run_in_console(directory, "", "");
    ASSERT_TRUE(run);
    EXPECT_NE(run->screen.find("\nframelabels: severe (29): file not found, unit 11, file " +
                               windows_path(directory + "/FRAME0001_TXT.pov") + "\n"),
              std::string::npos)
        << run->screen;
    EXPECT_EQ(run->status, 29);
  }
}

// Ctrl+C is SIGINT to the wine process; the break and the close come as the system delivers
// them, through the handler routine the tool registered.
TEST_F(WindowsTool, ConsoleEventsWhileWaitingForEnter) {
  struct Case {
    const char* event;  // for the helper; none: SIGINT
    const char* text;
    int status;
  } cases[] = {{nullptr, "control-C", 0}, {"break", "control-BREAK", 1},
               {"close", "window-CLOSE", 2}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    std::filesystem::remove("go");
    const std::string trigger = windows_path(dir.path() + "/go");
    RunningTool tool(dir.path(), row.event == nullptr
                                     ? under_wine()
                                     : under_wine({std::string("--event=") + row.event + ":" +
                                                   trigger}));
    ASSERT_TRUE(tool.wait_for_output(kFinish));
    if (row.event == nullptr) {
      tool.send(SIGINT);
    } else {
      write_file("go", "");
    }
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.out, kBanner + frame_line(1, false) + kFinish);
    const std::string err = lines_of(result.err);
    const Report report = parse_report(err);
    EXPECT_TRUE(report.system_lines.empty()) << err;
    EXPECT_EQ(report.condition,
              std::string("framelabels: error (200): program aborting due to ") + row.text +
                  " event");
    EXPECT_EQ(report.header, kHeader);
    EXPECT_TRUE(report.well_formed) << err;
    EXPECT_GE(report.rows, 2u);
    EXPECT_TRUE(report.named.empty()) << err;
    EXPECT_EQ(result.status, row.status);
  }
}

// Standard output into a pipe that nobody reads blocks the tool; Ctrl+C still ends it.
TEST_F(WindowsTool, AConsoleEventEndsABlockedOperation) {
  for (int index = 1; index <= 3000; ++index) add_frame(index, "s\n", kMarker + "\nlabel\n");
  int stuck[2];
  ASSERT_EQ(pipe(stuck), 0);
  ToolOptions options = under_wine();
  options.stdout_fd = stuck[1];
  RunningTool tool(dir.path(), options);
  close(stuck[1]);
  // The pipe holds 64 KiB; the dialogue of 3000 frames is three times that.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  tool.send(SIGINT);
  // A tool still blocked would be killed at the deadline of finish, with another status.
  const ToolResult result = tool.finish(true);
  close(stuck[0]);
  EXPECT_EQ(parse_report(lines_of(result.err)).condition,
            "framelabels: error (200): program aborting due to control-C event");
  EXPECT_EQ(result.status, 0);
}

// Ctrl+C at random moments of a long run: every frame is merged, untouched, or (the one in
// progress) holds whole records with its label file.
TEST_F(WindowsTool, InterruptedAnywhereNoFrameIsLost) {
  const std::string template_dir = dir.path() + "/template";
  const std::string run_dir = dir.path() + "/run";
  testing_support::make_long_run(template_dir);
  const std::string dialogue = finished_dialogue(testing_support::kLongRunFrames);
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> delay_ms(0, 1000);
  int interrupted_mid_run = 0;
  for (int run = 0; run < 10; ++run) {
    const int delay = delay_ms(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", after " + std::to_string(delay) + " ms");
    std::filesystem::remove_all(run_dir);
    std::filesystem::copy(template_dir, run_dir);
    RunningTool tool(run_dir, under_wine());
    ASSERT_TRUE(tool.wait_for_output(kBanner));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    tool.send(SIGINT);
    const ToolResult result = tool.finish(true);
    // Standard input stays open, so a run that finished waits for Enter, and the event ends it.
    EXPECT_EQ(parse_report(lines_of(result.err)).condition,
              "framelabels: error (200): program aborting due to control-C event");
    EXPECT_EQ(result.status, 0) << result.err;
    // Whole lines of the dialogue, nothing after the event.
    EXPECT_EQ(dialogue.compare(0, result.out.size(), result.out), 0);
    EXPECT_TRUE(result.out.ends_with("\r\n"));
    const int frame = testing_support::first_unmerged(run_dir);
    interrupted_mid_run += frame > 1 && frame <= testing_support::kLongRunFrames;
    testing_support::expect_no_frame_lost(run_dir);
  }
  EXPECT_GE(interrupted_mid_run, 3);
}

// Ctrl+C to a pipeline: the reader of the exe's standard output ends at the same moment, or
// standard input closes just after. The interrupt came first, so it is what ends the tool, never
// the closed pipe (38) or the ended input (24).
TEST_F(WindowsTool, AnInterruptedPipelineEndsAsTheInterrupt) {
  const std::string template_dir = dir.path() + "/template";
  const std::string run_dir = dir.path() + "/run";
  testing_support::make_long_run(template_dir);
  for (int run = 0; run < 10; ++run) {
    const bool at_the_prompt = run % 2 == 1;
    SCOPED_TRACE("run " + std::to_string(run) + (at_the_prompt ? ", at the prompt" : ""));
    std::filesystem::remove_all(run_dir);
    if (at_the_prompt) {
      std::filesystem::create_directory(run_dir);
    } else {
      std::filesystem::copy(template_dir, run_dir);
    }
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ToolOptions options = under_wine();
    options.stdout_fd = out[1];
    RunningTool tool(run_dir, options);
    close(out[1]);
    std::string shown;
    char buffer[4096];
    while (shown.find(at_the_prompt ? kFinish : progress_line(50)) == std::string::npos) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    tool.send(SIGINT);
    if (at_the_prompt) {
      tool.close_input();
    } else {
      close(out[0]);
      out[0] = -1;
    }
    const ToolResult result = tool.finish(true);
    if (out[0] >= 0) close(out[0]);
    EXPECT_EQ(parse_report(lines_of(result.err)).condition,
              "framelabels: error (200): program aborting due to control-C event")
        << result.err;
    EXPECT_EQ(result.status, 0);
    if (!at_the_prompt) testing_support::expect_no_frame_lost(run_dir);
  }
}

}  // namespace
