#include "failures/io_failure.h"



namespace failures {

using platform::capture_stack;
using platform::FailureKind;
using platform::SystemError;

namespace {

constexpr ConditionRow row(std::string_view severity, std::string_view message_template,
                           SystemLine system_line) {
  return ConditionRow{severity, message_template, system_line};
}

}  // namespace

const ConditionRow& row_of(Condition condition) {
  // No default: a condition without its row is a warning (-Wswitch) where it is compiled.
  switch (condition) {
    case Condition::AccessDenied: {
      static constexpr ConditionRow kRow =
          row("severe", "permission to access file denied, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::BackspaceError: {
      static constexpr ConditionRow kRow =
          row("severe", "BACKSPACE error, unit %d, file %s", SystemLine::WhenGiven);
      return kRow;
    }
    case Condition::EndOfFileDuringRead: {
      static constexpr ConditionRow kRow =
          row("severe", "end-of-file during read, unit %d, file %s", SystemLine::WhenGiven);
      return kRow;
    }
    case Condition::CloseError: {
      static constexpr ConditionRow kRow =
          row("severe", "CLOSE error, unit %d, file %s", SystemLine::WhenGiven);
      return kRow;
    }
    case Condition::FileNotFound: {
      static constexpr ConditionRow kRow =
          row("severe", "file not found, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::OpenFailure: {
      static constexpr ConditionRow kRow =
          row("severe", "open failure, unit %d, file %s", SystemLine::UnlessTooManyFiles);
      return kRow;
    }
    case Condition::WriteError: {
      static constexpr ConditionRow kRow =
          row("severe", "error during write, unit %d, file %s", SystemLine::WhenGiven);
      return kRow;
    }
    case Condition::ReadError: {
      static constexpr ConditionRow kRow =
          row("severe", "error during read, unit %d, file %s", SystemLine::WhenGiven);
      return kRow;
    }
    case Condition::NoSuchDevice: {
      static constexpr ConditionRow kRow =
          row("severe", "no such device, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::FileNameError: {
      static constexpr ConditionRow kRow =
          row("severe", "file name specification error, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::InconsistentOpenClose: {
      static constexpr ConditionRow kRow =
          row("severe", "inconsistent OPEN/CLOSE parameters, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::WriteToReadOnly: {
      static constexpr ConditionRow kRow =
          row("severe", "write to READONLY file, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::RecordOverflow: {
      static constexpr ConditionRow kRow =
          row("severe", "output statement overflows record, unit %d, file %s", SystemLine::Never);
      return kRow;
    }
    case Condition::NoBufferMemory: {
      static constexpr ConditionRow kRow =
          row("severe",
              "cannot allocate memory for the file buffer - out of memory, unit %d, file %s",
              SystemLine::Never);
      return kRow;
    }
    case Condition::ProgramAborting: {
      static constexpr ConditionRow kRow =
          row("error", "program aborting due to %s event", SystemLine::Never);
      return kRow;
    }
  }
  __builtin_unreachable();  // every value of the enum has its case
}

bool IoFailure::has_system_line() const {
  if (system_error.kind == FailureKind::None) return false;
  switch (row_of(condition).system_line) {
    case SystemLine::Never: return false;
    case SystemLine::WhenGiven: return true;
    case SystemLine::UnlessTooManyFiles: return system_error.kind != FailureKind::TooManyOpenFiles;
  }
  return false;
}

// Not inlined, so that exactly one frame of its own stands above the failing operation.
[[gnu::noinline]] void raise_failure(Condition condition, std::int32_t unit_number,
                                     std::string_view file_name, SystemError system_error) {
  throw IoFailure{condition, unit_number, std::string(file_name), system_error,
                  capture_stack(1)};
}

}  // namespace failures
