// The Windows seam's hold as byte-range locks see it: what keeps out a process that share modes
// do not reach (a Linux run under wine, a client of a file server that maps locks onto its own).
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_calls.h"
#include "scratch_dir.h"

namespace {

using platform::Hold;
using platform::OpenedFile;
using platform::Use;

constexpr DWORD kData = 3;

HANDLE open_shared(DWORD access) {
  return CreateFileW(L"f.pov", access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// An exclusive lock of every byte from the end of the data to the largest offset, as a whole-file
// lock of another system reaches it.
bool lock_beyond_the_data(HANDLE file) {
  OVERLAPPED at{};
  at.Offset = kData;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF,
                    0x7FFFFFFF, &at) != 0;
}

// Held, a file keeps other lockers out beyond its data, and its data open to every reader.
TEST(WindowsHoldLock, AHeldFileIsLockedBeyondItsDataOnly) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  OpenedFile unit;
  ASSERT_TRUE(calls.open_existing("f.pov", Use::Appending, Hold::Take, &unit).ok());
  ASSERT_TRUE(unit.held);
  const HANDLE other = open_shared(GENERIC_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  char data[kData + 1] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(other, data, kData, &got, nullptr));
  EXPECT_EQ(std::string(data, got), "x\r\n");
  EXPECT_FALSE(lock_beyond_the_data(other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // Closed, the file is free to the next locker at once.
  calls.close(unit.handle);
  EXPECT_TRUE(lock_beyond_the_data(other));
  CloseHandle(other);
}

// A file locked by another holder whose share mode lets it be written opens as one held by
// another process: read-only, and held elsewhere.
TEST(WindowsHoldLock, AFileLockedElsewhereOpensReadOnly) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  const HANDLE other = open_shared(GENERIC_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(lock_beyond_the_data(other));
  platform::SystemCalls& calls = platform::platform_system_calls();
  for (const Use use : {Use::Appending, Use::Reading}) {
    OpenedFile unit;
    ASSERT_TRUE(calls.open_existing("f.pov", use, Hold::Take, &unit).ok());
    EXPECT_TRUE(unit.read_only);
    EXPECT_TRUE(unit.held_elsewhere);
    EXPECT_FALSE(unit.held);
    char first = 0;
    EXPECT_EQ(calls.read(unit.handle, &first, 1).value, 1);
    EXPECT_EQ(first, 'x');
    calls.close(unit.handle);
  }
  CloseHandle(other);
}

}  // namespace
