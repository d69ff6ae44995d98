// The exe under wine in folders that it shares: with the Linux tool working on the same frames,
// and beside another folder whose short (8.3) name is the same as its own.
// FRAMELABELS_WINDOWS_BUILD names the directory of the cross build (make test-windows sets it).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "listing.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"
#include "tool_test.h"
#include "wine_runner.h"

namespace {

using testing_support::exists;
using testing_support::finished_dialogue;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::kMarker;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::windows_build;
using testing_support::windows_path;
using testing_support::write_file;


std::string helper() { return windows_build() + "/tests/framelabels_test_helper.exe"; }

ToolOptions exe_under_wine(const std::string& exe = windows_build() + "/framelabels.exe") {
  ToolOptions options;
  options.command = {WINE_RUNNER, exe};
  return options;
}

// The report with plain line ends: the exe ends its lines in CR LF.
std::string lines_of(const std::string& err) {
  std::string lines = err;
  std::erase(lines, '\r');
  return lines;
}

class WindowsFolders : public ::testing::Test {
 protected:
  // The wineserver that serves every run of the program is started before the first test
  // (wine_runner.cpp).
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  testing_support::ScratchDir dir;
};

// The first write to a file from now on.
class FirstWrite {
 public:
  explicit FirstWrite(const std::string& file) : watch_(inotify_init1(IN_CLOEXEC)) {
    if (watch_ < 0 || inotify_add_watch(watch_, file.c_str(), IN_MODIFY) < 0) {
      throw std::runtime_error("cannot watch " + file);
    }
  }
  ~FirstWrite() { close(watch_); }
  FirstWrite(const FirstWrite&) = delete;
  FirstWrite& operator=(const FirstWrite&) = delete;
  // Blocks until it has come, at most a minute; false when it has not.
  bool wait() const {
    pollfd ready{watch_, POLLIN, 0};
    return poll(&ready, 1, 60000) == 1;
  }

 private:
  int watch_;
};

// A wine prefix of its own, in the temporary directory; its wineserver is stopped at the end.
class OtherPrefix {
 public:
  OtherPrefix()
      : prefix_((std::filesystem::temp_directory_path() / "framelabels-wine-other").string()) {}
  ~OtherPrefix() {
    const std::string stop = "env 'WINEPREFIX=" + prefix_ + "' " + WINE_RUNNER +
                             " --server -k </dev/null >/dev/null 2>&1";
    [[maybe_unused]] const int stopped = std::system(stop.c_str());  // or none was running
  }
  OtherPrefix(const OtherPrefix&) = delete;
  OtherPrefix& operator=(const OtherPrefix&) = delete;
  // A Windows program and its arguments, run there.
  ToolOptions options(const std::vector<std::string>& program) const {
    ToolOptions options;
    options.command = {"env", "WINEPREFIX=" + prefix_, WINE_RUNNER};
    options.command.insert(options.command.end(), program.begin(), program.end());
    return options;
  }

