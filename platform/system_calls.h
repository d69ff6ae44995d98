// The operating-system seam of the record and console layer, in the tool's own terms: opaque
// handles, failures as kinds that the portable code maps onto conditions, and names as the
// system takes them. Everything that knows a platform lives behind it (system_calls_linux.cpp,
// system_calls_windows.cpp); this header and the code above it stay free of every platform's
// types, constants, headers and path separators.
//
// The conventions of every call, said once here:
// - A SysResult is ok() or a failure: error.kind says which, error.code is the platform's own
//   number (errno, GetLastError), which only travels into a report's system line.
// - value: for reads and writes, the bytes taken; a read of 0 bytes is the end of the input,
//   never a failure. For seeks, the new offset. Otherwise what the call's line says, or 0.
// - Out-parameters are set only when the call is ok().
// - Interrupted is returned as it is, for the caller to retry (retry_if_interrupted); a stream
//   that is not ready is waited for inside the call.
// - NotSupported: the file system keeps no record of an append in progress; Refused: it keeps
//   them, but not this file's (a security module, a filter on system calls, an append-only file).
// - The platform's own calls never call back into the process-wide seam: a test's may stand
//   there.
// - What an end of the process calls (write_report, describe, full_path, sync_folder,
//   bound_end) takes no memory from the heap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_text.h"

namespace platform {

// When a wait gives up.
using Deadline = std::chrono::steady_clock::time_point;

// The system's description of an error, cut where it would not fit.
using ErrorText = ShortText<256>;

// A full path, longer than any a report names by it.
using PathText = ShortText<4096 + 512>;

// An open file, stream or console; what the number stands for is the platform's.
struct FileHandle {
  std::intptr_t value = -1;
  bool valid() const { return value != -1; }
  bool operator==(const FileHandle&) const = default;
};

// Why a call failed. The conditions they lead to are decided above the seam.
enum class FailureKind {
  None,
  NotFound,          // the file, or a directory on its path, does not exist
  AccessRefused,     // also for reading, or the name is a directory
  InUse,             // another process holds the file against this use
  NoSuchDevice,      // no such drive or device
  NameRejected,      // malformed, or too long
  TooManyOpenFiles,
  Interrupted,       // retried by the caller
  EndOfInput,        // a broken pipe, or the system's own end-of-file error
  NotSupported,      // the file system keeps no record of an append in progress
  Refused,           // it keeps them, but refuses this file's
  Other,
};

// A failure and the platform's own number for it (errno, GetLastError).
struct SystemError {
  FailureKind kind = FailureKind::None;
  int code = 0;
  bool operator==(const SystemError&) const = default;
};

// The value of a call, or its failure.
struct SysResult {
  std::int64_t value = 0;
  SystemError error;
  bool ok() const { return error.kind == FailureKind::None; }
};

enum class FileKind { Regular, Directory, Pipe, Terminal, OtherDevice, Other };

enum class Stream { Input, Output, Error };

// What makes two open files the same file, whatever names they were opened by.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// An existing file, opened as the sharing rule says.
struct OpenedFile {
  FileHandle handle;
  bool read_only = false;
  // Whether other openings for writing are refused while it is open (a write lock, a share
  // mode): then it cannot be the file of another unit of this process.
  bool held = false;
  // Read-only because another process holds the file against writers.
  bool held_elsewhere = false;
  // Its size when it was opened, and whether it is a regular file (no device).
  std::int64_t size = 0;
  bool regular = true;
};

// Receives the names of a folder's entries, one call a name, in no particular order.
class NameVisitor {
 public:
  virtual void visit(std::string_view name) = 0;

