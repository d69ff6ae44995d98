// Text record files connected to unit numbers: the existence probe, the two openings, reading
// records into a FixedLine, writing CR LF records, stepping back, skipping and closing.
//
// Unchecked operations succeed or raise IoFailure (naming the unit and its full path); read_line
// alone returns a status. A unit belongs to the unit table from its opening until it is closed,
// so unwinding after a failure closes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/fixed_line.h"
#include "record_io/system_calls.h"

namespace record_io {

inline constexpr std::int32_t kRecordRead = 0;
inline constexpr std::int32_t kEndOfFile = -1;

// The read-ahead takes whole blocks; it holds two so that a record shorter than a block is always
// in memory whole when it has been read, and stepping back onto it needs no system call.
inline constexpr std::size_t kReadBlock = 8192;
inline constexpr std::size_t kReadAheadCapacity = 2 * kReadBlock;

inline constexpr std::string_view kClosedUnitName = "\"Unknown\"";

// A connected unit. Its fields belong to the operations below; others only read them.
struct TextUnit {
  std::int32_t unit_number = 0;
  // The name as given, trimmed. Its full path is formed when a report needs it, so that a
  // report names the directory where it is then, not where it was at the opening.
  std::string name;
  // What the system is given: relative names stay relative, so that the files are always those
  // of the directory the process is in, even after it was renamed.
  std::string path;
  FileHandle file;
  bool read_only = false;
  // Read-only because another process holds the file: a second run over the same frames.
  bool held_elsewhere = false;
  bool unsynced = false;  // records written since the last sync_to_disk

  // Bytes [begin, end) of read_ahead are read from the file and not yet delivered;
  // read_ahead[0] stands at file offset buffer_offset.
  char* read_ahead = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t buffer_offset = 0;
  bool at_end = false;  // the system has reported end of file at the end of the read-ahead
  std::int64_t last_record_start = -1;
  SystemError last_read_error;  // of the last failed read

  // The file offset of the next record to be read.
  std::int64_t position() const { return buffer_offset + static_cast<std::int64_t>(begin); }
};

// The name's full path: leading blanks skipped, trailing blanks and NULs dropped, resolved
// lexically against the working directory as it is now ("." and ".." resolved, symbolic links
// not followed). When that would be 261 characters or longer, the trimmed name itself.
std::string full_path(const FixedLine& name);

// The full path of a unit's name, as its reports show it.
std::string full_path(const TextUnit& unit);

// Whether the name is an existing file that is not a directory. Never fails.
bool file_exists(const FixedLine& name);

// Open an existing file read-write, or read-only where writing is refused or another process
// holds the file. The first leaves the unit at the start of the file, the second at its end.
// While a connected unit's file is held by another process, this run is the second over the
// frames: it opens read-only and takes no hold, so that the first run can finish them.
TextUnit& open_for_reading(std::int32_t unit_number, const FixedLine& name);
TextUnit& open_for_appending(std::int32_t unit_number, const FixedLine& name);

// kRecordRead, kEndOfFile (also for a Ctrl-Z mark record, which is consumed), or the condition
// number of a failure (39, 98). The line holds the record only when one was read.
std::int32_t read_line(TextUnit& unit, FixedLine& line);

// Raises the failure that a read_line status other than kRecordRead and kEndOfFile stands for.
[[noreturn]] void raise_read_status(const TextUnit& unit, std::int32_t status);

// Appends text and CR LF at the end of the file in one write; the record is in the file on
// return. A write refused after taking part of the record takes that part back, so the file holds
// whole records only. No memory for a long record raises 66.
void write_line(TextUnit& unit, std::string_view text);

// The same for the line's content without its trailing blanks, written from the line itself.
void write_line(TextUnit& unit, FixedLine& line);

// Waits until the records written to the unit are on the disk, not only in the system's memory,
// so that a power cut afterwards cannot lose them; nothing when none was written. A refusal
// raises 38.
void sync_to_disk(TextUnit& unit);

// Back to the first byte of the record last read or skipped; nothing when none was.
void step_back(TextUnit& unit);

// Consumes one record whatever it holds; end of file or a Ctrl-Z mark raises condition 24.
void skip_record(TextUnit& unit);

// Moves the unit to the end of its file, past any records and Ctrl-Z marks left.
void move_to_end(TextUnit& unit);

// Closes the file and disconnects the unit; the file stays. A refused close raises 28 naming
// kClosedUnitName.
void close_unit(TextUnit& unit);

// Deletes the file while the unit still holds it, then closes it, so that no other run can take
// the file in between. A read-only unit raises 46 and stays open; a refused deletion or close
// raises 28 after the unit was disconnected.
void close_and_delete(TextUnit& unit);

// Syncs the working directory when label files were deleted since it was last synced, so that a
// power cut cannot bring one back for a rerun to append again. Failures change nothing. For the
// ends of the process.
void sync_deletions();

std::vector<TextUnit*> connected_units();

// Closes every connected unit, ignoring refusals, and frees the memory the units keep between
// frames. For the ends of the process, which hold the ending latch, and for tests.
void disconnect_all_units();

}  // namespace record_io
