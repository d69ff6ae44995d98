// The ends of the process where the environment leaves them little: the termination signal that
// job managers send, a sync of the folder that fails or a folder that cannot be read, a standard
// error that takes nothing when no thread is to be had, and a console event with no memory left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "listing.h"
#include "long_run.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::kBannerLine;
using testing_support::kMarker;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string kSearchFailure = " Error in finding " + kMarker + "\r\n";
constexpr int kTerminated = 128 + SIGTERM;

// The tool in this build can be given failing system calls (seccomp), and can be traced: not
// under an emulator.
bool native_run() {
#if defined(FRAMELABELS_EMULATOR)
  return false;
#else
  return true;
#endif
}

// A pipe whose write end the tool gets, of the smallest size, full already, and which nobody
// reads.
struct FullPipe {
  int ends[2] = {-1, -1};
  FullPipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(65536, 'f');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
  }
  ~FullPipe() {
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
};

class ProcessEnds : public ::testing::Test {
 protected:
  // Frame 1 merges; frame 2 has no marker, so that the run waits for a line after frame 1's
  // label file is gone.
  void make_frames_that_wait_at_frame_two() {
    write_file(frame_name(1, ".pov"), "scene 1\n");
    write_file(frame_name(1, "_TXT.pov"), kMarker + "\nlabel 1\n");
    write_file(frame_name(2, ".pov"), "scene 2\n");
    write_file(frame_name(2, "_TXT.pov"), "no marker\n");
  }
  static std::string run_to_the_wait() {
    return kBannerLine + frame_line(1, true) + progress_line(1) + frame_line(2, true) +
           progress_line(2) + kSearchFailure;
  }
  void expect_frame_one_merged_and_two_untouched() {
    EXPECT_EQ(read_file(frame_name(1, ".pov")), "scene 1\nlabel 1\r\n");
    EXPECT_FALSE(exists(frame_name(1, "_TXT.pov")));
    EXPECT_EQ(read_file(frame_name(2, ".pov")), "scene 2\n");
    EXPECT_EQ(read_file(frame_name(2, "_TXT.pov")), "no marker\n");
  }

  testing_support::ScratchDir dir;
};

// SIGTERM (timeout, systemd, a render farm's job manager) ends the tool as the signal asks and
// without a report, but only after the folder is synced: a refused sync says so even then.
TEST_F(ProcessEnds, TheTerminationSignalSyncsTheFolderAndEndsAsItAsks) {
  struct Case {
    const char* name;
    bool syncs_fail;
  } cases[] = {{"the sync succeeds", false}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.syncs_fail && !native_run()) continue;
    std::filesystem::remove_all(dir.path() + "/run");
    std::filesystem::create_directory(dir.path() + "/run");
    std::filesystem::current_path(dir.path() + "/run");
    make_frames_that_wait_at_frame_two();
    ToolOptions options;
    if (row.syncs_fail) options.failing_system_calls = {{SYS_fsync, EIO}, {SYS_syncfs, EIO}};
    RunningTool tool(".", options);
    ASSERT_TRUE(tool.wait_for_output(kSearchFailure));
    tool.send(SIGTERM);
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.status, kTerminated);
    EXPECT_EQ(result.out, run_to_the_wait());
    EXPECT_EQ(result.err, row.syncs_fail
                              ? "framelabels: Input/output error\n"
                                "framelabels: severe (38): error during write, unit 11, file " +
                                    dir.path() + "/run\n"
                              : "");
    expect_frame_one_merged_and_two_untouched();
  }
}

// The operation in progress is waited for, within half a second, as the console events do: a
// console write that a full pipe blocks does not keep the tool from ending.
TEST_F(ProcessEnds, TheTerminationSignalEndsABlockedOperation) {
  make_frames_that_wait_at_frame_two();
  FullPipe output;
  ToolOptions options;
  options.stdout_fd = output.ends[1];
  RunningTool tool(dir.path(), options);
  // The banner is the first write, and the pipe takes none of it.
  ASSERT_TRUE(tool.wait_until_waiting_in("pipe_write"));
  tool.send(SIGTERM);
  const ToolResult result = tool.finish(true);
  EXPECT_EQ(result.status, kTerminated);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(frame_name(1, "_TXT.pov")), kMarker + "\nlabel 1\n");
}

