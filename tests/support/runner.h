// How the end-to-end tests run the tool: the build's own tool (through its emulator where it was
// cross-built) or the Windows exe under wine. A scenario is written once for every runner; where
// what it expects differs by platform, it asks the runner.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace testing_support {

// The console events: the interrupt key, the break key, the closing of the window.
enum class Event { Interrupt, Break, Close };

struct EventRow {
  Event event;
  const char* text;  // as the report names it
  int status;
};

inline constexpr EventRow kEvents[] = {
    {Event::Interrupt, "control-C", 0},
    {Event::Break, "control-BREAK", 1},
    {Event::Close, "window-CLOSE", 2},
};

// The error behind a system line, as each system words it: the text Linux gives, and the Win32
// code whose description the Windows tool gives (asked of the system, as wine words it its way).
struct SystemError {
  const char* linux_text;
  unsigned windows_code;
};

class Runner {
 public:
  virtual ~Runner() = default;

  // The last part of the test's name.
  virtual std::string name() const = 0;
  // The tool's command, nothing else set.
  virtual ToolOptions options() const = 0;
  // The tool's command for a run in which event is raised with raise(); trigger is a path that
  // the test keeps free for it.
  virtual ToolOptions options_for(Event event, const std::string& trigger) const = 0;
  virtual void raise(RunningTool& tool, Event event, const std::string& trigger) const = 0;
  // The tool as one line for a shell.
  virtual std::string shell_command() const = 0;
  // What a user types for Enter.
  virtual std::string enter() const = 0;
  // A file of this machine as the tool names it.
  virtual std::string path(const std::string& local) const = 0;
  // The system line of error, whole.
  virtual std::string system_line(const SystemError& error) const = 0;
  // Standard error's lines with plain line ends; a note of the first line that ends otherwise
  // than the platform's text does.
  virtual std::string lines(const std::string& err) const = 0;
  // Whether a name finds a file whose name differs from it in letter case only.
  virtual bool names_ignore_case() const = 0;
  // Whether "/?" asks a tool for its help, as on Windows.
  virtual bool slash_asks_for_help() const = 0;
};

// The runners of this test program.
const std::vector<const Runner*>& runners();

inline void PrintTo(const Runner* runner, std::ostream* out) { *out << runner->name(); }

inline std::string runner_name(const ::testing::TestParamInfo<const Runner*>& info) {
  return info.param->name();
}

}  // namespace testing_support
