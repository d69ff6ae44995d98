// The operating-system seam of the record and console layer: one virtual method per system call.
// Only thin forwarding belongs here; retries, short writes and buffering live above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  // Writes first and then second in one call, as one piece; value: the bytes taken of both.
  virtual SysResult write_two(int fd, std::string_view first, std::string_view second) = 0;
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

// The process-wide seam; the real calls unless a test has swapped them. Inline, as every
// record passes through it.
namespace seam_state {
extern SystemCalls* current;
}  // namespace seam_state
inline SystemCalls& system_calls() { return *seam_state::current; }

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

// Continues write_all after a first write that did not take everything.
SysResult continue_write(int fd, const void* data, std::size_t size, SysResult first);

// Writes all of data through the seam, continuing short writes and retrying EINTR. The error is
// that of the write that failed; value is what was taken before it. A write that takes nothing
// fails with EIO.
inline SysResult write_all(int fd, const void* data, std::size_t size) {
  const SysResult put = system_calls().write(fd, data, size);
  if (put.ok() && static_cast<std::size_t>(put.value) == size) return put;
  return continue_write(fd, data, size, put);
}

// Continues write_all_of_two after a first write that did not take everything.
SysResult continue_write_two(int fd, std::string_view first, std::string_view second,
                             SysResult put);

// As write_all, for first followed by second, handed over in one call where the system takes
// them whole.
inline SysResult write_all_of_two(int fd, std::string_view first, std::string_view second) {
  const SysResult put = system_calls().write_two(fd, first, second);
  if (put.ok() && static_cast<std::size_t>(put.value) == first.size() + second.size()) return put;
  return continue_write_two(fd, first, second, put);
}

}  // namespace record_io