 protected:
  ~NameVisitor() = default;
};

// Whether an opening tries to hold the file against other writers.
enum class Hold { Take, None };

// What a unit does with its file: appending puts every write at the end of the file.
enum class Use { Reading, Appending };

// The console events and the end that the platform makes of a wait for them: the portable side
// decides what each does.
enum class Event {
  Interrupt,    // the interrupt key (Ctrl+C)
  Break,        // the break key (Ctrl+Break; the quit key on Linux)
  Close,        // the console closed under the tool
  Termination,  // a job manager's request to end (SIGTERM)
  WaitFailed,   // the events can no longer be waited for; code says why
};

struct EventWait {
  Event event = Event::WaitFailed;
  int code = 0;
};

// How the process ends: with a status, or by the termination signal it was sent.
struct Exit {
  int status = 0;
  bool by_termination_signal = false;
};

// Ends the process as exit says, at once.
[[noreturn]] void exit_process(Exit exit);

// A record file's data, through its handle: what the record layer reads, writes and syncs.
class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // An existing file held against other writers (read-only where refused or held elsewhere).
  virtual SysResult open_existing(const std::string& path, Use use, Hold hold,
                                  OpenedFile* opened) = 0;
  // Up to size bytes at the file's position.
  virtual SysResult read(FileHandle file, void* buffer, std::size_t size) = 0;
  // Up to size bytes from offset on; the file's position stays where it was.
  virtual SysResult read_at(FileHandle file, std::int64_t offset, void* buffer,
                            std::size_t size) = 0;
  // Up to size bytes, at the end of a file opened for appending.
  virtual SysResult write(FileHandle file, const void* data, std::size_t size) = 0;
  // To offset; value: the new offset.
  virtual SysResult seek(FileHandle file, std::int64_t offset) = 0;
  // To the end; value: the new offset.
  virtual SysResult seek_to_end(FileHandle file) = 0;
  // The file cut back to length bytes, its position at its new end.
  virtual SysResult cut_back_to(FileHandle file, std::int64_t length) = 0;
  // The handle closed, and with it the file's hold.
  virtual SysResult close(FileHandle file) = 0;
  // Returns once what was written through file is on the disk itself.
  virtual SysResult sync(FileHandle file) = 0;
  // value: the size of the open file.
  virtual SysResult file_size(FileHandle file) = 0;
  // What makes the open file the file it is, whatever name it was opened by.
  virtual SysResult identify(FileHandle file, FileId* id) = 0;
};

// The working directory's names: what they are, their deletion and its sync, the listing, and
// the record of an append in progress that a scene keeps beside its data.
class FolderCalls {
 public:
  virtual ~FolderCalls() = default;

  // The kind of what path names, links followed.
  virtual SysResult kind_of(const std::string& path, FileKind* kind) = 0;
  // path deleted; a file this process holds open may be deleted while it is open.
  virtual SysResult remove(const std::string& path) = 0;
  // InUse while the name of a file removed and closed is still there (a deferred deletion).
  virtual SysResult confirm_removed(const std::string& path) = 0;
  // Returns once the working directory's deletions are on the disk (via anchor or anchor_path).
  virtual SysResult sync_folder(FileHandle anchor, const std::string& anchor_path) = 0;
  // The names of the folder's entries, "." and ".." left out.
  virtual SysResult list_folder(const std::string& path, NameVisitor& visitor) = 0;
  // The record of path (file when valid) into buffer; value: its bytes, 0 for none.
  virtual SysResult read_append_record(FileHandle file, const std::string& path, char* buffer,
                                       std::size_t size) = 0;
  // The record set, on the disk no later than the bytes then appended to file.
  virtual SysResult write_append_record(FileHandle file, const std::string& path,
                                        std::string_view record) = 0;
  // The record of path removed, whatever it holds; ok where it has none.
  virtual SysResult remove_append_record(const std::string& path) = 0;
  // What the system is given for name, relative to the working directory; into path.
  virtual void system_path(std::string_view name, std::string* path) = 0;
  // name's absolute path, resolved lexically against the working directory as it is now.
  virtual SysResult full_path(std::string_view name, PathText* path) = 0;
};

// Memory for the record layer's read-ahead and long records.
class MemoryCalls {
 public:
  virtual ~MemoryCalls() = default;

  // size bytes, or nullptr when they cannot be had.
  virtual void* allocate(std::size_t size) = 0;
  // What allocate gave, given back.
  virtual void release(void* memory) = 0;
};

// The console: the standard streams or the console device, and the notes the tools write for the
// user on standard error.
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;

  // A standard stream, or an invalid handle when the process has none.
  virtual FileHandle standard_stream(Stream stream) = 0;
  // The console device, opened by name.
  virtual SysResult open_console(Stream stream, FileHandle* console) = 0;
  // What kind of thing a stream is: a terminal, a pipe, a file.
  virtual SysResult stream_kind(FileHandle stream, FileKind* kind) = 0;
  // Up to size bytes from a console stream.
  virtual SysResult console_read(FileHandle stream, void* buffer, std::size_t size) = 0;
  // Up to size bytes to a console stream.
  virtual SysResult console_write(FileHandle stream, const void* data, std::size_t size) = 0;
  // Whether stream is a console that has been closed under the tool.
  virtual bool console_hung_up(FileHandle stream) = 0;
  // All of text on standard output as the platform's text streams write it.
  virtual SysResult write_text(std::string_view text) = 0;
  // text on standard error as the platform's text streams write it, given up at deadline.
  virtual bool write_note(std::string_view text, Deadline deadline) = 0;
};

