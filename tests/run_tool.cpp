/*
 * Starts a program in a forked child, feeds its standard input and collects its output and exit
 * status. The RunningTool constructor makes the pipes and forks; the child applies the options in
 * a fixed order and then execs, while the parent keeps one end of each pipe. wait_for_output() and
 * finish() both read through pump(), which appends to the same result_, so what was read early is
 * still in the final result. finish() reaps the child, and the destructor kills one that was not
 * finished. run_tool() goes the whole way in one call.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <stdexcept>

namespace testing_support {
namespace {

// Close-on-exec keeps the tool from inheriting the raw pipe ends; the copies that dup2 makes do
// not carry the flag. Were the tool to hold the write end of its own input, it would never see the
// end of that input.
void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

#if defined(__x86_64__)
// System call numbers differ between architectures, so the filters compare numbers only when the
// call comes from this one.
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// fcntl(fd, F_OFD_SETLK or F_SETLK, ...) fails with error; everything else goes through.
bool refuse_locks(int error) {
#if defined(__x86_64__) || defined(__aarch64__)
  // Jump offsets count the instructions to skip. F_OFD_SETLK skips two and F_SETLK skips one, so
  // both land on the last line, the errno; any other command falls to the ALLOW before it. The
  // waiting forms, such as F_SETLKW, therefore go through.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETLK, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF)),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process.
  // Both settings survive exec, which is how they reach the tool.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)error;
  // False makes the child exit with 123, so a test cannot run unnoticed without the failure it
  // asked for.
  return false;
#endif
}

// Each listed system call fails with its errno; everything else goes through.
bool fail_system_calls(const std::vector<std::pair<long, int>>& failing) {
#if defined(__x86_64__) || defined(__aarch64__)
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const auto& [call, error] : failing) {
    // A match falls through to the errno on the next line; a mismatch skips that one instruction
    // and reaches the next pair, or the final ALLOW. If a call is listed twice, its first errno
    // counts.
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)failing;
  return false;
#endif
}

}  // namespace

RunningTool::RunningTool(const std::string& directory, const ToolOptions& options) {
  // A tool that has ended refuses what is typed: an EPIPE for type(), not the test's end.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  // The child never leaves the block below: it ends in exec or in _exit, which runs no destructors
  // and does not flush stdio buffers copied from the test. The status tells which step failed: 127
  // exec, 126 directory, 125 capabilities, 124 limits, 123 filters, 122 user.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(options.stdin_fd >= 0 ? options.stdin_fd : in[0], STDIN_FILENO);
    if (options.close_stdin) close(STDIN_FILENO);
    // A descriptor goes before a path, and a path before the pipe. Paths are opened ahead of
    // chdir, so a relative one starts from the test's directory, and without O_CREAT, so the file
    // has to exist.
    if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, STDOUT_FILENO);
    } else if (options.stdout_path.empty()) {
      dup2(out[1], STDOUT_FILENO);
    } else {
      const int fd = open(options.stdout_path.c_str(), O_WRONLY);
      dup2(fd, STDOUT_FILENO);
    }
    if (options.close_stderr) {
      close(STDERR_FILENO);
    } else if (options.stderr_fd >= 0) {
      dup2(options.stderr_fd, STDERR_FILENO);
    } else if (!options.stderr_path.empty()) {
      dup2(open(options.stderr_path.c_str(), O_WRONLY), STDERR_FILENO);
    } else {
      dup2(err[1], STDERR_FILENO);
    }
    // The test runner may block signals; the tool must start as a shell would start it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec, so the SIG_IGN set above has to be undone. The
    // listed signals come afterwards, so that SIGPIPE can be among them.
    signal(SIGPIPE, SIG_DFL);
    for (const int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Root keeps its uid, so that it can still reach the tool and its libraries, but loses
    // the capabilities that pass over permission bits, so that they apply to it as the files'
    // owner. Dropped from the bounding set, they do not come back at exec.
    if (options.permissions_apply && geteuid() == 0) {
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) _exit(125);
      }
    }
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(124);
    }
    // The filters are active from here on and apply to the child's own remaining steps too: a
    // listed execve ends the run with 127.
    if (options.refuse_locks_with != 0 && !refuse_locks(options.refuse_locks_with)) _exit(123);
    if (!options.failing_system_calls.empty() &&
        !fail_system_calls(options.failing_system_calls)) {
      _exit(123);
    }
    // The user changes last, because the steps before may need root. Setting the real, effective
    // and saved ids together leaves no way back.
    if (options.user != 0 && setresuid(options.user, options.user, options.user) != 0) _exit(122);
    const std::vector<std::string> command = options.command.empty() ? tool_command()
                                                                      : options.command;
    // The pointers borrow from command and options.arguments, which both live until exec; the list
    // must end in a null pointer.
    std::vector<char*> argv;
    argv.reserve(command.size() + options.arguments.size() + 1);
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent has to drop the child's ends. With out[1] or err[1] still open here, pump() would
  // never see the end of that stream, and with in[0] open, writing to a tool that has ended would
  // not fail.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

RunningTool::~RunningTool() {
  // finish() sets pid_ to -1 once it has reaped the child, so a process number that may be in use
  // again is not signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void RunningTool::type(const std::string& input) {
  std::size_t written = 0;
  // A write may take only part of the input, so the loop goes on from what was taken.
  while (written < input.size()) {
    const ssize_t put = write(in_, input.data() + written, input.size() - written);
    if (put <= 0) return;  // the tool has gone; what it read is what counts
    written += static_cast<std::size_t>(put);
  }
}

void RunningTool::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Reads what is there within timeout_ms; false once both streams are at their end.
bool RunningTool::pump(int timeout_ms) {
  // poll skips negative descriptors, so a stream that has ended can keep its place in the array.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  // A timeout or an interrupted poll is not the end of the streams, so the caller is told to go
  // on.
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  char buffer[65536];
  int* ends[2] = {&out_, &err_};
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    // A pipe whose writer has gone may report POLLHUP without POLLIN; the read then gives 0 and
    // the stream is closed below.
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  // True even if the last stream was closed just now; the next call returns false.
  return true;
}

bool RunningTool::wait_for_output(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The search covers all output since the start, so text that arrived before this call counts as
  // well. pump() also drains standard error meanwhile, so the tool does not block on a full pipe
  // there.
  while (result_.out.find(text) == std::string::npos) {
    if (out_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
    pump(100);
  }
  return true;
}

void RunningTool::send(int signal_number) { kill(pid_, signal_number); }

ToolResult RunningTool::finish(bool keep_input) {
  if (!keep_input) close_input();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The streams are drained before waitpid, since a tool blocked on a full pipe would never exit.
  // After the deadline the kill closes the tool's ends, which lets pump() reach the end.
  while (pump(1000)) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A tool killed by SIGKILL, signal 9, gives 137.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

std::vector<std::string> tool_command() {
  std::vector<std::string> command;
#if defined(FRAMELABELS_EMULATOR)
  std::string words = FRAMELABELS_EMULATOR;
  // Splits at '|' and skips empty words: "a||b" gives "a" and "b". After the last word find()
  // returns npos, which min() turns into the length, and the loop ends.
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t end = std::min(words.find('|', at), words.size());
    if (end > at) command.push_back(words.substr(at, end - at));
    at = end + 1;
  }
#endif
  command.emplace_back(FRAMELABELS_BINARY);
  return command;
}

void exec_tool() {
  const std::vector<std::string> command = tool_command();
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

std::string tool_shell_command() {
  std::string line;
  // Single quotes keep the shell from splitting at spaces or expanding $ and *; words a and b give
  // 'a' 'b'.
  for (const std::string& word : tool_command()) line += (line.empty() ? "'" : " '") + word + "'";
  return line;
}

ToolResult run_tool(const std::string& directory, const std::string& input,
                    const ToolOptions& options) {
  RunningTool tool(directory, options);
  tool.type(input);
  return tool.finish();
}

}  // namespace testing_support
