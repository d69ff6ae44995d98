// What the seam promises on every platform: a file that one opening holds opens again only for
// reading, unheld, as the same file; a name that is not there is not found; a held file can be
// deleted before it is closed.
#include <gtest/gtest.h>

#include "faulty_system_calls.h"
#include "record_io/system_calls.h"
#include "scratch_dir.h"

namespace {

using record_io::FailureKind;

TEST(Seam, ASecondOpeningOfAHeldFileIsReadOnlyAndUnheld) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  record_io::SystemCalls& calls = record_io::platform_system_calls();
  record_io::OpenedFile first;
  record_io::OpenedFile second;
  ASSERT_TRUE(calls.open_existing("f.pov", record_io::Use::Appending, record_io::Hold::Take, &first).ok());
  EXPECT_FALSE(first.read_only);
  EXPECT_TRUE(first.held);
  ASSERT_TRUE(calls.open_existing("f.pov", record_io::Use::Appending, record_io::Hold::Take, &second).ok());
  EXPECT_TRUE(second.read_only);
  EXPECT_FALSE(second.held);
  EXPECT_TRUE(second.held_elsewhere);
  record_io::FileId a;
  record_io::FileId b;
  ASSERT_TRUE(calls.identify(first.handle, &a).ok());
  ASSERT_TRUE(calls.identify(second.handle, &b).ok());
  EXPECT_EQ(a, b);
  calls.close(second.handle);
  calls.close(first.handle);
  record_io::OpenedFile missing;
  EXPECT_EQ(static_cast<int>(calls.open_existing("gone.pov", record_io::Use::Appending, record_io::Hold::Take, &missing).error.kind),
            static_cast<int>(FailureKind::NotFound));
}

TEST(Seam, AnOpeningWithoutHoldReadsOnlyAndLeavesTheFileToOthers) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  record_io::SystemCalls& calls = record_io::platform_system_calls();
  record_io::OpenedFile reader;
  ASSERT_TRUE(calls.open_existing("f.pov", record_io::Use::Appending, record_io::Hold::None, &reader).ok());
  EXPECT_TRUE(reader.read_only);
  EXPECT_FALSE(reader.held);
  EXPECT_FALSE(reader.held_elsewhere);
  record_io::OpenedFile writer;
  ASSERT_TRUE(calls.open_existing("f.pov", record_io::Use::Appending, record_io::Hold::Take, &writer).ok());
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
  record_io::ScopedSystemCalls seam(calls);
  record_io::platform_system_calls().write_report("framelabels: the seam test's own report\n");
  EXPECT_EQ(calls.total(), 0);
}

}  // namespace
