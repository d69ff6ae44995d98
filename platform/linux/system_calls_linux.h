// What the Linux seam decides on its own, for its tests.
#pragma once

#include "platform/system_calls.h"

namespace platform {

// The kind of failure an errno stands for.
FailureKind kind_of_errno(int error);

// The signal of the timer that syncs the working directory a second after a deletion: blocked in
// every thread, taken by the event thread.
int directory_sync_signal();

// The signal of the timer that bounds the writing of a report: it only interrupts the write.
int report_signal();

}  // namespace platform
