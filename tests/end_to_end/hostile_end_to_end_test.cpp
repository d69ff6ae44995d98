// The Linux tool in the set-ups that a hurried user or a hostile environment gives it: a full
// disk, limits, refused deletions, streams that nobody reads or that are non-blocking, signals
// ignored by the parent, terminals closed under it, FIFOs, file systems without locks,
// concurrent runs, names with control characters. Each ends in a clear report, and the frame
// being handled holds whole records only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "long_run.h"
#include "native_runner.h"
#include "tool_test.h"

namespace {

using testing_support::exists;
using testing_support::FailureRow;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::kMarker;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::RunningTool;
using testing_support::run_tool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;
using Clock = std::chrono::steady_clock;

const std::string kControlC = "framelabels: error (200): program aborting due to control-C event";

// A pipe whose write end the tool gets, of the smallest size, and which nobody reads: the first
// lines fill it and the next write blocks.
struct FullPipe {
  int ends[2] = {-1, -1};
  FullPipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(ends[1], F_SETPIPE_SZ, testing_support::kOnePage);
  }
  ~FullPipe() {
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
  void close_write_end() {
    close(ends[1]);
    ends[1] = -1;
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Hostile : public ::testing::Test {
 protected:
  Hostile() { chmod(dir.path().c_str(), 0777); }
  void add_frame(int index, const std::string& scene, const std::string& labels) {
    testing_support::add_frame(index, scene, labels);
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  testing_support::ScratchDir dir;
};

// Failures that only Linux gives: a full disk, a limit on the file size, a deletion that the
// directory refuses.
TEST_F(Hostile, FailuresEndInTheirReports) {
  const testing_support::Runner& runner = testing_support::native_runner();
  const std::string run_to_label =
      testing_support::kBannerLine + frame_line(1, true) + progress_line(1);
  const std::string labels = kMarker + "\nlabel\n";
  ToolOptions as_owner = runner.options();
  as_owner.permissions_apply = true;
  ToolOptions limited = runner.options();
  limited.limits = {{RLIMIT_FSIZE, 1000}};
  const std::string scene(980, 's');
  const std::string record(45, 'x');
  const std::string records = kMarker + "\n" + record + "\n" + record + "\n";
  const std::vector<FailureRow> rows = {
      {"a full disk",
       [&] {
         testing_support::make_device("/dev/full", "FRAME0001.pov");
         write_file("FRAME0001_TXT.pov", labels);
       },
       runner.options(), run_to_label, {"framelabels: No space left on device"},
       "framelabels: severe (38): error during write, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 38, {{"FRAME0001_TXT.pov", labels}}},
      {"a limit on the file size, a refused write of whole records",
       [&] { add_frame(1, scene, records); }, limited, run_to_label,
       {"framelabels: File too large"},
       "framelabels: severe (38): error during write, unit 10, file " + path("FRAME0001.pov"),
       named_at("write_line_content(scene"), 38,
       // The system took the first 20 bytes of the record; they are taken back.
       {{"FRAME0001.pov", scene}, {"FRAME0001_TXT.pov", records}}},
      {"a deletion that the directory refuses",
       [&] {
         add_frame(1, "s\n", labels);
         chmod(dir.path().c_str(), 0555);
       },
       as_owner, run_to_label, {"framelabels: Permission denied"},
       "framelabels: severe (28): CLOSE error, unit 11, file \"Unknown\"",
       named_at("close_and_delete(labels)"), 28,
       {{"FRAME0001.pov", "s\nlabel\r\n"}, {"FRAME0001_TXT.pov", labels}}},
  };
  testing_support::expect_failures(runner, dir.path(), rows);
}

TEST_F(Hostile, TooFewDescriptorsIsTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs descriptors of its own";
#endif
  add_frame(1, "s\n", kMarker + "\nlabel\n");
  ToolOptions limited;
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

TEST_F(Hostile, ATightAddressSpaceRunsNormally) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  add_frame(1, "s\n", kMarker + "\nlabel\n");
  ToolOptions limited;
  limited.limits = {{RLIMIT_AS, 10'000'000}};
  const ToolResult result = run_tool(dir.path(), "\n", limited);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\nlabel\r\n");
#endif
}

// Standard error that takes nothing (2>&1 into a pipe nobody reads, or standard error alone into
// one) cannot keep the tool from ending: its report is given up after half a second. The cases
// run at once, each in a directory of its own.
TEST_F(Hostile, AStandardErrorThatTakesNothingCannotKeepTheToolRunning) {
  struct Case {
    const char* name;
    int signal_number;  // 0: the run's own failure, frame 2 without its label file
    int status;
  } cases[] = {
      {"interrupt key", SIGINT, 0},
      {"break key", SIGQUIT, 1},
      {"window closed", SIGHUP, 2},
      {"a fatal report", 0, 29},
  };
  struct Run {
    std::string directory;
    FullPipe both;
    std::unique_ptr<RunningTool> tool;
    Clock::time_point sent;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto& run = *runs.emplace_back(std::make_unique<Run>());
    run.directory = dir.path() + "/run" + std::to_string(runs.size());
    testing_support::make_long_run(run.directory);
    ToolOptions options;
    // The bounds shortened through the tests' door where it reaches the tool: what is tested
    // is that they hold.
    if (testing_support::preload_reaches_the_tool()) {
      options.environment = {{"LD_PRELOAD", SYNC_SHIM},
                             {"FRAMELABELS_SHIM", "operation=100 report=100"}};
    }
    options.stderr_fd = run.both.ends[1];
    if (row.signal_number != 0) {
      options.stdout_fd = run.both.ends[1];  // 2>&1: the dialogue fills the pipe and blocks
    } else {
      // Standard output is read; standard error alone is full.
      std::filesystem::remove(run.directory + "/" + frame_name(2, "_TXT.pov"));
      const std::string filler(testing_support::kOnePage, 'f');
      ASSERT_EQ(write(run.both.ends[1], filler.data(), filler.size()), testing_support::kOnePage);
    }
    run.tool = std::make_unique<RunningTool>(run.directory, options);
    run.both.close_write_end();
    run.sent = Clock::now();
  }
  for (std::size_t at = 0; at < runs.size(); ++at) {
    SCOPED_TRACE(cases[at].name);
    if (cases[at].signal_number == 0) continue;
    ASSERT_TRUE(runs[at]->tool->wait_until_waiting_in("pipe_write"));
    runs[at]->sent = Clock::now();
    runs[at]->tool->send(cases[at].signal_number);
  }
  for (std::size_t at = 0; at < runs.size(); ++at) {
    SCOPED_TRACE(cases[at].name);
    const Run& run = *runs[at];
    const ToolResult result = run.tool->finish(true);
    EXPECT_EQ(result.status, cases[at].status);
    // The event waits for the blocked write, the report as long again: 100 ms each through the
    // door, else half a second each.
    EXPECT_LT(seconds_since(run.sent), testing_support::preload_reaches_the_tool() ? 2.0 : 5.0);
    if (cases[at].signal_number != 0) testing_support::expect_no_frame_lost(run.directory);
    if (cases[at].signal_number == 0) {
      EXPECT_FALSE(exists(run.directory + "/" + frame_name(1, "_TXT.pov")));
      EXPECT_TRUE(result.out.ends_with(progress_line(2))) << result.out;
    }
  }
}

// A signal ignored when the tool starts stays ignored: under nohup, a hang-up is no event, and
// neither is the interrupt key for a background job of a script.
TEST_F(Hostile, SignalsIgnoredAtTheStartStayIgnored) {
  ToolOptions options;
  options.ignored_signals = {SIGINT, SIGQUIT, SIGHUP};
  RunningTool tool(dir.path(), options);
  ASSERT_TRUE(tool.wait_for_output(testing_support::kFinishLine));
  for (const int signal_number : options.ignored_signals) tool.send(signal_number);
  // Taken as events, they would have woken the tool and ended it with a report.
  ASSERT_TRUE(tool.wait_until_at_rest());
  tool.type("\n");
  const ToolResult result = tool.finish(true);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  // Those that are not ignored are still events.
  ToolOptions hang_up_ignored;
  hang_up_ignored.ignored_signals = {SIGHUP};
  RunningTool interrupted(dir.path(), hang_up_ignored);
  ASSERT_TRUE(interrupted.wait_for_output(testing_support::kFinishLine));
  interrupted.send(SIGHUP);
  interrupted.send(SIGINT);
  const ToolResult ended = interrupted.finish(true);
  EXPECT_EQ(parse_report(ended.err).condition, kControlC);
  EXPECT_EQ(ended.status, 0);
}

// With the hang-up ignored, a terminal closed under the tool is the end of its input, not an
// event the tool would wait for forever.
TEST_F(Hostile, AClosedTerminalWithTheHangUpIgnoredIsTheEndOfInput) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  testing_support::TerminalOptions options;
  options.stderr_fd = err[1];
  options.ignored_signals = {SIGHUP};
  const std::optional<testing_support::Terminal> terminal =
      testing_support::start_on_terminal(dir.path(), options);
  if (!terminal) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  close(err[1]);
  std::string shown;
  ASSERT_TRUE(testing_support::read_until(terminal->master, "Finished!", shown));
  close(terminal->master);
  const std::string report = testing_support::read_to_end(err[0]);
  close(err[0]);
  const int status = testing_support::wait_for_exit(terminal->pid);
  ASSERT_TRUE(WIFEXITED(status));
  const Report parsed = parse_report(report);
  EXPECT_EQ(parsed.condition.find("window-CLOSE"), std::string::npos) << report;
  // The end of the input, or a read the closed terminal refuses.
  EXPECT_TRUE(WEXITSTATUS(status) == 24 || WEXITSTATUS(status) == 39) << report;
}

// The terminal closed mid-run (its pty master closed), once it has shown a frame chosen at
// random: the console's failure is the hang-up, so the end is the close event every time, never
// a refused write or the end of the input. Each run ends while the next one starts.
TEST_F(Hostile, ClosingTheTerminalIsTheCloseEvent) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> shown_frame(1, testing_support::kLastFrameToEndAt);
  struct Closed {
    std::string trace;
    std::string directory;
    pid_t pid;
    int err;
  };
  std::vector<Closed> runs;
  for (int run = 0; run < 6; ++run) {
    const int frame = shown_frame(random);
    const std::string trace =
        "run " + std::to_string(run) + ", closed at frame " + std::to_string(frame);
    SCOPED_TRACE(trace);
    const std::string run_dir = dir.path() + "/run" + std::to_string(run);
    testing_support::make_long_run(run_dir);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    testing_support::TerminalOptions options;
    options.stderr_fd = err[1];
    const std::optional<testing_support::Terminal> terminal =
        testing_support::start_on_terminal(run_dir, options);
    // A chroot without its own /dev/pts has no pseudo-terminals to give.
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    close(err[1]);
    runs.push_back({trace, run_dir, terminal->pid, err[0]});
    // The terminal shows CR LF line ends as CR CR LF.
    const std::string line = progress_line(frame);
    std::string shown;
    ASSERT_TRUE(testing_support::read_until(terminal->master, line.substr(0, line.size() - 1),
                                            shown));
    close(terminal->master);
  }
  for (const Closed& run : runs) {
    SCOPED_TRACE(run.trace);
    const std::string report = testing_support::read_to_end(run.err);
    close(run.err);
    const int status = testing_support::wait_for_exit(run.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << report;
    const Report parsed = parse_report(report);
    EXPECT_TRUE(parsed.system_lines.empty()) << report;
    EXPECT_EQ(parsed.condition,
              "framelabels: error (200): program aborting due to window-CLOSE event");
    testing_support::expect_no_frame_lost(run.directory);
  }
}

// Standard streams inherited non-blocking: a full pipe or input not yet there is waited for.
TEST_F(Hostile, NonBlockingStandardStreamsAreWaitedFor) {
  constexpr int kFrames = testing_support::kLongRunFrames;
  std::string expected = testing_support::kBannerLine;
  for (int index = 1; index <= kFrames; ++index) {
    add_frame(index, "", kMarker + "\n");
    expected += frame_line(index, true) + progress_line(index);
  }
  expected += frame_line(kFrames + 1, false) + testing_support::kFinishLine;
  int out[2];
  int in[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(in, O_CLOEXEC | O_NONBLOCK), 0);
  fcntl(out[1], F_SETPIPE_SZ, testing_support::kOnePage);
  ToolOptions options;
  options.stdout_fd = out[1];
  options.stdin_fd = in[0];
  RunningTool tool(dir.path(), options);
  close(out[1]);
  close(in[0]);
  // A slow reader: each read only once the tool has stopped to wait, for room in the full pipe
  // or, at the end, for the Enter.
  std::string shown;
  char buffer[512];
  for (;;) {
    ASSERT_TRUE(tool.wait_until_at_rest());
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 || shown.ends_with(testing_support::kFinishLine)) break;
  }
  // The Enter comes once the tool waits for it.
  ASSERT_TRUE(tool.wait_until_at_rest());
  ASSERT_EQ(write(in[1], "\n", 1), 1);
  const ToolResult result = tool.finish(true);
  close(in[1]);
  close(out[0]);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// A scene or label file that is a FIFO would swallow the labels or never end: it is refused
// before anything is read, written or deleted. A socket is no file to open at all.
TEST_F(Hostile, FifosAndSocketsAreRefused) {
  struct Case {
    const char* name;
    std::string fifo;
    int unit;
  } cases[] = {
      {"scene a FIFO", "FRAME0002.pov", 10},
      {"label file a FIFO", "FRAME0002_TXT.pov", 11},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const char* name : {"FRAME0001.pov", "FRAME0001_TXT.pov", "FRAME0002.pov",
                             "FRAME0002_TXT.pov"}) {
      std::filesystem::remove(name);
    }
    add_frame(1, "s1\n", kMarker + "\nlabel 1\n");
    add_frame(2, "s2\n", kMarker + "\nlabel 2\n");
    std::filesystem::remove(row.fifo);
    ASSERT_EQ(mkfifo(row.fifo.c_str(), 0666), 0);
    const ToolResult result = run_tool(dir.path(), "\n");
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.system_lines, std::vector<std::string>{"framelabels: Illegal seek"});
    EXPECT_EQ(report.condition, "framelabels: severe (30): open failure, unit " +
                                    std::to_string(row.unit) + ", file " + path(row.fifo));
    EXPECT_EQ(result.status, 30);
    EXPECT_EQ(read_file("FRAME0001.pov"), "s1\nlabel 1\r\n");
    // Whichever of frame 2's files is not the FIFO is as it was.
    if (row.unit == 11) {
      EXPECT_EQ(read_file("FRAME0002.pov"), "s2\n");
    } else {
      EXPECT_EQ(read_file("FRAME0002_TXT.pov"), kMarker + "\nlabel 2\n");
    }
  }
}

// Where the file system grants no locks, the sharing rule cannot be kept: the opening fails,
// and no file is changed.
TEST_F(Hostile, AFileSystemWithoutLocksRefusesTheOpening) {
  add_frame(1, "s1\n", kMarker + "\nlabel\n");
  ToolOptions options;
  options.refuse_locks_with = ENOLCK;
  const ToolResult result = run_tool(dir.path(), "\n", options);
  if (result.status == 123) GTEST_SKIP() << "no seccomp here";
  const Report report = parse_report(result.err);
  EXPECT_EQ(report.system_lines, std::vector<std::string>{"framelabels: No locks available"});
  EXPECT_EQ(report.condition,
            "framelabels: severe (30): open failure, unit 10, file " + path("FRAME0001.pov"));
  EXPECT_EQ(result.status, 30);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s1\n");
  EXPECT_EQ(read_file("FRAME0001_TXT.pov"), kMarker + "\nlabel\n");
}

// Three runs at once over the same frames: every frame is merged once, by the run that had its
// scene; of the others each ends at the frame where it met the first, having appended and
// deleted nothing, and exactly one run finishes. A run that met another never gets past it, so
// the races are all in the first frames; each round is a new start.
TEST_F(Hostile, ConcurrentRunsMergeEveryFrameOnce) {
  constexpr int kFrames = 30;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int index = 1; index <= kFrames; ++index) {
      // Empty frames, where the race of a deletion is widest, and frames with a line.
      const std::string labels = index % 3 == 0 ? kMarker + "\n" : kMarker + "\n" +
                                                                     std::to_string(index) + "\n";
      add_frame(index, "s\n", labels);
    }
    std::vector<std::unique_ptr<RunningTool>> runs;
    for (int run = 0; run < 3; ++run) {
      runs.push_back(std::make_unique<RunningTool>(dir.path()));
      runs.back()->type("\n");
    }
    int finished = 0;
    for (auto& run : runs) {
      const ToolResult result = run->finish();
      if (result.status == 0) {
        ++finished;
      } else {
        const int status = result.status;
        EXPECT_TRUE(status == 29 || status == 46 || status == 47) << status << "\n" << result.err;
      }
    }
    EXPECT_EQ(finished, 1);
    for (int index = 1; index <= kFrames; ++index) {
      const std::string merged = index % 3 == 0 ? "s\n" : "s\n" + std::to_string(index) + "\r\n";
      ASSERT_EQ(read_file(frame_name(index, ".pov")), merged) << "frame " << index;
      ASSERT_FALSE(exists(frame_name(index, "_TXT.pov"))) << "frame " << index;
    }
  }
}

// A file name's control characters are shown escaped: a directory name cannot retitle the
// terminal, erase a line or forge a condition line of its own.
TEST_F(Hostile, ControlCharactersOfANameAreShownEscaped) {
  const std::string hostile = "x\x1b]0;title\a\x1b[2K\nframelabels: severe (0): forged\x7f";
  std::filesystem::create_directory(hostile);
  write_file(hostile + "/FRAME0001.pov", "s\n");
  const ToolResult result = run_tool(path(hostile), "\n");
  EXPECT_EQ(result.status, 29);
  const std::string shown =
      "x\\x1B]0;title\\x07\\x1B[2K\\x0Aframelabels: severe (0): forged\\x7F";
  const Report report = parse_report(result.err);
  EXPECT_EQ(report.condition, "framelabels: severe (29): file not found, unit 11, file " +
                                  path(shown) + "/FRAME0001_TXT.pov");
  EXPECT_TRUE(report.well_formed) << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.err.find("\nframelabels: severe (0)"), std::string::npos);
}

}  // namespace
