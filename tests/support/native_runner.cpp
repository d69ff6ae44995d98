/*
 * Describes to the tests how to start, signal and read the tool as a process on Linux. Paths and
 * error output pass through unchanged, and events are raised as signals chosen by signal_of.
 */
#include "native_runner.h"

#include <signal.h>

namespace testing_support {
namespace {

class NativeRunner final : public Runner {
 public:
  std::string name() const override {
#if defined(FRAMELABELS_EMULATOR)
    return "emulated";
#else
    return "native";
#endif
  }
  ToolOptions options() const override {
    ToolOptions options;
    options.command = tool_command();
    return options;
  }
  // The event makes no difference here: a signal needs no special way of starting the tool.
  ToolOptions options_for(Event, const std::string&) const override { return options(); }
  void raise(RunningTool& tool, Event event, const std::string&) const override {
    tool.send(signal_of(event));
  }
  std::string shell_command() const override { return tool_shell_command(); }
  std::string enter() const override { return "\n"; }
  std::string path(const std::string& local) const override { return local; }
  std::string system_line(const SystemError& error) const override {
    return std::string("framelabels: ") + error.linux_text;
  }
  std::string lines(const std::string& err) const override { return err; }
  bool names_ignore_case() const override { return false; }
  bool slash_asks_for_help() const override { return false; }
};

}  // namespace

int signal_of(Event event) {
  switch (event) {
    case Event::Interrupt: return SIGINT;
    case Event::Break: return SIGQUIT;
    case Event::Close: return SIGHUP;
  }
  // Reached only by a value outside the three enumerators, which is treated like Close.
  return SIGHUP;
}

const Runner& native_runner() {
  // Built at the first call and kept until the program ends, so the pointer in runners() stays
  // valid.
  static const NativeRunner runner;
  return runner;
}

const std::vector<const Runner*>& runners() {
  static const std::vector<const Runner*> all{&native_runner()};
  return all;
}

}  // namespace testing_support
