// What the Windows seam decides on its own, for its tests and the rest of the Windows layer.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace platform {

// The kind of failure a Win32 error stands for.
FailureKind kind_of_win32_error(unsigned long error);

// UTF-8 names to the wide characters of the system's calls, and back.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace platform
