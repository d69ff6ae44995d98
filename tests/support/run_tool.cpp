/*
 * Starts a program as a child with pipes or a pseudo-terminal for its standard streams, and
 * follows it through /proc while it runs. The RunningTool constructor forks; the child sets up its
 * descriptors, signals, limits and system call filters and then becomes the program, while the
 * parent keeps one end of each pipe. Output gathers in result_ only while pump() runs, which
 * wait_for_output() and finish() call; the waits on /proc read nothing from the pipes. finish()
 * reaps the child and clears pid_, so the destructor kills and reaps only a tool that was not
 * finished.
 */
#include "run_tool.h"

#include <spawn.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// O_CLOEXEC keeps these descriptors out of the program; it gets only the copies that dup2 makes,
// which lose the flag. If the child held its own copy of in[1], closing the parent's would not end
// its standard input.
void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// fcntl(fd, F_OFD_SETLK or F_SETLK, ...) fails with error; everything else goes through.
bool refuse_locks(int error) {
#if defined(__x86_64__) || defined(__aarch64__)
  // The last two numbers of a jump are the instructions skipped on a match and on a mismatch. The
  // architecture is tested first because call numbers differ between architectures. F_OFD_SETLK
  // skips 2, over the F_SETLK test and the ALLOW, to the errno; F_SETLK skips 1, over the ALLOW
  // alone.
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
  // Without CAP_SYS_ADMIN the kernel takes a filter only from a process that has set no_new_privs.
  // The filter stays in force across exec, so the program runs under it.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)error;
  return false;
#endif
}

// A command's words for execvp.
[[noreturn]] void exec_command(const std::vector<std::string>& command,
                               const std::vector<std::string>& arguments = {}) {
  // argv points into the strings of both vectors, so they must stay alive and unchanged until
  // execvp has replaced the process.
  std::vector<char*> argv;
  argv.reserve(command.size() + arguments.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
  // the test at fork; 127 is what a shell gives for a command it cannot find.
  _exit(127);
}

// The test runner may block signals; a program must start as a shell would start it.
void start_as_a_shell_would(const std::vector<int>& ignored_signals) {
  // The signal mask and ignored signals survive exec, including the SIGPIPE that the constructor
  // ignores. SIGPIPE is reset before the list is applied, so a list that names it still has its
  // way.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  for (const int ignored : ignored_signals) signal(ignored, SIG_IGN);
}

// What is in a directory of /proc; its entries may go while it is read.
std::vector<std::string> entries_of(const std::string& directory) {
  std::vector<std::string> names;
  // With an error_code, a directory that has gone ends the loop and gives an empty or shorter list
  // instead of an exception.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

// Gives an empty string when the file cannot be opened, which is how the callers notice that a
// process or thread has gone.
std::string first_line_of(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The process and every process below it, from the parents that /proc/PID/stat names.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const std::string& name : entries_of("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = first_line_of("/proc/" + name + "/stat");
    // pid (command) state ppid ...: the command may hold blanks and parentheses.
    const std::size_t after_command = stat.rfind(')');
    // The parent's number starts four characters after the last parenthesis: in "7 (a) b) S 5"
    // that is the 5. A shorter line, as from a process that has just ended, is passed over.
    if (after_command == std::string::npos || after_command + 4 >= stat.size()) continue;
    parents.emplace_back(std::stoi(name), std::atoi(stat.c_str() + after_command + 4));
  }
  std::vector<pid_t> tree{root};
  // tree grows while it is walked, so it is indexed rather than iterated. With root 10 and the
  // pairs (11, 10) and (12, 11), 10 brings in 11, and 11 then brings in 12.
  for (std::size_t at = 0; at < tree.size(); ++at) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[at]) tree.push_back(pid);
    }
  }
  return tree;
}

bool some_thread_waits_in(pid_t root, const std::string& channel) {
  for (const pid_t pid : process_tree(root)) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& task : entries_of(tasks)) {
      // wchan names the kernel routine a thread sleeps in; a part of the name is enough to match.
      if (first_line_of(tasks + "/" + task + "/wchan").find(channel) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// Every thread asleep (a woken one is running, or about to), and no signal pending for the
// process or any thread.
bool at_rest(pid_t root) {
  for (const pid_t pid : process_tree(root)) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& task : entries_of(tasks)) {
      const std::string stat = first_line_of(tasks + "/" + task + "/stat");
      const std::size_t after_command = stat.rfind(')');
      // Only state S passes. A running thread, a zombie, or a thread whose stat can no longer be
      // read makes the answer false, and poll_for() then looks again.
      if (after_command == std::string::npos || stat.compare(after_command, 3, ") S") != 0) {
        return false;
      }
      std::ifstream status(tasks + "/" + task + "/status");
      for (std::string line; std::getline(status, line);) {
        // Both labels are seven characters long, so the search starts at the tab before the
        // hexadecimal mask; a digit other than 0 is a pending signal.
        if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
            line.find_first_not_of("0\t", 7) != std::string::npos) {
          return false;
        }
      }
    }
  }
  return true;
}

