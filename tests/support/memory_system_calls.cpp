/*
 * Keeps files as shared strings, so that file calls run without a disk. files_ maps a name to its
 * string, open_ maps a handle to the same string with a read offset and a hold, and records_ is
 * keyed by the string's address. open_existing turns a name into a handle, and the calls that take
 * a handle find their entry through open_file. Because a handle shares the string, it sees the
 * changes made through other handles and goes on working after its name is removed.
 */
#include "memory_system_calls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testing_support {

using platform::FailureKind;
using platform::FileHandle;
using platform::SysResult;

namespace {

// Shared with StringConsole, so that close recognises the handles its console gives out.
constexpr FileHandle kConsoleInput = StringConsole::kInput;
constexpr FileHandle kConsoleOutput = StringConsole::kOutput;
// Failures differ only in their kind: the value is -1 and the number beside the kind is 1 in each
// of them.
SysResult failed(FailureKind kind) { return SysResult{-1, {kind, 1}}; }

}  // namespace

// Gives the name a new string even when it exists already, so handles open on the old string keep
// the old bytes. change_file keeps the string and is seen by open handles.
void MemorySystemCalls::put_file(const std::string& name, std::string bytes) {
  files_[name] = std::make_shared<std::string>(std::move(bytes));
}

std::optional<std::string> MemorySystemCalls::file(const std::string& name) const {
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  // A copy, so later writes do not change what the test holds.
  return *found->second;
}

// Null for a handle that was not opened here or is already closed. The pointer leads into the
// map's entry, so it is valid until close erases that entry; opening other files does not move it.
MemorySystemCalls::OpenFile* MemorySystemCalls::open_file(FileHandle file) {
  const auto found = open_.find(file.value);
  return found == open_.end() ? nullptr : &found->second;
}

// Opens only what put_file has stored under exactly this path and creates nothing. On failure
// *opened is left as it was.
SysResult MemorySystemCalls::open_existing(const std::string& path, platform::Use,
                                           platform::Hold hold, platform::OpenedFile* opened) {
  const auto found = files_.find(path);
  if (found == files_.end()) return failed(FailureKind::NotFound);
  // Held by an opening still open: this one reads only, as the sharing rule says.
  const bool taken = std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    // Compares the shared pointers, not the contents: two files with equal bytes do not block each
    // other.
    return entry.second.held && entry.second.bytes == found->second;
  });
  // The first opening with Take holds the file. A second one while that is open still succeeds,
  // but with held false and taken true. An opening without Take is not held, whether or not
  // another holds the file.
  const bool held = !taken && hold == platform::Hold::Take;
  // Numbers only count up, so a closed handle is not given out again and stays unknown to
  // open_file.
  const FileHandle handle{next_handle_++};
  open_[handle.value] = OpenFile{found->second, 0, held};
  *opened = platform::OpenedFile{handle, !held, held, taken,
                                 static_cast<std::int64_t>(found->second->size()), true};
  return SysResult{};
}

SysResult MemorySystemCalls::read(FileHandle file, void* buffer, std::size_t size) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  // The sizes are unsigned, so the comparison keeps the difference from wrapping: with 10 bytes
  // and an offset of 12, left is 0. An offset can end up past the end when cut_back_to shortens
  // the file.
  const std::size_t left = open->offset < open->bytes->size() ? open->bytes->size() - open->offset : 0;
  const std::size_t take = std::min(size, left);
  std::memcpy(buffer, open->bytes->data() + open->offset, take);
  // With 10 bytes and a size of 8, successive reads give 8, then 2, then 0, which marks the end of
  // the file.
  open->offset += take;
  return SysResult{static_cast<std::int64_t>(take), {}};
}

// Reads at the given offset and leaves the handle's own offset alone, so it can come between two
// calls of read.
SysResult MemorySystemCalls::read_at(FileHandle file, std::int64_t offset, void* buffer,
                                    std::size_t size) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t left = at < open->bytes->size() ? open->bytes->size() - at : 0;
  const std::size_t take = std::min(size, left);
  std::memcpy(buffer, open->bytes->data() + at, take);
  return SysResult{static_cast<std::int64_t>(take), {}};
}

// Does not move the offset, so a later read goes on from where reading stopped. The whole size is
// written at once, never a part.
SysResult MemorySystemCalls::write(FileHandle file, const void* data, std::size_t size) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  open->bytes->append(static_cast<const char*>(data), size);  // every unit appends
  return SysResult{static_cast<std::int64_t>(size), {}};
}

// The offset matters to read alone, since write appends and read_at brings its own.
SysResult MemorySystemCalls::seek(FileHandle file, std::int64_t offset) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  open->offset = static_cast<std::size_t>(offset);
  return SysResult{offset, {}};
}

// The end is taken once: if the file grows afterwards, the next read starts at the added bytes.
SysResult MemorySystemCalls::seek_to_end(FileHandle file) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  open->offset = open->bytes->size();
  return SysResult{static_cast<std::int64_t>(open->offset), {}};
}

