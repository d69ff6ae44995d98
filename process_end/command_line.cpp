#include "process_end/command_line.h"

#include "platform/tool_conventions.h"

namespace process_end {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return platform::program_arguments(argc, argv);
}

bool slash_asks_for_help() { return platform::slash_asks_for_help(); }

}  // namespace process_end
