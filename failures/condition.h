// The conditions of the failures, and the table that says how each is reported.
#pragma once

#include <cstdint>
#include <string_view>

namespace failures {

enum class Condition : std::int32_t {
  AccessDenied = 9,
  BackspaceError = 23,
  EndOfFileDuringRead = 24,
  CloseError = 28,
  FileNotFound = 29,
  OpenFailure = 30,
  WriteError = 38,
  ReadError = 39,
  NoSuchDevice = 42,
  FileNameError = 43,
  InconsistentOpenClose = 46,
  WriteToReadOnly = 47,
  RecordOverflow = 66,
  // No memory for a long line's read-ahead. The same number is the status of a tool that cannot
  // start (process_end's kCannotStartStatus): two meanings, one status, by the table's choice.
  NoBufferMemory = 98,
  ProgramAborting = 200,
};

inline constexpr std::int32_t kConsoleOutputUnit = -1;
inline constexpr std::int32_t kConsoleInputUnit = -4;
inline constexpr std::string_view kConsoleOutputName = "CONOUT$";
inline constexpr std::string_view kConsoleInputName = "CONIN$";

// When a report writes the system line for a failure that carries a system error.
enum class SystemLine { Never, WhenGiven, UnlessTooManyFiles };

struct ConditionRow {
  std::string_view severity;
  std::string_view message_template;  // at most one %d (unit) and one %s (file name)
  SystemLine system_line;
};

ConditionRow condition_row(Condition condition);

}  // namespace failures
