// What the seam promises on every platform: a file that one opening holds opens again only for
// reading, unheld, as the same file; a name that is not there is not found; a held file can be
// deleted before it is closed.
#include <gtest/gtest.h>

#include "failures/ending_latch.h"
#include "faulty_system_calls.h"
#include "platform/system_calls.h"
#include "scratch_dir.h"

namespace {

using platform::FailureKind;

TEST(Seam, ASecondOpeningOfAHeldFileIsReadOnlyAndUnheld) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  platform::OpenedFile first;
  platform::OpenedFile second;
  ASSERT_TRUE(calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &first).ok());
  EXPECT_FALSE(first.read_only);
  EXPECT_TRUE(first.held);
  ASSERT_TRUE(calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &second).ok());
  EXPECT_TRUE(second.read_only);
  EXPECT_FALSE(second.held);
  EXPECT_TRUE(second.held_elsewhere);
  platform::FileId a;
  platform::FileId b;
  ASSERT_TRUE(calls.identify(first.handle, &a).ok());
  ASSERT_TRUE(calls.identify(second.handle, &b).ok());
  EXPECT_EQ(a, b);
  calls.close(second.handle);
  calls.close(first.handle);
  platform::OpenedFile missing;
  EXPECT_EQ(static_cast<int>(calls.open_existing("gone.pov", platform::Use::Appending, platform::Hold::Take, &missing).error.kind),
            static_cast<int>(FailureKind::NotFound));
}

TEST(Seam, AnOpeningWithoutHoldReadsOnlyAndLeavesTheFileToOthers) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  platform::OpenedFile reader;
  ASSERT_TRUE(calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::None, &reader).ok());
  EXPECT_TRUE(reader.read_only);
  EXPECT_FALSE(reader.held);
  EXPECT_FALSE(reader.held_elsewhere);
  platform::OpenedFile writer;
  ASSERT_TRUE(calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &writer).ok());
  EXPECT_FALSE(writer.read_only);
  EXPECT_TRUE(writer.held);
  // Deleted while both are open (on Windows the name goes with the last handle).
  EXPECT_TRUE(calls.remove("f.pov").ok());
  calls.close(writer.handle);
  calls.close(reader.handle);
  EXPECT_FALSE(testing_support::exists("f.pov"));
}

// A report goes out by the platform's own calls, never back through the seam, which may be a
// test's or the very thing that failed.
TEST(Seam, TheReportIsWrittenWithoutTheSeam) {
  testing_support::FaultySystemCalls calls;
  platform::ScopedSystemCalls seam(calls);
  EXPECT_TRUE(platform::platform_system_calls().write_report(
      "framelabels: the seam test's own report\n", failures::deadline_in(std::chrono::seconds(5))));
  EXPECT_EQ(calls.total(), 0);
}

}  // namespace
