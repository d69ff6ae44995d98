// framelabels-from's command line: which arguments start a run and from where, which ask for the
// help or the version, and which are usage errors; which names are label files, and the lowest
// label file of a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame_labels/from_command_line.h"
#include "scratch_dir.h"

namespace {

using frame_labels::FromCommand;
using frame_labels::FromRequest;
using frame_labels::parse_from_command;

FromCommand parse(const std::vector<std::string_view>& arguments) {
  return parse_from_command(arguments);
}

// The range applies to the value, not to the number of digits: 09999 runs as 9999 though it has
// five digits, and 10000 is refused. The long run of zeros before 42 must not be rejected for its
// length, and twenty nines must not wrap round into a frame that looks valid.
TEST(FromCommandLine, TakesOneDecimalFrameFrom1To9999) {
  struct Case {
    // Views of string literals, which outlive the table. The row with a NUL gives its length,
    // because a view made from the bare literal would stop at the NUL and turn the row into a
    // plain "3", which runs.
    std::vector<std::string_view> arguments;
    FromRequest request;
    // The 0 in the other rows is a filler that is not compared.
    int first_index;  // Run
  } cases[] = {
      {{"1"}, FromRequest::Run, 1},
      {{"7"}, FromRequest::Run, 7},
      {{"0007"}, FromRequest::Run, 7},
      {{"000000000000000000000042"}, FromRequest::Run, 42},
      {{"9999"}, FromRequest::Run, 9999},
      {{"09999"}, FromRequest::Run, 9999},
      {{"--help"}, FromRequest::Help, 0},
      {{"--version"}, FromRequest::Version, 0},
      {{}, FromRequest::Usage, 0},
      {{"0"}, FromRequest::Usage, 0},
      {{"0000"}, FromRequest::Usage, 0},
      {{"10000"}, FromRequest::Usage, 0},
      {{"99999999999999999999"}, FromRequest::Usage, 0},
      {{"-3"}, FromRequest::Usage, 0},
      {{"+5"}, FromRequest::Usage, 0},
      {{" 5"}, FromRequest::Usage, 0},
      {{"5 "}, FromRequest::Usage, 0},
      {{"7x"}, FromRequest::Usage, 0},
      {{"x7"}, FromRequest::Usage, 0},
      {{"0x10"}, FromRequest::Usage, 0},
      {{"1e3"}, FromRequest::Usage, 0},
      {{"3.0"}, FromRequest::Usage, 0},
      {{"\xd9\xa3"}, FromRequest::Usage, 0},  // ARABIC-INDIC DIGIT THREE
      {{""}, FromRequest::Usage, 0},
      {{std::string_view("3\0", 2)}, FromRequest::Usage, 0},
      {{"3", "4"}, FromRequest::Usage, 0},
      {{"--help", "3"}, FromRequest::Usage, 0},
      {{"3", "--help"}, FromRequest::Usage, 0},
      {{"--", "3"}, FromRequest::Usage, 0},
      {{"--frame=3"}, FromRequest::Usage, 0},
      {{"-h"}, FromRequest::Usage, 0},
      {{"--HELP"}, FromRequest::Usage, 0},
      {{"--versions"}, FromRequest::Usage, 0},
      {{"/?"}, FromRequest::Usage, 0},
  };
  for (const Case& row : cases) {
    std::string name;
    // The brackets keep an empty argument, shown as [], apart from no argument at all, and make
    // the blanks in " 5" and "5 " visible in a failure message.
    for (const std::string_view argument : row.arguments) name += "[" + std::string(argument) + "]";
    SCOPED_TRACE(name);
    const FromCommand command = parse(row.arguments);
    EXPECT_EQ(command.request, row.request);
    if (row.request == FromRequest::Run) {
      EXPECT_EQ(command.first_index, row.first_index);
    }
    // Several rows end in Usage, but only the empty list may set this flag; the row with one empty
    // argument must leave it false.
    EXPECT_EQ(command.without_arguments, row.arguments.empty());
  }
}

// The form needs exactly four digits and the case as written. FRAME0000_TXT.pov has the form but
// still gives no frame. In the last check U+0137 has the low byte 0x37, the digit 7, so narrowing
// the characters before testing them would wrongly yield frame 7.
TEST(FromCommandLine, LabelFileNamesHaveTheExactFormAndAFrameFrom1) {
  struct Case {
    const char* name;
    // An empty {} means no frame, so a result of 0 would fail the comparison.
    std::optional<int> frame;
  } cases[] = {
      {"FRAME0001_TXT.pov", 1},   {"FRAME0007_TXT.pov", 7},  {"FRAME9999_TXT.pov", 9999},
      {"FRAME0000_TXT.pov", {}},  {"FRAME007_TXT.pov", {}},  {"FRAME00007_TXT.pov", {}},
      {"FRAME7_TXT.pov", {}},     {"frame0007_txt.pov", {}}, {"FRAME0007_TXT.POV", {}},
      {"FRAME0007.pov", {}},      {"FRAME0007_TXT.pov~", {}}, {" FRAME0007_TXT.pov", {}},
      {"FRAME00x7_TXT.pov", {}},  {"FRAME-007_TXT.pov", {}}, {"FRAME****_TXT.pov", {}},
      {"", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(frame_labels::label_file_frame(std::string_view(row.name)), row.frame);
    // The same name as Windows lists it.
    const std::string narrow = row.name;
    // Widening character by character is enough because every name in the table is ASCII.
    const std::wstring wide(narrow.begin(), narrow.end());
    EXPECT_EQ(frame_labels::label_file_frame(std::wstring_view(wide)), row.frame);
  }
  // A wide character whose low byte is a digit is no digit.
  EXPECT_EQ(frame_labels::label_file_frame(std::wstring_view(L"FRAME000\u0137_TXT.pov")),
            std::nullopt);
}

TEST(FromCommandLine, TheLowestLabelFileIsARegularFileOfTheFolder) {
  // Must come before the first file is written: the relative names and "." below refer to this
  // directory.
  testing_support::ScratchDir dir;
  namespace fs = std::filesystem;
  EXPECT_EQ(frame_labels::lowest_label_frame("."), std::nullopt);
  // Names that are no label file, and a folder of a label file's name.
  for (const char* decoy : {"FRAME0002.pov", "FRAME0000_TXT.pov", "FRAME02_TXT.pov",
                            "frame0002_txt.pov", "FRAME00002_TXT.pov"}) {
    // Each decoy breaks the form in its own way: no _TXT, frame 0, two digits, lower case, five
    // digits.
    testing_support::write_file(decoy, "x\n");
  }
  // Number 1 is lower than every real label file added later, so the expected 12 also shows that
  // the folder is still passed over.
  fs::create_directory("FRAME0001_TXT.pov");
  fs::create_directory("sub");
  // Found only when "sub" itself is searched, which shows that the search does not descend into
  // folders.
  testing_support::write_file("sub/FRAME0001_TXT.pov", "x\n");
  EXPECT_EQ(frame_labels::lowest_label_frame("."), std::nullopt);
  // The lowest number is created neither first nor last, so an answer taken from the order of
  // creation would not be 12.
  testing_support::write_file("FRAME0040_TXT.pov", "x\n");
  testing_support::write_file("FRAME0012_TXT.pov", "x\n");
  testing_support::write_file("FRAME0300_TXT.pov", "x\n");
  EXPECT_EQ(frame_labels::lowest_label_frame("."), 12);
  EXPECT_EQ(frame_labels::lowest_label_frame("sub"), 1);
  // A folder that does not exist gives no frame, just like an empty one, and throws nothing.
  EXPECT_EQ(frame_labels::lowest_label_frame("no such folder"), std::nullopt);
}

#if !defined(_WIN32)
// A link counts as what it leads to.
TEST(FromCommandLine, ALinkCountsAsWhatItLeadsTo) {
  testing_support::ScratchDir dir;
  namespace fs = std::filesystem;
  // The target's own name is no label file name, so the 5 expected at the end can come only from
  // the link's name.
  testing_support::write_file("labels", "x\n");
  fs::create_directory("folder");
  fs::create_symlink("folder", "FRAME0003_TXT.pov");
  // The target is never created: a dangling link is passed over and must not end the search with
  // an error.
  fs::create_symlink("gone", "FRAME0004_TXT.pov");
  EXPECT_EQ(frame_labels::lowest_label_frame("."), std::nullopt);
  fs::create_symlink("labels", "FRAME0005_TXT.pov");
  // Links 3 and 4 are lower but lead to a folder and to nothing, so 5 is the lowest that counts.
  EXPECT_EQ(frame_labels::lowest_label_frame("."), 5);
}
#endif

}  // namespace
