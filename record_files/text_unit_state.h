// The state of a connected unit, for the record layer and its tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_calls.h"
#include "record_files/text_unit.h"

namespace record_files {

// A connected unit: what the operations of text_unit.cpp keep for it. Apart from text_unit.h, so
// that code above the record layer holds units only by reference; tests include it to look into
// a unit.
struct TextUnit {
  std::int32_t unit_number = 0;
  // The name as given, trimmed. Its full path is formed when a report needs it, so that a
  // report names the directory where it is then, not where it was at the opening.
  std::string name;
  // What the system is given: relative names stay relative, so that the files are always those
  // of the directory the process is in, even after it was renamed.
  std::string path;
  platform::FileHandle file;
  bool read_only = false;
  // The file's size when it was opened, and whether it is a regular file (not a device).
  std::int64_t size_at_open = 0;
  bool regular = true;
  // Read-only because another process holds the file: a second run over the same frames.
  bool held_elsewhere = false;
  bool unsynced = false;  // records written since the last sync_to_disk
  // For a label file: its frame, when its scene keeps a record that names it, which goes once
  // the label file's deletion is durable (0: none); and what the run says once it is deleted.
  std::int32_t recorded_frame = 0;
  std::string said_after_deletion;

  // Bytes [begin, end) of read_ahead are read from the file and not yet delivered;
  // read_ahead[0] stands at file offset buffer_offset.
  char* read_ahead = nullptr;
  std::size_t capacity = 0;       // of read_ahead; kept, as the memory is, from unit to unit
  std::size_t block = kReadBlock;  // what the next read asks for
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t buffer_offset = 0;
  bool at_end = false;  // the system has reported end of file at the end of the read-ahead
  std::int64_t last_record_start = -1;
  platform::SystemError last_read_error;  // of the last failed read

  // The file offset of the next record to be read.
  std::int64_t position() const { return buffer_offset + static_cast<std::int64_t>(begin); }
};

// Moves the unit's file to offset and empties the read-ahead; a refusal raises 23.
void reposition_to(TextUnit& unit, std::int64_t offset);

// Back to offset, where the next read starts: within the read-ahead without a call, else as
// reposition_to.
void rewind_to(TextUnit& unit, std::int64_t offset);

// All of a unit's file, as the record of an append in progress knows it.
struct FileContent {
  std::int64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileContent&) const = default;
};

// The size and hash of every byte of the unit's file, which stands at its start; it stands there
// again afterwards, its first block in the read-ahead (a file that block holds costs no further
// call). A failed read raises 39, no memory for the read-ahead 98.
FileContent whole_content(TextUnit& unit);

}  // namespace record_files
