// The Windows exe of the cross build run under wine (cmake/run-under-wine.sh), from Linux.
// FRAMELABELS_WINDOWS_BUILD names the directory of the cross build (make test-windows sets it).
// While the tests run, one wineserver serves every run.
#pragma once

#include <string>
#include <vector>

#include "run_tool.h"
#include "runner.h"

namespace testing_support {

// The cross build's directory, taken before any test enters its scratch directory.
const std::string& windows_build();

// The exe under wine; with launcher options, started by the test helper that holds files or
// raises an event.
ToolOptions under_wine(const std::vector<std::string>& launcher = {});
ToolOptions under_wine(const std::vector<std::string>& launcher, const std::string& exe);

// How Windows names a file of this machine under wine: the Z: drive.
std::string windows_path(const std::string& path);

// The system's own description of a Win32 error, as the system line must give it.
std::string system_text(unsigned code);

// A report is text: every line ends in CR LF. The report with plain line ends, or a note of the
// first line that does not.
std::string lines_of(const std::string& err);

const Runner& wine_runner();

}  // namespace testing_support
