// What both platforms' symbolizers share: names in the listing's terms, and describing a stack.
#include "platform/stack_walk.h"

namespace platform {

std::optional<std::vector<FrameDescription>> describe_stack(const CapturedStack& stack) {
  if (!stack.walked) return std::nullopt;
  std::vector<FrameDescription> frames;
  frames.reserve(stack.return_addresses.size());
  for (const std::uintptr_t address : stack.return_addresses) {
    frames.push_back(describe_frame(address));
  }
  return frames;
}

std::string base_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string unqualified_name(std::string name) {
  // The argument list found by a loop rather than find: inlined into the walker by the LTO
  // build, find's memchr draws a false -Wstringop-overread from GCC 12.
  std::size_t open = 0;
  while (open < name.size() && name[open] != '(') ++open;
  name.resize(open);
  if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) {
    name.erase(0, colons + 2);
  }
  return name;
}

}  // namespace platform
