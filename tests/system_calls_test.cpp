// What the seam promises on every platform: a file that one opening holds opens again only for
// reading, unheld, as the same file; a name that is not there is not found.
#include <gtest/gtest.h>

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
  ASSERT_TRUE(calls.open_existing("f.pov", &first).ok());
  EXPECT_FALSE(first.read_only);
  EXPECT_TRUE(first.held);
  ASSERT_TRUE(calls.open_existing("f.pov", &second).ok());
  EXPECT_TRUE(second.read_only);
  EXPECT_FALSE(second.held);
  record_io::FileId a;
  record_io::FileId b;
  ASSERT_TRUE(calls.identify(first.handle, &a).ok());
  ASSERT_TRUE(calls.identify(second.handle, &b).ok());
  EXPECT_EQ(a, b);
  calls.close(second.handle);
  calls.close(first.handle);
  record_io::OpenedFile missing;
  EXPECT_EQ(static_cast<int>(calls.open_existing("gone.pov", &missing).error.kind),
            static_cast<int>(FailureKind::NotFound));
}

}  // namespace
