/*
 * Stands between the code under test and a real or simulated system, and makes chosen calls fail.
 * Nearly every method first goes through injected(), which counts and logs the call, runs the
 * actions set for it and looks for a fault; without one, the call goes on to target(). An injected
 * failure keeps the call from the target, except for close. Opening a file or console records its
 * handle, and target_of() uses these records to name the target of later calls in the log.
 */
#include "faulty_system_calls.h"

#include <algorithm>
#include <cstring>

#include "record_files/text_unit.h"

namespace testing_support {

using platform::FailureKind;
using platform::FileHandle;
using platform::SysResult;
using platform::SystemError;

namespace {

SysResult failed(SystemError error) { return SysResult{-1, error}; }
bool is_failure(SystemError error) { return error.kind != FailureKind::None; }

}  // namespace

// The names stand in the order of enum Call, which indexes them; a new kind needs its name at the
// same place. Call::Count has none.
const char* call_name(Call call) {
  static constexpr const char* kNames[] = {
      "open",        "read",         "read at",     "write",       "seek",     "close",        "remove",
      "kind of",     "identify",     "cut back to",   "full path", "standard stream",
      "open console", "stream kind", "allocate",    "console read", "console write",
      "sync",        "sync directory", "confirm removed", "file size", "list folder", "read record",
      "write record", "remove record"};
  return kNames[static_cast<std::size_t>(call)];
}

// One kind of call can have several faults; where more than one fits, the one added first wins.
// Counting starts with the object, not with this call, so an nth that has already passed has no
// effect unless and_after is set.
void FaultySystemCalls::fail(Call call, int nth, SystemError error, bool and_after) {
  faults_.push_back(Fault{call, nth, error, and_after});
}

// A handle that was not opened through this object is named by its number, such as "file 7".
std::string FaultySystemCalls::target_of(FileHandle file) const {
  if (is_console(file)) return "console";
  const auto found = file_paths_.find(file.value);
  return found == file_paths_.end() ? "file " + std::to_string(file.value) : found->second;
}

// With fail(Call::Write, 2, kNoSpace, true) the first write goes through, and the second and all
// later ones fail. Failed calls are counted too, so a retry after a failure at 2 is number 3.
SystemError FaultySystemCalls::injected(Call call, const std::string& target) {
  const int nth = ++counts_[static_cast<std::size_t>(call)];
  ++total_;
  log_.push_back(LoggedCall{call, target});
  // Actions run before the faults are searched, so an action can add a fault that hits this same
  // call. They run even if the call then fails.
  for (const Action& action : actions_) {
    if (action.call == call && action.nth == nth) action.run();
  }
  for (const Fault& fault : faults_) {
    if (fault.call == call && (nth == fault.nth || (fault.and_after && nth > fault.nth))) {
      return fault.error;
    }
  }
  return {};
}

SysResult FaultySystemCalls::open_existing(const std::string& path, platform::Use use,
                                           platform::Hold hold, platform::OpenedFile* opened) {
  const SystemError error = injected(Call::Open, path);
  if (is_failure(error)) return failed(error);
  // Holds the openings that were passed on, including those the target then refuses, but not the
  // ones failed by injection.
  opened_paths_.push_back(path);
  const SysResult result = target().open_existing(path, use, hold, opened);
  if (!result.ok()) return result;
  // A system may give a closed file's number again; assigning replaces whatever path stood there.
  file_paths_[opened->handle.value] = path;
  // injected() has already counted this opening, so count() is its own number, from 1 up; the
  // default 0 never matches. Only the reported flag changes, the handle stays as the target opened
  // it.
  if (count(Call::Open) == read_only_opening_) opened->read_only = true;
  return result;
}

// Console reads have their own count, so a fault set for Call::Read does not touch them.
SysResult FaultySystemCalls::console_read(FileHandle stream, void* buffer, std::size_t size) {
  const SystemError error = injected(Call::ConsoleRead, "console");
  if (is_failure(error)) return failed(error);
  return target().console_read(stream, buffer, size);
}

SysResult FaultySystemCalls::console_write(FileHandle stream, const void* data,
                                           std::size_t size) {
  const SystemError error = injected(Call::ConsoleWrite, "console");
  if (is_failure(error)) return failed(error);
  return target().console_write(stream, data, size);
}

SysResult FaultySystemCalls::read(FileHandle file, void* buffer, std::size_t size) {
  const SystemError error = injected(Call::Read, target_of(file));
  // Sizes are noted before the fault is applied, so a failed read shows in largest_read() and
  // last_read_size() as well. read_at() leaves both alone.
  largest_read_ = std::max(largest_read_, size);
  last_read_size_ = size;
  if (is_failure(error)) return failed(error);
  return target().read(file, buffer, size);
}

SysResult FaultySystemCalls::write(FileHandle file, const void* data, std::size_t size) {
  const SystemError error = injected(Call::Write, target_of(file));
  if (is_failure(error)) return failed(error);
  // Both limits only shrink the size handed on: with a limit of 4, a write of 10 bytes offers the
  // target 4. The target's result goes back as it is, so the caller sees the short count and has
  // to deal with the rest.
  if (count(Call::Write) == short_write_) size = std::min<std::size_t>(size, 1);
  if (write_limit_ != 0) size = std::min(size, write_limit_);
  return target().write(file, data, size);
}

SysResult FaultySystemCalls::seek(FileHandle file, std::int64_t offset) {
  const SystemError error = injected(Call::Seek, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().seek(file, offset);
}

// Shares the count of Call::Seek with seek(), so nth runs over both.
SysResult FaultySystemCalls::seek_to_end(FileHandle file) {
  const SystemError error = injected(Call::Seek, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().seek_to_end(file);
}

SysResult FaultySystemCalls::cut_back_to(FileHandle file, std::int64_t length) {
  const SystemError error = injected(Call::CutBackTo, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().cut_back_to(file, length);
}

SysResult FaultySystemCalls::close(FileHandle file) {
  const SystemError error = injected(Call::Close, target_of(file));
  // The path is dropped only after injected() has used it for the log, and even if the close
  // fails, because the number may soon belong to another file.
  file_paths_.erase(file.value);
  // The file is closed either way, as a refused close leaves it on every platform here.
  const SysResult closed = target().close(file);
  // An injected error hides the target's own result.
  return is_failure(error) ? failed(error) : closed;
}

SysResult FaultySystemCalls::sync(FileHandle file) {
  const SystemError error = injected(Call::Sync, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().sync(file);
}

SysResult FaultySystemCalls::sync_folder(FileHandle anchor,
                                                    const std::string& anchor_path) {
  // Logged under a fixed word, so a test that needs the folder's path does not find it in the log.
  const SystemError error = injected(Call::SyncDirectory, "directory");
  if (is_failure(error)) return failed(error);
  return target().sync_folder(anchor, anchor_path);
}

SysResult FaultySystemCalls::confirm_removed(const std::string& path) {
  const SystemError error = injected(Call::ConfirmRemoved, path);
  if (is_failure(error)) return failed(error);
  return target().confirm_removed(path);
}

SysResult FaultySystemCalls::remove(const std::string& path) {
  const SystemError error = injected(Call::Remove, path);
  if (is_failure(error)) return failed(error);
  return target().remove(path);
}

SysResult FaultySystemCalls::kind_of(const std::string& path, platform::FileKind* kind) {
  const SystemError error = injected(Call::KindOf, path);
  if (is_failure(error)) return failed(error);
  return target().kind_of(path, kind);
}

SysResult FaultySystemCalls::identify(FileHandle file, platform::FileId* id) {
  const SystemError error = injected(Call::Identify, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().identify(file, id);
}

SysResult FaultySystemCalls::read_at(FileHandle file, std::int64_t offset, void* buffer,
                                     std::size_t size) {
  const SystemError error = injected(Call::ReadAt, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().read_at(file, offset, buffer, size);
}

SysResult FaultySystemCalls::file_size(FileHandle file) {
  const SystemError error = injected(Call::FileSize, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().file_size(file);
}

SysResult FaultySystemCalls::list_folder(const std::string& path, platform::NameVisitor& visitor) {
  const SystemError error = injected(Call::ListFolder, path);
  if (is_failure(error)) return failed(error);
  return target().list_folder(path, visitor);
}

SysResult FaultySystemCalls::read_append_record(FileHandle file, const std::string& path,
                                                char* buffer, std::size_t size) {
  // Without a valid handle there is no opened file to name, so the log takes the path with " by
  // name" added, which lets a test tell the two ways of reading apart.
  const SystemError error =
      injected(Call::ReadRecord, file.valid() ? target_of(file) : path + " by name");
  if (is_failure(error)) return failed(error);
  return target().read_append_record(file, path, buffer, size);
}

SysResult FaultySystemCalls::write_append_record(FileHandle file, const std::string& path,
                                                 std::string_view record) {
  const SystemError error = injected(Call::WriteRecord, target_of(file));
  if (is_failure(error)) return failed(error);
  return target().write_append_record(file, path, record);
}

SysResult FaultySystemCalls::remove_append_record(const std::string& path) {
  const SystemError error = injected(Call::RemoveRecord, path);
  if (is_failure(error)) return failed(error);
  return target().remove_append_record(path);
}

// Passed on without counting or logging, so it does not move total() and cannot be made to fail.
void FaultySystemCalls::system_path(std::string_view name, std::string* path) {
  target().system_path(name, path);
}

SysResult FaultySystemCalls::full_path(std::string_view name, platform::PathText* path) {
  const SystemError error = injected(Call::FullPath, std::string(name));
  if (is_failure(error)) return failed(error);
  return target().full_path(name, path);
}

FileHandle FaultySystemCalls::standard_stream(platform::Stream stream) {
  const SystemError error = injected(Call::StandardStream, "console");
  // The return type has no room for an error, so an injected one shows only as an empty handle;
  // its kind and code are lost.
  if (is_failure(error)) return FileHandle{};
  const FileHandle given = target().standard_stream(stream);
  // Every valid standard stream is remembered as a console, without asking what it is connected
  // to, so target_of() names it "console" from then on.
  if (given.valid()) consoles_.insert(given.value);
  return given;
}

SysResult FaultySystemCalls::open_console(platform::Stream stream, FileHandle* console) {
  const SystemError error = injected(Call::OpenConsole, "console");
  if (is_failure(error)) return failed(error);
  const SysResult opened = target().open_console(stream, console);
  // The handle is set only on success, so a refused opening leaves the set unchanged.
  if (opened.ok()) consoles_.insert(console->value);
  return opened;
}

SysResult FaultySystemCalls::stream_kind(FileHandle stream, platform::FileKind* kind) {
  const SystemError error = injected(Call::StreamKind, target_of(stream));
  if (is_failure(error)) return failed(error);
  return target().stream_kind(stream, kind);
}

void* FaultySystemCalls::allocate(std::size_t size) {
  // Any error gives a null pointer, whatever its kind.
  if (is_failure(injected(Call::Allocate, "read-ahead"))) return nullptr;
  return target().allocate(size);
}

// Not counted, so total() covers allocations but not their release.
void FaultySystemCalls::release(void* memory) { target().release(memory); }

}  // namespace testing_support
