// A launcher for the end-to-end tests of the Windows tool: it holds files open as another process
// would, starts the program given behind "--" with its own standard handles, raises a console
// event in it when told to, and ends with the program's exit status.
//
//   framelabels_test_helper.exe [--hold=SHARE:FILE]... [--event=EVENT:TRIGGER] -- PROGRAM [ARG]...
//   framelabels_test_helper.exe --describe CODE
//   framelabels_test_helper.exe --version-info EXE
//   framelabels_test_helper.exe --short-names FOLDER
//
// The second form prints the system's description of a Win32 error code, without its line break,
// in UTF-8: what the tool's system line must say, whatever the system's wording. The third prints
// what GetFileVersionInfoW reads of EXE, a line "Name=value" for each field, and "manifest: " with
// the exe's application manifest. The fourth prints a line "LONG SHORT" for each entry of FOLDER:
// its name, and the last part of the short path that GetShortPathNameW gives for it.
//
// SHARE is what the holder lets others do: any of r, w, d (read, write, delete), or "none".
// EVENT is break or close: once the file TRIGGER exists, the event reaches the program the way the
// system delivers it, a thread started in the program at the system's control routine, which runs
// the handlers the program registered.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 120;
constexpr int kHelperFailed = 121;

int fail(const char* what) {
  std::fprintf(stderr, "framelabels_test_helper: %s (error %lu)\n", what, GetLastError());
  return kHelperFailed;
}

DWORD share_of(const std::wstring& letters) {
  DWORD share = 0;
  if (letters == L"none") return 0;
  for (const wchar_t letter : letters) {
    if (letter == L'r') share |= FILE_SHARE_READ;
    if (letter == L'w') share |= FILE_SHARE_WRITE;
    if (letter == L'd') share |= FILE_SHARE_DELETE;
  }
  return share;
}

// The command line of the program and its arguments, quoted as the C runtime splits it.
std::wstring command_line(const std::vector<std::wstring>& words) {
  std::wstring line;
  for (const std::wstring& word : words) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : word) {
      if (character == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += character;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

int describe(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return fail("no description");
  std::wstring description(text, length);
  LocalFree(text);
  while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                  description.back() == L' ')) {
    description.pop_back();
  }
  std::string bytes(description.size() * 3, '\0');
  bytes.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, description.data(), static_cast<int>(description.size()),
                          bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)));
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return 0;
}

}  // namespace

// The version fields of exe and its manifest, as Windows reads them.
int version_info(const wchar_t* exe) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(exe, 0, size, info.data())) return 1;
  for (const wchar_t* field : {L"FileDescription", L"FileVersion", L"ProductVersion", L"ProductName",
                               L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
      std::printf("%ls=%ls\n", field, value);
    }
  }
  const HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const HRSRC manifest =
      module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
  if (manifest != nullptr) {
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    std::printf("manifest: %.*s\n", static_cast<int>(SizeofResource(module, manifest)), text);
  }
  return 0;
}

// The short name of every entry of folder, as a program that asks for its own short path gets it.
int short_names(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return fail("cannot list the folder");
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    std::wstring short_path(path.size() + 1, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), short_path.data(),
                                           static_cast<DWORD>(short_path.size()));
    if (length == 0 || length >= short_path.size()) continue;
    short_path.resize(length);
    std::printf("%ls %ls\n", name.c_str(), short_path.substr(short_path.rfind(L'\\') + 1).c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--version-info") return version_info(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"--short-names") return short_names(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"--describe") {
    return describe(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  }
  std::vector<HANDLE> held;
  DWORD event = 0;
  std::wstring trigger;
  int at = 1;
  for (; at < argc && std::wstring(argv[at]) != L"--"; ++at) {
    const std::wstring option = argv[at];
    const std::size_t colon = option.find(L':', 2);
    if (colon == std::wstring::npos) return kUsage;
    const std::wstring value = option.substr(colon + 1);
    if (option.rfind(L"--hold=", 0) == 0) {
      const DWORD share = share_of(option.substr(7, colon - 7));
      const HANDLE file = CreateFileW(value.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return fail("cannot hold the file");
      held.push_back(file);
    } else if (option.rfind(L"--event=", 0) == 0) {
      const std::wstring name = option.substr(8, colon - 8);
      event = name == L"break" ? CTRL_BREAK_EVENT : name == L"close" ? CTRL_CLOSE_EVENT : 0;
      if (event == 0) return kUsage;
      trigger = value;
    } else {
      return kUsage;
    }
  }
  if (at + 1 >= argc) return kUsage;
  std::wstring line = command_line(std::vector<std::wstring>(argv + at + 1, argv + argc));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return fail("cannot start the program");
  }
  CloseHandle(process.hThread);

  if (event != 0) {
    // The trigger comes once the program waits where the test wants the event.
    while (GetFileAttributesW(trigger.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine"));
    if (routine == nullptr) return fail("no control routine");
    const HANDLE thread = CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                             reinterpret_cast<void*>(static_cast<UINT_PTR>(event)),
                                             0, nullptr);
    if (thread == nullptr && WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
      return fail("cannot raise the event");
    }
    if (thread != nullptr) CloseHandle(thread);
  }

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kHelperFailed;
  GetExitCodeProcess(process.hProcess, &status);
  for (const HANDLE file : held) CloseHandle(file);
  return static_cast<int>(status);
}
