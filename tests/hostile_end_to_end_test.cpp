// The built tool in the set-ups that a hurried user or a hostile environment gives it: streams
// that nobody reads or that are non-blocking, signals ignored by the parent, pipelines cut by an
// interrupt, FIFOs, file systems without locks, concurrent runs, names with control characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "dialogue.h"
#include "long_run.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::frame_line;
using testing_support::frame_name;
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

const std::string kMarker = "This povray file contains only the labels";
const std::string kControlC = "framelabels: error (200): program aborting due to control-C event";

// A pipe whose write end the tool gets, of the smallest size, and which nobody reads: the first
// lines fill it and the next write blocks.
struct FullPipe {
  int ends[2] = {-1, -1};
  FullPipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
  }
  ~FullPipe() {
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
  }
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
  void add_frame(int index, const std::string& scene, const std::string& labels) {
    write_file(frame_name(index, ".pov"), scene);
    write_file(frame_name(index, "_TXT.pov"), labels);
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  testing_support::ScratchDir dir;
};

// Standard error that takes nothing (2>&1 into a pipe nobody reads, or standard error alone into
// one) cannot keep the tool from ending: its report is given up after half a second.
TEST_F(Hostile, AStandardErrorThatTakesNothingCannotKeepTheToolRunning) {
  const std::string template_dir = dir.path() + "/template";
  testing_support::make_long_run(template_dir);
  const std::string run_dir = dir.path() + "/run";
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
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(run_dir);
    std::filesystem::copy(template_dir, run_dir);
    FullPipe both;
    ToolOptions options;
    options.stderr_fd = both.ends[1];
    if (row.signal_number != 0) {
      options.stdout_fd = both.ends[1];  // 2>&1: the dialogue fills the pipe and blocks
    } else {
      // Standard output is read; standard error alone is full.
      std::filesystem::remove(run_dir + "/" + frame_name(2, "_TXT.pov"));
      const std::string filler(4096, 'f');
      ASSERT_EQ(write(both.ends[1], filler.data(), filler.size()), 4096);
    }
    RunningTool tool(run_dir, options);
    both.close_write_end();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point sent = Clock::now();
    if (row.signal_number != 0) tool.send(row.signal_number);
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.status, row.status);
    // The event waits half a second for the blocked write, the report half a second more.
    EXPECT_LT(seconds_since(sent), 5.0);
    if (row.signal_number != 0) testing_support::expect_no_frame_lost(run_dir);
    if (row.signal_number == 0) {
      EXPECT_FALSE(exists(run_dir + "/" + frame_name(1, "_TXT.pov")));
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
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGHUP, SIG_IGN);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    testing_support::exec_tool();
    _exit(127);
  }
  close(err[1]);
  std::string shown;
  char buffer[4096];
  while (shown.find("Finished!") == std::string::npos) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  std::string report;
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  const Report parsed = parse_report(report);
  EXPECT_EQ(parsed.condition.find("window-CLOSE"), std::string::npos) << report;
  // The end of the input, or a read the closed terminal refuses.
  EXPECT_TRUE(WEXITSTATUS(status) == 24 || WEXITSTATUS(status) == 39) << report;
}

// The interrupt key for a pipeline reaches every program of it; the others end and close their
// pipes. The interrupt came first, so it is what ends the tool, never the closed pipe.
TEST_F(Hostile, AnInterruptedPipelineEndsAsTheInterrupt) {
  const std::string template_dir = dir.path() + "/template";
  testing_support::make_long_run(template_dir);
  const std::string run_dir = dir.path() + "/run";
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool at_the_prompt = run % 2 == 1;
    std::filesystem::remove_all(run_dir);
    if (at_the_prompt) {
      std::filesystem::create_directory(run_dir);
    } else {
      std::filesystem::copy(template_dir, run_dir);
    }
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ToolOptions options;
    options.stdout_fd = out[1];
    RunningTool tool(run_dir, options);
    close(out[1]);
    char buffer[4096];
    ASSERT_GT(read(out[0], buffer, sizeof buffer), 0);
    if (at_the_prompt) {
      // The finish is shown; the interrupt, then standard input closed a moment later.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      tool.send(SIGINT);
      tool.close_input();
    } else {
      tool.send(SIGINT);
      close(out[0]);  // the reader of the pipe ends at the same interrupt
      out[0] = -1;
    }
    const ToolResult result = tool.finish(true);
    if (out[0] >= 0) close(out[0]);
    EXPECT_EQ(parse_report(result.err).condition, kControlC) << result.err;
    EXPECT_EQ(result.status, 0);
    if (!at_the_prompt) testing_support::expect_no_frame_lost(run_dir);
  }
}

// Standard streams inherited non-blocking: a full pipe or input not yet there is waited for.
TEST_F(Hostile, NonBlockingStandardStreamsAreWaitedFor) {
  constexpr int kFrames = 1500;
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
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  ToolOptions options;
  options.stdout_fd = out[1];
  options.stdin_fd = in[0];
  RunningTool tool(dir.path(), options);
  close(out[1]);
  close(in[0]);
  // A slow reader: the pipe is full most of the time.
  std::string shown;
  char buffer[512];
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 || shown.ends_with(testing_support::kFinishLine)) break;
  }
  // The Enter comes half a second after the finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
// deleted nothing, and exactly one run finishes.
TEST_F(Hostile, ConcurrentRunsMergeEveryFrameOnce) {
  constexpr int kFrames = 300;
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
