// The stack walker and symbolizer on Windows: the system's own capture of the return addresses,
// images from the loader, routine names and source lines from the PDB beside the executable
// through DbgHelp. Without the PDB every routine is unknown.
#include <windows.h>

#include <dbghelp.h>

#include <string>
#include <string_view>

#include "record_io/stack_walk.h"
#include "record_io/system_calls_windows.h"

namespace record_io {
namespace {

// Every frame of a report, deep as the run's stack gets.
constexpr DWORD kDeepestStack = 62;

std::string base_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// DbgHelp, looking for symbols in the executable's own directory only, so that a PDB left
// elsewhere is never taken for the executable's.
bool symbols_ready() {
  static const bool ready = [] {
    wchar_t executable[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, executable, MAX_PATH);
    std::wstring directory(executable, length);
    directory.resize(directory.find_last_of(L"\\/") == std::wstring::npos
                         ? 0
                         : directory.find_last_of(L"\\/"));
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
    return SymInitializeW(GetCurrentProcess(), directory.c_str(), TRUE) != FALSE;
  }();
  return ready;
}

// "frame_labels::frame_merge_run" gives "frame_merge_run".
std::string unqualified_name(std::string name) {
  if (const std::size_t open = name.find('('); open != std::string::npos) name.resize(open);
  if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) {
    name.erase(0, colons + 2);
  }
  return name;
}

}  // namespace

// Whether address lies in the code of a loaded image. The walk can run on past the thread's
// outermost call into values that are no return addresses; it ends at the first of them.
bool in_an_image(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return false;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto* at = static_cast<const unsigned char*>(address);
  return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

CapturedStack capture_stack(int skip_frames) {
  CapturedStack stack;
  void* frames[kDeepestStack];
  const USHORT count =
      RtlCaptureStackBackTrace(static_cast<DWORD>(skip_frames + 1), kDeepestStack, frames, nullptr);
  stack.return_addresses.reserve(count);
  for (USHORT i = 0; i < count && in_an_image(frames[i]); ++i) {
    stack.return_addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  stack.walked = !stack.return_addresses.empty();
  return stack;
}

FrameDescription describe_frame(std::uintptr_t return_address) {
  FrameDescription frame;
  frame.image_offset = return_address;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(return_address), &module)) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    frame.image = base_name(narrow(std::wstring_view(path, length)));
    frame.image_offset = return_address - reinterpret_cast<std::uintptr_t>(module);
  }
  if (!symbols_ready()) return frame;
  // The call, one byte before the return address.
  const DWORD64 call = return_address - 1;
  alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 displacement = 0;
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof line;
  DWORD line_displacement = 0;
  const HANDLE process = GetCurrentProcess();
  if (SymFromAddr(process, call, &displacement, symbol) &&
      SymGetLineFromAddr64(process, call, &line_displacement, &line)) {
    frame.routine = unqualified_name(std::string(symbol->Name, symbol->NameLen));
    frame.line = static_cast<int>(line.LineNumber);
    frame.source = base_name(line.FileName);
  }
  return frame;
}

}  // namespace record_io
