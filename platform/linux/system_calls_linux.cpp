// The seam on Linux: descriptors, errno, an open-file-description lock for the sharing rule,
// '/' paths, /dev/tty for the console.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/system_calls_linux.h"

namespace platform {
namespace {

constexpr const char* kConsoleDevice = "/dev/tty";

SysResult failed(int error) { return SysResult{-1, {kind_of_errno(error), error}}; }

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

// A record file is positioned (appended at its end, stepped back in): a FIFO or a socket would
// swallow the records or never end. Closes fd when it is one.
SysResult refuse_unpositionable(int fd) {
  struct stat attributes {};
  if (::fstat(fd, &attributes) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (!S_ISFIFO(attributes.st_mode) && !S_ISSOCK(attributes.st_mode)) return SysResult{};
  ::close(fd);
  return failed(ESPIPE);
}

// A record file opens without blocking, however it is opened: a FIFO opened for reading would
// wait in the opening for a writer, before it could be refused. Blocking is back once the file
// is known to be positioned.
SysResult open_record_file(const std::string& path, int flags) {
  SysResult file = open_descriptor(path, flags | O_NONBLOCK);
  // Another process's lease on the file (a file server's delegation) is being broken: only
  // regular files carry one, and the blocking opening waits for the holder to let go.
  if (!file.ok() && file.error.code == EWOULDBLOCK) file = open_descriptor(path, flags);
  if (!file.ok()) return file;
  const int fd = static_cast<int>(file.value);
  if (const SysResult refused = refuse_unpositionable(fd); !refused.ok()) return refused;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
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

std::string lexical(std::string_view path) {
  if (is_plain(path)) return std::string(path);
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view component = path.substr(at, next - at);
    if (component == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(component);
      }
    } else if (!component.empty() && component != ".") {
      kept.push_back(component);
    }
    at = next + 1;
  }
  std::string resolved;
  for (const std::string_view component : kept) {
    if (absolute || !resolved.empty()) resolved.push_back('/');
    resolved.append(component);
  }
  if (resolved.empty()) resolved.push_back(absolute ? '/' : '.');
  return resolved;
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
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return failed(errno);
    const int synced = ::fsync(directory);
    const int error = errno;
    ::close(directory);
    return synced == 0 ? SysResult{} : failed(error);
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

  void system_path(std::string_view name, std::string* path) override {
    if (is_plain(name)) {
      path->assign(name);  // every frame's
    } else {
      *path = lexical(name);
    }
  }
  SysResult full_path(std::string_view name, std::string* path) override {
    std::string joined;
    if (name.empty() || name.front() != '/') {
      char* directory = ::getcwd(nullptr, 0);
      if (directory == nullptr) return failed(errno);
      joined = directory;
      std::free(directory);
      joined.push_back('/');
    }
    joined.append(name);
    *path = lexical(joined);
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

  // Its own loop over the system's write: the seam may be a test's, and a report goes out all
  // the same.
  void write_report(std::string_view text) override {
    while (!text.empty()) {
      const long put = ::syscall(SYS_write, STDERR_FILENO, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        wait_until_ready(STDERR_FILENO, POLLOUT);
        continue;
      }
      if (put <= 0) return;  // failures change nothing
      text.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  std::string describe(int code) override { return std::strerror(code); }

  // A large buffer (a long line's read-ahead) on a huge-page boundary, so that the system can back
  // it with huge pages: a read into 4 KiB pages costs five times as much per byte.
  void* allocate(std::size_t size) override {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage) return std::malloc(size);
    return std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
  }
  void release(void* memory) override { std::free(memory); }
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

SystemCalls& platform_system_calls() { return real_calls; }

}  // namespace platform
