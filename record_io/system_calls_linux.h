// What the Linux seam decides on its own, for its tests.
#pragma once

#include "record_io/system_calls.h"

namespace record_io {

// The kind of failure an errno stands for.
FailureKind kind_of_errno(int error);

}  // namespace record_io
