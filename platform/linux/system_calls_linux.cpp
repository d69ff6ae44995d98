// The seam on Linux: descriptors, errno, an open-file-description lock for the sharing rule,
// '/' paths, /dev/tty for the console.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/system_calls_linux.h"

namespace platform {
namespace {

constexpr const char* kConsoleDevice = "/dev/tty";

// The record of an append in progress: an extended attribute in the user namespace, which ext4,
// xfs, btrfs and tmpfs keep and ramfs, FAT and many FUSE file systems refuse with ENOTSUP.
constexpr const char* kAppendRecord = "user.framelabels.append";

SysResult failed(int error) { return SysResult{-1, {kind_of_errno(error), error}}; }

// ENOTSUP and EOPNOTSUPP: one number on Linux, named apart elsewhere.
static_assert(ENOTSUP == EOPNOTSUPP);

// A file system that keeps no records says so when one is read: a refusal later is this file's.
SysResult record_failure(int error) {
  if (error == ENOTSUP) return SysResult{-1, {FailureKind::NotSupported, error}};
  return failed(error);
}

// EPERM: an append-only file, a security module, a filter on system calls.
SysResult record_refusal(int error) {
  if (error == ENOTSUP || error == EPERM) {
    return SysResult{-1, {FailureKind::Refused, error}};
  }
  return failed(error);
}

// A system call again for as long as a signal cuts it short.
template <typename Call>
auto retry_interrupted_call(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// The Windows tool's record of the scene path, as wine keeps a named stream: a file of the
// scene's name and the stream's beside it. Its memory is kept from frame to frame.
constexpr std::string_view kStreamRecordSuffix = ":framelabels.append";
std::string stream_path;

void stream_record_path(const std::string& path) {
  stream_path.assign(path);
  stream_path.append(kStreamRecordSuffix);
}

SysResult result_of(std::int64_t value) {
  if (value < 0) return failed(errno);
  return SysResult{value, {}};
}

int fd_of(FileHandle file) { return static_cast<int>(file.value); }
FileHandle handle_of(int fd) { return FileHandle{fd}; }

FileKind kind_of_mode(mode_t mode, int fd) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::Pipe;
  if (S_ISCHR(mode)) return fd >= 0 && ::isatty(fd) ? FileKind::Terminal : FileKind::OtherDevice;
  return FileKind::Other;
}

// A closed standard descriptor must never become a file: a console line or a report written to
// it would land in the scene file. Moves fd above the standard ones.
SysResult above_standard_descriptors(int fd) {
  if (fd > STDERR_FILENO) return SysResult{fd, {}};
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // EINVAL: the limit on descriptors leaves no number above the standard ones.
  const int error = errno == EINVAL ? EMFILE : errno;
  ::close(fd);
  return moved < 0 ? failed(error) : SysResult{moved, {}};
}

SysResult open_descriptor(const char* path, int flags, mode_t mode = 0) {
  // Straight to the kernel, as read and write (below).
  const long fd = ::syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return failed(errno);
  return above_standard_descriptors(static_cast<int>(fd));
}

// Closes fd, which an opening has failed with error.
SysResult closed_after(int fd, int error) {
  ::close(fd);
  return failed(error);
}

// The path whose record was last read from the Windows tool's stream.
std::string stream_record_read;

SysResult remove_stream_record(const std::string& path) {
  stream_record_path(path);
  if (::unlink(stream_path.c_str()) == 0 || errno == ENOENT) return SysResult{};
  return failed(errno);
}

// The record that the Windows tool keeps for the scene path under wine; value 0 where it has none.
SysResult read_stream_record(const std::string& path, char* buffer, std::size_t size) {
  stream_record_path(path);
  const SysResult file = open_descriptor(stream_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file.ok()) return file.error.code == ENOENT ? SysResult{} : file;
  const int fd = static_cast<int>(file.value);
  struct stat attributes {};
  std::size_t taken = 0;
  // Only a small regular file is such a record.
  if (::fstat(fd, &attributes) == 0 && S_ISREG(attributes.st_mode)) {
    while (taken < size) {
      const ssize_t got = retry_interrupted_call([&] { return ::read(fd, buffer + taken, size - taken); });
      if (got <= 0) break;
      taken += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return SysResult{static_cast<std::int64_t>(taken), {}};
}

// A record file opens without blocking, however it is opened: a FIFO opened for reading would
// wait in the opening for a writer, before it could be refused. A record file is positioned
// (appended at its end, stepped back in): a FIFO or a socket would swallow the records or never
// end, and is refused. Blocking is back once the file is known to be no FIFO: on a regular file
// the flag changes nothing, so only a device has it cleared.
SysResult open_record_file(const std::string& path, int flags, struct stat& attributes) {
  SysResult file = open_descriptor(path.c_str(), flags | O_NONBLOCK);
  // Another process's lease on the file (a file server's delegation) is being broken: only
  // regular files carry one, and the blocking opening waits for the holder to let go.
  if (!file.ok() && file.error.code == EWOULDBLOCK) file = open_descriptor(path.c_str(), flags);
  if (!file.ok()) return file;
  const int fd = static_cast<int>(file.value);
  if (::fstat(fd, &attributes) != 0) return closed_after(fd, errno);
  if (S_ISFIFO(attributes.st_mode) || S_ISSOCK(attributes.st_mode)) return closed_after(fd, ESPIPE);
  // The status flags as asked for (the access mode is not one of them).
  if (!S_ISREG(attributes.st_mode) && ::fcntl(fd, F_SETFL, flags) != 0) {
    return closed_after(fd, errno);
  }
  return file;
}

// A read-write open refused for one of these is retried read-only.
bool write_access_refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

// "." and empty components vanish and ".." removes the one before it; a relative path keeps the
// ".." that lead out of the working directory. Nothing is asked of the file system.
bool is_plain(std::string_view path) {
  return !path.empty() && path.find('/') == std::string_view::npos && path != "." && path != "..";
}

// Resolves path in place; its new length. Every component is moved only towards the front.
std::size_t lexical_in_place(char* path, std::size_t size) {
  const bool absolute = size != 0 && path[0] == '/';
  const std::size_t first = absolute ? 1 : 0;  // where the components start
  std::size_t kept = first;                    // bytes of the result so far
  std::size_t components = 0;
  std::size_t ups = 0;  // the leading ".." kept in a relative path
  std::size_t at = first;
  while (at <= size) {
    std::size_t next = at;
    while (next < size && path[next] != '/') ++next;
    const std::string_view component(path + at, next - at);
    if (component == "..") {
      if (components > ups) {
        while (kept > first && path[kept - 1] != '/') --kept;
        if (kept > first) --kept;
        --components;
      } else if (!absolute) {
        if (kept > first) path[kept++] = '/';
        path[kept++] = '.';
        path[kept++] = '.';
        ++components;
        ++ups;
      }
    } else if (!component.empty() && component != ".") {
      if (kept > first) path[kept++] = '/';
      std::memmove(path + kept, component.data(), component.size());
      kept += component.size();
      ++components;
    }
    at = next + 1;
  }
  if (kept == 0) path[kept++] = '.';
  return kept;
}

// Read-only, letting others read and write: where writing is refused, where another process holds
// the file (held_elsewhere), or where no hold is to be taken.
OpenedFile opened_file(int fd, bool read_only, bool held_elsewhere, const struct stat& attributes) {
  return OpenedFile{handle_of(fd), read_only, !read_only, held_elsewhere,
                    static_cast<std::int64_t>(attributes.st_size), S_ISREG(attributes.st_mode)};
}

SysResult open_read_only(const std::string& path, bool held_elsewhere, OpenedFile* opened) {
  struct stat attributes {};
  const SysResult file = open_record_file(path, O_RDONLY, attributes);
  if (!file.ok()) return file;
  *opened = opened_file(static_cast<int>(file.value), true, held_elsewhere, attributes);
  return SysResult{};
}

// The events and what each is; every list of them is made from this one.
struct EventSignal {
  int number;
  Event event;
};
constexpr EventSignal kEventSignals[] = {{SIGINT, Event::Interrupt},
                                         {SIGQUIT, Event::Break},
                                         {SIGHUP, Event::Close},
                                         {SIGTERM, Event::Termination}};

bool ignored_at_start(int signal_number) {
  struct sigaction action {};
  return ::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Enough for composing a report and reading the debug information; small, so that the thread
// starts under a tight limit on the address space.
constexpr std::size_t kEventStack = std::size_t{256} * 1024;

// A bounded end that overran: what to write and how to end, set before its timer is armed.
struct Overrun {
  std::atomic<bool> armed{false};
  std::string_view text;
  Exit exit;
};
Overrun overrun;

// Waits for room in fd until deadline; false when there is none by then. Safe in a signal
// handler.
bool wait_until_writable(int fd, Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled > 0) return true;
    if (polled < 0 && errno != EINTR) return true;  // the write says why
  }
}

// Writes text to standard error a pipe's worth at a time while there is room, until deadline.
// Safe in a signal handler.
bool write_while_room(std::string_view text, Deadline deadline) {
  while (!text.empty()) {
    if (!wait_until_writable(STDERR_FILENO, deadline)) return false;
    const long put = ::syscall(SYS_write, STDERR_FILENO, text.data(),
                               std::min<std::size_t>(text.size(), PIPE_BUF));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) return true;  // failures change nothing
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The end whose bound ran out cannot be waited for: its overrun is written here, within the
// report's usual half second, and the process ends. On whichever thread takes the signal.
[[noreturn]] void end_overrun() {
  write_while_room(overrun.text, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  exit_process(overrun.exit);
}

void take_overrun(int) {
  if (overrun.armed.load()) end_overrun();
}

// Arms timer to fire once, at deadline (at once when it has passed); whether it was armed.
bool arm_once(timer_t timer, Deadline deadline) {
  const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration(1));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  itimerspec once{};
  once.it_value.tv_sec = seconds.count();
  once.it_value.tv_nsec =
      std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
  return ::timer_settime(timer, 0, &once, nullptr) == 0;
}

// The report's timer armed for the calling thread, whose report signal is open while it lives.
// One shot at the deadline: every write waits for room until then first, so none starts that
// the deadline cannot end.
class ReportBound {
 public:
  ReportBound(Deadline deadline, timer_t* timer) {
    if (timer == nullptr || !arm_once(*timer, deadline)) return;
    timer_ = timer;
    ::sigemptyset(&open_);
    ::sigaddset(&open_, report_signal());
    ::pthread_sigmask(SIG_UNBLOCK, &open_, nullptr);
  }
  ~ReportBound() {
    if (timer_ == nullptr) return;
    const itimerspec disarmed{};
    ::timer_settime(*timer_, 0, &disarmed, nullptr);
    ::pthread_sigmask(SIG_BLOCK, &open_, nullptr);
  }
  ReportBound(const ReportBound&) = delete;
  ReportBound& operator=(const ReportBound&) = delete;
  bool armed() const { return timer_ != nullptr; }

 private:
  timer_t* timer_ = nullptr;
  sigset_t open_{};
};

[[gnu::cold]] void wait_until_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  ::poll(&ready, 1, -1);  // interrupted or failed: the call is tried again and says why
}

class LinuxSystemCalls final : public SystemCalls {
 public:
  SysResult open_existing(const std::string& path, Use use, Hold hold,
                          OpenedFile* opened) override {
    if (hold == Hold::None) return open_read_only(path, false, opened);
    struct stat attributes {};
    SysResult file =
        open_record_file(path, use == Use::Appending ? O_RDWR | O_APPEND : O_RDWR, attributes);
    if (!file.ok()) {
      if (write_access_refused(file.error.code)) return open_read_only(path, false, opened);
      return file;
    }
    const int fd = static_cast<int>(file.value);
    // OFD locks belong to the open file, so a second open of the same file in this process
    // is refused too.
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole_file) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EAGAIN || error == EACCES) return open_read_only(path, true, opened);
      // A file system that grants no locks (ENOLCK) cannot keep a second run out.
      return failed(error);
    }
    // A program that holds the file with flock(2) holds it too; where flock takes no lock at all
    // the lock above stands alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return open_read_only(path, true, opened);
    }
    *opened = opened_file(fd, false, false, attributes);
    return SysResult{};
  }
  // Straight to the kernel: the C library's wrappers are cancellation points, which in a
  // process with a second thread cost a third of a record's work, and no thread is ever
  // cancelled here.
  // A stream that is not ready (standard streams inherited non-blocking) is waited for.
  SysResult read(FileHandle file, void* buffer, std::size_t size) override {
    for (;;) {
      const long got = ::syscall(SYS_read, fd_of(file), buffer, size);
      if (got >= 0 || errno != EAGAIN) return result_of(got);
      wait_until_ready(fd_of(file), POLLIN);
    }
  }
  SysResult read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t size) override {
    return result_of(::pread(fd_of(file), buffer, size, offset));
  }
  SysResult write(FileHandle file, const void* data, std::size_t size) override {
    for (;;) {
      const long put = ::syscall(SYS_write, fd_of(file), data, size);
      if (put >= 0 || errno != EAGAIN) return result_of(put);
      wait_until_ready(fd_of(file), POLLOUT);
    }
  }
  // The console's streams are read and written as files are.
  SysResult console_read(FileHandle stream, void* buffer, std::size_t size) override {
    return read(stream, buffer, size);
  }
  SysResult console_write(FileHandle stream, const void* data, std::size_t size) override {
    return write(stream, data, size);
  }
  SysResult write_text(std::string_view text) override {
    while (!text.empty()) {
      const SysResult put = retry_if_interrupted(
          [&] { return write(handle_of(STDOUT_FILENO), text.data(), text.size()); });
      if (!put.ok()) return put;
      if (put.value == 0) return failed(EIO);
      text.remove_prefix(static_cast<std::size_t>(put.value));
    }
    return SysResult{};
  }
  SysResult seek(FileHandle file, std::int64_t offset) override {
    return result_of(::lseek(fd_of(file), offset, SEEK_SET));
  }
  SysResult seek_to_end(FileHandle file) override {
    return result_of(::lseek(fd_of(file), 0, SEEK_END));
  }
  // Appending puts every write at the end, wherever the offset stands.
  SysResult cut_back_to(FileHandle file, std::int64_t length) override {
    if (::ftruncate(fd_of(file), length) != 0) return failed(errno);
    return result_of(::lseek(fd_of(file), 0, SEEK_END) < 0 ? -1 : 0);
  }
  SysResult close(FileHandle file) override {
    return result_of(::syscall(SYS_close, fd_of(file)));
  }
  SysResult sync(FileHandle file) override {
    if (::fdatasync(fd_of(file)) == 0) return SysResult{};
    const int error = errno;
    // A device (/dev/null, a terminal) keeps nothing to sync, and says so with EINVAL.
    struct stat attributes {};
    if (error == EINVAL && ::fstat(fd_of(file), &attributes) == 0 &&
        !S_ISREG(attributes.st_mode)) {
      return SysResult{};
    }
    return failed(error);
  }
  // Where the directory cannot be opened for reading (writable and searchable only, or no
  // descriptor left), its whole file system is synced through anchor, a file of the directory
  // that is open, else an unnamed file made in it, else the file anchor_path names. One
  // descriptor at most while it runs, never a standard one; the failure is that of the step that
  // failed last.
  SysResult sync_folder(FileHandle anchor, const std::string& anchor_path) override {
    const SysResult directory = open_descriptor(".", O_RDONLY | O_DIRECTORY);
    if (directory.ok()) {
      const int fd = static_cast<int>(directory.value);
      int synced = ::fsync(fd);
      // A file system that syncs no single directory syncs them all.
      if (synced != 0 && (errno == EINVAL || errno == EOPNOTSUPP)) synced = ::syncfs(fd);
      const int error = errno;
      ::close(fd);
      return synced == 0 ? SysResult{} : failed(error);
    }
    // Not readable (writable and searchable only), or no descriptor left: the entries are on the
    // file system of every file in the directory, and syncing all of it makes them durable.
    if (anchor.valid()) return result_of(::syncfs(fd_of(anchor)));
    SysResult file = open_descriptor(".", O_TMPFILE | O_WRONLY, 0600);
    if (!file.ok() && !anchor_path.empty()) file = open_descriptor(anchor_path.c_str(), O_RDONLY | O_NONBLOCK);
    if (!file.ok()) return file;
    const int fd = static_cast<int>(file.value);
    const int synced = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    return synced == 0 ? SysResult{} : failed(error);
  }
  SysResult remove(const std::string& path) override { return result_of(::unlink(path.c_str())); }
  // unlink takes the name at once.
  SysResult confirm_removed(const std::string&) override { return SysResult{}; }
  SysResult kind_of(const std::string& path, FileKind* kind) override {
    struct stat attributes {};
    const SysResult result = result_of(::stat(path.c_str(), &attributes));
    if (result.ok()) *kind = kind_of_mode(attributes.st_mode, -1);
    return result;
  }
  SysResult identify(FileHandle file, FileId* id) override {
    struct stat attributes {};
    const SysResult result = result_of(::fstat(fd_of(file), &attributes));
    if (result.ok()) *id = FileId{attributes.st_dev, attributes.st_ino};
    return result;
  }

  SysResult file_size(FileHandle file) override {
    struct stat attributes {};
    if (::fstat(fd_of(file), &attributes) != 0) return failed(errno);
    return SysResult{static_cast<std::int64_t>(attributes.st_size), {}};
  }
  SysResult list_folder(const std::string& path, NameVisitor& visitor) override {
    const SysResult folder = open_descriptor(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (!folder.ok()) return folder;
    DIR* const entries = ::fdopendir(static_cast<int>(folder.value));
    if (entries == nullptr) return closed_after(static_cast<int>(folder.value), errno);
    int error = 0;
    for (;;) {
      errno = 0;
      // readdir is safe for a stream of this call's own; readdir_r is deprecated.
      // cppcheck-suppress readdirCalled
      const dirent* entry = ::readdir(entries);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") visitor.visit(name);
    }
    ::closedir(entries);
    return error == 0 ? SysResult{} : failed(error);
  }

  // The record is the scene's extended attribute; the Windows tool's stream, which wine keeps as
  // a file beside the scene, stands in where the scene has none, so that each tool heals from the
  // other's record on a folder they share.
  SysResult read_append_record(FileHandle file, const std::string& path, char* buffer,
                               std::size_t size) override {
    const ssize_t got = retry_interrupted_call([&] {
      return file.valid() ? ::fgetxattr(fd_of(file), kAppendRecord, buffer, size)
                          : ::getxattr(path.c_str(), kAppendRecord, buffer, size);
    });
    if (got >= 0) return SysResult{got, {}};
    const int error = errno;
    // One longer than any this tool writes is no record of this tool's.
    if (error == ERANGE) return SysResult{};
    if (error != ENODATA && record_failure(error).error.kind != FailureKind::NotSupported) {
      return record_failure(error);
    }
    const SysResult stream = read_stream_record(path, buffer, size);
    if (stream.ok() && stream.value > 0) {
      stream_record_read.assign(path);
      return stream;
    }
    return error == ENODATA ? SysResult{} : record_failure(error);
  }
  SysResult write_append_record(FileHandle file, const std::string& path,
                                std::string_view record) override {
    const int set = retry_interrupted_call([&] {
      return file.valid()
                 ? ::fsetxattr(fd_of(file), kAppendRecord, record.data(), record.size(), 0)
                 : ::setxattr(path.c_str(), kAppendRecord, record.data(), record.size(), 0);
    });
    if (set != 0) return record_refusal(errno);
    // The scene's own record stands for the Windows tool's from now on.
    if (path == stream_record_read) {
      stream_record_read.clear();
      return remove_stream_record(path);
    }
    return SysResult{};
  }
  SysResult remove_append_record(const std::string& path) override {
    const int removed =
        retry_interrupted_call([&] { return ::removexattr(path.c_str(), kAppendRecord); });
    if (removed == 0) return SysResult{};
    const int error = errno;
    if (error != ENODATA && error != ENOTSUP && error != EPERM) {
      return failed(error);
    }
    return remove_stream_record(path);
  }

  void system_path(std::string_view name, std::string* path) override {
    path->assign(name);
    if (!is_plain(name)) path->resize(lexical_in_place(path->data(), path->size()));
  }
  SysResult full_path(std::string_view name, PathText* path) override {
    std::size_t size = 0;
    if (name.empty() || name.front() != '/') {
      if (::getcwd(path->data(), PathText::capacity()) == nullptr) return failed(errno);
      size = std::strlen(path->data());
      if (size == PathText::capacity()) return failed(ENAMETOOLONG);
      path->data()[size++] = '/';
    }
    if (name.size() > PathText::capacity() - size) return failed(ENAMETOOLONG);
    std::memcpy(path->data() + size, name.data(), name.size());
    path->resize(lexical_in_place(path->data(), size + name.size()));
    return SysResult{};
  }

  FileHandle standard_stream(Stream stream) override {
    const int fd = stream == Stream::Input ? STDIN_FILENO
                   : stream == Stream::Output ? STDOUT_FILENO
                                              : STDERR_FILENO;
    struct stat attributes {};
    return ::fstat(fd, &attributes) == 0 ? handle_of(fd) : FileHandle{};
  }
  SysResult open_console(Stream stream, FileHandle* console) override {
    const SysResult opened =
        open_descriptor(kConsoleDevice, stream == Stream::Input ? O_RDONLY : O_WRONLY);
    if (opened.ok()) *console = handle_of(static_cast<int>(opened.value));
    return opened;
  }
  SysResult stream_kind(FileHandle stream, FileKind* kind) override {
    struct stat attributes {};
    const SysResult result = result_of(::fstat(fd_of(stream), &attributes));
    if (result.ok()) *kind = kind_of_mode(attributes.st_mode, fd_of(stream));
    return result;
  }
  bool console_hung_up(FileHandle stream) override {
    // After a hang-up a terminal is no longer known as one (isatty fails), but it is still a
    // character device that polls as hung up; a pipe at its end is no character device.
    struct stat attributes {};
    if (::fstat(fd_of(stream), &attributes) != 0 || !S_ISCHR(attributes.st_mode)) return false;
    pollfd probe{fd_of(stream), POLLIN, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) != 0;
  }

  void signal_hang_up() override { ::kill(::getpid(), SIGHUP); }
  bool console_event_pending() override {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const EventSignal& signal : kEventSignals) {
      if (::sigismember(&pending, signal.number) == 1) return true;
    }
    return false;
  }

  void prepare_ends() override {
    // A blocked signal is kept for sigwait even when it is ignored, so an ignored one is never
    // blocked either.
    ::sigemptyset(&events_);
    for (const EventSignal& signal : kEventSignals) {
      if (!ignored_at_start(signal.number)) ::sigaddset(&events_, signal.number);
    }
    ::sigaddset(&events_, end_bound_signal());
    sigset_t own = events_;
    ::sigaddset(&own, report_signal());
    ::pthread_sigmask(SIG_BLOCK, &own, nullptr);
    // A closed pipe on standard output and a limit on the file size are refused writes
    // (condition 38), not the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    // The report's timer only interrupts a write, which then returns instead of going on.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    ::sigemptyset(&interrupt.sa_mask);
    ::sigaction(report_signal(), &interrupt, nullptr);
    struct sigaction bound {};
    bound.sa_handler = take_overrun;
    ::sigfillset(&bound.sa_mask);
    ::sigaction(end_bound_signal(), &bound, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = report_signal();
    report_timer_ready_ = ::timer_create(CLOCK_MONOTONIC, &event, &report_timer_) == 0;
    event.sigev_signo = end_bound_signal();
    end_timer_ready_ = ::timer_create(CLOCK_MONOTONIC, &event, &end_timer_) == 0;
  }
  SysResult start_event_thread(void (*take_events)()) override {
    // The wait tried once before anything is done: a system that refuses it (a seccomp profile)
    // ends the tool before frame 1. An event already waiting is left for the event thread.
    const timespec no_wait{};
    int pending = 0;
    do {
      pending = ::sigtimedwait(&events_, nullptr, &no_wait);
    } while (pending < 0 && errno == EINTR);
    if (pending < 0 && errno != EAGAIN) return failed(errno);
    if (pending > 0) ::kill(::getpid(), pending);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, kEventStack);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = ::pthread_create(
        &thread, &attributes,
        [](void* take) -> void* {
          reinterpret_cast<void (*)()>(take)();
          return nullptr;
        },
        reinterpret_cast<void*>(take_events));
    ::pthread_attr_destroy(&attributes);
    if (error != 0) return failed(error);
    // The run's thread takes a bounded end's overrun when the event thread is the one ending;
    // the event thread, which keeps it blocked, takes it in its wait otherwise.
    sigset_t bound;
    ::sigemptyset(&bound);
    ::sigaddset(&bound, end_bound_signal());
    ::pthread_sigmask(SIG_UNBLOCK, &bound, nullptr);
    return SysResult{};
  }
  EventWait wait_for_event() override {
    for (;;) {
      const int taken = ::sigwaitinfo(&events_, nullptr);
      if (taken < 0) {
        if (errno == EINTR) continue;
        return EventWait{Event::WaitFailed, errno};
      }
      if (taken == end_bound_signal()) {
        if (overrun.armed.load()) end_overrun();
        continue;
      }
      for (const EventSignal& signal : kEventSignals) {
        if (signal.number == taken) return EventWait{signal.event, 0};
      }
    }
  }

  // A note goes out as a report does.
  bool write_note(std::string_view text, Deadline deadline) override {
    return write_report(text, deadline);
  }
  // Its own loop over the system's write: the seam may be a test's, and a report goes out all
  // the same. Every write first waits for room until the deadline; one that was taken but still
  // blocks then (a terminal under flow control) is interrupted by the report's one-shot timer,
  // armed for the deadline. Without the timer each write waits for room and takes no more than a
  // pipe takes at once.
  bool write_report(std::string_view text, Deadline deadline) override {
    const ReportBound bound(deadline, report_timer_ready_ ? &report_timer_ : nullptr);
    if (!bound.armed()) return write_while_room(text, deadline);
    while (!text.empty()) {
      if (!wait_until_writable(STDERR_FILENO, deadline)) return false;
      const long put = ::syscall(SYS_write, STDERR_FILENO, text.data(), text.size());
      if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (put <= 0) return true;  // failures change nothing
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  void bound_end(Deadline deadline, std::string_view text, Exit exit) override {
    if (!end_timer_ready_) return;
    // Taken by another thread: this one may be held in the system for good.
    sigset_t bound;
    ::sigemptyset(&bound);
    ::sigaddset(&bound, end_bound_signal());
    ::pthread_sigmask(SIG_BLOCK, &bound, nullptr);
    overrun.text = text;
    overrun.exit = exit;
    overrun.armed.store(true);
    arm_once(end_timer_, deadline);
  }
  void unbound_end() override {
    if (!end_timer_ready_) return;
    const itimerspec disarmed{};
    ::timer_settime(end_timer_, 0, &disarmed, nullptr);
    overrun.armed.store(false);
  }
  ErrorText describe(int code) override {
    char buffer[ErrorText::capacity()];
    // The GNU form: the text may be the library's own rather than the buffer.
    return ErrorText(::strerror_r(code, buffer, sizeof buffer));
  }
  SystemError timed_out() override { return SystemError{FailureKind::Other, ETIMEDOUT}; }

  // A large buffer (a long line's read-ahead) on a huge-page boundary, so that the system can back
  // it with huge pages: a read into 4 KiB pages costs five times as much per byte.
  void* allocate(std::size_t size) override {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage) return std::malloc(size);
    return std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
  }
  void release(void* memory) override { std::free(memory); }

 private:
  timer_t report_timer_{};
  bool report_timer_ready_ = false;
  timer_t end_timer_{};
  bool end_timer_ready_ = false;
  sigset_t events_{};
};

