// What the Linux seam decides on its own, for its tests.
#pragma once

#include "platform/system_calls.h"

namespace platform {

// The kind of failure an errno stands for.
FailureKind kind_of_errno(int error);

// The signal of the timer that bounds the writing of a report: it only interrupts the write.
int report_signal();

// The signal of the timer that bounds an end's sync: taken by the thread that is not ending.
int end_bound_signal();

}  // namespace platform
