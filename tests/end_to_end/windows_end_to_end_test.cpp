// The Windows tool under wine in what only Windows has: files that another process holds with
// chosen share modes, the PDB that names the listing's routines wherever the exe lies, the
// version resource, the zip that users download, and the console. The scenarios of both
// platforms run under wine from the shared tables (runner.h); FRAMELABELS_WINDOWS_BUILD names the
// directory of the cross build (make test-windows sets it).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

#include "tool_test.h"
#include "wine_runner.h"

namespace {

using testing_support::exists;
using testing_support::FailureRow;
using testing_support::frame_line;
using testing_support::kMarker;
using testing_support::lines_of;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::system_text;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::under_wine;
using testing_support::windows_build;
using testing_support::windows_path;
using testing_support::write_file;

const std::string& kBanner = testing_support::kBannerLine;
const std::string& kHeader = testing_support::kListingHeader;

class WindowsTool : public ::testing::Test {
 protected:
  WindowsTool() { chmod(dir.path().c_str(), 0777); }

  std::string path(const std::string& name) const { return windows_path(dir.path() + "/" + name); }

  void add_frame(int index, const std::string& scene, const std::string& labels) {
    testing_support::add_frame(index, scene, labels);
  }
  void clear() { testing_support::clear_directory(dir.path()); }
  ToolResult run(const std::string& input, const ToolOptions& options = under_wine()) {
    return testing_support::run_tool(dir.path(), input, options);
  }

  testing_support::ScratchDir dir;
};

// Files that another process holds: what its share modes let the tool do.
TEST_F(WindowsTool, FilesHeldByAnotherProcess) {
  const std::string run_to_label = kBanner + frame_line(1, true) + progress_line(1);
  const std::string labels = kMarker + "\nlabel\n";
  const std::string scene_path = windows_path(dir.path() + "/FRAME0001.pov");
  const std::string label_path = windows_path(dir.path() + "/FRAME0001_TXT.pov");
  const auto frame = [labels] { testing_support::add_frame(1, "s\n", labels); };
  const std::vector<FailureRow> rows = {
      {"a label file another process reads without sharing writes", frame,
       under_wine({"--hold=r:" + label_path}), run_to_label, {},
       "framelabels: severe (46): inconsistent OPEN/CLOSE parameters, unit 11, file " +
           path("FRAME0001_TXT.pov"),
       named_at("close_and_delete(labels)"), 46,
       {{"FRAME0001.pov", "s\nlabel\r\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"a scene another process reads without sharing writes", frame,
       under_wine({"--hold=r:" + scene_path}), run_to_label, {},
       "framelabels: severe (47): write to READONLY file, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 47,
       {{"FRAME0001.pov", "s\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"a scene another process holds without any sharing", frame,
       under_wine({"--hold=none:" + scene_path}), run_to_label,
       {"framelabels: " + system_text(32)},
       "framelabels: severe (30): open failure, unit 10, file " + path("FRAME0001.pov"),
       named_at("open_for_appending(kSceneUnit"), 30,
       {{"FRAME0001.pov", "s\n"}, {"FRAME0001_TXT.pov", labels}}},
      {"a label file another process holds without sharing its deletion", frame,
       under_wine({"--hold=rw:" + label_path}), run_to_label,
       {"framelabels: " + system_text(32)},
       "framelabels: severe (28): CLOSE error, unit 11, file \"Unknown\"",
       named_at("close_and_delete(labels)"), 28,
       {{"FRAME0001.pov", "s\nlabel\r\n"}, {"FRAME0001_TXT.pov", labels}}},
      // The deletion is only pending while the holder keeps its handle: the name is still there
      // when the run has closed its own, and the run must not end as if it were gone. (The
      // name goes once the holder lets go, here when the helper ends.)
      {"a label file another process holds sharing everything", frame,
       under_wine({"--hold=rwd:" + label_path}), run_to_label,
       {"framelabels: " + system_text(32)},
       "framelabels: severe (28): CLOSE error, unit 11, file \"Unknown\"",
       named_at("close_and_delete(labels)"), 28,
       {{"FRAME0001.pov", "s\nlabel\r\n"}, {"FRAME0001_TXT.pov", std::nullopt}}},
  };
  testing_support::expect_failures(testing_support::wine_runner(), dir.path(), rows);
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

// Each exe says what it is: the version fields that its Properties show, from the project's one
// version, each with a name of its own, and the one manifest that runs it as the invoker, aware
// of long paths.
TEST_F(WindowsTool, EachExeCarriesItsVersionAndTheManifest) {
  struct Exe {
    const char* name;
    const char* description;
  };
  const Exe exes[] = {
      {"framelabels", "framelabels: appends the labels of numbered POV-Ray frames to their scenes"},
      {"framelabels-from", "framelabels-from: appends the labels of numbered POV-Ray frames to "
                           "their scenes, from a given frame on"},
  };
  const std::string version = FRAMELABELS_VERSION;
  for (const Exe& exe : exes) {
    SCOPED_TRACE(exe.name);
    ToolOptions options;
    options.command = {WINE_RUNNER, windows_build() + "/tests/framelabels_test_helper.exe",
                       "--version-info", windows_build() + "/" + exe.name + ".exe"};
    const ToolResult result = testing_support::run_tool(".", "", options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> fields = {
        "FileVersion=" + version, "ProductVersion=" + version, "ProductName=framelabels",
        "OriginalFilename=" + std::string(exe.name) + ".exe",
        "InternalName=" + std::string(exe.name),
        "FileDescription=" + std::string(exe.description),
        "LegalCopyright=Copyright 2026 The framelabels developers. Apache License 2.0."};
    // Whole lines of the helper, which writes Windows text.
    for (const std::string& field : fields) {
      EXPECT_NE(("\n" + result.out).find("\n" + field + "\r\n"), std::string::npos)
          << field << "\n" << result.out;
    }
    EXPECT_NE(result.out.find("manifest: <?xml"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(result.out.find("<longPathAware"), std::string::npos);
    EXPECT_NE(result.out.find("version=\"" + version + ".0\""), std::string::npos);
  }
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
                       "framelabels-from.exe", "framelabels-from.pdb",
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
  testing_support::TerminalOptions options;
  options.command = {WINE_RUNNER, windows_build() + "/framelabels.exe"};
  options.rows = 50;
  options.columns = 250;
  options.environment = {{"LANG", "C.UTF-8"}};
  const std::optional<testing_support::Terminal> terminal =
      testing_support::start_on_terminal(directory, options);
  if (!terminal) return std::nullopt;
  const int master = terminal->master;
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
  const int status = testing_support::wait_for_exit(terminal->pid);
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


}  // namespace
