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
  // Read-only because another process holds the file: a second run over the same frames.
  bool held_elsewhere = false;
  bool unsynced = false;  // records written since the last sync_to_disk
  // For a label file: the scene that holds the record of its append in progress, whose removal
  // waits for the label file's deletion to be durable; and whether an earlier run appended all
  // of it already (said once it is deleted).
  TextUnit* recorded_scene = nullptr;
  bool appended_before = false;
  // For a scene: the label file whose record it gets before its first appended byte.
  TextUnit* record_for = nullptr;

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

}  // namespace record_files
