// The folder's sync, made by the run itself in line, against what a failing or hanging file
// system, a refused wait for the events and a tight limit on descriptors do to it. The faults are
// put into the tool by tests/support/sync_shim.c (LD_PRELOAD) and seccomp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dialogue.h"
#include "long_run.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::frame_name;
using testing_support::kMarker;
using testing_support::parse_report;
using testing_support::read_file;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string kSyncFailure = "framelabels: severe (38): error during write, unit 11, file ";

class InLineSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::preload_reaches_the_tool()) {
      GTEST_SKIP() << "the shim is loaded into this build's native, unsanitized tool only";
    }
  }
  // The tool with the shim's faults.
  static ToolOptions shimmed(const std::string& faults) {
    ToolOptions options;
    options.environment = {{"LD_PRELOAD", SYNC_SHIM}, {"FRAMELABELS_SHIM", faults}};
    return options;
  }
  void add_frame(int frame) {
    write_file(dir.path() + "/" + frame_name(frame, ".pov"), "scene\n");
    write_file(dir.path() + "/" + frame_name(frame, "_TXT.pov"), kMarker + "\nlabel\n");
  }
  void expect_merged(int frame) {
    EXPECT_EQ(read_file(dir.path() + "/" + frame_name(frame, ".pov")), "scene\nlabel\r\n");
    EXPECT_FALSE(exists(dir.path() + "/" + frame_name(frame, "_TXT.pov")));
  }

  testing_support::ScratchDir dir;
};

// A sync that fails is raised where it happens, before the run waits at the finish, and no later
// sync that succeeds makes it go away: a sync that worked afterwards does not prove that the
// deletions reached the disk.
TEST_F(InLineSync, AFailedSyncIsReportedThoughALaterOneWorks) {
  add_frame(1);
  add_frame(2);
  // The first sync is the one before the finish waits, which raises its failure there.
  RunningTool tool(dir.path(), shimmed("fail-dir-sync=1"));
  ASSERT_TRUE(tool.wait_for_output(testing_support::kFinishLine));
  tool.type("\n");
  const ToolResult result = tool.finish(true);
  EXPECT_EQ(result.status, 38);
  EXPECT_EQ(result.err.find("framelabels: Input/output error\n" + kSyncFailure + dir.path() + "\n"),
            0u)
      << result.err;
  EXPECT_TRUE(parse_report(result.err).well_formed) << result.err;
  expect_merged(1);
  expect_merged(2);
}

// An event that comes while the folder is synced ends the tool: the sync is the run's, and the
// event thread only takes events.
TEST_F(InLineSync, AnEventIsNotHeldBackByASlowSync) {
  constexpr int kFrames = 200;
  testing_support::make_long_run(dir.path(), kFrames);
  const std::string begun = dir.path() + "/../sync-begun-" + std::to_string(getpid());
  ToolOptions options = shimmed("slow-dir-sync=1:5000");
  options.environment.push_back({"FRAMELABELS_SHIM_BEGUN", begun});
  RunningTool tool(dir.path(), options);
  // Inside the first sync, wherever the run makes it: at a deletion a second after the start,
  // or before the finish waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!exists(begun) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(exists(begun)) << "the slow sync never began";
  const auto signalled = std::chrono::steady_clock::now();
  tool.send(SIGINT);
  const ToolResult result = tool.finish(true);
  const auto ended = std::chrono::steady_clock::now();
  std::filesystem::remove(begun);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(parse_report(result.err).condition,
            "framelabels: error (200): program aborting due to control-C event")
      << result.err;
  // The end waits for the operation in progress (the sync) half a second at most, then writes its
  // report within half a second more: never the five seconds the sync takes.
  const auto bounds = std::chrono::milliseconds(500) + std::chrono::milliseconds(500);
  EXPECT_LT(ended - signalled, bounds + std::chrono::milliseconds(1000));
  testing_support::expect_no_frame_lost(dir.path(), kFrames);
}

