// The real system calls behind the seam.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "record_io/system_calls.h"

namespace record_io {
namespace {

SysResult result_of(std::int64_t value) {
  if (value < 0) return SysResult{value, errno};
  return SysResult{value, 0};
}

FileKind kind_of(const struct stat& attributes) {
  if (S_ISREG(attributes.st_mode)) return FileKind::Regular;
  if (S_ISDIR(attributes.st_mode)) return FileKind::Directory;
  if (S_ISFIFO(attributes.st_mode) || S_ISSOCK(attributes.st_mode)) return FileKind::Pipe;
  if (S_ISCHR(attributes.st_mode)) return FileKind::CharacterDevice;
  return FileKind::Other;
}

class PosixSystemCalls final : public SystemCalls {
 public:
  SysResult open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
      case OpenMode::ReadWriteAppend: flags |= O_RDWR | O_APPEND; break;
      case OpenMode::ReadOnly: flags |= O_RDONLY; break;
      case OpenMode::WriteOnly: flags |= O_WRONLY; break;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || fd > STDERR_FILENO) return result_of(fd);
    // A closed standard descriptor must never become a file: a console line or a report
    // written to it would land in the scene file.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // EINVAL: the limit on descriptors leaves no number above the standard ones.
    const int error = errno == EINVAL ? EMFILE : errno;
    ::close(fd);
    return moved < 0 ? SysResult{-1, error} : SysResult{moved, 0};
  }
  // Straight to the kernel: the C library's wrappers are cancellation points, which in a
  // process with a second thread cost a third of a record's work, and no thread is ever
  // cancelled here.
  SysResult read(int fd, void* buffer, std::size_t size) override {
    return result_of(::syscall(SYS_read, fd, buffer, size));
  }
  SysResult write(int fd, const void* data, std::size_t size) override {
    return result_of(::syscall(SYS_write, fd, data, size));
  }
  SysResult write_two(int fd, std::string_view first, std::string_view second) override {
    const iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                            {const_cast<char*>(second.data()), second.size()}};
    return result_of(::syscall(SYS_writev, fd, parts, 2));
  }
  SysResult seek(int fd, std::int64_t offset, int whence) override {
    return result_of(::lseek(fd, offset, whence));
  }
  SysResult close(int fd) override { return result_of(::close(fd)); }
  SysResult unlink(const std::string& path) override { return result_of(::unlink(path.c_str())); }
  SysResult stat(const std::string& path, FileKind* kind) override {
    struct stat attributes {};
    const SysResult result = result_of(::stat(path.c_str(), &attributes));
    if (result.ok()) *kind = kind_of(attributes);
    return result;
  }
  SysResult fstat(int fd, FileKind* kind) override {
    struct stat attributes {};
    const SysResult result = result_of(::fstat(fd, &attributes));
    if (result.ok()) *kind = kind_of(attributes);
    return result;
  }
  SysResult identify(int fd, FileId* id) override {
    struct stat attributes {};
    const SysResult result = result_of(::fstat(fd, &attributes));
    if (result.ok()) *id = FileId{attributes.st_dev, attributes.st_ino};
    return result;
  }
  SysResult take_back(int fd, std::int64_t bytes) override {
    // Appending leaves the offset at the end of what was written.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0) return result_of(end);
    return result_of(::ftruncate(fd, end < bytes ? 0 : end - bytes));
  }
  bool terminal_hung_up(int fd) override {
    // After a hang-up a terminal is no longer known as one (isatty fails), but it is still a
    // character device that polls as hung up; a pipe at its end is no character device.
    struct stat attributes {};
    if (::fstat(fd, &attributes) != 0 || !S_ISCHR(attributes.st_mode)) return false;
    pollfd probe{fd, POLLIN, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) != 0;
  }
  SysResult lock(int fd) override {
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    return result_of(::fcntl(fd, F_OFD_SETLK, &whole_file));
  }
  SysResult current_directory(std::string* path) override {
    char* name = ::getcwd(nullptr, 0);
    if (name == nullptr) return SysResult{-1, errno};
    *path = name;
    std::free(name);
    return SysResult{};
  }
  void* allocate(std::size_t size) override { return std::malloc(size); }
  void release(void* memory) override { std::free(memory); }
};

// Constant-initialised, so that reaching it costs no guard on every call.
constinit PosixSystemCalls real_calls;

}  // namespace

constinit SystemCalls* seam_state::current = &real_calls;

SystemCalls& posix_system_calls() { return real_calls; }

ScopedSystemCalls::ScopedSystemCalls(SystemCalls& replacement) : previous_(seam_state::current) {
  seam_state::current = &replacement;
}

ScopedSystemCalls::~ScopedSystemCalls() { seam_state::current = previous_; }

}  // namespace record_io

namespace record_io {

SysResult continue_write(int fd, const void* data, std::size_t size, SysResult first) {
  SystemCalls& calls = system_calls();
  const char* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  for (SysResult put = first;; put = calls.write(fd, bytes + written, size - written)) {
    if (put.ok()) {
      if (put.value == 0) return SysResult{static_cast<std::int64_t>(written), EIO};
      written += static_cast<std::size_t>(put.value);
      if (written == size) return SysResult{static_cast<std::int64_t>(written), 0};
    } else if (put.error != EINTR) {
      return SysResult{static_cast<std::int64_t>(written), put.error};
    }
  }
}

SysResult continue_write_two(int fd, std::string_view first, std::string_view second,
                             SysResult put) {
  SystemCalls& calls = system_calls();
  const std::size_t size = first.size() + second.size();
  std::size_t written = 0;
  for (;;) {
    if (put.ok()) {
      if (put.value == 0) return SysResult{static_cast<std::int64_t>(written), EIO};
      written += static_cast<std::size_t>(put.value);
      if (written == size) return SysResult{static_cast<std::int64_t>(written), 0};
    } else if (put.error != EINTR) {
      return SysResult{static_cast<std::int64_t>(written), put.error};
    }
    if (written < first.size()) {
      put = calls.write_two(fd, first.substr(written), second);
    } else {
      put = calls.write(fd, second.data() + (written - first.size()), size - written);
    }
  }
}

}  // namespace record_io
