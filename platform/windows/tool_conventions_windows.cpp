#include "platform/tool_conventions.h"

#include <windows.h>

#include <string_view>

// The C runtime's own split of the wide command line, by the rules that gave the narrow
// arguments; the declaration is internal to the runtime's headers.
extern "C" {
struct WideStartupInfo {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand_wildcards,
                   WideStartupInfo* info);
}

namespace platform {
namespace {

std::string utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** arguments = nullptr;
  wchar_t** environment = nullptr;
  WideStartupInfo info{0};
  if (__wgetmainargs(&count, &arguments, &environment, 0, &info) != 0 || arguments == nullptr) {
    // Without memory for the wide ones: the narrow ones, rather than none.
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> taken;
  for (int at = 1; at < count; ++at) taken.push_back(utf8(arguments[at]));
  return taken;
}

bool slash_asks_for_help() { return true; }

bool names_ignore_case() { return true; }

}  // namespace platform

#include "platform/test_door.h"

namespace platform {

// No library is preloaded into an exe.
bool preloaded_test_timings(TestTimings*) { return false; }

}  // namespace platform