// The sync's descriptor is the tool's own: with standard input closed it never takes number 0,
// which the finish would then read as the console, not even while a slow sync holds it.
TEST_F(InLineSync, AClosedStandardInputNeverBecomesTheFolder) {
  constexpr int kFrames = 300;
  testing_support::make_long_run(dir.path(), kFrames);
  // Syncs every 20 ms, the first one slow: the run goes on meanwhile in a longer frame's reads.
  ToolOptions options = shimmed("slow-dir-sync=1:300 deletion-sync=20");
  options.close_stdin = true;
  const ToolResult result = testing_support::run_tool(dir.path(), "", options);
  EXPECT_EQ(result.err.find("Is a directory"), std::string::npos) << result.err;
  EXPECT_EQ(result.status, 39) << result.err;
  EXPECT_EQ(parse_report(result.err).condition.find("framelabels: severe (39): error during read, "
                                                    "unit -4"),
            0u)
      << result.err;
  EXPECT_EQ(testing_support::first_unmerged(dir.path(), kFrames), kFrames + 1);
}

// An end's sync that hangs cannot hold the end: after its bound the thread that is not ending
// reports the sync as failed and ends the process with the end's status.
TEST_F(InLineSync, AnEndsSyncThatHangsIsGivenUp) {
  add_frame(1);
  // A scene without its label file: 29 right after the first deletion, whose sync is the end's.
  write_file(dir.path() + "/" + frame_name(2, ".pov"), "scene\n");
  // The bound shortened through the shim, the tool's timings' door for its tests.
  const ToolResult result =
      testing_support::run_tool(dir.path(), "", shimmed("slow-dir-sync=1:20000 end-sync=300"));
  EXPECT_EQ(result.status, 29) << result.err;
  EXPECT_EQ(result.err.find("framelabels: severe (29): file not found, unit 11, file "), 0u)
      << result.err;
  const std::string timed_out =
      "framelabels: Connection timed out\n" + kSyncFailure + dir.path() + "\n";
  ASSERT_GE(result.err.size(), timed_out.size());
  EXPECT_EQ(result.err.substr(result.err.size() - timed_out.size()), timed_out) << result.err;
  expect_merged(1);
}

// A wait for the events that the system refuses is found before frame 1: the tool ends with a
// report and has done nothing, rather than run without its events.
TEST_F(InLineSync, ARefusedWaitForTheEventsEndsTheToolBeforeFrame1) {
  add_frame(1);
  ToolOptions options;
  options.failing_system_calls = {{SYS_rt_sigtimedwait, EPERM}};
  const ToolResult result = testing_support::run_tool(dir.path(), "\n", options);
  EXPECT_EQ(result.status, 98) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "framelabels: Operation not permitted\n"
            "framelabels: the console events cannot be taken; nothing was done\n");
  EXPECT_EQ(read_file(dir.path() + "/" + frame_name(1, ".pov")), "scene\n");
  EXPECT_TRUE(exists(dir.path() + "/" + frame_name(1, "_TXT.pov")));
}

// A folder that may be written and searched but not read, on a file system that makes no unnamed
// files: synced through a file of the folder opened by name.
TEST_F(InLineSync, AnUnreadableFolderWithoutUnnamedFilesIsSynced) {
  add_frame(1);
  ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
  ToolOptions options = shimmed("no-tmpfile");
  options.permissions_apply = true;
  const ToolResult result = testing_support::run_tool(dir.path(), "\n", options);
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expect_merged(1);
}

// Five descriptors (beyond any the tool is started with): the standard three, the scene, and the
// sync's own once the label file is closed. A run longer than the sync's interval (shortened
// through the shim) syncs in the middle of it.
TEST_F(InLineSync, FiveDescriptorsAreEnoughForALongRun) {
  constexpr int kFrames = 300;
  testing_support::make_long_run(dir.path(), kFrames);
  // The first number the tool's own files get.
  const int first_free = dup(STDIN_FILENO);
  ASSERT_GE(first_free, 3);
  close(first_free);
  ToolOptions options = shimmed("deletion-sync=20");
  options.limits = {{RLIMIT_NOFILE, first_free + 2}};
  const ToolResult result = testing_support::run_tool(dir.path(), "\n", options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing_support::first_unmerged(dir.path(), kFrames), kFrames + 1);
}

}  // namespace
