// The seam on Linux: descriptors, errno, an open-file-description lock for the sharing rule,
// '/' paths, /dev/tty for the console.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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

// EPERM: the user namespace takes regular files and folders only (a device, a FIFO).
SysResult record_failure(int error) {
  if (error == ENOTSUP || error == EOPNOTSUPP || error == EPERM) {
    return SysResult{-1, {FailureKind::NotSupported, error}};
  }
  return failed(error);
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

SysResult open_descriptor(const std::string& path, int flags) {
  // Straight to the kernel, as read and write (below).
  const long fd = ::syscall(SYS_openat, AT_FDCWD, path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(errno);
  return above_standard_descriptors(static_cast<int>(fd));
}

// Closes fd, which an opening has failed with error.
SysResult closed_after(int fd, int error) {
  ::close(fd);
  return failed(error);
}

// A record file opens without blocking, however it is opened: a FIFO opened for reading would
// wait in the opening for a writer, before it could be refused. A record file is positioned
// (appended at its end, stepped back in): a FIFO or a socket would swallow the records or never
// end, and is refused. Blocking is back once the file is known to be no FIFO: on a regular file
// the flag changes nothing, so only a device has it cleared.
SysResult open_record_file(const std::string& path, int flags) {
  SysResult file = open_descriptor(path, flags | O_NONBLOCK);
  // Another process's lease on the file (a file server's delegation) is being broken: only
  // regular files carry one, and the blocking opening waits for the holder to let go.
  if (!file.ok() && file.error.code == EWOULDBLOCK) file = open_descriptor(path, flags);
  if (!file.ok()) return file;
  const int fd = static_cast<int>(file.value);
  struct stat attributes {};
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
SysResult open_read_only(const std::string& path, bool held_elsewhere, OpenedFile* opened) {
  const SysResult file = open_record_file(path, O_RDONLY);
  if (!file.ok()) return file;
  const int fd = static_cast<int>(file.value);
  *opened = OpenedFile{handle_of(fd), true, false, held_elsewhere};
  return SysResult{};
}

// The report's timer armed for the calling thread, whose report signal is open while it lives.
class ReportBound {
 public:
  ReportBound(Deadline deadline, timer_t* timer) {
    if (timer == nullptr) return;
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    itimerspec interrupts{};
    interrupts.it_value.tv_sec = seconds.count();
    interrupts.it_value.tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
    interrupts.it_interval.tv_nsec = 5'000'000;
    if (::timer_settime(*timer, 0, &interrupts, nullptr) != 0) return;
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

// Waits for room in fd until deadline; false when there is none by then.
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

[[gnu::cold]] void wait_until_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  ::poll(&ready, 1, -1);  // interrupted or failed: the call is tried again and says why
}

class LinuxSystemCalls final : public SystemCalls {
 public:
  SysResult open_existing(const std::string& path, Use use, Hold hold,
                          OpenedFile* opened) override {
    if (hold == Hold::None) return open_read_only(path, false, opened);
    SysResult file = open_record_file(path, use == Use::Appending ? O_RDWR | O_APPEND : O_RDWR);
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
    *opened = OpenedFile{handle_of(fd), false, true, false};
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
  SysResult write(FileHandle file, const void* data, std::size_t size) override {
    for (;;) {
      const long put = ::syscall(SYS_write, fd_of(file), data, size);
      if (put >= 0 || errno != EAGAIN) return result_of(put);
      wait_until_ready(fd_of(file), POLLOUT);
    }
  }
  SysResult seek(FileHandle file, std::int64_t offset) override {
    return result_of(::lseek(fd_of(file), offset, SEEK_SET));
  }
  SysResult seek_to_end(FileHandle file) override {
    return result_of(::lseek(fd_of(file), 0, SEEK_END));
  }
  SysResult take_back(FileHandle file, std::int64_t bytes) override {
    // Appending leaves the offset at the end of what was written.
    const off_t end = ::lseek(fd_of(file), 0, SEEK_CUR);
    if (end < 0) return failed(errno);
    return result_of(::ftruncate(fd_of(file), end < bytes ? 0 : end - bytes));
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
  SysResult sync_working_directory() override {
    // What is synced now needs no later sync.
    sync_armed_.store(false);
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
      const int error = errno;
      // A directory that may be written and searched but not read: an unnamed file in it syncs
      // the file system that holds its entries.
      if (error == EACCES || error == EPERM) {
        const int anchor = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (anchor >= 0) {
          const int synced = ::syncfs(anchor);
          const int sync_error = errno;
          ::close(anchor);
          return synced == 0 ? SysResult{} : failed(sync_error);
        }
      }
      return failed(error);
    }
    int synced = ::fsync(directory);
    // A file system that syncs no single directory syncs them all.
    if (synced != 0 && (errno == EINVAL || errno == EOPNOTSUPP)) synced = ::syncfs(directory);
    const int error = errno;
    ::close(directory);
    return synced == 0 ? SysResult{} : failed(error);
  }
  SysResult sync_working_directory_soon() override {
    if (!sync_timer_ready_) return sync_working_directory();
    if (sync_armed_.exchange(true)) return SysResult{};
    itimerspec in_a_second{};
    in_a_second.it_value.tv_sec = 1;
    if (::timer_settime(sync_timer_, 0, &in_a_second, nullptr) == 0) return SysResult{};
    sync_armed_.store(false);
    return sync_working_directory();
  }
  SysResult remove(const std::string& path) override { return result_of(::unlink(path.c_str())); }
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

  SysResult file_facts(FileHandle file, FileFacts* facts) override {
    struct statx attributes {};
    if (::statx(fd_of(file), "", AT_EMPTY_PATH, STATX_SIZE | STATX_INO | STATX_BTIME,
                &attributes) != 0) {
      return failed(errno);
    }
    const dev_t device = ::makedev(attributes.stx_dev_major, attributes.stx_dev_minor);
    std::uint64_t born = 0;
    if ((attributes.stx_mask & STATX_BTIME) != 0) {
      born = static_cast<std::uint64_t>(attributes.stx_btime.tv_sec) * 1'000'000'000u +
             attributes.stx_btime.tv_nsec;
    }
    *facts = FileFacts{static_cast<std::int64_t>(attributes.stx_size),
                       FileId{device, attributes.stx_ino}, born};
    return SysResult{};
  }
  // Through the descriptor, which this process holds locked: the record is the held file's.
  SysResult read_append_record(FileHandle file, const std::string&, char* buffer,
                               std::size_t size) override {
    const ssize_t got = ::fgetxattr(fd_of(file), kAppendRecord, buffer, size);
    if (got >= 0) return SysResult{got, {}};
    // None, or one longer than any this tool writes: no record of this tool's.
    if (errno == ENODATA || errno == ERANGE) return SysResult{};
    return record_failure(errno);
  }
  SysResult write_append_record(FileHandle file, const std::string&,
                                std::string_view record) override {
    if (::fsetxattr(fd_of(file), kAppendRecord, record.data(), record.size(), 0) == 0) {
      return SysResult{};
    }
    return record_failure(errno);
  }
  SysResult remove_append_record(const std::string& path, std::string_view record) override {
    // Another run may have given the file a record of its own since (a link of two frames).
    char kept[256];
    const ssize_t got = ::getxattr(path.c_str(), kAppendRecord, kept, sizeof kept);
    if (got < 0) return errno == ENODATA || errno == ERANGE ? SysResult{} : record_failure(errno);
    if (std::string_view(kept, static_cast<std::size_t>(got)) != record) return SysResult{};
    if (::removexattr(path.c_str(), kAppendRecord) == 0 || errno == ENODATA) return SysResult{};
    return record_failure(errno);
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
    for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
      if (::sigismember(&pending, signal_number) == 1) return true;
    }
    return false;
  }

  void prepare_ends() override {
    sigset_t own;
    ::sigemptyset(&own);
    ::sigaddset(&own, report_signal());
    ::sigaddset(&own, directory_sync_signal());
    ::pthread_sigmask(SIG_BLOCK, &own, nullptr);
    // The report's timer only interrupts a write, which then returns instead of going on.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    ::sigemptyset(&interrupt.sa_mask);
    ::sigaction(report_signal(), &interrupt, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = report_signal();
    report_timer_ready_ = ::timer_create(CLOCK_MONOTONIC, &event, &report_timer_) == 0;
    event.sigev_signo = directory_sync_signal();
    sync_timer_ready_ = ::timer_create(CLOCK_MONOTONIC, &event, &sync_timer_) == 0;
  }
  // Its own loop over the system's write: the seam may be a test's, and a report goes out all
  // the same. A write that standard error does not take by the deadline is interrupted by the
  // report's timer, which keeps firing until it is disarmed, so that no write can start too late
  // to be interrupted; without the timer each write waits for room and takes no more than a pipe
  // takes at once.
  bool write_report(std::string_view text, Deadline deadline) override {
    const ReportBound bound(deadline, report_timer_ready_ ? &report_timer_ : nullptr);
    while (!text.empty()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (!bound.armed() && !wait_until_writable(STDERR_FILENO, deadline)) return false;
      const std::size_t size =
          bound.armed() ? text.size() : std::min<std::size_t>(text.size(), PIPE_BUF);
      const long put = ::syscall(SYS_write, STDERR_FILENO, text.data(), size);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        if (!wait_until_writable(STDERR_FILENO, deadline)) return false;
        continue;
      }
      if (put <= 0) return true;  // failures change nothing
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  ErrorText describe(int code) override {
    char buffer[ErrorText::capacity()];
    // The GNU form: the text may be the library's own rather than the buffer.
    return ErrorText(::strerror_r(code, buffer, sizeof buffer));
  }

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
  timer_t sync_timer_{};
  bool sync_timer_ready_ = false;
  std::atomic<bool> sync_armed_{false};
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

constinit SystemCalls* seam_state::current = &real_calls;

int directory_sync_signal() { return SIGRTMIN; }
int report_signal() { return SIGRTMIN + 1; }

SystemCalls& platform_system_calls() { return real_calls; }

}  // namespace platform
