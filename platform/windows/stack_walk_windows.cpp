// The stack walker and symbolizer on Windows: the system's own capture of the return addresses,
// images from the loader, routine names and source lines from the executable's PDB through
// DbgHelp, which takes the PDB beside the executable, or a matching one in the working directory
// (the executable names its PDB without a directory). Without it every routine is unknown.
#include <windows.h>

#include <dbghelp.h>

#include <string>
#include <string_view>

#include "platform/stack_walk.h"
#include "platform/windows/system_calls_windows.h"

namespace platform {
namespace {

// A module's file name, however long its path.
std::wstring module_path(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with room
  }
}

// A full path as the system takes it at any length, without its MAX_PATH limit.
std::wstring verbatim(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// What makes a name the file it is; false where it cannot be opened.
bool identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information) {
  const auto open = [](const std::wstring& name) {
    return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = open(path);
  if (file == INVALID_HANDLE_VALUE) file = open(verbatim(path));
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, information) != 0;
  CloseHandle(file);
  return known;
}

bool same_file(const std::wstring& one, const std::wstring& other) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return identify(one, &first) && identify(other, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The same file by its short (8.3) name where the volume keeps one: some DbgHelp builds (wine's)
// take no path of MAX_PATH characters or more and none outside the ANSI code page, though their
// calls are wide. Only where it names the same file: short names can be hashes that two long
// names share (wine's), and the other one's exe and PDB would name another build's lines.
std::wstring short_path(const std::wstring& path) {
  std::wstring short_name(path.size() + 1, L'\0');
  const DWORD length =
      GetShortPathNameW(path.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  if (length == 0 || length >= short_name.size()) return path;
  short_name.resize(length);
  return same_file(short_name, path) ? short_name : path;
}

// DbgHelp over the executable alone, loaded by its path, so that a path of any length or in any
// script finds its PDB; other modules' rows show no routine anyway.
bool symbols_ready() {
  static const bool ready = [] {
    const std::wstring executable = short_path(module_path(nullptr));
    std::wstring directory = executable;
    const std::size_t separator = directory.find_last_of(L"\\/");
    directory.resize(separator == std::wstring::npos ? 0 : separator);
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES);
    const HANDLE process = GetCurrentProcess();
    if (!SymInitializeW(process, directory.c_str(), FALSE)) return false;
    const auto base = reinterpret_cast<DWORD64>(GetModuleHandleW(nullptr));
    return SymLoadModuleExW(process, nullptr, executable.c_str(), nullptr, base, 0, nullptr, 0) !=
           0;
  }();
  return ready;
}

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

}  // namespace

CapturedStack capture_stack(int skip_frames) {
  CapturedStack stack;
  // Some systems take no more than 62 frames a call.
  constexpr DWORD kFramesCaptured = kDeepestStack < 62 ? kDeepestStack : 62;
  void* frames[kFramesCaptured];
  const USHORT count =
      RtlCaptureStackBackTrace(static_cast<DWORD>(skip_frames + 1), kFramesCaptured, frames,
                               nullptr);
  while (stack.depth < count && in_an_image(frames[stack.depth])) {
    stack.return_addresses[stack.depth] = reinterpret_cast<std::uintptr_t>(frames[stack.depth]);
    ++stack.depth;
  }
  stack.walked = stack.depth != 0;
  return stack;
}

FrameDescription describe_frame(std::uintptr_t return_address, Naming naming) {
  FrameDescription frame;
  frame.image_offset = return_address;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(return_address), &module)) {
    frame.image = base_name(narrow(module_path(module)));
    frame.image_offset = return_address - reinterpret_cast<std::uintptr_t>(module);
  }
  if (naming == Naming::ImagesOnly || !symbols_ready()) return frame;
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
    frame.routine = unqualified_name(std::string_view(symbol->Name, symbol->NameLen));
    frame.line = static_cast<int>(line.LineNumber);
    frame.source = base_name(line.FileName);
  }
  return frame;
}

}  // namespace platform
