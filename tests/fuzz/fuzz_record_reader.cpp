// Arbitrary file bytes read record by record, with steps back and skips mixed in, against the
// reference splitter: statuses, the 200 columns, positions and the Ctrl-Z mark.
#include <cstdlib>

#include "memory_system_calls.h"
#include "failures/io_failure.h"
#include "record_files/text_unit.h"
#include "record_files/text_unit_state.h"
#include "reference_records.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) mismatch(what);
}

// The file lives in memory: nothing touches the disk.
testing_support::MemorySystemCalls& memory() {
  static testing_support::MemorySystemCalls calls;
  static platform::ScopedSystemCalls seam(calls);
  return calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t op_count = std::min<std::size_t>(data[0] % 64, size - 1);
  const std::uint8_t* ops = data + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + op_count),
                               size - 1 - op_count);
  memory().put_file("records.txt", std::string(bytes));
  const std::vector<fuzzing::Record> records = fuzzing::split_records(bytes);
  record_files::FixedLine name;
  name.assign("records.txt");
  record_files::TextUnit& unit = record_files::open_for_reading(11, name);

  std::size_t at = 0;        // index of the next record
  std::int64_t last = -1;    // start of the record last read or skipped
  bool raised_at_end = false;
  const auto position = [&] {
    return at < records.size() ? records[at].start : static_cast<std::int64_t>(bytes.size());
  };
  // Every op, then reads until the end.
  for (std::size_t i = 0; i < op_count + records.size() + 2; ++i) {
    const int op = i < op_count ? ops[i] % 3 : 0;
    if (op == 0) {
      record_files::FixedLine line;
      const std::int32_t status = record_files::read_line(unit, line);
      if (at == records.size()) {
        check(status == record_files::kEndOfFile, "read at the end");
      } else {
        const fuzzing::Record& record = records[at++];
        last = record.start;
        if (record.mark) {
          check(status == record_files::kEndOfFile, "a mark reads as end of file");
        } else {
          check(status == record_files::kRecordRead, "a record reads");
          check(fuzzing::reads_as(line.all_columns(), record.text), "the 200 columns");
        }
      }
    } else if (op == 1) {
      record_files::step_back(unit);
      if (last >= 0) {
        at = 0;
        while (records[at].start != last) ++at;
      }
    } else if (at == records.size() && raised_at_end) {
      // Another skip at the end would only raise the same failure again, at the cost of an
      // exception and a stack capture.
      continue;
    } else {
      bool raised = false;
      try {
        record_files::skip_record(unit);
      } catch (const failures::IoFailure& failure) {
        check(failure.condition == failures::Condition::EndOfFileDuringRead, "skip raises 24");
        raised = true;
      }
      if (at == records.size()) {
        check(raised, "a skip at the end raises");
        raised_at_end = true;
      } else {
        const fuzzing::Record& record = records[at++];
        last = record.start;
        check(raised == record.mark, "a skip over a mark raises, over a record not");
      }
    }
    check(unit.position() == position(), "position");
  }
  record_files::close_unit(unit);
  return 0;
}
