/*
 * Stands between the code under test and the real system calls, so a test can make a chosen call
 * fail and see what was called. Nearly every override first passes through injected(), which
 * counts and logs the call, runs any action due and returns the error to give, or 0 to go on to
 * the real call. Console reads, writes and kind queries are answered from strings and a flag
 * instead. Counts, log and faults belong to the object and are never reset, so positions run from
 * its construction.
 */
#include "faulty_system_calls.h"

#include "record_io/text_unit.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testing_support {

using record_io::SysResult;

namespace {
SysResult failed(int error) { return SysResult{-1, error}; }
// Standard error is not included: a write to it is counted as a Write and goes to the real system.
bool is_console(int fd) { return fd == STDIN_FILENO || fd == STDOUT_FILENO; }
}  // namespace

const char* call_name(Call call) {
  // Indexed by the enum's value, so the names must stay in the order of Call, and Count itself has
  // no name.
  static constexpr const char* kNames[] = {"open",  "read",  "write", "seek", "close",
                                           "unlink", "stat", "fstat", "lock", "getcwd",
                                           "allocate", "console read", "console write",
                                           "identify", "take back"};
  return kNames[static_cast<std::size_t>(call)];
}

void FaultySystemCalls::fail(Call call, int nth, int error, bool and_after) {
  faults_.push_back(Fault{call, nth, error, and_after});
}

// There is one such slot, so a second call replaces the first. The default k of 0 matches nothing,
// because the total is at least 1 when compared.
void FaultySystemCalls::fail_overall(int k, int error) {
  overall_k_ = k;
  overall_error_ = error;
}

std::string FaultySystemCalls::target_of(int fd) const {
  if (is_console(fd)) return "console";
  const auto found = descriptor_paths_.find(fd);
  // A descriptor not opened through this object has no path on record and is logged by number,
  // such as "fd 7".
  return found == descriptor_paths_.end() ? "fd " + std::to_string(fd) : found->second;
}

// Counting comes first, which makes nth 1-based. With fail(Call::Read, 2, e, true) the first read
// passes and the second, third and later ones get e. Among matching faults the one added first
// wins.
int FaultySystemCalls::injected(Call call, const std::string& target) {
  const int nth = ++counts_[static_cast<std::size_t>(call)];
  ++total_;
  log_.push_back(LoggedCall{call, target});
  for (const Action& action : actions_) {
    // Runs even when the call is then made to fail. An action must not register another with
    // before(), since growing the vector would invalidate this loop.
    if (action.call == call && action.nth == nth) action.run();
  }
  if (total_ == overall_k_) return overall_error_;
  for (const Fault& fault : faults_) {
    if (fault.call == call && (nth == fault.nth || (fault.and_after && nth > fault.nth))) {
      return fault.error;
    }
  }
  return 0;
}

SysResult FaultySystemCalls::open(const std::string& path, record_io::OpenMode mode) {
  if (const int error = injected(Call::Open, path)) return failed(error);
  opened_paths_.push_back(path);
  const auto redirected = redirects_.find(path);
  const SysResult opened = real_.open(redirected == redirects_.end() ? path : redirected->second, mode);
  // Keeps the path asked for, not the redirected one, so later reads and closes are logged under
  // the name the caller used.
  if (opened.ok()) descriptor_paths_[static_cast<int>(opened.value)] = path;
  return opened;
}

SysResult FaultySystemCalls::read(int fd, void* buffer, std::size_t size) {
  if (fd == STDIN_FILENO) {
    if (const int error = injected(Call::ConsoleRead, "console")) return failed(error);
    // Cannot wrap below zero, as the position never passes the end. Once all is read, take is 0,
    // which callers see as end of input.
    const std::size_t left = console_input_.size() - console_read_at_;
    std::size_t take = std::min(size, left);
    if (!console_is_pipe) {
      // A terminal hands over what was typed up to and including the line end.
      const std::size_t lf = console_input_.find('\n', console_read_at_);
      // With "ab\ncd" and a large buffer, the first read takes 3 bytes and the next takes the
      // remaining 2.
      if (lf != std::string::npos) take = std::min(take, lf + 1 - console_read_at_);
    }
    std::memcpy(buffer, console_input_.data() + console_read_at_, take);
    console_read_at_ += take;
    return SysResult{static_cast<std::int64_t>(take), 0};
  }
  if (const int error = injected(Call::Read, target_of(fd))) return failed(error);
  return real_.read(fd, buffer, size);
}