// Constant-initialised, so that reaching it costs no guard on every call.
constinit LinuxSystemCalls real_calls;

}  // namespace

FailureKind kind_of_errno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return FailureKind::NotFound;
    case EACCES: case EPERM: case EISDIR: case EROFS: return FailureKind::AccessRefused;
    case ETXTBSY: return FailureKind::InUse;
    case ENXIO: case ENODEV: return FailureKind::NoSuchDevice;
    case ENAMETOOLONG: case EINVAL: return FailureKind::NameRejected;
    case EMFILE: return FailureKind::TooManyOpenFiles;
    case EINTR: return FailureKind::Interrupted;
    case EPIPE: return FailureKind::EndOfInput;
    default: return FailureKind::Other;
  }
}

constinit FileCalls* seam_state::files = &real_calls;
constinit FolderCalls* seam_state::folder = &real_calls;
constinit MemoryCalls* seam_state::memory = &real_calls;
constinit ConsoleCalls* seam_state::console = &real_calls;
constinit EventCalls* seam_state::events = &real_calls;
constinit EndCalls* seam_state::ends = &real_calls;

int report_signal() { return SIGRTMIN + 1; }
int end_bound_signal() { return SIGRTMIN + 2; }

void exit_process(Exit exit) {
  if (exit.by_termination_signal) {
    // Ends as the signal asks, so that whoever sent it sees it did.
    ::signal(SIGTERM, SIG_DFL);
    sigset_t termination;
    ::sigemptyset(&termination);
    ::sigaddset(&termination, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
    ::raise(SIGTERM);
    std::_Exit(128 + SIGTERM);
  }
  std::_Exit(exit.status);
}

SystemCalls& platform_system_calls() { return real_calls; }

}  // namespace platform