// The console events and the thread that takes them.
class EventCalls {
 public:
  virtual ~EventCalls() = default;

  // Starts the event thread running take_events; refused where the events cannot be waited for.
  virtual SysResult start_event_thread(void (*take_events)()) = 0;
  // On the event thread: the next event, and nothing else.
  virtual EventWait wait_for_event() = 0;
  // The console's closing delivered to this process, unless ignored at the start.
  virtual void signal_hang_up() = 0;
  // Whether an event has been delivered and not yet taken.
  virtual bool console_event_pending() = 0;
};

// The ends of the process: what they need taken at the start, the report, the bound of an end.
class EndCalls {
 public:
  virtual ~EndCalls() = default;

  // Before any thread starts: what the ends need later, and the events kept for the wait.
  virtual void prepare_ends() = 0;
  // text on standard error as a note is written; false when given up at deadline.
  virtual bool write_report(std::string_view text, Deadline deadline) = 0;
  // Should the calling thread's end still be at it at deadline: overrun written, exit made.
  virtual void bound_end(Deadline deadline, std::string_view overrun, Exit exit) = 0;
  // The bound of bound_end lifted.
  virtual void unbound_end() = 0;
  // The system's own description of an error code, without a line end.
  virtual ErrorText describe(int code) = 0;
  // The platform's error of a wait that ran out of time.
  virtual SystemError timed_out() = 0;
};

// Every face, as each platform implements them and as a test's seam stands in for them.
class SystemCalls : public FileCalls,
                    public FolderCalls,
                    public MemoryCalls,
                    public ConsoleCalls,
                    public EventCalls,
                    public EndCalls {};

// The process-wide seam, a face at a time; the real calls unless a test has swapped them. Inline,
// as every record passes through it.
namespace seam_state {
extern FileCalls* files;
extern FolderCalls* folder;
extern MemoryCalls* memory;
extern ConsoleCalls* console;
extern EventCalls* events;
extern EndCalls* ends;
}  // namespace seam_state
inline FileCalls& files() { return *seam_state::files; }
inline FolderCalls& folder() { return *seam_state::folder; }
inline MemoryCalls& memory() { return *seam_state::memory; }
inline ConsoleCalls& console() { return *seam_state::console; }
inline EventCalls& events() { return *seam_state::events; }
inline EndCalls& ends() { return *seam_state::ends; }

// The platform's real calls, for fakes that forward to them.
SystemCalls& platform_system_calls();

// Swaps the process-wide seam, every face of it, for its lifetime.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(SystemCalls& replacement);
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  FileCalls* files_;
  FolderCalls* folder_;
  MemoryCalls* memory_;
  ConsoleCalls* console_;
  EventCalls* events_;
  EndCalls* ends_;
};

// Calls call again for as long as the system says it was interrupted (EINTR; a console read
// that Ctrl+C cut short while the handler takes over).
template <typename Call>
SysResult retry_if_interrupted(Call call) {
  SysResult result = call();
  while (result.error.kind == FailureKind::Interrupted) result = call();
  return result;
}

// Where whole writes go: a record file or a console stream.
enum class Target { File, Console };

// The rest of a whole write, after a first write put that did not take everything: its one loop.
SysResult write_rest(Target target, FileHandle file, const void* data, std::size_t size,
                     SysResult put);

// Writes all of data, continuing short writes and retrying interrupted ones. The error is that
// of the write that failed; value is what was taken before it. A write that takes nothing fails
// as Other. Inline, as every record passes through it and is nearly always taken whole by the
// first write.
inline SysResult write_all(FileHandle file, const void* data, std::size_t size) {
  const SysResult put = files().write(file, data, size);
  if (put.ok() && static_cast<std::size_t>(put.value) == size) [[likely]] return put;
  return write_rest(Target::File, file, data, size, put);
}

// The same for a console stream.
inline SysResult write_all_to_console(FileHandle stream, const void* data, std::size_t size) {
  const SysResult put = console().console_write(stream, data, size);
  if (put.ok() && static_cast<std::size_t>(put.value) == size) return put;
  return write_rest(Target::Console, stream, data, size, put);
}

}  // namespace platform
