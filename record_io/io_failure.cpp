/*
 * Holds the severity, message and system-line rule of each condition, and throws the IoFailure
 * that carries one to the end of the process. raise_failure packs the condition with unit, file
 * name, system error and stack; the report later looks the row up through condition_row and asks
 * has_system_line whether the system's own message goes first.
 */
#include "record_io/io_failure.h"

#include <iterator>

namespace record_io {
namespace {

constexpr ConditionRow kConditionTable[] = {
    {Condition::AccessDenied, "severe", "permission to access file denied, unit %d, file %s",
     SystemLine::Never},
    {Condition::BackspaceError, "severe", "BACKSPACE error, unit %d, file %s", SystemLine::WhenGiven},
    {Condition::EndOfFileDuringRead, "severe", "end-of-file during read, unit %d, file %s",
     SystemLine::WhenGiven},
    {Condition::CloseError, "severe", "CLOSE error, unit %d, file %s", SystemLine::WhenGiven},
    {Condition::FileNotFound, "severe", "file not found, unit %d, file %s", SystemLine::Never},
    {Condition::OpenFailure, "severe", "open failure, unit %d, file %s",
     SystemLine::UnlessTooManyFiles},
    {Condition::WriteError, "severe", "error during write, unit %d, file %s", SystemLine::WhenGiven},
    {Condition::ReadError, "severe", "error during read, unit %d, file %s", SystemLine::WhenGiven},
    {Condition::NoSuchDevice, "severe", "no such device, unit %d, file %s", SystemLine::Never},
    {Condition::FileNameError, "severe", "file name specification error, unit %d, file %s",
     SystemLine::Never},
    {Condition::InconsistentOpenClose, "severe",
     "inconsistent OPEN/CLOSE parameters, unit %d, file %s", SystemLine::Never},
    {Condition::WriteToReadOnly, "severe", "write to READONLY file, unit %d, file %s",
     SystemLine::Never},
    {Condition::RecordOverflow, "severe", "output statement overflows record, unit %d, file %s",
     SystemLine::Never},
    {Condition::NoBufferMemory, "severe",
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s",
     SystemLine::Never},
    {Condition::ProgramAborting, "error", "program aborting due to %s event", SystemLine::Never},
};

}  // namespace

const ConditionRow& condition_row(Condition condition) {
  for (const ConditionRow& row : kConditionTable) {
    if (row.condition == condition) return row;
  }
  // A condition without a row gets the last one, so ProgramAborting has to stay at the end of the
  // table.
  return kConditionTable[std::size(kConditionTable) - 1];
}

bool IoFailure::has_system_line() const {
  // Without a system error there is nothing to describe, whatever the row says. With one,
  // OpenFailure shows the line except for TooManyOpenFiles, while FileNotFound does not show it at
  // all.
  if (system_error.kind == FailureKind::None) return false;
  switch (condition_row(condition).system_line) {
    case SystemLine::Never: return false;
    case SystemLine::WhenGiven: return true;
    case SystemLine::UnlessTooManyFiles: return system_error.kind != FailureKind::TooManyOpenFiles;
  }
  return false;
}

// Not inlined, so that exactly one frame of its own stands above the failing operation.
[[gnu::noinline]] void raise_failure(Condition condition, std::int32_t unit_number,
                                     std::string_view file_name, SystemError system_error) {
  // The name is copied because the caller's view may end during unwinding, and the stack is
  // captured before the throw, while the failing frames still exist.
  throw IoFailure{condition, unit_number, std::string(file_name), system_error,
                  capture_stack(1)};
}

}  // namespace record_io
