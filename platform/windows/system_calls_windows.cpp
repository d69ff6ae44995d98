// The seam on Windows: handles, GetLastError, share modes for the sharing rule, wide-character
// names converted from UTF-8, CONIN$ and CONOUT$ for the console, CR LF text on standard error.
#include "platform/windows/system_calls_windows.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

FailureKind kind_of_win32_error(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return FailureKind::NotFound;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return FailureKind::AccessRefused;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return FailureKind::InUse;
    case ERROR_INVALID_DRIVE: case ERROR_NOT_READY: case ERROR_BAD_UNIT: case ERROR_DEV_NOT_EXIST:
      return FailureKind::NoSuchDevice;
    case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: case ERROR_FILENAME_EXCED_RANGE:
      return FailureKind::NameRejected;
    case ERROR_TOO_MANY_OPEN_FILES: return FailureKind::TooManyOpenFiles;
    // The other end of a pipe has closed it, for reading or for writing.
    case ERROR_BROKEN_PIPE: case ERROR_HANDLE_EOF: case ERROR_NO_DATA: case ERROR_PIPE_NOT_CONNECTED:
      return FailureKind::EndOfInput;
    case ERROR_OPERATION_ABORTED: return FailureKind::Interrupted;
    default: return FailureKind::Other;
  }
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

namespace {

// The conversions of the ends, into storage of their own: an end takes no memory. 0 when the
// text does not fit.
std::size_t widen_into(std::string_view text, wchar_t* wide, std::size_t capacity) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                      static_cast<int>(text.size()), wide,
                                                      static_cast<int>(capacity)));
}
std::size_t narrow_into(std::wstring_view text, char* bytes, std::size_t capacity) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                                      static_cast<int>(text.size()), bytes,
                                                      static_cast<int>(capacity), nullptr,
                                                      nullptr));
}

SysResult failed(unsigned long error) {
  return SysResult{-1, {kind_of_win32_error(error), static_cast<int>(error)}};
}
SysResult last_failure() { return failed(GetLastError()); }

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }
FileHandle file_of(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return FileHandle{};
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// Where the opening for reading and writing is refused for one of these, the file opens for
// reading only.
bool write_access_refused(unsigned long error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The record of an append in progress: a named stream of the file, which NTFS keeps with it and
// the folder's listing does not show; FAT, exFAT and many network shares have no such streams.
constexpr wchar_t kAppendRecordStream[] = L":framelabels.append";

// Where a name with a stream is refused, the volume keeps no streams.
SysResult record_failure(unsigned long error) {
  if (error == ERROR_INVALID_NAME || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_PARAMETER || error == ERROR_BAD_PATHNAME) {
    return SysResult{-1, {FailureKind::NotSupported, static_cast<int>(error)}};
  }
  return failed(error);
}

// The stream's name behind the file's, in storage of its own: the ends remove records and take
// no memory.
bool record_stream_name(const std::string& path, wchar_t* name, std::size_t capacity) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                         name, static_cast<int>(capacity));
  const std::size_t suffix = sizeof kAppendRecordStream / sizeof kAppendRecordStream[0];
  if (length <= 0 && !path.empty()) return false;
  if (static_cast<std::size_t>(length) + suffix > capacity) return false;
  std::memcpy(name + length, kAppendRecordStream, sizeof kAppendRecordStream);
  return true;
}

constexpr std::size_t kRecordNameCapacity = 32768;

SysResult no_streams() { return SysResult{-1, {FailureKind::NotSupported, ERROR_NOT_SUPPORTED}}; }

