// Console events at random moments of a long run: every run ends with the event's report and
// status, and every frame is merged, untouched, or (the one in progress) holds whole records
// with its label file still there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "dialogue.h"
#include "long_run.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::expect_no_frame_lost;
using testing_support::kLongRunFrames;

TEST(Interrupts, NeverLoseAFrame) {
  testing_support::ScratchDir dir;
  const std::string template_dir = dir.path() + "/template";
  testing_support::make_long_run(template_dir);
  const std::string dialogue = testing_support::finished_dialogue(kLongRunFrames);
  struct Event {
    int signal_number;
    const char* text;
    int status;
  } events[] = {{SIGINT, "control-C", 0}, {SIGQUIT, "control-BREAK", 1}, {SIGHUP, "window-CLOSE", 2}};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 120000);
  int interrupted_mid_run = 0;
  for (int run = 0; run < 24; ++run) {
    const Event& event = events[run % 3];
    const int delay = delay_us(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", " + event.text + " after " +
                 std::to_string(delay) + " us");
    const std::string run_dir = dir.path() + "/run";
    std::filesystem::remove_all(run_dir);
    std::filesystem::copy(template_dir, run_dir);
    testing_support::RunningTool tool(run_dir);
    ASSERT_TRUE(tool.wait_for_output("release 2026-12-22\r\n"));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    tool.send(event.signal_number);
    const testing_support::ToolResult result = tool.finish(true);

    EXPECT_EQ(result.status, event.status) << result.err;
    const testing_support::Report report = testing_support::parse_report(result.err);
    EXPECT_TRUE(report.system_lines.empty()) << result.err;
    EXPECT_EQ(report.condition, std::string("framelabels: error (200): program aborting due to ") +
                                    event.text + " event");
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_TRUE(report.named.empty()) << result.err;
    // Whole lines of the dialogue, nothing after the event.
    EXPECT_EQ(dialogue.compare(0, result.out.size(), result.out), 0);
    EXPECT_TRUE(result.out.ends_with("\r\n"));

    const int frame = testing_support::first_unmerged(run_dir);
    interrupted_mid_run += frame > 1 && frame <= kLongRunFrames;
    expect_no_frame_lost(run_dir);
  }
  // The delays cover the run, so that events meet frames in progress, not only the wait.
  EXPECT_GE(interrupted_mid_run, 3);
}

// The terminal closed mid-run (its pty master closed): the console's failure is the hang-up, so
// the end is the close event every time, never a refused write or the end of the input.
TEST(Interrupts, ClosingTheTerminalIsTheCloseEvent) {
  testing_support::ScratchDir dir;
  const std::string template_dir = dir.path() + "/template";
  testing_support::make_long_run(template_dir);
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  for (int run = 0; run < 6; ++run) {
    const int delay = delay_us(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", closed after " + std::to_string(delay) + " us");
    const std::string run_dir = dir.path() + "/run";
    std::filesystem::remove_all(run_dir);
    std::filesystem::copy(template_dir, run_dir);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    // A chroot without its own /dev/pts has no pseudo-terminals to give.
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    if (pid == 0) {
      dup2(err[1], STDERR_FILENO);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(run_dir.c_str()) != 0) _exit(126);
      testing_support::exec_tool();
      _exit(127);
    }
    close(err[1]);
    char buffer[4096];
    ASSERT_GT(read(master, buffer, sizeof buffer), 0);  // the run is under way
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    close(master);
    std::string report;
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(got));
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << report;
    const testing_support::Report parsed = testing_support::parse_report(report);
    EXPECT_TRUE(parsed.system_lines.empty()) << report;
    EXPECT_EQ(parsed.condition, "framelabels: error (200): program aborting due to window-CLOSE event");
    expect_no_frame_lost(run_dir);
  }
}

}  // namespace
