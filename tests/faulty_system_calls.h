// A seam for tests: forwards to the real calls, fails chosen ones, counts them, and plays the
// console from strings (descriptor 0 reads console_input, 1 appends to console_output).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record_io/system_calls.h"

namespace testing_support {

enum class Call {
  Open, Read, Write, Seek, Close, Unlink, Stat, Fstat, Lock, CurrentDirectory, Allocate,
  ConsoleRead, ConsoleWrite, Identify, TakeBack, Count
};

const char* call_name(Call call);

class FaultySystemCalls : public record_io::SystemCalls {
 public:
  // The nth call of that kind (1-based) fails with error; with and_after, every later one too.
  void fail(Call call, int nth, int error, bool and_after = false);
  // The kth call of any kind fails with error; Allocate gives no memory whatever the error, and
  // kShortWrite makes a write take a single byte.
  void fail_overall(int k, int error);
  static constexpr int kShortWrite = -1;

  struct LoggedCall {
    Call call;
    std::string target;  // the path, the path a descriptor was opened with, "console", or for
                         // Allocate "read-ahead"
  };
  const std::vector<LoggedCall>& log() const { return log_; }
  // File writes take at most this many bytes a call.
  void limit_writes(std::size_t bytes) { write_limit_ = bytes; }
  // Opens of from go to to instead.
  void redirect(const std::string& from, const std::string& to) { redirects_[from] = to; }
  // Runs action just before the nth call of that kind goes to the system.
  void before(Call call, int nth, std::function<void()> action) {
    actions_.push_back(Action{call, nth, std::move(action)});
  }

  int count(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
  int total() const { return total_; }
  const std::vector<std::string>& opened_paths() const { return opened_paths_; }

  // What the console hands over from now on.
  void set_console_input(std::string input) {
    console_input_ = std::move(input);
    console_read_at_ = 0;
  }
  std::string console_output;
  bool console_is_pipe = true;  // else a terminal, which hands over whole lines

  record_io::SysResult open(const std::string& path, record_io::OpenMode mode) override;
  record_io::SysResult read(int fd, void* buffer, std::size_t size) override;
  record_io::SysResult write(int fd, const void* data, std::size_t size) override;
  // Counts as a Write, and is one: the two parts joined.
  record_io::SysResult write_two(int fd, std::string_view first, std::string_view second) override;
  record_io::SysResult seek(int fd, std::int64_t offset, int whence) override;
  record_io::SysResult close(int fd) override;
  record_io::SysResult unlink(const std::string& path) override;
  record_io::SysResult stat(const std::string& path, record_io::FileKind* kind) override;
  record_io::SysResult fstat(int fd, record_io::FileKind* kind) override;
  record_io::SysResult identify(int fd, record_io::FileId* id) override;
  record_io::SysResult take_back(int fd, std::int64_t bytes) override;
  bool terminal_hung_up(int fd) override;
  record_io::SysResult lock(int fd) override;
  record_io::SysResult current_directory(std::string* path) override;
  void* allocate(std::size_t size) override;
  void release(void* memory) override;

 private:
  struct Action {
    Call call;
    int nth;
    std::function<void()> run;
  };
  struct Fault {
    Call call;
    int nth;
    int error;
    bool and_after;
  };
  // Counts and logs the call; the injected errno, or 0 to go ahead.
  int injected(Call call, const std::string& target);
  std::string target_of(int fd) const;

  record_io::SystemCalls& real_ = record_io::posix_system_calls();
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  int overall_k_ = 0;
  int overall_error_ = 0;
  std::size_t write_limit_ = 0;
  std::map<std::string, std::string> redirects_;
  std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
  int total_ = 0;
  std::string console_input_;
  std::size_t console_read_at_ = 0;
  std::vector<std::string> opened_paths_;
  std::map<int, std::string> descriptor_paths_;
  std::vector<LoggedCall> log_;
};

}  // namespace testing_support
