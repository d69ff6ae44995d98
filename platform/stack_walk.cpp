// What both platforms' symbolizers share: names in the listing's terms, and describing a stack.
#include "platform/stack_walk.h"

namespace platform {

void describe_stack(const CapturedStack& stack, Naming naming, DescribedStack& described) {
  described.walked = stack.walked;
  described.depth = stack.depth;
  for (std::size_t i = 0; i < stack.depth; ++i) {
    described.frames[i] = describe_frame(stack.return_addresses[i], naming);
  }
}

std::string_view base_name(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  return path.substr(start);
}

std::string_view unqualified_name(std::string_view name) {
  if (const std::size_t open = name.find('('); open != std::string_view::npos) {
    name = name.substr(0, open);
  }
  if (const std::size_t colons = name.rfind("::"); colons != std::string_view::npos) {
    name.remove_prefix(colons + 2);
  }
  return name;
}

}  // namespace platform
