// What the Linux seam decides on its own, for its tests.
#pragma once

#include "platform/system_calls.h"

namespace platform {

// The kind of failure an errno stands for.
FailureKind kind_of_errno(int error);

}  // namespace platform
