// The operating-system seam of the record and console layer: one virtual method per system call.
// Only thin forwarding belongs here; retries, short writes and buffering live above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace record_io {

// The value of a call and the errno it saw; error is 0 on success.
struct SysResult {
  std::int64_t value = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

enum class FileKind { Regular, Directory, Pipe, CharacterDevice, Other };

enum class OpenMode { ReadWriteAppend, ReadOnly, WriteOnly };

// What makes two open files the same file, whatever names they were opened by.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // value: the new descriptor, never a standard one. An existing file is never created.
  virtual SysResult open(const std::string& path, OpenMode mode) = 0;
  virtual SysResult read(int fd, void* buffer, std::size_t size) = 0;
  virtual SysResult write(int fd, const void* data, std::size_t size) = 0;
  // value: the new offset.
  virtual SysResult seek(int fd, std::int64_t offset, int whence) = 0;
  virtual SysResult close(int fd) = 0;
  virtual SysResult unlink(const std::string& path) = 0;
  // The kind of what path names, following symbolic links.
  virtual SysResult stat(const std::string& path, FileKind* kind) = 0;
  virtual SysResult fstat(int fd, FileKind* kind) = 0;
  virtual SysResult identify(int fd, FileId* id) = 0;
  // Cuts the last bytes written through fd off the end of its file.
  virtual SysResult take_back(int fd, std::int64_t bytes) = 0;
  // Whether fd is a terminal that has hung up (its console was closed).
  virtual bool terminal_hung_up(int fd) = 0;
  // Whole-file write lock owned by the open file description.
  virtual SysResult lock(int fd) = 0;
  virtual SysResult current_directory(std::string* path) = 0;
  // nullptr when the memory cannot be obtained.
  virtual void* allocate(std::size_t size) = 0;
  virtual void release(void* memory) = 0;
};

// The process-wide seam; the real calls unless a test has swapped them.
SystemCalls& system_calls();

// The real calls, for fakes that forward to them.
SystemCalls& posix_system_calls();

// Swaps the process-wide seam for its lifetime.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(SystemCalls& replacement);
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  SystemCalls* previous_;
};

}  // namespace record_io

namespace record_io {

// Writes all of data through the seam, continuing short writes and retrying EINTR. The error is
// that of the write that failed; a write that takes nothing fails with EIO.
SysResult write_all(int fd, const void* data, std::size_t size);

}  // namespace record_io
