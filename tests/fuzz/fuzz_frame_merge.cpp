// Arbitrary label file bytes through the whole frame merge, on the in-memory seam: either the scene
// grew by exactly the lines behind the first marker line and the label file is gone, or the run
// ended with condition 24 for the label file and both files are as they were.
#include <cstdlib>

#include "memory_system_calls.h"
#include "frame_labels/frame_run.h"
#include "console_lines/console.h"
#include "failures/io_failure.h"
#include "record_files/text_unit.h"
#include "record_files/unit_table.h"
#include "reference_records.h"

namespace {

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

const std::string kScene = "#version 3.7;\r\nsphere{0,1}\r\n";

// The records the merge appends, or false when the search fails.
bool expected_appended(std::string_view labels, std::string* appended) {
  const std::vector<fuzzing::Record> records = fuzzing::split_records(labels);
  std::size_t at = 0;
  for (;; ++at) {
    if (at == records.size() || records[at].mark) return false;
    if (fuzzing::in_columns(records[at].text).find(frame_labels::kMarker) != std::string::npos) {
      break;
    }
  }
  for (++at; at < records.size() && !records[at].mark; ++at) {
    const std::string_view line = fuzzing::in_columns(records[at].text);
    *appended += line.substr(0, line.find_last_not_of(' ') + 1);  // npos + 1: none kept
    *appended += "\r\n";
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string labels(reinterpret_cast<const char*>(data), size);
  testing_support::MemorySystemCalls calls;
  platform::ScopedSystemCalls seam(calls);
  calls.put_file("FRAME0001.pov", kScene);
  calls.put_file("FRAME0001_TXT.pov", labels);
  console_lines::forget_console_binding();
  calls.set_console_input("\n");
  bool failed = false;
  try {
    frame_labels::frame_merge_run();
  } catch (const failures::IoFailure& failure) {
    check(failure.condition == failures::Condition::EndOfFileDuringRead, "only condition 24");
    check(failure.unit_number == 11, "for the label file");
    failed = true;
  }
  record_files::disconnect_all_units();

  std::string appended;
  const bool found = expected_appended(labels, &appended);
  check(found != failed, "the search finds the marker exactly when the reference does");
  if (found) {
    check(calls.file("FRAME0001.pov") == kScene + appended, "the scene grew");
    check(!calls.file("FRAME0001_TXT.pov"), "the label file is gone");
  } else {
    check(calls.file("FRAME0001.pov") == kScene, "the scene is unchanged");
    check(calls.file("FRAME0001_TXT.pov") == labels, "the labels are kept");
  }
  return 0;
}