// Ignored when the tool started (a script's `trap '' TERM`), SIGTERM stays ignored.
TEST_F(ProcessEnds, AnIgnoredTerminationSignalStaysIgnored) {
  make_frames_that_wait_at_frame_two();
  ToolOptions options;
  options.ignored_signals = {SIGTERM};
  RunningTool tool(dir.path(), options);
  ASSERT_TRUE(tool.wait_for_output(kSearchFailure));
  tool.send(SIGTERM);
  tool.type("\n");
  const ToolResult result = tool.finish(true);
  EXPECT_EQ(result.status, 24);
  EXPECT_EQ(parse_report(result.err).condition,
            "framelabels: severe (24): end-of-file during read, unit 11, file " + dir.path() +
                "/" + frame_name(2, "_TXT.pov"));
}

// A sync of the folder that fails is never silent: before the finish waits it is the run's report
// and status 38; at an end that comes within the second after a deletion its two lines follow
// that end's report, and that end's status stays.
TEST_F(ProcessEnds, AFailedSyncOfTheFolderIsReported) {
  if (!native_run()) GTEST_SKIP() << "no seccomp under the emulator";
  const std::string sync_failure =
      "framelabels: Input/output error\n"
      "framelabels: severe (38): error during write, unit 11, file ";
  struct Case {
    const char* name;
    int signal_number;  // sent inside a long run; 0: none
    int status;
    std::string report_before;  // what stands before the sync's lines, "" when they stand alone
  } cases[] = {
      {"at the finish", 0, 38, ""},
      {"after the interrupt key", SIGINT, 0,
       "framelabels: error (200): program aborting due to control-C event"},
      {"after a fatal report", 0, 29, "framelabels: severe (29): file not found, unit 11, file "},
      {"after the termination signal", SIGTERM, kTerminated, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string run = dir.path() + "/" + std::to_string(&row - cases);
    const bool long_run = row.signal_number != 0;
    const bool alone = row.report_before.empty() && !long_run;
    if (long_run) {
      testing_support::make_long_run(run);
    } else {
      std::filesystem::create_directory(run);
      write_file(run + "/" + frame_name(1, ".pov"), "scene 1\n");
      write_file(run + "/" + frame_name(1, "_TXT.pov"), kMarker + "\nlabel 1\n");
      // A scene without its label file: 29 right after the first deletion.
      if (row.status == 29) write_file(run + "/" + frame_name(2, ".pov"), "scene 2\n");
    }
    ToolOptions options;
    options.failing_system_calls = {{SYS_fsync, EIO}, {SYS_syncfs, EIO}};
    RunningTool tool(run, options);
    if (long_run) {
      // Well within the first second, before the run syncs in line.
      ASSERT_TRUE(tool.wait_for_output(progress_line(20)));
      tool.send(row.signal_number);
    } else if (row.status == 38) {
      ASSERT_TRUE(tool.wait_for_output(testing_support::kFinishLine));
      tool.type("\n");
    }
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.status, row.status);
    const std::size_t at = result.err.find(sync_failure + run + "\n");
    ASSERT_NE(at, std::string::npos) << result.err;
    if (alone) {
      // A report of its own, raised before the wait: the listing follows, once.
      EXPECT_EQ(at, 0u);
      const testing_support::Report report = parse_report(result.err);
      EXPECT_EQ(report.header, testing_support::kListingHeader);
      EXPECT_TRUE(report.well_formed) << result.err;
      // Raised by the run where it waits: the frame run's row names it.
      ASSERT_FALSE(report.named.empty()) << result.err;
      EXPECT_EQ(report.named.back().substr(0, 16), "frame_merge_run ") << result.err;
      EXPECT_EQ(result.err.find(sync_failure, at + 1), std::string::npos) << result.err;
      EXPECT_FALSE(exists(run + "/" + frame_name(1, "_TXT.pov")));
    } else {
      // The end's own report first (none for the termination signal), then the two lines,
      // which end the output.
      if (row.report_before.empty()) {
        EXPECT_EQ(at, 0u);
      } else {
        EXPECT_EQ(result.err.find(row.report_before), 0u);
      }
      EXPECT_EQ(result.err.size(), at + sync_failure.size() + run.size() + 1) << result.err;
    }
    if (long_run) testing_support::expect_no_frame_lost(run);
  }
}