SysResult FaultySystemCalls::write(int fd, const void* data, std::size_t size) {
  if (is_console(fd)) {
    if (const int error = injected(Call::ConsoleWrite, "console")) return failed(error);
    console_output.append(static_cast<const char*>(data), size);
    return SysResult{static_cast<std::int64_t>(size), 0};
  }
  const int error = injected(Call::Write, target_of(fd));
  // Tested before the general case because kShortWrite is nonzero too and would otherwise be
  // returned as an error.
  if (error == kShortWrite) {
    size = std::min<std::size_t>(size, 1);
  } else if (error != 0) {
    return failed(error);
  }
  // A limit of 0 means none. With a limit of 4, a 10-byte write passes on 4 bytes, and the caller
  // must send the rest.
  if (write_limit_ != 0) size = std::min(size, write_limit_);
  return real_.write(fd, data, size);
}

SysResult FaultySystemCalls::write_two(int fd, std::string_view first, std::string_view second) {
  std::string joined(first);
  joined.append(second);
  return write(fd, joined.data(), joined.size());
}

SysResult FaultySystemCalls::seek(int fd, std::int64_t offset, int whence) {
  if (const int error = injected(Call::Seek, target_of(fd))) return failed(error);
  return real_.seek(fd, offset, whence);
}

SysResult FaultySystemCalls::close(int fd) {
  const int error = injected(Call::Close, target_of(fd));
  // Erased after target_of has used it, and before the system can give the same number to another
  // file.
  descriptor_paths_.erase(fd);
  if (error != 0) {
    real_.close(fd);  // the descriptor is gone either way, as on Linux
    return failed(error);
  }
  return real_.close(fd);
}

SysResult FaultySystemCalls::unlink(const std::string& path) {
  if (const int error = injected(Call::Unlink, path)) return failed(error);
  return real_.unlink(path);
}

SysResult FaultySystemCalls::stat(const std::string& path, record_io::FileKind* kind) {
  if (const int error = injected(Call::Stat, path)) return failed(error);
  return real_.stat(path, kind);
}

SysResult FaultySystemCalls::fstat(int fd, record_io::FileKind* kind) {
  if (const int error = injected(Call::Fstat, target_of(fd))) return failed(error);
  if (is_console(fd)) {
    *kind = console_is_pipe ? record_io::FileKind::Pipe : record_io::FileKind::CharacterDevice;
    return SysResult{};
  }
  return real_.fstat(fd, kind);
}

SysResult FaultySystemCalls::identify(int fd, record_io::FileId* id) {
  if (const int error = injected(Call::Identify, target_of(fd))) return failed(error);
  return real_.identify(fd, id);
}

SysResult FaultySystemCalls::take_back(int fd, std::int64_t bytes) {
  if (const int error = injected(Call::TakeBack, target_of(fd))) return failed(error);
  return real_.take_back(fd, bytes);
}

// The console here is strings, which never hang up.
bool FaultySystemCalls::terminal_hung_up(int) { return false; }

SysResult FaultySystemCalls::lock(int fd) {
  if (const int error = injected(Call::Lock, target_of(fd))) return failed(error);
  return real_.lock(fd);
}

SysResult FaultySystemCalls::current_directory(std::string* path) {
  if (const int error = injected(Call::CurrentDirectory, "")) return failed(error);
  return real_.current_directory(path);
}

void* FaultySystemCalls::allocate(std::size_t size) {
  // Recognised by size alone, so any request of exactly this size is logged as the read-ahead.
  const bool read_ahead = size == record_io::kReadAheadCapacity;
  if (injected(Call::Allocate, read_ahead ? "read-ahead" : "memory") != 0) return nullptr;
  return real_.allocate(size);
}

// Neither counted nor logged, so releases do not shift the positions given to fail_overall.
void FaultySystemCalls::release(void* memory) { real_.release(memory); }

}  // namespace testing_support
