// Runs the built tool as a child process in a directory, with piped standard streams, or on a
// pseudo-terminal of its own; and waits for what the tool is doing, as /proc shows it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ToolResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct ToolOptions {
  // The program and what goes before the arguments (a loader, a launcher); the built tool when
  // empty.
  std::vector<std::string> command;
  std::vector<std::string> arguments;
  bool permissions_apply = false;  // as root: without the capabilities that override them
  std::string stdout_path;    // standard output to this file instead of the pipe
  // The size of the pipe of standard output, where a test must bound how far the tool can run
  // ahead of what was read; the system's default when 0.
  int stdout_pipe_size = 0;
  bool close_stderr = false;
  std::string stderr_path;    // standard error to this file instead of the pipe
  int stdout_fd = -1;         // standard output to this descriptor instead of the pipe
  int stderr_fd = -1;         // standard error to this descriptor instead of the pipe
  int stdin_fd = -1;          // standard input from this descriptor instead of the pipe
  bool close_stdin = false;
  // Signals the tool starts with ignored, as nohup or a script's background job leaves them.
  std::vector<int> ignored_signals;
  // Every lock the tool asks for is refused with this errno, as a file system without locks
  // refuses it (seccomp); 0 for none.
  int refuse_locks_with = 0;
  // These system calls (SYS_...) fail with the errno given, everything else goes through
  // (seccomp); an empty list for none.
  std::vector<std::pair<long, int>> failing_system_calls;
  // How long finish() lets the tool run before it kills it, taking it for hung.
  int seconds_before_the_kill = 120;
  // Resource limits (RLIMIT_...) set for the tool alone, soft and hard.
  std::vector<std::pair<int, unsigned long>> limits;
  // As root: the tool runs as this user, which owns no other process (0: as the test runs).
  uid_t user = 0;
  std::vector<std::pair<std::string, std::string>> environment;  // set for the tool
};

class RunningTool {
 public:
  RunningTool(const std::string& directory, const ToolOptions& options = {});
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void type(const std::string& input);
  void close_input();
  // Reads standard output until it holds text; false when the tool ended first.
  bool wait_for_output(const std::string& text);
  // Waits until a thread of the tool, or of a process it started, waits in a kernel routine whose
  // name holds channel ("pipe_write", "poll"); false when the tool ended first.
  bool wait_until_waiting_in(const std::string& channel);
  // Waits until the tool, or a process it started, holds the file that path names open and has
  // read at least bytes in all; false when the tool ended first.
  bool wait_until_read(const std::string& path, std::uint64_t bytes);
  // Waits until every thread of the tool sleeps with no signal pending: a signal sent before has
  // been taken or dropped, and whatever it set off is over. False when the tool ended first.
  bool wait_until_at_rest();
  void send(int signal_number);
  // Closes standard input, unless keep_input (the tool must end by itself), and waits.
  ToolResult finish(bool keep_input = false);

 private:
  bool pump(int timeout_ms);
  bool ended() const;

  pid_t pid_ = -1;
  int seconds_before_the_kill_ = 120;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ToolResult result_;
};

// The built tool's command: the tool itself, or, where it was cross-built, the emulator that runs
// it (FRAMELABELS_EMULATOR) and the tool; FRAMELABELS_TOOL in the environment puts another
// build's tool in its place, with FRAMELABELS_TOOL_EMULATOR's words before it.
std::vector<std::string> tool_command();

// The same as one line for a shell.
std::string tool_shell_command();

// Types input, closes standard input and waits for the end.
ToolResult run_tool(const std::string& directory, const std::string& input,
                    const ToolOptions& options = {});

// A program on a pseudo-terminal, as a terminal window starts it: in a session of its own, the
// terminal its controlling terminal and its standard streams.
struct TerminalOptions {
  std::vector<std::string> command;  // the built tool when empty
  int stderr_fd = -1;                // standard error to this descriptor instead of the terminal
  std::vector<int> ignored_signals;
  unsigned short rows = 0;     // the terminal's size; the system's default when 0
  unsigned short columns = 0;
  std::vector<std::pair<std::string, std::string>> environment;  // set for the program
};

struct Terminal {
  pid_t pid = -1;
  int master = -1;  // the terminal's other side, where the test reads and types
};

// None when no pseudo-terminal can be had (a chroot without its own /dev/pts).
std::optional<Terminal> start_on_terminal(const std::string& directory,
                                          const TerminalOptions& options);

// Reads from fd until text has come (true) or the other side is closed (false).
bool read_until(int fd, const std::string& text, std::string& so_far);

// Everything fd gives until its end.
std::string read_to_end(int fd);

// Waits for the process and gives its wait status.
int wait_for_exit(pid_t pid);

// Runs a program of the PATH with these arguments, its streams the test's, and gives its exit
// status (-1 where it could not be started).
int run_command(const std::vector<std::string>& command);

// Whether a library that LD_PRELOAD names reaches the tool a test runs: this build's native,
// unsanitized tool only (not one under an emulator, a sanitized one, or another build's).
inline bool preload_reaches_the_tool() {
#if defined(FRAMELABELS_EMULATOR) || defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return std::getenv("FRAMELABELS_TOOL") == nullptr;
#endif
}

}  // namespace testing_support
