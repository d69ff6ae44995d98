// IoFailure: the failure of an unchecked record or console operation, raised by every layer and
// caught by the process entry alone. A failure holds everything in place (no heap), so that
// raising one needs no memory beyond the exception's own.
#pragma once

#include <cstdint>
#include <string_view>

#include "failures/condition.h"
#include "platform/short_text.h"
#include "platform/stack_walk.h"
#include "platform/system_calls.h"

namespace failures {

// How a report names a failure's file: a name in the working directory by its full path as it is
// when the report is made, anything else (a console, the placeholder of a closed unit) as it is.
enum class NameKind { InWorkingDirectory, AsGiven };

// Longer than any name a unit takes (a FixedLine's 200 columns).
using FailureName = platform::ShortText<256>;

struct IoFailure {
  Condition condition;
  std::int32_t unit_number;
  FailureName name;
  NameKind name_kind;
  platform::SystemError system_error;  // kind None when the system gave none
  platform::CapturedStack stack;
};

// Raises the failure with the stack as it stands here, minus this function's own frame.
[[noreturn]] void raise_failure(Condition condition, std::int32_t unit_number,
                                std::string_view name, NameKind name_kind,
                                platform::SystemError system_error = {});

}  // namespace failures
