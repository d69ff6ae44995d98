// IoFailure: the failure of an unchecked record or console operation, and the condition table
// that says how each condition is reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stack_walk.h"
#include "platform/system_calls.h"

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

// The row of a condition; every condition of the enum has one.
const ConditionRow& row_of(Condition condition);

struct IoFailure {
  Condition condition;
  std::int32_t unit_number;
  std::string file_name;
  platform::SystemError system_error;  // kind None when the system gave none
  platform::CapturedStack stack;

  // Whether the report shows a system line for this failure.
  bool has_system_line() const;
};

// Raises the failure with the stack as it stands here, minus this function's own frame.
[[noreturn]] void raise_failure(Condition condition, std::int32_t unit_number,
                                std::string_view file_name,
                                platform::SystemError system_error = {});

}  // namespace failures
