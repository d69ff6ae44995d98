// Text record files connected to unit numbers: the existence probe, the two openings, reading
// records into a FixedLine, writing CR LF records, stepping back, skipping and closing.
//
// Unchecked operations succeed or raise IoFailure (naming the unit and its full path); read_line
// alone returns a status. A unit belongs to the unit table from its opening until it is closed,
// so unwinding after a failure closes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "failures/condition.h"
#include "record_files/file_name.h"
#include "record_files/fixed_line.h"

namespace record_files {

// What read_line returns: a record, the end of the file, or the condition of a failure; as a
// number 0, -1 or the condition's own number. Made only from those, so that the condition of a
// failure is never taken from a number.
class ReadStatus {
 public:
  constexpr ReadStatus(failures::Condition failure)  // NOLINT: a failure is a status
      : number_(static_cast<std::int32_t>(failure)), failure_(failure) {}
  static constexpr ReadStatus record_read() { return ReadStatus(0); }
  static constexpr ReadStatus end_of_file() { return ReadStatus(-1); }

  constexpr operator std::int32_t() const { return number_; }  // NOLINT: the status number
  // The condition of a failure; only for a status that is neither kRecordRead nor kEndOfFile.
  constexpr failures::Condition failure() const { return failure_; }

 private:
  explicit constexpr ReadStatus(std::int32_t number)
      : number_(number), failure_(failures::Condition::ReadError) {}
  std::int32_t number_;
  failures::Condition failure_;
};

inline constexpr ReadStatus kRecordRead = ReadStatus::record_read();
inline constexpr ReadStatus kEndOfFile = ReadStatus::end_of_file();

// The read-ahead takes whole blocks, kReadBlock at first; while one record is longer than the
// block, each read takes twice as much as the one before, up to kLargestReadBlock, so that a long
// line costs few reads and bounded memory. It holds two blocks, so that a record shorter than a
// block is always in memory whole when it has been read, and stepping back onto it needs no
// system call.
inline constexpr std::size_t kReadBlock = 8192;
inline constexpr std::size_t kLargestReadBlock = std::size_t{2} << 20;

inline constexpr std::string_view kClosedUnitName = "\"Unknown\"";

// A connected unit. What it holds is the record layer's (text_unit_state.h): above it, units are
// only passed to the operations below.
struct TextUnit;

// The full path of a unit's name, as its reports show it.
ShownName full_path(const TextUnit& unit);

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
ReadStatus read_line(TextUnit& unit, FixedLine& line);

// Raises the failure that a read_line status other than kRecordRead and kEndOfFile stands for.
[[noreturn]] void raise_read_status(const TextUnit& unit, ReadStatus status);

// Appends text and CR LF at the end of the file in one write; the record is in the file on
// return. A write refused after taking part of the record takes that part back, so the file holds
// whole records only. No memory for a long record raises 66.
void write_line(TextUnit& unit, std::string_view text);

// The line's content without its trailing blanks, as write_line writes a text; the record goes
// to the system from the line itself, its line end put behind the content for the write.
void write_line_content(TextUnit& unit, FixedLine& line);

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
// the file in between; the deletion is made durable within about a second, by a sync of the
// working directory here once a second has passed since the last (also while a long frame is
// written). A read-only unit raises 46 and stays open; a refused deletion or close, or a name
// that is still there after the close, raises 28 after the unit was disconnected; a failed sync
// raises 38 naming the directory.
void close_and_delete(TextUnit& unit);

// Before the run waits at a prompt: the deletions made durable now; a failed sync raises 38
// naming the directory.
void sync_deletions_before_waiting();

}  // namespace record_files