 private:
  std::string prefix_;
};

// The exe and the Linux tool on one folder at once, either first, and two exes that share no
// wineserver: the lock of the one that holds frame 1 keeps the other out as a second run of the
// same tool is kept out, so that every frame is merged once, whole. The first run is stopped
// inside frame 1 (its labels are being appended), so that the second meets it there however
// fast either is.
TEST_F(WindowsFolders, TheExeAndTheLinuxToolOnOneFolderMergeEveryFrameOnce) {
  constexpr int kFrames = 3;
  constexpr int kFirstFrameLines = 200000;
  std::string labels_1 = kMarker + "\n";
  std::string merged_1 = "s1\n";
  for (int line = 1; line <= kFirstFrameLines; ++line) {
    const std::string label = "text{ttf \"timrom.ttf\" \"label " + std::to_string(line) + "\"}";
    labels_1 += label + "\n";
    merged_1 += label + "\r\n";
  }
  const ToolOptions linux_tool;
  const ToolOptions exe = exe_under_wine();
  // The exe of another wine prefix, served by another wineserver, which sees none of the first
  // one's share modes: another user's, or another job's on a render node. Set up before it runs.
  const OtherPrefix other_prefix;
  const ToolResult set_up =
      testing_support::run_tool(".", "", other_prefix.options({helper(), "--describe", "2"}));
  ASSERT_EQ(set_up.status, 0) << set_up.err;
  const ToolOptions exe_of_other_prefix =
      other_prefix.options({windows_build() + "/framelabels.exe"});
  struct Case {
    const char* name;
    const ToolOptions& first;
    const ToolOptions& second;
    std::string scene_1;  // as the second run names it
  } cases[] = {
      {"the Linux tool first, the exe second", linux_tool, exe,
       windows_path(path("FRAME0001.pov"))},
      {"the exe first, the Linux tool second", exe, linux_tool, path("FRAME0001.pov")},
      {"the exe first, the exe of another wine prefix second", exe, exe_of_other_prefix,
       windows_path(path("FRAME0001.pov"))},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
    write_file("FRAME0001.pov", "s1\n");
    write_file("FRAME0001_TXT.pov", labels_1);
    for (int index = 2; index <= kFrames; ++index) {
      write_file(frame_name(index, ".pov"), "s" + std::to_string(index) + "\n");
      write_file(frame_name(index, "_TXT.pov"),
                 kMarker + "\nlabel " + std::to_string(index) + "\n");
    }
    const FirstWrite appended("FRAME0001.pov");
    RunningTool first(dir.path(), row.first);
    ASSERT_TRUE(appended.wait());
    first.send(SIGSTOP);
    ASSERT_TRUE(exists("FRAME0001_TXT.pov")) << "frame 1 ended before the first run was stopped";
    const ToolResult second = testing_support::run_tool(dir.path(), "\r\n", row.second);
    first.send(SIGCONT);
    first.type("\r\n");
    const ToolResult result = first.finish();

    // The second run met frame 1's scene held, as a second run of the same tool does.
    EXPECT_EQ(second.out, testing_support::kBannerLine + frame_line(1, true) + progress_line(1));
    const Report report = parse_report(lines_of(second.err));
    EXPECT_TRUE(report.system_lines.empty()) << second.err;
    EXPECT_EQ(report.condition,
              "framelabels: severe (47): write to READONLY file, unit 10, file " + row.scene_1);
    EXPECT_EQ(report.named, named_at("write_line_content(scene")) << second.err;
    EXPECT_EQ(second.status, 47);
    EXPECT_EQ(result.out, finished_dialogue(kFrames));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::string scene_1 = read_file("FRAME0001.pov");
    EXPECT_EQ(scene_1.size(), merged_1.size());
    EXPECT_TRUE(scene_1 == merged_1) << "frame 1 doubled or torn";
    for (int index = 2; index <= kFrames; ++index) {
      const std::string number = std::to_string(index);
      EXPECT_EQ(read_file(frame_name(index, ".pov")), "s" + number + "\nlabel " + number + "\r\n");
    }
    for (int index = 1; index <= kFrames; ++index) {
      EXPECT_FALSE(exists(frame_name(index, "_TXT.pov"))) << index;
    }
  }
}

// The Linux tool's continue after the exe stopped inside a frame, and the exe's after the Linux
// tool did: the Linux tool heals from the exe's record (wine keeps it as a file beside the
// scene) and leaves none of it; the exe cannot read the Linux tool's, judges by the files, and
// stops for the user's word, which then merges the frame exactly. Never a frame twice.
TEST_F(WindowsFolders, TheExeAndTheLinuxToolContinueEachOthersStops) {
  constexpr int kLines = 200000;
  std::string labels_1 = kMarker + "\n";
  std::string merged_1 = "s1\r\n";
  for (int line = 1; line <= kLines; ++line) {
    const std::string label = "label " + std::to_string(line);
    labels_1 += label + "\n";
    merged_1 += label + "\r\n";
  }
  const auto make_frames = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
    write_file("FRAME0001.pov", "s1\r\n");
    write_file("FRAME0001_TXT.pov", labels_1);
    write_file("FRAME0002.pov", "s2\r\n");
    write_file("FRAME0002_TXT.pov", kMarker + "\nlabel 2\n");
  };
  // Killed once frame 1's scene has grown by a megabyte.
  const auto killed_inside_frame_1 = [&](const ToolOptions& options) {
    RunningTool run(dir.path(), options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::file_size(path("FRAME0001.pov")) < (1u << 20) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.send(SIGKILL);
    run.finish(true);
    ASSERT_TRUE(exists("FRAME0001_TXT.pov")) << "frame 1 ended before the kill";
  };
  const auto expect_merged = [&] {
    EXPECT_TRUE(read_file("FRAME0001.pov") == merged_1) << "frame 1 not merged exactly once";
    EXPECT_EQ(read_file("FRAME0002.pov"), "s2\r\nlabel 2\r\n");
    EXPECT_FALSE(exists("FRAME0001_TXT.pov"));
    EXPECT_FALSE(exists("FRAME0002_TXT.pov"));
  };
  ToolOptions linux_continue;
  linux_continue.command = testing_support::tool_command();
  linux_continue.command.back() += "-from";
  linux_continue.arguments = {"--continue"};
  ToolOptions exe_continue = exe_under_wine(windows_build() + "/framelabels-from.exe");
  exe_continue.arguments = {"--continue"};

  // The exe stopped, the Linux tool goes on.
  make_frames();
  killed_inside_frame_1(exe_under_wine());
  ASSERT_TRUE(exists("FRAME0001.pov:framelabels.append")) << "the exe left no record";
  const ToolResult healed = testing_support::run_tool(dir.path(), "\n", linux_continue);
  EXPECT_EQ(healed.status, 0) << healed.err;
  EXPECT_NE(healed.err.find("from a run that stopped; took them off, merging the frame whole."),
            std::string::npos)
      << healed.err;
  expect_merged();
  EXPECT_EQ(testing_support::names_in(dir.path()),
            (std::vector<std::string>{"FRAME0001.pov", "FRAME0002.pov"}));

  // The Linux tool stopped, the exe goes on: it asks, then merges on the user's word.
  make_frames();
  killed_inside_frame_1(ToolOptions{});
  const ToolResult asked = testing_support::run_tool(dir.path(), "\r\n", exe_continue);
  EXPECT_EQ(asked.status, 3) << asked.err;
  EXPECT_NE(lines_of(asked.err).find("framelabels-from --continue --cut-appended"),
            std::string::npos)
      << asked.err;
  exe_continue.arguments.push_back("--cut-appended");
  const ToolResult settled = testing_support::run_tool(dir.path(), "\r\n", exe_continue);
  EXPECT_EQ(settled.status, 0) << settled.err;
  expect_merged();
}

// The exe syncs the folder after its deletions, as NTFS needs for them to be durable: wine makes
// the flush of the folder's handle an fsync of the folder, which a trace of the exe shows after
// the last scene's flush, before its label file's deletion (made by wine's server).
TEST_F(WindowsFolders, TheFolderIsSyncedAfterTheDeletions) {
  for (int index = 1; index <= 2; ++index) {
    write_file(frame_name(index, ".pov"), "s\r\n");
    write_file(frame_name(index, "_TXT.pov"), kMarker + "\nlabel\n");
  }
  const std::string trace = path("../exe-trace-" + std::to_string(getpid()));
  ToolOptions traced = exe_under_wine();
  traced.command.insert(traced.command.begin(),
                        {"strace", "-f", "-y", "-e", "trace=fsync", "-o", trace});
  const ToolResult result = testing_support::run_tool(dir.path(), "\r\n", traced);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string calls = read_file(trace);
  std::filesystem::remove(trace);
  const std::size_t last_scene = calls.rfind("<" + path("FRAME0002.pov") + ">)");
  ASSERT_NE(last_scene, std::string::npos) << calls;
  EXPECT_NE(calls.find("<" + dir.path() + ">)", last_scene), std::string::npos)
      << "no sync of the folder after the deletions:\n" << calls;
}

// A FAT folder (an image served through FUSE, as root) keeps no streams: the exe merges there as
// on a file system without records, saying nothing of them.
TEST_F(WindowsFolders, AFatFolderIsAFolderWithoutRecords) {
  const std::string image = path("fat.img");
  const std::string folder = path("fat");
  std::filesystem::create_directory(folder);
  const bool mounted = geteuid() == 0 &&
                       testing_support::run_command({"truncate", "-s", "16M", image}) == 0 &&
                       testing_support::run_command({"mkfs.vfat", image}) == 0 &&
                       testing_support::run_command({"fusefat", "-o", "rw+", image, folder}) == 0;
  if (!mounted) GTEST_SKIP() << "a FAT folder through FUSE needs root, mkfs.vfat and fusefat";
  for (int index = 1; index <= 2; ++index) {
    write_file(folder + "/" + frame_name(index, ".pov"), "s\r\n");
    write_file(folder + "/" + frame_name(index, "_TXT.pov"), kMarker + "\nlabel\n");
  }
  const ToolResult result = testing_support::run_tool(folder, "\r\n", exe_under_wine());
  const std::vector<std::string> names = testing_support::names_in(folder);
  const std::string scene = read_file(folder + "/FRAME0002.pov");
  testing_support::run_command({"fusermount", "-u", folder});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(names, (std::vector<std::string>{"FRAME0001.pov", "FRAME0002.pov"}));
  EXPECT_EQ(scene, "s\r\nlabel\r\n");
}

// wine's short names are hashes of the long ones, and two long names can share one; the short
// path of the exe can then lead into the other folder, to its exe and PDB. Each exe's listing
// names its own routines: here the exe with its PDB names them, and a copy beside it without one
// names none, where the other folder's PDB would have given it names.
TEST_F(WindowsFolders, AShortNameThatAnotherFolderSharesLeadsToNoOtherBuild) {
  // Among a few hundred names, some share a short name.
  std::filesystem::create_directory("names");
  for (int number = 100; number < 1000; ++number) {
    std::filesystem::create_directory("names/framelabels-r" + std::to_string(number));
  }
  ToolOptions listing;
  listing.command = {WINE_RUNNER, helper(), "--short-names", windows_path(path("names"))};
  const ToolResult names = testing_support::run_tool(dir.path(), "", listing);
  ASSERT_EQ(names.status, 0) << names.err;
  std::map<std::string, std::string> first_of;
  std::string with_pdb;
  std::string alone;
  std::istringstream lines(names.out);
  for (std::string name, short_name; lines >> name >> short_name;) {
    const auto [earlier, added] = first_of.emplace(short_name, name);
    if (!added) {
      with_pdb = earlier->second;
      alone = name;
      break;
    }
  }
  if (with_pdb.empty()) GTEST_SKIP() << "no two names share a short name here";
  // The pair alone, in a folder of its own.
  std::filesystem::create_directory("pair");
  for (const std::string& folder : {with_pdb, alone}) {
    std::filesystem::rename("names/" + folder, "pair/" + folder);
    std::filesystem::copy_file(windows_build() + "/framelabels.exe",
                               "pair/" + folder + "/framelabels.exe");
  }
  std::filesystem::copy_file(windows_build() + "/framelabels.pdb",
                             "pair/" + with_pdb + "/framelabels.pdb");
  std::filesystem::create_directory("run");
  write_file("run/FRAME0001.pov", "s\n");
  struct Case {
    std::string folder;
    std::vector<std::string> named;
  } cases[] = {
      {with_pdb, named_at("open_for_reading(kLabelUnit")},
      {alone, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.folder + " (" + with_pdb + " and " + alone + " share a short name)");
    const ToolResult result = testing_support::run_tool(
        path("run"), "\r\n", exe_under_wine(path("pair/" + row.folder + "/framelabels.exe")));
    const Report report = parse_report(lines_of(result.err));
    EXPECT_EQ(report.condition, "framelabels: severe (29): file not found, unit 11, file " +
                                    windows_path(path("run/FRAME0001_TXT.pov")));
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.named, row.named) << result.err;
    EXPECT_EQ(result.status, 29);
  }
}

}  // namespace
