/*
 * Turns a failure's condition into the fixed parts of its report: a severity, a message template
 * and the rule for the system line. The lookup is a plain switch that keeps no state and fills in
 * no placeholders, so the unit and name carried by the failure must be put in by whoever uses the
 * row.
 */
#include "failures/condition.h"

namespace failures {

// The views in a row point at string literals, so a row may be copied and kept for the whole run.
ConditionRow condition_row(Condition condition) {
  // No default: every build makes a condition without its row an error (-Werror=switch).
  switch (condition) {
    case Condition::AccessDenied:
      return {"severe", "permission to access file denied, unit %d, file %s", SystemLine::Never};
    case Condition::BackspaceError:
      return {"severe", "BACKSPACE error, unit %d, file %s", SystemLine::WhenGiven};
    // Needs WhenGiven because read_console_line raises this both with the error of a failed read
    // and with an empty one, after a zero-byte read or a lone Ctrl-Z.
    case Condition::EndOfFileDuringRead:
      return {"severe", "end-of-file during read, unit %d, file %s", SystemLine::WhenGiven};
    case Condition::CloseError:
      return {"severe", "CLOSE error, unit %d, file %s", SystemLine::WhenGiven};
    case Condition::FileNotFound:
      return {"severe", "file not found, unit %d, file %s", SystemLine::Never};
    case Condition::OpenFailure:
      return {"severe", "open failure, unit %d, file %s", SystemLine::UnlessTooManyFiles};
    // For a failed console write, unit -1 and CONOUT$ give "error during write, unit -1, file
    // CONOUT$".
    case Condition::WriteError:
      return {"severe", "error during write, unit %d, file %s", SystemLine::WhenGiven};
    case Condition::ReadError:
      return {"severe", "error during read, unit %d, file %s", SystemLine::WhenGiven};
    case Condition::NoSuchDevice:
      return {"severe", "no such device, unit %d, file %s", SystemLine::Never};
    case Condition::FileNameError:
      return {"severe", "file name specification error, unit %d, file %s", SystemLine::Never};
    case Condition::InconsistentOpenClose:
      return {"severe", "inconsistent OPEN/CLOSE parameters, unit %d, file %s", SystemLine::Never};
    case Condition::WriteToReadOnly:
      return {"severe", "write to READONLY file, unit %d, file %s", SystemLine::Never};
    case Condition::RecordOverflow:
      return {"severe", "output statement overflows record, unit %d, file %s", SystemLine::Never};
    case Condition::NoBufferMemory:
      return {"severe",
              "cannot allocate memory for the file buffer - out of memory, unit %d, file %s",
              SystemLine::Never};
    // Here %s takes an event, not a file name, and there is no %d, so a formatter must not assume
    // a unit.
    case Condition::ProgramAborting:
      return {"error", "program aborting due to %s event", SystemLine::Never};
  }
  // Conditions are only ever made from their names, never from numbers, so no value ends here;
  // were one to, its report would still say its number.
  return {"severe", "unlisted condition, unit %d, file %s", SystemLine::WhenGiven};
}

}  // namespace failures
