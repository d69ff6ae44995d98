#include "platform/tool_conventions.h"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  // A program started without even its name has no arguments after it either.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool slash_asks_for_help() { return false; }

bool names_ignore_case() { return false; }

}  // namespace platform