// A folder that may be written and searched but not read (mode 0333) cannot be opened to be
// synced; its file system is synced instead, and a failure of that is reported too.
TEST_F(ProcessEnds, AFolderThatCannotBeReadIsSyncedAllTheSame) {
  if (!native_run()) GTEST_SKIP() << "no seccomp under the emulator";
  struct Case {
    const char* name;
    bool file_system_sync_fails;
    int status;
  } cases[] = {{"synced", false, 0}, {"the sync fails", true, 38}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string run = dir.path() + "/" + std::to_string(&row - cases);
    std::filesystem::create_directory(run);
    std::filesystem::current_path(run);
    write_file(frame_name(1, ".pov"), "scene 1\n");
    write_file(frame_name(1, "_TXT.pov"), kMarker + "\nlabel 1\n");
    chmod(run.c_str(), 0333);
    ToolOptions options;
    options.permissions_apply = true;
    if (row.file_system_sync_fails) options.failing_system_calls = {{SYS_syncfs, EIO}};
    const ToolResult result = testing_support::run_tool(run, "\n", options);
    chmod(run.c_str(), 0755);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out, testing_support::finished_dialogue(1));
    if (row.file_system_sync_fails) {
      EXPECT_EQ(result.err.find("framelabels: Input/output error\n"
                                "framelabels: severe (38): error during write, unit 11, file " +
                                run + "\n"),
                0u)
          << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(read_file(frame_name(1, ".pov")), "scene 1\nlabel 1\r\n");
    EXPECT_FALSE(exists(frame_name(1, "_TXT.pov")));
  }
}

// The deletions are synced within about a second while the run goes on, not only at its end: a
// run that waits for a line has synced the folder before the line comes.
TEST_F(ProcessEnds, DeletionsAreSyncedWithinASecondWhileTheRunWaits) {
  if (!native_run() || std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace the tool here";
  }
  make_frames_that_wait_at_frame_two();
  const std::string log = dir.path() + "/trace";
  ToolOptions options;
  // A sanitized build's leak check cannot run under strace.
  options.command = {"env",    "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-e",
                     "trace=unlink,fsync", "-o", log};
  for (const std::string& word : testing_support::tool_command()) options.command.push_back(word);
  RunningTool tool(dir.path(), options);
  ASSERT_TRUE(tool.wait_for_output(kSearchFailure));
  // Wait for the sync, which the run does not wait for: before any line is typed.
  std::string trace;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (trace.find("fsync(") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sync while the run waits:\n"
                                                          << trace;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    trace = text.str();
  }
  EXPECT_LT(trace.find("unlink(\"" + frame_name(1, "_TXT.pov") + "\")"), trace.find("fsync("));
  tool.type("\n");
  EXPECT_EQ(tool.finish(true).status, 24);
}

// With no thread to spare (the user's processes at their limit: the event thread is the last
// one), a standard error that takes nothing still cannot keep the tool from ending, and a tool
// that cannot even start its event thread says so within the same bound.
TEST_F(ProcessEnds, AStandardErrorThatTakesNothingCannotHangATightlyLimitedTool) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without processes";
  // The emulator's and the sanitizer's own threads count against the limit.
  if (!native_run()) GTEST_SKIP() << "the emulator's threads count against the limit";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's threads count against the limit";
