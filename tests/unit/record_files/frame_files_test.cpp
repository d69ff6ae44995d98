// The names of a frame's files, and the frames of a folder as its listing shows them: the lowest
// label file left, and what a folder that cannot be listed gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "faulty_system_calls.h"
#include "record_files/frame_files.h"
#include "record_files/frame_names.h"
#include "scratch_dir.h"

namespace {

using record_files::LetterCase;

TEST(FrameNames, AFrameNamesItsFilesWithFourDigits) {
  EXPECT_EQ(record_files::scene_file_name(1), "FRAME0001.pov");
  EXPECT_EQ(record_files::label_file_name(42), "FRAME0042_TXT.pov");
  EXPECT_EQ(record_files::scene_file_name(9999), "FRAME9999.pov");
}

// With LetterCase::Any, as Windows finds a file, the letters may have either case; the digits
// and the length stay as they are.
TEST(FrameNames, LabelFileNamesHaveTheExactFormAndAFrameFrom1) {
  struct Case {
    const char* name;
    std::optional<int> frame;      // LetterCase::Exact
    std::optional<int> any_case;   // LetterCase::Any
  } cases[] = {
      {"FRAME0001_TXT.pov", 1, 1},   {"FRAME0007_TXT.pov", 7, 7},  {"FRAME9999_TXT.pov", 9999, 9999},
      {"FRAME0000_TXT.pov", {}, {}},  {"FRAME007_TXT.pov", {}, {}},  {"FRAME00007_TXT.pov", {}, {}},
      {"FRAME7_TXT.pov", {}, {}},     {"frame0007_txt.pov", {}, 7}, {"FRAME0007_TXT.POV", {}, 7},
      {"Frame0007_Txt.Pov", {}, 7},   {"frame0000_txt.pov", {}, {}},
      {"FRAME0007.pov", {}, {}},      {"FRAME0007_TXT.pov~", {}, {}}, {" FRAME0007_TXT.pov", {}, {}},
      {"FRAME0007-TXT.pov", {}, {}},  {"FRAME0007_TXT,pov", {}, {}},
      {"FRAME00x7_TXT.pov", {}, {}},  {"FRAME-007_TXT.pov", {}, {}}, {"FRAME****_TXT.pov", {}, {}},
      {"", {}, {}},
      // Names as a Windows listing gives them, in UTF-8: a letter or digit of another script is
      // none of the name's, full-width digits included.
      {"FRAME000\xc4\xb7_TXT.pov", {}, {}}, {"\xc5\x86RAME0007_TXT.pov", {}, {}},
      {"FRAME\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90\xef\xbc\x97_TXT.pov", {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record_files::label_file_frame(row.name), row.frame);
    EXPECT_EQ(record_files::label_file_frame(row.name, LetterCase::Any), row.any_case);
  }
  EXPECT_EQ(record_files::scene_file_frame("FRAME0012.pov"), 12);
  EXPECT_EQ(record_files::scene_file_frame("FRAME0012_TXT.pov"), std::nullopt);
  EXPECT_EQ(record_files::scene_file_frame("frame0012.POV", LetterCase::Any), 12);
}

TEST(FrameFiles, TheLowestLabelFileIsARegularFileOfTheFolder) {
  testing_support::ScratchDir dir;
  namespace fs = std::filesystem;
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact), std::nullopt);
  // Names that are no label file, and a folder of a label file's name.
  for (const char* decoy : {"FRAME0002.pov", "FRAME0000_TXT.pov", "FRAME02_TXT.pov",
                            "frame0002_txt.pov", "FRAME00002_TXT.pov"}) {
    testing_support::write_file(decoy, "x\n");
  }
  fs::create_directory("FRAME0001_TXT.pov");
  fs::create_directory("sub");
  testing_support::write_file("sub/FRAME0001_TXT.pov", "x\n");
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact), std::nullopt);
  testing_support::write_file("FRAME0040_TXT.pov", "x\n");
  testing_support::write_file("FRAME0012_TXT.pov", "x\n");
  testing_support::write_file("FRAME0300_TXT.pov", "x\n");
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact), 12);
  // Above a frame: the next one left.
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact, 12), 40);
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact, 300), std::nullopt);
#if !defined(_WIN32)
  // The decoy in another letter case counts where names ignore it (and Windows's own names
  // ignore it whatever is asked).
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Any), 2);
#endif
}

TEST(FrameFiles, AFolderThatCannotBeListedHasNoLabelFileAndSaysWhy) {
  testing_support::ScratchDir dir;
  testing_support::write_file("FRAME0003_TXT.pov", "x\n");
  testing_support::FaultySystemCalls calls;
  const platform::ScopedSystemCalls seam(calls);
  calls.fail(testing_support::Call::ListFolder, 1, testing_support::kAccessRefused);
  std::string failure;
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact, 0, &failure), std::nullopt);
  EXPECT_EQ(failure, std::string(platform::platform_system_calls().describe(13).view()));
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact, 0, &failure), 3);
  EXPECT_EQ(failure, "");
}

#if !defined(_WIN32)
// A link counts as what it leads to.
TEST(FrameFiles, ALinkCountsAsWhatItLeadsTo) {
  testing_support::ScratchDir dir;
  namespace fs = std::filesystem;
  testing_support::write_file("labels", "x\n");
  fs::create_directory("folder");
  fs::create_symlink("folder", "FRAME0003_TXT.pov");
  fs::create_symlink("gone", "FRAME0004_TXT.pov");
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact), std::nullopt);
  fs::create_symlink("labels", "FRAME0005_TXT.pov");
  EXPECT_EQ(record_files::lowest_label_frame(LetterCase::Exact), 5);
}
#endif

}  // namespace
