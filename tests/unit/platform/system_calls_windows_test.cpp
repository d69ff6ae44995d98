// The Windows seam's own decisions: which Win32 error is which kind of failure, the sharing rule
// as share modes, the read-only attribute, full paths and the system's error texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/windows/system_calls_windows.h"
#include "scratch_dir.h"

namespace {

using platform::FailureKind;

// As an int, a kind that does not match is printed as a plain number by EXPECT_EQ.
int kind(FailureKind value) { return static_cast<int>(value); }

// Several errors share a kind: a sharing violation and a lock violation are both InUse, and a pipe
// that broke, closes or has no other end counts as the end of input, as ERROR_HANDLE_EOF does. The
// last two rows stand for errors without a kind of their own, which become Other.
TEST(WindowsSeam, Win32ErrorKinds) {
  struct Case {
    unsigned long error;
    FailureKind kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, FailureKind::NotFound},
      {ERROR_PATH_NOT_FOUND, FailureKind::NotFound},
      {ERROR_ACCESS_DENIED, FailureKind::AccessRefused},
      {ERROR_WRITE_PROTECT, FailureKind::AccessRefused},
      {ERROR_SHARING_VIOLATION, FailureKind::InUse},
      {ERROR_LOCK_VIOLATION, FailureKind::InUse},
      {ERROR_INVALID_DRIVE, FailureKind::NoSuchDevice},
      {ERROR_NOT_READY, FailureKind::NoSuchDevice},
      {ERROR_INVALID_NAME, FailureKind::NameRejected},
      {ERROR_BAD_PATHNAME, FailureKind::NameRejected},
      {ERROR_FILENAME_EXCED_RANGE, FailureKind::NameRejected},
      {ERROR_TOO_MANY_OPEN_FILES, FailureKind::TooManyOpenFiles},
      {ERROR_BROKEN_PIPE, FailureKind::EndOfInput},
      {ERROR_HANDLE_EOF, FailureKind::EndOfInput},
      {ERROR_NO_DATA, FailureKind::EndOfInput},
      {ERROR_PIPE_NOT_CONNECTED, FailureKind::EndOfInput},
      {ERROR_DISK_FULL, FailureKind::Other},
      {ERROR_GEN_FAILURE, FailureKind::Other},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(kind(platform::kind_of_win32_error(row.error)), kind(row.kind)) << row.error;
  }
}

// Held by its share mode: another opening for writing is refused, for reading allowed.
TEST(WindowsSeam, TheShareModeHoldsTheFileAgainstOtherWriters) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  platform::OpenedFile unit;
  ASSERT_TRUE(calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &unit).ok());
  // This opening itself shares reading and writing, so what refuses it is the share mode of the
  // handle in unit, not its own.
  const HANDLE writer = CreateFileW(L"f.pov", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  // Read before the next CreateFileW, which may replace the thread's last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // FILE_SHARE_WRITE is needed here although this handle only reads: Windows also checks the new
  // share mode against the access already granted, and unit is open for writing.
  const HANDLE reader = CreateFileW(L"f.pov", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  calls.close(unit.handle);
}

// A share mode of 0 keeps readers out too, so there is no read-only opening to fall back to, as
// there is for a file held elsewhere that still shares reading. The result is then a failure, with
// the Win32 code kept beside its kind.
TEST(WindowsSeam, AFileHeldWithNoSharingIsRefusedBothWays) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  const HANDLE holder =
      CreateFileW(L"f.pov", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  platform::OpenedFile opened;
  const platform::SysResult result =
      platform::platform_system_calls().open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &opened);
  EXPECT_EQ(kind(result.error.kind), kind(FailureKind::InUse));
  EXPECT_EQ(result.error.code, ERROR_SHARING_VIOLATION);
  CloseHandle(holder);
}

// Asked for Appending, the opening still succeeds on a file with this attribute and reports the
// loss of writing in read_only, not as an error.
TEST(WindowsSeam, TheReadOnlyAttributeOpensReadOnly) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"f.pov", FILE_ATTRIBUTE_READONLY));
  platform::OpenedFile opened;
  ASSERT_TRUE(platform::platform_system_calls().open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &opened).ok());
  EXPECT_TRUE(opened.read_only);
  platform::platform_system_calls().close(opened.handle);
  // Windows refuses to delete a file that has the read-only attribute, so it is taken off before
  // the scratch folder goes.
  SetFileAttributesW(L"f.pov", FILE_ATTRIBUTE_NORMAL);
}

// Relative names are completed from the current folder, which is the scratch folder here, and dots
// are resolved without looking at the disk: C:\x\.\y\..\z gives C:\x\z though the test makes none
// of these folders. Forward slashes come out as backslashes.
TEST(WindowsSeam, FullPathsAreLexical) {
  testing_support::ScratchDir dir;
  platform::SystemCalls& calls = platform::platform_system_calls();
  // make_preferred turns any forward slashes of the scratch path into backslashes, as the expected
  // paths are compared byte for byte.
  const std::string here = std::filesystem::path(dir.path()).make_preferred().string();
  const std::string parent =
      std::filesystem::path(dir.path()).parent_path().make_preferred().string();
  struct Case {
    std::string name;
    std::string full;
  } cases[] = {
      {"a.pov", here + "\\a.pov"},      {".\\a.pov", here + "\\a.pov"},
      {"x\\..\\a.pov", here + "\\a.pov"}, {"x/../a.pov", here + "\\a.pov"},
      {"..\\a.pov", parent + "\\a.pov"}, {"C:\\x\\.\\y\\..\\z", "C:\\x\\z"},
  };
  for (const Case& row : cases) {
    platform::PathText full;
    ASSERT_TRUE(calls.full_path(row.name, &full).ok()) << row.name;
    EXPECT_EQ(full.view(), row.full) << row.name;
  }
}

// The system's own message texts usually end in a line break. It has to go because a report puts
// the text on a line of its own and ends that line itself.
TEST(WindowsSeam, ErrorTextsAreTheSystemsWithoutALineBreak) {
  platform::SystemCalls& calls = platform::platform_system_calls();
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_DISK_FULL}) {
    const std::string text(calls.describe(code).view());
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

}  // namespace