SysResult MemorySystemCalls::cut_back_to(FileHandle file, std::int64_t length) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  // The min is needed because resize would fill a longer string with zero bytes. Of 10 bytes, a
  // length of 6 leaves 6 and a length of 20 leaves 10.
  open->bytes->resize(std::min(open->bytes->size(), static_cast<std::size_t>(length)));
  return SysResult{};
}

SysResult MemorySystemCalls::close(FileHandle file) {
  // open_existing makes no entry for the console's handles, so the erase below would report
  // closing them as a failure.
  if (file == kConsoleInput || file == kConsoleOutput) return SysResult{};
  return open_.erase(file.value) == 1 ? SysResult{} : failed(FailureKind::Other);
}

// There is nothing to flush; only a handle that is not open fails.
SysResult MemorySystemCalls::sync(FileHandle file) {
  return open_file(file) != nullptr ? SysResult{} : failed(FailureKind::Other);
}


SysResult MemorySystemCalls::remove(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return failed(FailureKind::NotFound);
  // Must come before files_.erase, which invalidates found and may free the string whose address
  // is the key.
  records_.erase(found->second.get());  // a record goes with its file
  files_.erase(found);
  return SysResult{};
}

SysResult MemorySystemCalls::kind_of(const std::string& path, platform::FileKind* kind) {
  if (files_.count(path) == 0) return failed(FailureKind::NotFound);
  *kind = platform::FileKind::Regular;
  return SysResult{};
}

// The string's address is the identity: two handles on one file get equal ids, and two files that
// exist together get different ones.
SysResult MemorySystemCalls::identify(FileHandle file, platform::FileId* id) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  *id = platform::FileId{1, reinterpret_cast<std::uintptr_t>(open->bytes.get())};
  return SysResult{};
}

// None stands for a missing file as well as for a file without a record. keeps_records is not
// consulted, so a test can look whatever its setting.
std::optional<std::string> MemorySystemCalls::append_record(const std::string& name) const {
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  const auto record = records_.find(found->second.get());
  if (record == records_.end()) return std::nullopt;
  return record->second;
}

// The file must exist already: at throws std::out_of_range for an unknown name. A record already
// there is replaced.
void MemorySystemCalls::put_append_record(const std::string& name, std::string record) {
  records_[files_.at(name).get()] = std::move(record);
}

SysResult MemorySystemCalls::file_size(FileHandle file) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  return SysResult{static_cast<std::int64_t>(open->bytes->size()), {}};
}

// The one folder goes by the name ".". Names come in the map's sorted order, the same on each run.
// A visitor must not remove the file it is shown, as that would invalidate the loop's iterator.
SysResult MemorySystemCalls::list_folder(const std::string& path, platform::NameVisitor& visitor) {
  if (path != ".") return failed(FailureKind::NotFound);
  for (const auto& [name, bytes] : files_) visitor.visit(name);
  return SysResult{};
}

SysResult MemorySystemCalls::read_append_record(FileHandle file, const std::string& path,
                                                char* buffer, std::size_t size) {
  const std::string* bytes = nullptr;
  // A valid handle decides the file and path is then ignored; path serves only when there is no
  // handle.
  if (file.valid()) {
    OpenFile* open = open_file(file);
    if (open == nullptr) return failed(FailureKind::Other);
    bytes = open->bytes.get();
  } else {
    const auto found = files_.find(path);
    if (found == files_.end()) return failed(FailureKind::NotFound);
    bytes = found->second.get();
  }
  // Checked after the lookup, so a missing file gives NotFound even where no records are kept.
  // remove_append_record checks in the opposite order.
  if (!keeps_records) return failed(FailureKind::NotSupported);
  const auto record = records_.find(bytes);
  // A record too long for the buffer is reported like no record, not cut: 40 bytes do not go into
  // a buffer of 32.
  if (record == records_.end() || record->second.size() > size) return SysResult{};
  const std::size_t taken = record->second.copy(buffer, size);
  return SysResult{static_cast<std::int64_t>(taken), {}};
}

SysResult MemorySystemCalls::write_append_record(FileHandle file, const std::string&,
                                                 std::string_view record) {
  OpenFile* open = open_file(file);
  if (open == nullptr) return failed(FailureKind::Other);
  if (!keeps_records) return failed(FailureKind::NotSupported);
  // Replaces any earlier record whole, and copies the text, so the caller's buffer may go
  // afterwards.
  records_[open->bytes.get()] = std::string(record);
  return SysResult{};
}

// Removing a record that is not there succeeds, as long as the file exists.
SysResult MemorySystemCalls::remove_append_record(const std::string& path) {
  if (!keeps_records) return failed(FailureKind::NotSupported);
  const auto found = files_.find(path);
  if (found == files_.end()) return failed(FailureKind::NotFound);
  records_.erase(found->second.get());
  return SysResult{};
}

// Builds "/memory/a.pov" from "a.pov" without checking that the file exists. files_ is keyed by
// the names given to put_file, so the full path does not open that file.
SysResult MemorySystemCalls::full_path(std::string_view name, platform::PathText* path) {
  path->assign("/memory/");
  path->append(name);
  return SysResult{};
}

}  // namespace testing_support