// A process of the tree holds path open and has read at least bytes in all: a device's position
// says nothing, /proc/PID/io counts what the reads took.
bool has_read(pid_t root, const std::string& path, std::uint64_t bytes) {
  for (const pid_t pid : process_tree(root)) {
    const std::string process = "/proc/" + std::to_string(pid);
    bool open = false;
    for (const std::string& fd : entries_of(process + "/fd")) {
      char target[4096];
      const ssize_t length = readlink((process + "/fd/" + fd).c_str(), target, sizeof target);
      // readlink adds no terminating null, so the length bounds the string. path must be spelled
      // as the kernel gives it, absolute and with links resolved.
      open = open || (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path);
    }
    std::ifstream io(process + "/io");
    std::string key;
    std::uint64_t read_in_all = 0;
    // rchar is the first entry of io and counts what the process read from all its descriptors,
    // not from path alone. The same process must both hold path open and have read enough.
    if (open && io >> key >> read_in_all && key == "rchar:" && read_in_all >= bytes) return true;
  }
  return false;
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
    // A match falls through to the errno return that follows; a mismatch skips it to the next
    // pair. Two listed calls make 4 + 2 * 2 + 1 = 9 instructions, and of two entries for one call
    // the first counts.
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

// Setup that fails in the child ends it with a status of its own: 126 for the directory, 125 for
// capabilities, 124 for limits, 123 for filters, 122 for the user, 127 for exec.
RunningTool::RunningTool(const std::string& directory, const ToolOptions& options)
    : seconds_before_the_kill_(options.seconds_before_the_kill) {
  // A tool that has ended refuses what is typed: an EPIPE for type(), not the test's end.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  // On success F_SETPIPE_SZ returns the size set, which the kernel may round up, so only a
  // negative result is a failure.
  if (options.stdout_pipe_size > 0 && fcntl(out[1], F_SETPIPE_SZ, options.stdout_pipe_size) < 0) {
    throw std::runtime_error("the pipe's size cannot be set");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(options.stdin_fd >= 0 ? options.stdin_fd : in[0], STDIN_FILENO);
    if (options.close_stdin) close(STDIN_FILENO);
    // A descriptor wins over a path, and a path over the pipe; for standard error, closing it wins
    // over all three.
    if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, STDOUT_FILENO);
    } else if (options.stdout_path.empty()) {
      dup2(out[1], STDOUT_FILENO);
    } else {
      // Without O_CREAT the file must exist already. A relative path counts from the test's
      // directory, because chdir comes later.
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
    start_as_a_shell_would(options.ignored_signals);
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
    // From here on the filters bind the child's own steps too: a listed execve, for example, makes
    // exec_command() fail. That is why the directory, capabilities and limits are settled first.
    if (options.refuse_locks_with != 0 && !refuse_locks(options.refuse_locks_with)) _exit(123);
    if (!options.failing_system_calls.empty() &&
        !fail_system_calls(options.failing_system_calls)) {
      _exit(123);
    }
    // This follows the steps that may need root, such as raising a hard limit. Setting all three
    // ids leaves no saved one to return to.
    if (options.user != 0 && setresuid(options.user, options.user, options.user) != 0) _exit(122);
    // Set before exec_command() because tool_command() is evaluated here in the child: a
    // FRAMELABELS_TOOL or PATH given in the options decides which program starts.
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    exec_command(options.command.empty() ? tool_command() : options.command, options.arguments);
  }
  // While the parent held out[1] or err[1], pump() would not see the end of that stream; while it
  // held in[0], type() would get no EPIPE from a tool that has gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

RunningTool::~RunningTool() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

// Goes on after partial writes and blocks while the pipe is full; no output is read meanwhile.
void RunningTool::type(const std::string& input) {
  std::size_t written = 0;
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
  // poll passes over negative descriptors, so one stream can be closed while the other is still
  // read.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  // A timeout or an interrupted poll counts as not yet at the end.
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  char buffer[65536];
  int* ends[2] = {&out_, &err_};
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    // POLLHUP counts as well: once the writers have gone and the pipe is empty, read returns 0,
    // and that closes the stream below.
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      // Writing -1 through ends marks out_ or err_ itself as finished. The call that closes the
      // last stream still returns true; the next one returns false.
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

// Searches all output since the start, so text that came earlier matches at once. Also false after
// 60 seconds. pump() drains standard error too, so the tool does not block on it.
bool RunningTool::wait_for_output(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (result_.out.find(text) == std::string::npos) {
    if (out_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
    pump(100);
  }
  return true;
}

// A zombie that is not yet waited for has ended too.
bool RunningTool::ended() const {
  const std::string stat = first_line_of("/proc/" + std::to_string(pid_) + "/stat");
  const std::size_t after_command = stat.rfind(')');
  // No readable stat line means that the process is gone; Z is a zombie, which stays until
  // waitpid.
  return after_command == std::string::npos || stat.compare(after_command, 3, ") Z") == 0;
}

namespace {

// Looks again every millisecond: the waits are for a state of the tool, not for a time.
bool poll_for(const std::function<bool()>& reached, const std::function<bool()>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // reached is asked before ended, so a state that holds at the first look counts even if the tool
  // is ending.
  while (!reached()) {
    if (ended() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// Nothing is read from the pipes during this wait, so a tool that has filled one stays blocked in
// its write and can be found there.
bool RunningTool::wait_until_waiting_in(const std::string& channel) {
  return poll_for([&] { return some_thread_waits_in(pid_, channel); }, [&] { return ended(); });
}

bool RunningTool::wait_until_read(const std::string& path, std::uint64_t bytes) {
  return poll_for([&] { return has_read(pid_, path, bytes); }, [&] { return ended(); });
}

bool RunningTool::wait_until_at_rest() {
  return poll_for([&] { return at_rest(pid_); }, [&] { return ended(); });
}

// Needs the pid_ of a started tool, so it belongs before finish(), which sets pid_ to -1.
void RunningTool::send(int signal_number) { kill(pid_, signal_number); }

ToolResult RunningTool::finish(bool keep_input) {
  if (!keep_input) close_input();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds_before_the_kill_);
  // The streams are drained before waitpid, since a tool blocked on a full pipe could not end. The
  // deadline is looked at after each pump, so the kill can come about a second late; what was
  // written before it is still collected.
  while (pump(1000)) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the number may go to another process, so the destructor must not signal it.
  pid_ = -1;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

std::vector<std::string> tool_command() {
  std::vector<std::string> command;
  // Another build's tool in place of this one's (the static release's), started through the
  // emulator FRAMELABELS_TOOL_EMULATOR names, if any (words split at blanks).
  if (const char* other = std::getenv("FRAMELABELS_TOOL"); other != nullptr && *other != '\0') {
    const char* emulator = std::getenv("FRAMELABELS_TOOL_EMULATOR");
    std::istringstream words(emulator != nullptr ? emulator : "");
    for (std::string word; words >> word;) command.push_back(word);
    command.emplace_back(other);
    return command;
  }
#if defined(FRAMELABELS_EMULATOR)
  std::string words = FRAMELABELS_EMULATOR;
  for (std::size_t at = 0; at < words.size();) {
    // The words are split at '|' so that they may hold blanks, and empty ones are dropped: "a||b
    // c" gives "a" and "b c". The last word has no '|' after it and ends at the string's size.
    const std::size_t end = std::min(words.find('|', at), words.size());
    if (end > at) command.push_back(words.substr(at, end - at));
    at = end + 1;
  }
#endif
  command.emplace_back(FRAMELABELS_BINARY);
  return command;
}

std::string tool_shell_command() {
  std::string line;
  // Single quotes keep blanks and other special characters from the shell, so a word must not hold
  // a single quote itself.
  for (const std::string& word : tool_command()) line += (line.empty() ? "'" : " '") + word + "'";
  return line;
}

ToolResult run_tool(const std::string& directory, const std::string& input,
                    const ToolOptions& options) {
  // The whole input is typed before any output is read, so the tool must be able to take it
  // without its output being drained.
  RunningTool tool(directory, options);
  tool.type(input);
  return tool.finish();
}

std::optional<Terminal> start_on_terminal(const std::string& directory,
                                          const TerminalOptions& options) {
  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.columns;
  Terminal terminal;
  // Both rows and columns must be given for the size to be set. Terminal has no destructor: the
  // caller closes master and reaps pid, for instance with wait_for_exit().
  terminal.pid = forkpty(&terminal.master, nullptr, nullptr,
                         options.rows != 0 && options.columns != 0 ? &size : nullptr);
  if (terminal.pid < 0) return std::nullopt;
  if (terminal.pid == 0) {
    // Comes after forkpty, which has put all three standard streams on the terminal.
    if (options.stderr_fd >= 0) dup2(options.stderr_fd, STDERR_FILENO);
    start_as_a_shell_would(options.ignored_signals);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_command(options.command.empty() ? tool_command() : options.command);
  }
  return terminal;
}

// Text already in read_so_far matches without a read, so a caller waiting for a second occurrence
// must first remove the one it has seen.
bool read_until(int fd, const std::string& text, std::string& read_so_far) {
  char buffer[4096];
  while (read_so_far.find(text) == std::string::npos) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // On Linux the master side fails with EIO, rather than giving 0, once the program's side is
    // closed; both mean the end.
    if (got <= 0) return false;
    read_so_far.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // This is the raw status for WIFEXITED and its kin: an exit with 1 reads as 256.
  return status;
}

}  // namespace testing_support

namespace testing_support {

int run_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno. Null actions and attributes
  // leave the program with the test's streams and signal mask.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return wait_for_exit(pid);
}

}  // namespace testing_support
