#include "record_files/text_unit.h"

#include "record_files/text_unit_state.h"
#include "record_files/unit_table.h"

#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <cstring>
#include <optional>

#include "failures/ending_latch.h"
#include "failures/io_failure.h"
#include "failures/note.h"
#include "platform/system_calls.h"
#include "record_files/file_name.h"
#include "record_files/folder_sync.h"
#include "record_files/record_form.h"

namespace record_files {

using failures::Condition;
using failures::NameKind;
using failures::OperationScope;
using failures::raise_failure;
using platform::FailureKind;
using platform::FileHandle;
using platform::FileId;
using platform::FileKind;
using platform::Hold;
using platform::OpenedFile;
using platform::retry_if_interrupted;
using platform::SysResult;
using platform::files;
using platform::FileCalls;
using platform::SystemError;
using platform::Use;
using platform::write_all;

namespace {

constexpr char kCtrlZ = 0x1A;

// The probe is made for a scene file's name, which the run then opens as unit 10.
constexpr std::int32_t kProbedUnit = 10;

// The unit table: a few slots, for the tool's two units and what tests open besides. A slot
// keeps its strings and buffers for the next unit connected in it, so that after the first
// frame a frame's openings take nothing from the heap.
constexpr std::size_t kUnitSlots = 8;

struct Slot {
  bool connected = false;
  TextUnit unit;
};

// The scene last opened, by which a directory that cannot be read is synced when no unit is
// open; its memory is kept from frame to frame.
std::string last_scene_path;

std::array<Slot, kUnitSlots>& unit_table() {
  static std::array<Slot, kUnitSlots> table;
  return table;
}

Slot& slot_of(TextUnit& unit) {
  // The unit is the member of its slot.
  for (Slot& slot : unit_table()) {
    if (&slot.unit == &unit) return slot;
  }
  return unit_table()[0];  // unreachable: every unit lives in a slot
}

// The condition of a failed opening, decided here once for every platform.
Condition open_condition(FailureKind kind) {
  switch (kind) {
    case FailureKind::NotFound: return Condition::FileNotFound;
    case FailureKind::AccessRefused: return Condition::AccessDenied;
    case FailureKind::NoSuchDevice: return Condition::NoSuchDevice;
    case FailureKind::NameRejected: return Condition::FileNameError;
    case FailureKind::None:
    case FailureKind::InUse:
    case FailureKind::TooManyOpenFiles:
    case FailureKind::Interrupted:
    case FailureKind::EndOfInput:
    case FailureKind::NotSupported:
    case FailureKind::Refused:
    case FailureKind::Other: return Condition::OpenFailure;
  }
  return Condition::OpenFailure;  // kinds are only made from their names
}

SystemError disconnect(TextUnit& unit);

// Every raise goes through one of these, out of line, so that the operations every record
// passes through stay small and the listing shows a row of the record layer above the frame
// run's even where the operation itself was inlined into it. A unit is named by its name; the
// report makes that the full path as it is when the report is made.
[[noreturn, gnu::cold, gnu::noinline]] void raise_unit_failure(Condition condition,
                                                                const TextUnit& unit,
                                                                SystemError error) {
  raise_failure(condition, unit.unit_number, unit.name, NameKind::InWorkingDirectory, error);
}

[[noreturn, gnu::cold, gnu::noinline]] void raise_name_failure(Condition condition,
                                                                std::int32_t unit_number,
                                                                std::string_view trimmed,
                                                                SystemError error = {}) {
  raise_failure(condition, unit_number, trimmed, NameKind::InWorkingDirectory, error);
}

// A closed unit is named by the placeholder.
[[noreturn, gnu::cold, gnu::noinline]] void raise_close_failure(std::int32_t unit_number,
                                                                 SystemError error) {
  raise_failure(Condition::CloseError, unit_number, kClosedUnitName, NameKind::AsGiven, error);
}

// The deletions could not be made durable: a power cut may bring label files back.
[[noreturn, gnu::cold, gnu::noinline]] void raise_sync_failure(SystemError error) {
  note_sync_failure_raised();
  raise_failure(Condition::WriteError, kDeletionsUnit, kWorkingDirectory,
                NameKind::InWorkingDirectory, error);
}

// A write of a record refused: what the system took of it is taken back, so that the file holds
// whole records only, and the refusal raises 38.
[[noreturn, gnu::cold, gnu::noinline]] void refuse_write(TextUnit& unit, const SysResult& put) {
  if (put.value > 0) {
    // The file is held, so its end is the end of what this write put.
    const SysResult end = files().seek_to_end(unit.file);
    if (end.ok()) files().cut_back_to(unit.file, end.value - put.value);
  }
  raise_unit_failure(Condition::WriteError, unit, put.error);
}

[[noreturn, gnu::cold, gnu::noinline]] void refuse_read_only(const TextUnit& unit) {
  raise_unit_failure(Condition::WriteToReadOnly, unit, {});
}

// Whether file is the file of a connected unit: the label file a link to the scene file, or the
// scene a link to the label file.
bool is_a_connected_file(FileHandle file) {
  FileCalls& calls = files();
  FileId opened;
  if (!calls.identify(file, &opened).ok()) return false;
  for (const Slot& slot : unit_table()) {
    FileId connected;
    if (slot.connected && calls.identify(slot.unit.file, &connected).ok() && connected == opened) {
      return true;
    }
  }
  return false;
}

// The file of any connected unit: a file of the working directory that is open anyway.
FileHandle open_file_in_directory() {
  for (const Slot& slot : unit_table()) {
    if (slot.connected) return slot.unit.file;
  }
  return FileHandle{};
}

}  // namespace

SystemError sync_deletions() {
  return sync_deletions_in_run(open_file_in_directory(), last_scene_path);
}

namespace {

// Set where a long frame reads a block, for its next record's write to sync: a frame's records
// pay for no clock.
bool sync_due_in_frame = false;

// In an operation of the run: the deletions synced once a second has passed since the last sync;
// a failure raises 38 for the folder.
void sync_deletions_when_due() {
  sync_due_in_frame = false;
  if (!sync_due()) return;
  const SystemError error = sync_deletions();
  if (error.kind != FailureKind::None) raise_sync_failure(error);
}

// A real frame in every build, so that an opening's failure shows it in the listing.
[[gnu::noinline]] TextUnit& open_unit(std::int32_t unit_number, const FixedLine& name,
                                      bool appending) {
  OperationScope scope;
  const std::string_view trimmed = trimmed_name(name);
  if (is_malformed(trimmed)) raise_name_failure(Condition::FileNameError, unit_number, trimmed);
  Slot* free_slot = nullptr;
  Hold hold = Hold::Take;
  for (Slot& slot : unit_table()) {
    if (slot.connected && slot.unit.unit_number == unit_number) disconnect(slot.unit);
    if (!slot.connected && free_slot == nullptr) free_slot = &slot;
    if (slot.connected && slot.unit.held_elsewhere) hold = Hold::None;
  }
  if (free_slot == nullptr) {
    raise_name_failure(Condition::OpenFailure, unit_number, trimmed,
                       {FailureKind::TooManyOpenFiles, 0});
  }
  // The slot's strings keep their memory from frame to frame.
  TextUnit& unit = free_slot->unit;
  try {
    unit.name.assign(trimmed);
    system_path(trimmed, unit.path);
    if (appending) last_scene_path.assign(unit.path);
  } catch (const std::bad_alloc&) {
    raise_name_failure(Condition::NoBufferMemory, unit_number, trimmed);
  }

  FileCalls& calls = files();
  OpenedFile opened;
  const SysResult result =
      calls.open_existing(unit.path, appending ? Use::Appending : Use::Reading, hold, &opened);
  if (!result.ok()) {
    raise_name_failure(open_condition(result.error.kind), unit_number, trimmed, result.error);
  }
  // A file held here is no connected unit's, whose hold would have refused this opening. Any
  // other may be: reading a file while appending to it would never end.
  if (!opened.held && is_a_connected_file(opened.handle)) {
    calls.close(opened.handle);
    raise_name_failure(Condition::OpenFailure, unit_number, trimmed);
  }

  free_slot->connected = true;
  unit.unit_number = unit_number;
  unit.file = opened.handle;
  unit.read_only = opened.read_only;
  unit.size_at_open = opened.size;
  unit.regular = opened.regular;
  unit.held_elsewhere = opened.held_elsewhere;
  unit.unsynced = false;
  unit.recorded_frame = 0;
  unit.said_after_deletion.clear();
  unit.block = kReadBlock;
  unit.begin = unit.end = 0;
  unit.buffer_offset = 0;
  // Records are always written at the end (the file appends); an appending unit has nothing
  // left to read.
  unit.at_end = appending;
  unit.last_record_start = -1;
  unit.last_read_error = {};
  return unit;
}

// Makes room behind the undelivered bytes (there are none) and reads one block. The record
// starting at record_start stays in memory while it fits beside a block, so stepping back onto it
// is free; a longer one is streamed through and only its start offset is kept. A record longer
// than the block makes the block twice as large, up to kLargestReadBlock.
ReadStatus fill_read_ahead(TextUnit& unit, std::int64_t record_start) {
  FileCalls& calls = files();
  std::size_t keep_from = unit.end;
  if (record_start >= unit.buffer_offset) {
    keep_from = static_cast<std::size_t>(record_start - unit.buffer_offset);
  }
  const bool long_record = record_start < unit.buffer_offset || unit.end - keep_from >= unit.block;
  if (long_record && unit.block < kLargestReadBlock) unit.block *= 2;
  char* to = unit.read_ahead;
  if (unit.capacity < 2 * unit.block) {
    to = static_cast<char*>(platform::memory().allocate(2 * unit.block));
    if (to == nullptr && unit.read_ahead == nullptr) {
      return Condition::NoBufferMemory;
    }
    if (to == nullptr) {
      to = unit.read_ahead;  // no more memory: the reads stay the size they were
      unit.block = unit.capacity / 2;
    }
  }
  const std::size_t capacity = to == unit.read_ahead ? unit.capacity : 2 * unit.block;
  if (unit.end - keep_from > capacity - unit.block) keep_from = unit.end;
  const std::size_t kept = unit.end - keep_from;
  if (kept != 0) std::memmove(to, unit.read_ahead + keep_from, kept);
  if (to != unit.read_ahead) {
    platform::memory().release(unit.read_ahead);
    unit.read_ahead = to;
    unit.capacity = capacity;
  }
  unit.buffer_offset += static_cast<std::int64_t>(keep_from);
  unit.begin = unit.end = kept;

  const SysResult got = retry_if_interrupted(
      [&] { return calls.read(unit.file, unit.read_ahead + unit.end, unit.block); });
  if (!got.ok()) {
    unit.last_read_error = got.error;
    return Condition::ReadError;
  }
  if (got.value == 0) unit.at_end = true;
  unit.end += static_cast<std::size_t>(got.value);
  // Past the first block only: a frame that one block holds is over long before a second.
  if (unit.buffer_offset != 0 && sync_due()) sync_due_in_frame = true;
  return kRecordRead;
}

// After a failed read: back to the start of the record that could not be read, so that the unit
// stays at a record boundary and the next read delivers that record whole. A record still in
// the read-ahead needs no call; a longer one was streamed through, and the file is moved back to
// it (where that too is refused, the unit is at the end of what was read).
void back_to_record_start(TextUnit& unit, std::int64_t start) {
  if (start >= unit.buffer_offset) {
    unit.begin = static_cast<std::size_t>(start - unit.buffer_offset);
    return;
  }
  if (files().seek(unit.file, start).ok()) {
    unit.buffer_offset = start;
    unit.begin = unit.end = 0;
    unit.at_end = false;
  }
}

// Reads the next record into line (nullptr discards it). Returns a read_line status. Always
// inlined into its two callers, so that the line's test folds away in each: a frame of 100 lines
// takes 5% more instructions without (callgrind, bench/README.md).
[[gnu::always_inline]] inline ReadStatus read_record(TextUnit& unit, FixedLine* line) {
  const std::int64_t start = unit.position();
  std::size_t length = 0;  // bytes of the record before its LF
  char first = 0;
  char last = 0;
  bool line_end = false;
  for (;;) {
    const std::size_t available = unit.end - unit.begin;
    if (available != 0) {
      const char* from = unit.read_ahead + unit.begin;
      const char* lf = static_cast<const char*>(std::memchr(from, '\n', available));
      const std::size_t chunk = lf != nullptr ? static_cast<std::size_t>(lf - from) : available;
      if (chunk != 0) {
        if (line != nullptr && length < kFixedLineColumns) {
          line->put(length, from, std::min(chunk, kFixedLineColumns - length));
        }
        if (length == 0) first = from[0];
        last = from[chunk - 1];
        length += chunk;
      }
      unit.begin += chunk;
      if (lf != nullptr) {
        ++unit.begin;
        line_end = true;
        break;
      }
    }
    if (unit.at_end) {
      if (length == 0) return kEndOfFile;
      break;  // a last line without a line end
    }
    const ReadStatus status = fill_read_ahead(unit, start);
    if (status != kRecordRead) {
      back_to_record_start(unit, start);
      return status;
    }
  }
  unit.last_record_start = start;
  if (line_end && length > 0 && last == '\r') --length;
  if (length == 1 && first == kCtrlZ) return kEndOfFile;
  if (line != nullptr) line->filled_to(std::min(length, kFixedLineColumns));
  return kRecordRead;
}

// Moves the file to offset, or to its end, and empties the read-ahead; a refusal raises 23.
void reposition(TextUnit& unit, std::optional<std::int64_t> offset) {
  FileCalls& calls = files();
  const SysResult moved = offset ? calls.seek(unit.file, *offset) : calls.seek_to_end(unit.file);
  if (!moved.ok()) raise_unit_failure(Condition::BackspaceError, unit, moved.error);
  unit.buffer_offset = moved.value;
  unit.begin = unit.end = 0;
  unit.at_end = !offset;
}

// Closes the file and frees the unit's slot, which keeps its memory for the next unit. Returns
// the close's failure, if any.
SystemError disconnect(TextUnit& unit) {
  const SysResult closed = files().close(unit.file);
  slot_of(unit).connected = false;
  return closed.error;
}

}  // namespace

void reposition_to(TextUnit& unit, std::int64_t offset) { reposition(unit, offset); }

void rewind_to(TextUnit& unit, std::int64_t offset) {
  if (offset >= unit.buffer_offset &&
      offset <= unit.buffer_offset + static_cast<std::int64_t>(unit.end)) {
    unit.begin = static_cast<std::size_t>(offset - unit.buffer_offset);
    return;
  }
  reposition(unit, offset);
}

FileContent whole_content(TextUnit& unit) {
  if (unit.end == 0 && !unit.at_end) {
    const ReadStatus status = fill_read_ahead(unit, 0);
    if (status != kRecordRead) raise_read_status(unit, status);
  }
  ContentHash hash;
  const std::string_view first(unit.read_ahead, unit.end);
  hash.add(first);
  std::int64_t size = static_cast<std::int64_t>(first.size());
  FileCalls& calls = files();
  if (!unit.at_end && unit.size_at_open != size) {
    // The rest streamed through, and the file put back behind the read-ahead.
    std::array<char, 65536> block;
    for (;;) {
      const SysResult got = retry_if_interrupted(
          [&] { return calls.read(unit.file, block.data(), block.size()); });
      if (!got.ok()) {
        unit.last_read_error = got.error;
        raise_read_status(unit, Condition::ReadError);
      }
      if (got.value == 0) break;
      hash.add({block.data(), static_cast<std::size_t>(got.value)});
      size += got.value;
    }
    const SysResult back = calls.seek(unit.file, static_cast<std::int64_t>(unit.end));
    if (!back.ok()) raise_unit_failure(Condition::ReadError, unit, back.error);
  }
  unit.begin = 0;
  return FileContent{size, hash.value()};
}

ShownName full_path(const TextUnit& unit) { return full_path_of(unit.name); }

bool file_exists(const FixedLine& name) {
  OperationScope scope;
  const std::string_view trimmed = trimmed_name(name);
  if (is_malformed(trimmed)) return false;
  static std::string path;  // the probe's own, so that its memory is kept between frames
  try {
    system_path(trimmed, path);
  } catch (const std::bad_alloc&) {
    // The probe cannot fail, and a scene taken for missing would end the run as merged.
    raise_name_failure(Condition::NoBufferMemory, kProbedUnit, trimmed);
  }
  for (const Slot& slot : unit_table()) {
    if (slot.connected && same_path_ignoring_case(slot.unit.path, path)) return true;
  }
  FileKind kind = FileKind::Other;
  return platform::folder().kind_of(path, &kind).ok() && kind != FileKind::Directory;
}

TextUnit& open_for_reading(std::int32_t unit_number, const FixedLine& name) {
  return open_unit(unit_number, name, false);
}

TextUnit& open_for_appending(std::int32_t unit_number, const FixedLine& name) {
  return open_unit(unit_number, name, true);
}

ReadStatus read_line(TextUnit& unit, FixedLine& line) {
  OperationScope scope;
  return read_record(unit, &line);
}

// A real frame in every build, so that a failed read's listing shows it.
[[gnu::noinline]] void raise_read_status(const TextUnit& unit, ReadStatus status) {
  const Condition condition = status.failure();
  raise_unit_failure(condition, unit,
                     condition == Condition::ReadError ? unit.last_read_error : SystemError{});
}

void write_line(TextUnit& unit, std::string_view text) {
  OperationScope scope;
  if (unit.read_only) refuse_read_only(unit);
  // The record, its text and CR LF, in one piece: on the stack where it fits.
  char short_record[256];
  const std::size_t size = text.size() + 2;
  char* record = short_record;
  if (size > sizeof short_record) {
    record = static_cast<char*>(platform::memory().allocate(size));
    if (record == nullptr) raise_unit_failure(Condition::RecordOverflow, unit, {});
  }
  if (!text.empty()) std::memcpy(record, text.data(), text.size());
  record[text.size()] = '\r';
  record[text.size() + 1] = '\n';
  const SysResult put = write_all(unit.file, record, size);
  if (record != short_record) platform::memory().release(record);
  if (!put.ok()) refuse_write(unit, put);
  unit.unsynced = true;
}

void write_line_content(TextUnit& unit, FixedLine& line) {
  OperationScope scope;
  if (unit.read_only) refuse_read_only(unit);
  // The line end goes behind the content, in the line's own columns (or the two behind them),
  // which are blanks again afterwards: the record needs no copy.
  const std::size_t length = line.content().size();
  char* record = line.columns.data();
  record[length] = '\r';
  record[length + 1] = '\n';
  const SysResult put = write_all(unit.file, record, length + 2);
  record[length] = record[length + 1] = ' ';
  if (!put.ok()) refuse_write(unit, put);
  unit.unsynced = true;
  // A long frame must not keep the last frame's deletion from the disk.
  if (sync_due_in_frame) [[unlikely]] sync_deletions_when_due();
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void sync_to_disk(TextUnit& unit) {
  OperationScope scope;
  if (!unit.unsynced) return;
  const SysResult synced = files().sync(unit.file);
  if (!synced.ok()) raise_unit_failure(Condition::WriteError, unit, synced.error);
  unit.unsynced = false;
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void step_back(TextUnit& unit) {
  OperationScope scope;
  if (unit.last_record_start < 0) return;
  // The next read must see all of the record, not only the 200 columns that were kept.
  if (unit.last_record_start >= unit.buffer_offset) {
    unit.begin = static_cast<std::size_t>(unit.last_record_start - unit.buffer_offset);
    return;
  }
  reposition(unit, unit.last_record_start);
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void skip_record(TextUnit& unit) {
  OperationScope scope;
  const ReadStatus status = read_record(unit, nullptr);
  if (status == kEndOfFile) {
    raise_unit_failure(Condition::EndOfFileDuringRead, unit, {});
  }
  if (status != kRecordRead) raise_read_status(unit, status);
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void move_to_end(TextUnit& unit) {
  OperationScope scope;
  if (unit.at_end && unit.begin == unit.end) return;
  reposition(unit, std::nullopt);
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void close_unit(TextUnit& unit) {
  OperationScope scope;
  const std::int32_t unit_number = unit.unit_number;
  const SystemError error = disconnect(unit);
  if (error.kind != FailureKind::None) raise_close_failure(unit_number, error);
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void close_and_delete(TextUnit& unit) {
  OperationScope scope;
  if (unit.read_only) {
    raise_unit_failure(Condition::InconsistentOpenClose, unit, {});
  }
  const std::int32_t unit_number = unit.unit_number;
  // Deleted while the unit still holds the file: a second run cannot open it in between,
  // find it still there and append its lines again.
  platform::FolderCalls& calls = platform::folder();
  const SysResult deleted = calls.remove(unit.path);
  // The scene's record stays until this deletion is durable: a label file that a power cut
  // brings back still finds it.
  if (deleted.ok()) note_deletion(unit.recorded_frame);
  const SystemError close_error = disconnect(unit);
  const SystemError error = deleted.ok() ? close_error : deleted.error;
  if (error.kind != FailureKind::None) raise_close_failure(unit_number, error);
  // Where the system defers a deletion, the name must be gone before the run goes on; until it
  // is, the scene keeps its record for the run that finds the label file still there.
  const SysResult gone = calls.confirm_removed(unit.path);
  if (!gone.ok()) raise_close_failure(unit_number, gone.error);
  if (!unit.said_after_deletion.empty()) {
    failures::write_note(unit.said_after_deletion);
  }
  // The label file closed first: the sync's descriptor is the only one it adds to the scene's.
  sync_deletions_when_due();
}

void sync_deletions_before_waiting() {
  OperationScope scope;
  const SystemError error = sync_deletions();
  if (error.kind != FailureKind::None) raise_sync_failure(error);
}

SystemError finish_units(bool close_units) {
  // Synced while the units are open, any of which can stand for the directory.
  const SystemError error = sync_deletions_at_end(open_file_in_directory(), last_scene_path);
  if (close_units) {
    FileCalls& calls = files();
    const ConnectedUnits connected = connected_units();
    for (TextUnit* unit : connected.all()) calls.close(unit->file);
  }
  return error;
}

ConnectedUnits connected_units() {
  static_assert(kUnitSlots <= ConnectedUnits{}.units.size());
  ConnectedUnits connected;
  for (Slot& slot : unit_table()) {
    if (slot.connected) connected.units[connected.count++] = &slot.unit;
  }
  return connected;
}

void disconnect_all_units() {
  forget_folder_sync_state();
  for (Slot& slot : unit_table()) {
    if (slot.connected) disconnect(slot.unit);
    platform::memory().release(slot.unit.read_ahead);
    slot.unit.read_ahead = nullptr;
    slot.unit.capacity = 0;
  }
}

}  // namespace record_files
