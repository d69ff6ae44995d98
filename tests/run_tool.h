// Runs the built tool as a child process in a directory, with piped standard streams.
#pragma once

#include <sys/types.h>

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
  // Resource limits (RLIMIT_...) set for the tool alone, soft and hard.
  std::vector<std::pair<int, unsigned long>> limits;
  // As root: the tool runs as this user, which owns no other process (0: as the test runs).
  uid_t user = 0;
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
  void send(int signal_number);
  // Closes standard input, unless keep_input (the tool must end by itself), and waits.
  ToolResult finish(bool keep_input = false);

 private:
  bool pump(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ToolResult result_;
};

// The built tool's command: the tool itself, or, where it was cross-built, the emulator that runs
// it (FRAMELABELS_EMULATOR) and the tool.
std::vector<std::string> tool_command();

// Runs the built tool in the current process, as tool_command() says; returns only on failure.
void exec_tool();

// The same as one line for a shell.
std::string tool_shell_command();

// Types input, closes standard input and waits for the end.
ToolResult run_tool(const std::string& directory, const std::string& input,
                    const ToolOptions& options = {});

}  // namespace testing_support