#endif
  struct Case {
    const char* name;
    unsigned long processes;
    uid_t user;  // one per row and run of the tests, owning no other process
    int status;
  } cases[] = {
      {"room for the event thread only", 2, 0, 29},
      {"no room for the event thread", 1, 1, 98},
  };
  chmod(dir.path().c_str(), 0777);
  write_file(frame_name(1, ".pov"), "scene 1\n");  // and no label file: condition 29
  chmod(frame_name(1, ".pov").c_str(), 0666);
  // The tool and the shim copied where those users can reach them: the build's folders may be
  // open to their owner alone (a build under umask 0077).
  const std::string reachable = dir.path() + "/tool";
  std::filesystem::create_directory(reachable);
  chmod(reachable.c_str(), 0755);
  std::vector<std::string> command = testing_support::tool_command();
  const std::string tool = reachable + "/framelabels";
  const std::string shim = reachable + "/sync_shim.so";
  std::filesystem::copy_file(command.back(), tool);
  std::filesystem::copy_file(SYNC_SHIM, shim);
  chmod(tool.c_str(), 0755);
  chmod(shim.c_str(), 0644);
  command.back() = tool;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FullPipe error;
    ToolOptions options;
    options.command = command;
    options.stderr_fd = error.ends[1];
    // The report's bound shortened through the tests' door where it reaches the tool: what is
    // tested is that it holds.
    if (testing_support::preload_reaches_the_tool()) {
      options.environment = {{"LD_PRELOAD", shim}, {"FRAMELABELS_SHIM", "report=100"}};
    }
    options.limits = {{RLIMIT_NPROC, row.processes}};
    // Far from the users a system has, and apart from those of another run of these tests.
    options.user = 40000 + 2 * static_cast<uid_t>(getpid() % 10000) + row.user;
    RunningTool tool(dir.path(), options);
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(read_file(frame_name(1, ".pov")), "scene 1\n");
  }
}

// A console event with no memory left to take (a tight limit on the address space) still ends
// with its report and status, and so does a run's failure.
TEST_F(ProcessEnds, AnEndWithNoMemoryLeftStillReports) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  struct Case {
    const char* name;
    int signal_number;
    int status;
    std::string condition;
    unsigned long address_space;
    std::size_t long_line;  // frame 1's label line of this many bytes: the read-ahead has grown
  } cases[] = {
      {"the interrupt key", SIGINT, 0,
       "framelabels: error (200): program aborting due to control-C event", 10UL << 20, 0},
      {"the interrupt key after a long line", SIGINT, 0,
       "framelabels: error (200): program aborting due to control-C event", 16UL << 20, 3 << 20},
      {"a missing marker", 0, 24, "framelabels: severe (24): end-of-file during read, unit 11, file ",
       10UL << 20, 0},
  };
  for (Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string run = dir.path() + "/" + std::to_string(&row - cases);
    std::filesystem::create_directory(run);
    std::filesystem::current_path(run);
    make_frames_that_wait_at_frame_two();
    if (row.long_line != 0) {
      write_file(frame_name(1, "_TXT.pov"), kMarker + "\n" + std::string(row.long_line, 'l') + "\n");
    }
    if (row.signal_number == 0) row.condition += run + "/" + frame_name(2, "_TXT.pov");
    ToolOptions options;
    options.limits = {{RLIMIT_AS, row.address_space}};
    RunningTool tool(run, options);
    ASSERT_TRUE(tool.wait_for_output(kSearchFailure));
    if (row.signal_number != 0) {
      tool.send(row.signal_number);
    } else {
      tool.type("\n");
    }
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.status, row.status) << result.err;
    const testing_support::Report report = parse_report(result.err);
    EXPECT_EQ(report.condition, row.condition) << result.err;
    EXPECT_TRUE(report.well_formed) << result.err;
    if (row.signal_number != 0) {
      testing_support::expect_images_only(report, "framelabels");
    } else {
      // The skip behind a missing marker fails in the frame run itself: at most its one named
      // row, as the debug information may not fit in what memory is left, and the reporting
      // code's rows in the tool's own image.
      ASSERT_FALSE(report.listing.empty()) << result.err;
      EXPECT_EQ(report.listing.front().image, "framelabels") << result.err;
      EXPECT_LE(report.named.size(), 1u) << result.err;
      if (!report.named.empty()) {
        EXPECT_EQ(report.named[0].substr(0, 16), "frame_merge_run ");
      }
    }
  }
}

}  // namespace
