// The build's own tool, started directly or, where it was cross-built, through its emulator.
#pragma once

#include "runner.h"

namespace testing_support {

const Runner& native_runner();

// The signal that is the event on Linux.
int signal_of(Event event);

}  // namespace testing_support
