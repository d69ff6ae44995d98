// What the seam promises on every platform, each contract checked on each half: a file that one
// opening holds opens again only for reading, unheld, as the same file; a name that is not there
// is not found; a held file can be deleted before it is closed; an appending file takes its
// writes at its end, also after a read at an offset and a cut back to a length; links are
// followed; the folder's sync; an end's bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

// Appending puts every write at the end, wherever a read at an offset left off; a cut back to a
// length leaves the end there, where the next record goes. Reading starts at 0.
TEST(Seam, AnAppendingFileIsWrittenAtItsEndAndCutBackToALength) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  platform::OpenedFile reader;
  ASSERT_TRUE(
      calls.open_existing("f.pov", platform::Use::Reading, platform::Hold::None, &reader).ok());
  char first = 0;
  ASSERT_EQ(calls.read(reader.handle, &first, 1).value, 1);
  EXPECT_EQ(first, 'x');
  calls.close(reader.handle);
  platform::OpenedFile unit;
  ASSERT_TRUE(
      calls.open_existing("f.pov", platform::Use::Appending, platform::Hold::Take, &unit).ok());
  EXPECT_EQ(unit.size, 3);
  EXPECT_TRUE(unit.regular);
  ASSERT_EQ(calls.write(unit.handle, "a\r\n", 3).value, 3);
  char two[2] = {};
  ASSERT_EQ(calls.read_at(unit.handle, 0, two, 2).value, 2);
  EXPECT_EQ(std::string(two, 2), "x\r");
  ASSERT_EQ(calls.write(unit.handle, "bad", 3).value, 3);
  ASSERT_TRUE(calls.cut_back_to(unit.handle, 6).ok());
  ASSERT_EQ(calls.write(unit.handle, "c\r\n", 3).value, 3);
  EXPECT_EQ(calls.file_size(unit.handle).value, 9);
  calls.close(unit.handle);
  EXPECT_EQ(testing_support::read_file("f.pov"), "x\r\na\r\nc\r\n");
}

// kind_of follows links: a link to a folder is a folder, a link to a file a file.
TEST(Seam, TheKindOfALinkIsWhatItLeadsTo) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  std::filesystem::create_directory("folder");
  std::error_code made;
  std::filesystem::create_symlink("f.pov", "to-file.pov", made);
  if (!made) std::filesystem::create_directory_symlink("folder", "to-folder.pov", made);
  if (made) GTEST_SKIP() << "no links here: " << made.message();
  platform::SystemCalls& calls = platform::platform_system_calls();
  platform::FileKind kind{};
  ASSERT_TRUE(calls.kind_of("to-file.pov", &kind).ok());
  EXPECT_EQ(static_cast<int>(kind), static_cast<int>(platform::FileKind::Regular));
  ASSERT_TRUE(calls.kind_of("to-folder.pov", &kind).ok());
  EXPECT_EQ(static_cast<int>(kind), static_cast<int>(platform::FileKind::Directory));
}

// The folder's sync works in an ordinary folder, a file of it open or not.
TEST(Seam, TheFolderIsSynced) {
  testing_support::ScratchDir dir;
  testing_support::write_file("f.pov", "x\r\n");
  platform::SystemCalls& calls = platform::platform_system_calls();
  EXPECT_TRUE(calls.sync_folder({}, "").ok());
  ASSERT_TRUE(calls.remove("f.pov").ok());
  EXPECT_TRUE(calls.sync_folder({}, "").ok());
}

// An end's bound, as the ends have it: prepared at the start, the event thread taking events.
// Lifted in time it does nothing; run out, the thread that is not ending writes the overrun and
// ends the process with the end's status.
void start_ends() {
  platform::SystemCalls& calls = platform::platform_system_calls();
  calls.prepare_ends();
  calls.start_event_thread([] {
    for (;;) platform::platform_system_calls().wait_for_event();
  });
}

TEST(Seam, AnEndThatRunsOutOfItsBoundEndsTheProcess) {
  platform::SystemCalls& calls = platform::platform_system_calls();
  EXPECT_EXIT(
      {
        start_ends();
        calls.bound_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(100),
                        "never\n", platform::Exit{38});
        calls.unbound_end();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fprintf(stderr, "lifted in time\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "lifted in time");
  EXPECT_EXIT(
      {
        start_ends();
        calls.bound_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(50),
                        "framelabels: Connection timed out\n", platform::Exit{38});
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      ::testing::ExitedWithCode(38), "Connection timed out");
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