// Whether the volume of the open file, or else of path, keeps named streams: FAT, exFAT and
// many shares keep none, and refuse a stream's name as they refuse any name with a colon. Where
// the volume cannot be asked, it is taken to keep them.
bool volume_keeps_streams(FileHandle file, const std::string& path) {
  HANDLE handle = file.valid() ? handle_of(file) : INVALID_HANDLE_VALUE;
  bool opened = false;
  if (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileW(widen(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    opened = true;
  }
  DWORD flags = 0;
  const BOOL known =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  if (opened) CloseHandle(handle);
  return !known || (flags & FILE_NAMED_STREAMS) != 0;
}

HANDLE create(const std::wstring& name, DWORD access, DWORD share) {
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Every holder also locks one byte far beyond any file's end, where no reader of the data ever
// reads: share modes stay within one system, but a byte-range lock reaches where they do not (a
// Linux run on the same folder under wine, whose whole-file lock covers the byte; a file server
// that maps its clients' locks onto its own).
constexpr DWORD kHoldByteHigh = DWORD{1} << 30;  // offset 2^62, within every system's range

// Whether the byte is locked against every other handle; on a refusal, GetLastError says why.
bool lock_hold_byte(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kHoldByteHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// One WriteFile where the handle stands.
SysResult write_here(HANDLE file, const void* data, std::size_t size) {
  DWORD written = 0;
  if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) return last_failure();
  return SysResult{static_cast<std::int64_t>(written), {}};
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Text on standard error: every line ends in CR LF; a console shows the names as they are,
// whatever its code page. Failures change nothing.
void write_to_standard_error(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == INVALID_HANDLE_VALUE || error == nullptr) return;
  // Twice the longest report, for the CRs.
  static char lines[2 * 20 * 1024];
  std::size_t size = 0;
  for (const char character : text) {
    if (size + 2 > sizeof lines) break;
    if (character == '\n') lines[size++] = '\r';
    lines[size++] = character;
  }
  if (is_console(error)) {
    static wchar_t wide[sizeof lines];
    const int length = MultiByteToWideChar(CP_UTF8, 0, lines, static_cast<int>(size), wide,
                                           static_cast<int>(sizeof lines));
    DWORD written = 0;
    WriteConsoleW(error, wide, static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  const char* at = lines;
  std::size_t left = size;
  while (left > 0) {
    const SysResult put = write_here(error, at, left);
    if (!put.ok() || put.value <= 0) return;
    at += put.value;
    left -= static_cast<std::size_t>(put.value);
  }
}

// The console's controls, handed from the system's handler thread to the event thread.
constexpr LONG kNoEvent = -1;
struct Events {
  HANDLE taken = nullptr;
  std::atomic<LONG> code{kNoEvent};
};
Events events;

// The events are the interrupt, the break and the closing of the console window; the handler
// never returns from them, as the process ends on the event thread (after the closing the
// system ends it soon anyway). Logoff and shutdown go to the next handler.
BOOL WINAPI hand_on_event(DWORD code) {
  if (code != CTRL_C_EVENT && code != CTRL_BREAK_EVENT && code != CTRL_CLOSE_EVENT) return FALSE;
  events.code.store(static_cast<LONG>(code));
  SetEvent(events.taken);
  Sleep(INFINITE);
  return TRUE;
}

class WindowsSystemCalls final : public SystemCalls {
 public:
  SysResult open_existing(const std::string& path, Use use, Hold hold,
                          OpenedFile* opened) override {
    const std::wstring name = widen(path);
    // Others may read the file but not write it while it is open; deleting is shared, so that
    // a label file can be deleted before its handle is closed.
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD refusal = NO_ERROR;
    if (hold == Hold::Take) {
      handle = create(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
      refusal = GetLastError();
      // A byte already locked is a file held elsewhere, as a refused share mode is. A file that
      // takes no byte-range locks (a device) is held by the share mode alone.
      if (handle != INVALID_HANDLE_VALUE && !lock_hold_byte(handle) &&
          GetLastError() == ERROR_LOCK_VIOLATION) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        refusal = ERROR_LOCK_VIOLATION;
      }
    }
    const bool read_only = handle == INVALID_HANDLE_VALUE;
    if (read_only && (hold == Hold::None || write_access_refused(refusal))) {
      handle = create(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    }
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    const bool held_elsewhere =
        read_only && (refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_LOCK_VIOLATION);
    // Appending: the handle stands at the end once, and no other process writes the file while
    // it is held, so every plain write lands there. (A write told to go to the end costs a
    // round trip to the system per record on some systems.)
    LARGE_INTEGER none{};
    if (use == Use::Appending && !read_only &&
        !SetFilePointerEx(handle, none, nullptr, FILE_END)) {
      const SysResult failure = last_failure();
      CloseHandle(handle);
      return failure;
    }
    LARGE_INTEGER size{};
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (regular && !GetFileSizeEx(handle, &size)) {
      const SysResult failure = last_failure();
      CloseHandle(handle);
      return failure;
    }
    *opened = OpenedFile{file_of(handle), read_only, !read_only, held_elsewhere, size.QuadPart,
                         regular};
    return SysResult{};
  }
  // Each LF after a CR, a piece at a time, through the same write as the console's lines.
  SysResult write_text(std::string_view text) override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr) return failed(ERROR_INVALID_HANDLE);
    char piece[4096];
    while (!text.empty()) {
      std::size_t size = 0;
      while (!text.empty() && size + 2 <= sizeof piece) {
        if (text.front() == '\n') piece[size++] = '\r';
        piece[size++] = text.front();
        text.remove_prefix(1);
      }
      const char* at = piece;
      while (size > 0) {
        const SysResult put = write(file_of(output), at, size);
        if (!put.ok()) return put;
        if (put.value <= 0) return failed(ERROR_WRITE_FAULT);
        at += put.value;
        size -= static_cast<std::size_t>(put.value);
      }
    }
    return SysResult{};
  }
  // A console handle is read and written as the system's console, in the same calls as files.
  SysResult console_read(FileHandle stream, void* buffer, std::size_t size) override {
    return read(stream, buffer, size);
  }
  SysResult console_write(FileHandle stream, const void* data, std::size_t size) override {
    return write(stream, data, size);
  }
  SysResult read(FileHandle file, void* buffer, std::size_t size) override {
    DWORD got = 0;
    SetLastError(NO_ERROR);
    if (!ReadFile(handle_of(file), buffer, static_cast<DWORD>(size), &got, nullptr)) {
      return last_failure();
    }
    // Ctrl+C in a console ends the line being typed with nothing read: no end of input, but an
    // interruption, while the handler ends the process.
    if (got == 0 && GetLastError() == ERROR_OPERATION_ABORTED) {
      return failed(ERROR_OPERATION_ABORTED);
    }
    return SysResult{static_cast<std::int64_t>(got), {}};
  }
  SysResult write(FileHandle file, const void* data, std::size_t size) override {
    return write_here(handle_of(file), data, size);
  }
  // A read at an offset moves the handle's position: it is put back.
  SysResult read_at(FileHandle file, std::int64_t offset, void* buffer, std::size_t size) override {
    LARGE_INTEGER none{};
    LARGE_INTEGER now;
    if (!SetFilePointerEx(handle_of(file), none, &now, FILE_CURRENT)) return last_failure();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const BOOL read = ReadFile(handle_of(file), buffer, static_cast<DWORD>(size), &got, &at);
    const DWORD error = GetLastError();
    SetFilePointerEx(handle_of(file), now, nullptr, FILE_BEGIN);
    if (!read && error != ERROR_HANDLE_EOF) return failed(error);
    return SysResult{static_cast<std::int64_t>(got), {}};
  }
  SysResult seek(FileHandle file, std::int64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    LARGE_INTEGER now;
    if (!SetFilePointerEx(handle_of(file), to, &now, FILE_BEGIN)) return last_failure();
    return SysResult{now.QuadPart, {}};
  }
  SysResult seek_to_end(FileHandle file) override {
    LARGE_INTEGER none{};
    LARGE_INTEGER now;
    if (!SetFilePointerEx(handle_of(file), none, &now, FILE_END)) return last_failure();
    return SysResult{now.QuadPart, {}};
  }
  // The handle is left at the new end, where the next record goes.
  SysResult cut_back_to(FileHandle file, std::int64_t length) override {
    LARGE_INTEGER cut;
    cut.QuadPart = length;
    if (!SetFilePointerEx(handle_of(file), cut, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_of(file))) {
      return last_failure();
    }
    return SysResult{};
  }
  SysResult close(FileHandle file) override {
    // The hold's lock goes with the handle, but the system may take its time over that; unlocked
    // first, the file is free to the next opening at once. Nothing to unlock fails harmlessly.
    OVERLAPPED at{};
    at.OffsetHigh = kHoldByteHigh;
    UnlockFileEx(handle_of(file), 0, 1, 0, &at);
    if (!CloseHandle(handle_of(file))) return last_failure();
    return SysResult{};
  }
  SysResult sync(FileHandle file) override {
    if (!FlushFileBuffers(handle_of(file))) return last_failure();
    return SysResult{};
  }
  // The folder's handle flushed: NTFS writes the folder's index and its journal up to it. A file
  // system that flushes no folder (FAT, many shares) says so, and has nothing more to give.
  SysResult sync_folder(FileHandle, const std::string&) override {
    const HANDLE folder = CreateFileW(L".", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return last_failure();
    const BOOL flushed = FlushFileBuffers(folder);
    const DWORD error = GetLastError();
    CloseHandle(folder);
    if (flushed || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
      return SysResult{};
    }
    return failed(error);
  }
  SysResult remove(const std::string& path) override {
    if (!DeleteFileW(widen(path).c_str())) return last_failure();
    return SysResult{};
  }
  // A file that another process holds with delete sharing keeps its name until that process
  // lets go, and some systems keep it for good: the label file would be merged again.
  SysResult confirm_removed(const std::string& path) override {
    if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return failed(ERROR_SHARING_VIOLATION);
    }
    return SysResult{};
  }
  SysResult kind_of(const std::string& path, FileKind* kind) override {
    // "*" and "?" are no patterns here; the name is refused before the system sees it.
    if (path.find_first_of("*?") != std::string::npos) return failed(ERROR_INVALID_NAME);
    const std::wstring name = widen(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
    // A link's own attributes say what it is, not what it leads to: the target is opened for
    // that, a link that leads nowhere being not found.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const HANDLE target =
          CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (target == INVALID_HANDLE_VALUE) return last_failure();
      BY_HANDLE_FILE_INFORMATION information;
      const BOOL known = GetFileInformationByHandle(target, &information);
      const DWORD error = GetLastError();
      CloseHandle(target);
      if (!known) return failed(error);
      attributes = information.dwFileAttributes;
    }
    *kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
    return SysResult{};
  }
  SysResult identify(FileHandle file, FileId* id) override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle_of(file), &information)) return last_failure();
    *id = FileId{information.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow};
    return SysResult{};
  }

  SysResult file_size(FileHandle file) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(file), &size)) return last_failure();
    return SysResult{size.QuadPart, {}};
  }
  SysResult list_folder(const std::string& path, NameVisitor& visitor) override {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(widen(path + "\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? SysResult{} : failed(error);
    }
    do {
      const std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") visitor.visit(narrow(name));
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? SysResult{} : failed(error);
  }
  // A stream that cannot be opened, made or deleted where the volume keeps no streams is a
  // volume without records; where it keeps them, the failure is the scene's. (wine keeps a
  // stream as a file beside the scene, and says of no volume that it keeps streams.)
  SysResult read_append_record(FileHandle file, const std::string& path, char* buffer,
                                std::size_t size) override {
    static wchar_t name[kRecordNameCapacity];
    // None made yet says nothing of the volume: wine keeps a stream as a file beside the scene,
    // and says of no volume that it keeps streams; the making tells.
    if (!record_stream_name(path, name, kRecordNameCapacity)) return failed(ERROR_FILENAME_EXCED_RANGE);
    const HANDLE stream = CreateFileW(name, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return SysResult{};
      if (!volume_keeps_streams(file, path)) return no_streams();
      return record_failure(error);
    }
    DWORD got = 0;
    const BOOL read = ReadFile(stream, buffer, static_cast<DWORD>(size), &got, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(stream);
    if (!read) return failed(error);
    return SysResult{static_cast<std::int64_t>(got), {}};
  }
  SysResult write_append_record(FileHandle file, const std::string& path,
                                std::string_view record) override {
    static wchar_t name[kRecordNameCapacity];
    if (!record_stream_name(path, name, kRecordNameCapacity)) return failed(ERROR_FILENAME_EXCED_RANGE);
    // NTFS logs the stream, resident in the file's own record, before any later change of the
    // file's size.
    const HANDLE stream = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (!volume_keeps_streams(file, path)) return no_streams();
      return record_failure(error);
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(stream, record.data(), static_cast<DWORD>(record.size()),
                                 &written, nullptr);
    const DWORD error = GetLastError();
    if (!CloseHandle(stream) && wrote) return last_failure();
    if (!wrote) return failed(error);
    if (written != record.size()) return failed(ERROR_DISK_FULL);
    return SysResult{};
  }
  SysResult remove_append_record(const std::string& path) override {
    static wchar_t name[kRecordNameCapacity];
    if (!record_stream_name(path, name, kRecordNameCapacity)) return failed(ERROR_FILENAME_EXCED_RANGE);
    if (DeleteFileW(name)) return SysResult{};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || !volume_keeps_streams(FileHandle{}, path)) return SysResult{};
    return record_failure(error);
  }

  // The system resolves "." and ".." in a relative name lexically itself.
  void system_path(std::string_view name, std::string* path) override { path->assign(name); }
  SysResult full_path(std::string_view name, PathText* path) override {
    // The system's names end at a NUL; such a name has no full path, and reports give it as is.
    if (name.find('\0') != std::string_view::npos) return failed(ERROR_INVALID_NAME);
    constexpr std::size_t kWide = PathText::capacity() + 1;
    wchar_t wide[kWide];
    const std::size_t wide_size = widen_into(name, wide, kWide - 1);
    if (wide_size == 0 && !name.empty()) return failed(ERROR_FILENAME_EXCED_RANGE);
    wide[wide_size] = L'\0';
    wchar_t full[kWide];
    const DWORD length = GetFullPathNameW(wide, kWide, full, nullptr);
    if (length == 0) return last_failure();
    if (length >= kWide) return failed(ERROR_FILENAME_EXCED_RANGE);
    const std::size_t size =
        narrow_into(std::wstring_view(full, length), path->data(), PathText::capacity());
    if (size == 0) return failed(ERROR_FILENAME_EXCED_RANGE);
    path->resize(size);
    return SysResult{};
  }

  FileHandle standard_stream(Stream stream) override {
    const DWORD which = stream == Stream::Input    ? STD_INPUT_HANDLE
                        : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return FileHandle{};
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return FileHandle{};
    return file_of(handle);
  }
  SysResult open_console(Stream stream, FileHandle* console) override {
    const HANDLE handle = CreateFileW(stream == Stream::Input ? L"CONIN$" : L"CONOUT$",
                                      GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_failure();
    *console = file_of(handle);
    return SysResult{};
  }
  SysResult stream_kind(FileHandle stream, FileKind* kind) override {
    switch (GetFileType(handle_of(stream))) {
      case FILE_TYPE_CHAR:
        *kind = is_console(handle_of(stream)) ? FileKind::Terminal : FileKind::OtherDevice;
        break;
      case FILE_TYPE_PIPE: *kind = FileKind::Pipe; break;
      case FILE_TYPE_DISK: *kind = FileKind::Regular; break;
      default: *kind = FileKind::Other; break;
    }
    return SysResult{};
  }
  // The closing of the console window is an event of its own here.
  bool console_hung_up(FileHandle) override { return false; }

  void signal_hang_up() override {}
  // The system runs the handler on a thread it starts for the event, which hands it on at once.
  bool console_event_pending() override { return false; }

  // A write to a pipe that nobody reads blocks the thread for good: a report is written by a
  // thread of its own, started here, while the end waits for it until the deadline.
  void prepare_ends() override {
    writer_.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer_.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (writer_.go != nullptr && writer_.done != nullptr) {
      // The writer never ends by itself: a thread that exits while the process ends has been
      // seen to turn a clean exit into a kill.
      writer_.thread = CreateThread(nullptr, 64 * 1024, write_reports, &writer_, 0, nullptr);
    }
    events.taken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bound_.armed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bound_.lifted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (bound_.armed != nullptr && bound_.lifted != nullptr) {
      bound_.thread = CreateThread(nullptr, 64 * 1024, bound_ends, &bound_, 0, nullptr);
    }
  }
  SysResult start_event_thread(void (*take_events)()) override {
    if (events.taken == nullptr) return last_failure();
    if (!SetConsoleCtrlHandler(hand_on_event, TRUE)) return last_failure();
    const HANDLE thread = CreateThread(
        nullptr, 256 * 1024,
        [](void* take) -> DWORD {
          reinterpret_cast<void (*)()>(take)();
          return 0;
        },
        reinterpret_cast<void*>(take_events), 0, nullptr);
    if (thread == nullptr) return last_failure();
    CloseHandle(thread);
    return SysResult{};
  }
  EventWait wait_for_event() override {
    for (;;) {
      if (WaitForSingleObject(events.taken, INFINITE) != WAIT_OBJECT_0) {
        return EventWait{Event::WaitFailed, static_cast<int>(GetLastError())};
      }
      const LONG code = events.code.exchange(kNoEvent);
      if (code == CTRL_C_EVENT) return EventWait{Event::Interrupt, 0};
      if (code == CTRL_BREAK_EVENT) return EventWait{Event::Break, 0};
      if (code == CTRL_CLOSE_EVENT) return EventWait{Event::Close, 0};
    }
  }

  bool write_note(std::string_view text, Deadline deadline) override {
    return write_report(text, deadline);
  }
  bool write_report(std::string_view text, Deadline deadline) override {
    if (writer_.thread == nullptr) {
      write_to_standard_error(text);
      return true;
    }
    if (writer_.busy) return false;  // the last report is still not taken
    writer_.text = text;
    writer_.busy = true;
    ResetEvent(writer_.done);
    SetEvent(writer_.go);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
    if (WaitForSingleObject(writer_.done, wait) != WAIT_OBJECT_0) return false;
    writer_.busy = false;
    return true;
  }
  // A thread started with the ends waits for the bound, and ends the process when it runs out.
  void bound_end(Deadline deadline, std::string_view overrun, Exit exit) override {
    if (bound_.thread == nullptr) return;
    bound_.deadline = deadline;
    bound_.overrun = overrun;
    bound_.exit = exit;
    ResetEvent(bound_.lifted);
    SetEvent(bound_.armed);
  }
  void unbound_end() override {
    if (bound_.thread != nullptr) SetEvent(bound_.lifted);
  }
  ErrorText describe(int code) override {
    wchar_t text[ErrorText::capacity()];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, ErrorText::capacity(), nullptr);
    ErrorText described;
    if (length == 0) {
      const int size = std::snprintf(described.data(), ErrorText::capacity(), "Error %d", code);
      described.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
      return described;
    }
    std::wstring_view description(text, length);
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                    description.back() == L' ')) {
      description.remove_suffix(1);
    }
    described.resize(narrow_into(description, described.data(), ErrorText::capacity()));
    return described;
  }
  SystemError timed_out() override {
    return SystemError{FailureKind::Other, static_cast<int>(ERROR_TIMEOUT)};
  }

  void* allocate(std::size_t size) override { return std::malloc(size); }
  void release(void* memory) override { std::free(memory); }

 private:
  struct ReportWriter {
    HANDLE thread = nullptr;
    HANDLE go = nullptr;
    HANDLE done = nullptr;
    std::string_view text;
    bool busy = false;
  };

  static DWORD WINAPI write_reports(void* context) {
    auto& writer = *static_cast<ReportWriter*>(context);
    for (;;) {
      WaitForSingleObject(writer.go, INFINITE);
      write_to_standard_error(writer.text);
      SetEvent(writer.done);
    }
  }

  struct EndBound {
    HANDLE thread = nullptr;
    HANDLE armed = nullptr;
    HANDLE lifted = nullptr;
    Deadline deadline;
    std::string_view overrun;
    Exit exit;
  };

  static DWORD WINAPI bound_ends(void* context) {
    auto& bound = *static_cast<EndBound*>(context);
    for (;;) {
      WaitForSingleObject(bound.armed, INFINITE);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          bound.deadline - std::chrono::steady_clock::now());
      const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
      if (WaitForSingleObject(bound.lifted, wait) == WAIT_TIMEOUT) {
        write_to_standard_error(bound.overrun);
        ExitProcess(static_cast<UINT>(bound.exit.status));
      }
    }
  }

  ReportWriter writer_;
  EndBound bound_;

};

constinit WindowsSystemCalls real_calls;

}  // namespace

constinit FileCalls* seam_state::files = &real_calls;
constinit FolderCalls* seam_state::folder = &real_calls;
constinit MemoryCalls* seam_state::memory = &real_calls;
constinit ConsoleCalls* seam_state::console = &real_calls;
constinit EventCalls* seam_state::events = &real_calls;
constinit EndCalls* seam_state::ends = &real_calls;

void exit_process(Exit exit) { std::_Exit(exit.status); }

SystemCalls& platform_system_calls() { return real_calls; }

}  // namespace platform
