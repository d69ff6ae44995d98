/*
 * Checks the text of the report that a failed run ends in, piece by piece and then composed.
 * Condition lines and system lines are compared as exact strings; the stack listing is built from
 * hand-made frames, so its columns, cuts and size limit can be checked without a real failure.
 * compose_report joins these pieces, and its results are compared with the same header and row
 * functions tested before it. The last test raises a real failure and looks at the stack captured
 * with it.
 */
#include <cerrno>
#include <vector>

#include "process_end/report.h"
#include "gtest/gtest.h"

namespace {

using failures::Condition;
using platform::FrameDescription;

// The unit and file are the same for the whole table, so the rows differ just in number and
// message. The two calls after the loop cover a negative unit with a device name and the one form
// that differs.
TEST(ConditionLine, EveryRowOfTheTable) {
  struct Case {
    Condition condition;
    const char* message;
  } cases[] = {
      {Condition::AccessDenied, "severe (9): permission to access file denied"},
      {Condition::BackspaceError, "severe (23): BACKSPACE error"},
      {Condition::EndOfFileDuringRead, "severe (24): end-of-file during read"},
      {Condition::CloseError, "severe (28): CLOSE error"},
      {Condition::FileNotFound, "severe (29): file not found"},
      {Condition::OpenFailure, "severe (30): open failure"},
      {Condition::WriteError, "severe (38): error during write"},
      {Condition::ReadError, "severe (39): error during read"},
      {Condition::NoSuchDevice, "severe (42): no such device"},
      {Condition::FileNameError, "severe (43): file name specification error"},
      {Condition::InconsistentOpenClose, "severe (46): inconsistent OPEN/CLOSE parameters"},
      {Condition::WriteToReadOnly, "severe (47): write to READONLY file"},
      {Condition::RecordOverflow, "severe (66): output statement overflows record"},
      {Condition::NoBufferMemory,
       "severe (98): cannot allocate memory for the file buffer - out of memory"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(process_end::condition_line(row.condition, 11, "/d/FRAME0001_TXT.pov"),
              std::string("framelabels: ") + row.message + ", unit 11, file /d/FRAME0001_TXT.pov");
  }
  EXPECT_EQ(process_end::condition_line(Condition::EndOfFileDuringRead, -4, "CONIN$"),
            "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$");
  // Here the third argument is the name of an event, worked into the sentence, and neither unit
  // nor file is shown.
  EXPECT_EQ(process_end::condition_line(Condition::ProgramAborting, 0, "window-CLOSE"),
            "framelabels: error (200): program aborting due to window-CLOSE event");
}

TEST(Reports, SystemLineAndCannotStart) {
  // Unlike a condition line, a system line brings its own line feed.
  EXPECT_EQ(process_end::system_line("No space left on device"),
            "framelabels: No space left on device\n");
  EXPECT_EQ(process_end::cannot_start_report("Resource temporarily unavailable"),
            "framelabels: Resource temporarily unavailable\n"
            "framelabels: the console events cannot be taken; nothing was done\n");
}

TEST(ConditionLine, ControlCharactersOfANameAreEscaped) {
  // Control bytes become \x and two upper-case hex digits, so byte 7 shows as \x07. The first name
  // needs its explicit length of 5, or the string would end at the zero byte. Backslashes are not
  // doubled.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {std::string("a\0b\x1f\x7f", 5), "a\\x00b\\x1F\\x7F"},
      {"\x1b]0;t\a\n", "\\x1B]0;t\\x07\\x0A"},
      // Everything else as it is: blanks, backslashes, bytes beyond ASCII.
      {"C:\\frames\\ Bild \xc3\xa9 ~", "C:\\frames\\ Bild \xc3\xa9 ~"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(process_end::condition_line(Condition::FileNotFound, 11, row.name),
              "framelabels: severe (29): file not found, unit 11, file " + row.shown);
  }
}

TEST(ConditionLine, SystemLineRules) {
  using platform::FailureKind;
  // The answer depends on condition and kind together: an open failure has a system line for Other
  // but not for TooManyOpenFiles, and an end of file has one for EndOfInput but not for None.
  struct Case {
    Condition condition;
    FailureKind error;
    bool system_line;
  } cases[] = {
      {Condition::OpenFailure, FailureKind::Other, true},
      {Condition::OpenFailure, FailureKind::TooManyOpenFiles, false},
      {Condition::FileNotFound, FailureKind::NotFound, false},
      {Condition::AccessDenied, FailureKind::AccessRefused, false},
      {Condition::EndOfFileDuringRead, FailureKind::None, false},
      {Condition::EndOfFileDuringRead, FailureKind::EndOfInput, true},
      {Condition::CloseError, FailureKind::Other, true},
      {Condition::WriteError, FailureKind::Other, true},
      {Condition::ReadError, FailureKind::Other, true},
      {Condition::BackspaceError, FailureKind::Other, true},
      {Condition::NoSuchDevice, FailureKind::NoSuchDevice, false},
      {Condition::FileNameError, FailureKind::NameRejected, false},
  };
  for (const Case& row : cases) {
    // The system code is 7 in all rows, so it cannot be what decides the answer.
    const failures::IoFailure failure{row.condition, 10, "x", {row.error, 7}, {}};
    EXPECT_EQ(failure.has_system_line(), row.system_line) << static_cast<int>(row.condition);
  }
}

TEST(Listing, HeaderAndRows) {
  const std::string header = process_end::listing_header();
  EXPECT_EQ(header,
            "Image              PC        Routine            Line        Source             \n");
  // That is 79 columns and the line feed.
  EXPECT_EQ(header.size(), 80u);

  const FrameDescription run{"framelabels", 0x3F62, "frame_merge_run", 63, "frame_run.cpp"};
  EXPECT_EQ(process_end::listing_row(run, true),
            "framelabels        00003F62  frame_merge_run            63  frame_run.cpp\n");
  // Image and address stay when a frame is not to be named; routine, line and source all turn to
  // Unknown, though they are known.
  EXPECT_EQ(process_end::listing_row(run, false),
            "framelabels        00003F62  Unknown               Unknown  Unknown\n");
  // Image and routine are cut to 17 characters and the address to its low eight hex digits, so
  // 0x1234ABCDEF01 shows as ABCDEF01 and the columns stay in line.
  const FrameDescription wide{"libverylongname.so.6.0.1", 0x1234ABCDEF01ull, "a_routine_name_longer",
                              1234567, "x.cpp"};
  EXPECT_EQ(process_end::listing_row(wide, true),
            "libverylongname.s  ABCDEF01  a_routine_name_lo     1234567  x.cpp\n");
  EXPECT_EQ(process_end::listing_row(FrameDescription{}, false),
            "                   00000000  Unknown               Unknown  Unknown\n");
}

TEST(Listing, StaysBelowTheLimit) {
  const std::string condition = "framelabels: severe (29): file not found, unit 11, file /x";
  const std::vector<FrameDescription> few(3, FrameDescription{"framelabels", 1, "r", 1, "s.cpp"});
  // No frame has an empty source, so none of the rows is named.
  const std::string short_report = process_end::compose_report(condition, few, "");
  EXPECT_EQ(short_report, condition + "\n" + process_end::listing_header() +
                              process_end::listing_row(few[0], false) +
                              process_end::listing_row(few[0], false) +
                              process_end::listing_row(few[0], false));
  // Only the routines of the source named are named.
  std::vector<FrameDescription> mixed = few;
  mixed[1].source = "frame_run.cpp";
  EXPECT_EQ(process_end::compose_report(condition, mixed, "frame_run.cpp"),
            condition + "\n" + process_end::listing_header() +
                process_end::listing_row(mixed[0], false) + process_end::listing_row(mixed[1], true) +
                process_end::listing_row(mixed[2], false));

  // A row of these is 68 bytes, so 400 make 27200, which has to be more than the limit for the cut
  // to happen.
  const std::vector<FrameDescription> many(400, few[0]);
  const std::string report = process_end::compose_report(condition, many, "");
  const std::string overflow = "Stack trace buffer overflow; further frames not shown.\n";
  EXPECT_LT(report.size(), process_end::kReportLimit);
  // Keeps the cut from coming too early: fewer than three more rows of 68 bytes would have fitted.
  EXPECT_GT(report.size(), process_end::kReportLimit - 200);
  // The subtractions below are unsigned and would wrap if the report were shorter than the
  // overflow line.
  ASSERT_GT(report.size(), overflow.size());
  EXPECT_EQ(report.substr(report.size() - overflow.size()), overflow);
  EXPECT_EQ(report.find(condition + "\n" + process_end::listing_header()), 0u);
  // Everything before the overflow line is a prefix of the full listing.
  std::string full = condition + "\n" + process_end::listing_header();
  for (const FrameDescription& frame : many) full += process_end::listing_row(frame, false);
  const std::string kept = report.substr(0, report.size() - overflow.size());
  // The last kept byte is left out, as it may be a line feed closing a row that was cut in the
  // middle, where the full listing goes on.
  EXPECT_EQ(full.compare(0, kept.size() - 1, kept, 0, kept.size() - 1), 0);
}

TEST(Listing, AWalkThatCannotStart) {
  // No list at all is not the same as an empty one: a blank line and the closing sentence replace
  // the header and rows.
  EXPECT_EQ(process_end::compose_report("framelabels: severe (38): x", std::nullopt, "s.cpp"),
            "framelabels: severe (38): x\n\nStack trace terminated abnormally.\n");
}

TEST(Listing, ACapturedStackStartsAtTheRaisingOperation) {
  try {
    failures::raise_failure(Condition::WriteError, 10, "x");
  } catch (const failures::IoFailure& failure) {
    // Stops here if there was no walk, because front() on an empty list is undefined.
    ASSERT_TRUE(failure.stack.walked);
    // The first address lies in the caller of raise_failure, so the top frame is this test and not
    // the raising code.
    const FrameDescription top = platform::describe_frame(failure.stack.return_addresses.front());
#if defined(_WIN32)
    // The image is the test program's own file name, so renaming that target means changing it
    // here too.
    EXPECT_EQ(top.image, "framelabels_tests.exe");
#else
    EXPECT_EQ(top.image, "framelabels_tests");
#endif
    EXPECT_EQ(top.source, "fatal_report_test.cpp");
    // GoogleTest puts the body of a TEST in a method TestBody of a generated class, so the name is
    // searched for and not compared whole.
    EXPECT_NE(top.routine.find("TestBody"), std::string::npos);
  }
}

}  // namespace
