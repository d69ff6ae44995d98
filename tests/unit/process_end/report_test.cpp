/*
 * Checks the text of an end's report byte for byte: an optional line with the system's reason, the
 * line of the condition, and the listing of the stack. Most tests build a subject and, where
 * needed, a stack by hand, pass them through compose_report and compare the result, so no real
 * failure is needed. The helpers join the two parts of a ReportText or cut out the listing's rows
 * alone. The last test raises a real failure instead and checks the stack it carries.
 */
#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "failures/io_failure.h"
#include "gtest/gtest.h"
#include "process_end/report.h"

namespace {

using failures::Condition;
using platform::DescribedStack;
using platform::FailureKind;
using platform::FrameDescription;
using process_end::compose_report;
using process_end::ReportSubject;
using process_end::ReportText;

// Exactly 80 bytes with its line end. The rows keep to its columns: image at 0, PC at 19, routine
// at 29, the line number right-aligned to end before 58, source at 60.
const std::string kHeader =
    "Image              PC        Routine            Line        Source             \n";

// The whole report of subject, system line first.
std::string report_of(const ReportSubject& subject, std::string_view description = {},
                      const DescribedStack* stack = nullptr, std::string_view named_source = {}) {
  ReportText text;
  compose_report(subject, description, stack, named_source, text);
  return std::string(text.system_line()) + std::string(text.rest());
}

// Marked as walked, since a stack that is not gets a line about a terminated trace instead of
// rows. Give it at most kDeepestStack frames: nothing here checks the count.
DescribedStack stack_of(const std::vector<FrameDescription>& frames) {
  DescribedStack stack;
  stack.walked = true;
  stack.depth = frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) stack.frames[i] = frames[i];
  return stack;
}

// The listing's rows for these frames, as a report shows them.
std::string rows_of(const std::vector<FrameDescription>& frames, std::string_view named_source) {
  const DescribedStack stack = stack_of(frames);
  // The subject does not matter here, as everything up to the end of the header is cut off.
  const std::string report = report_of({Condition::FileNotFound, 11, "/x", {}}, {}, &stack,
                                       named_source);
  const std::size_t header = report.find(kHeader);
  EXPECT_NE(header, std::string::npos) << report;
  return report.substr(header + kHeader.size());
}

// Each line is the program's name, the severity with the condition's number, the message, the unit
// and the file. With no description and no stack nothing else is written, so the whole report can
// be compared.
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
    EXPECT_EQ(report_of({row.condition, 11, "/d/FRAME0001_TXT.pov", {}}),
              std::string("framelabels: ") + row.message +
                  ", unit 11, file /d/FRAME0001_TXT.pov\n");
  }
  // A negative unit is shown with its sign, and a console name stands where a path would.
  EXPECT_EQ(report_of({Condition::EndOfFileDuringRead, -4, "CONIN$", {}}),
            "framelabels: severe (24): end-of-file during read, unit -4, file CONIN$\n");
  // Here the name is the event and goes into the message itself; the unit and the file are left
  // out, and the severity is error, not severe.
  EXPECT_EQ(report_of({Condition::ProgramAborting, 0, "window-CLOSE", {}}),
            "framelabels: error (200): program aborting due to window-CLOSE event\n");
}

TEST(Reports, SystemLineAndCannotStart) {
  ReportText text;
  compose_report({Condition::WriteError, 10, "/d/FRAME0001.pov", {FailureKind::Other, ENOSPC}},
                 "No space left on device", nullptr, {}, text);
  EXPECT_EQ(text.system_line(), "framelabels: No space left on device\n");
  EXPECT_EQ(text.rest(), "framelabels: severe (38): error during write, unit 10, file "
                         "/d/FRAME0001.pov\n");
  // The same text is used again on purpose: composing has to replace both parts of the report
  // before it.
  process_end::compose_cannot_start("Resource temporarily unavailable", text);
  EXPECT_EQ(text.system_line(), "framelabels: Resource temporarily unavailable\n");
  EXPECT_EQ(text.rest(), "framelabels: the console events cannot be taken; nothing was done\n");
}

// Bytes below 0x20 and 0x7F become \x and two upper-case hex digits, so a file name can neither
// steer the terminal nor start a new line: escape, ]0;t, bell and line feed show as
// \x1B]0;t\x07\x0A. The first name gives its length, 5, because its zero byte would otherwise end
// the string after the a.
TEST(ConditionLine, ControlCharactersOfANameAreEscaped) {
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
    EXPECT_EQ(report_of({Condition::FileNotFound, 11, row.name, {}}),
              "framelabels: severe (29): file not found, unit 11, file " + row.shown + "\n");
  }
}

// The system's line is left out where the condition already says as much, as with FileNotFound for
// NotFound, and shown where the error adds a reason. An end of file shows one only if an error
// came with it: None gives no line, EndOfInput does.
TEST(ConditionLine, SystemLineRules) {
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
    SCOPED_TRACE(static_cast<int>(row.condition));
    EXPECT_EQ(process_end::shows_system_line(row.condition, {row.error, 7}), row.system_line);
    ReportText text;
    // The description is passed in every row, so an empty system line shows that it was dropped,
    // not that there was none.
    compose_report({row.condition, 10, "x", {row.error, 7}}, "the reason", nullptr, {}, text);
    EXPECT_EQ(text.system_line(), row.system_line ? "framelabels: the reason\n" : "");
  }
}

TEST(Listing, HeaderAndRows) {
  EXPECT_EQ(kHeader.size(), 80u);
  const FrameDescription run{"framelabels", 0x3F62, "frame_merge_run", 63, "frame_run.cpp"};
  // The PC column is the offset in the image as eight hex digits: 0x3F62 becomes 00003F62.
  EXPECT_EQ(rows_of({run}, "frame_run.cpp"),
            "framelabels        00003F62  frame_merge_run            63  frame_run.cpp\n");
  // With no source named, the routine, line and source all read Unknown, though the frame has
  // them.
  EXPECT_EQ(rows_of({run}, ""),
            "framelabels        00003F62  Unknown               Unknown  Unknown\n");
  const FrameDescription wide{"libverylongname.so.6.0.1", 0x1234ABCDEF01ull, "a_routine_name_longer",
                              1234567, "x.cpp"};
  // Image and routine are cut to 17 characters and the offset to its low 32 bits, 0x1234ABCDEF01
  // to ABCDEF01, so the columns after them stay in place.
  EXPECT_EQ(rows_of({wide}, "x.cpp"),
            "libverylongname.s  ABCDEF01  a_routine_name_lo     1234567  x.cpp\n");
  // An empty frame still gets a row: its image is blank, not Unknown.
  EXPECT_EQ(rows_of({FrameDescription{}}, "x.cpp"),
            "                   00000000  Unknown               Unknown  Unknown\n");
}

TEST(Listing, StaysBelowTheLimit) {
  const std::string condition = "framelabels: severe (29): file not found, unit 11, file /x\n";
  const FrameDescription plain{"framelabels", 1, "r", 1, "s.cpp"};
  const std::string unnamed_row = "framelabels        00000001  Unknown               Unknown  Unknown\n";
  const std::string named_row = "framelabels        00000001  r                           1  frame_run.cpp\n";
  EXPECT_EQ(rows_of({plain, plain, plain}, ""), unnamed_row + unnamed_row + unnamed_row);
  // Only the routines of the source named are named.
  FrameDescription in_the_run = plain;
  in_the_run.source = "frame_run.cpp";
  EXPECT_EQ(rows_of({plain, in_the_run, plain}, "frame_run.cpp"),
            unnamed_row + named_row + unnamed_row);

  // The deepest stack has more rows than the limit leaves room for.
  const DescribedStack many =
      stack_of(std::vector<FrameDescription>(platform::kDeepestStack, plain));
  ReportText text;
  compose_report({Condition::FileNotFound, 11, "/x", {}}, {}, &many, {}, text);
  const std::string report(text.rest());
  const std::string overflow = "Stack trace buffer overflow; further frames not shown.\n";
  EXPECT_LT(report.size(), process_end::kReportLimit);
  EXPECT_GT(report.size(), process_end::kReportLimit - 200);
  // Keeps the subtraction in the next line from wrapping around.
  ASSERT_GT(report.size(), overflow.size());
  EXPECT_EQ(report.substr(report.size() - overflow.size()), overflow);
  EXPECT_EQ(report.find(condition + kHeader), 0u);
  // Everything before the overflow line is a prefix of the full listing.
  std::string full = condition + kHeader;
  for (std::size_t i = 0; i < platform::kDeepestStack; ++i) full += unnamed_row;
  // Without this the stack might fit whole, and the cut would not be tested.
  ASSERT_GE(full.size(), process_end::kReportLimit);
  const std::string kept = report.substr(0, report.size() - overflow.size());
  // The last byte kept is not compared: it is the line end before the overflow line, which need
  // not match the full listing where the cut falls inside a row.
  EXPECT_EQ(full.compare(0, kept.size() - 1, kept, 0, kept.size() - 1), 0);
}

// A new DescribedStack has walked unset. Passed like this it still leaves a trace in the report, a
// blank line and the message, while a null stack adds nothing.
TEST(Listing, AWalkThatCannotStart) {
  DescribedStack unwalked;
  EXPECT_EQ(report_of({Condition::WriteError, 10, "x", {}}, {}, &unwalked, "s.cpp"),
            "framelabels: severe (38): error during write, unit 10, file x\n\n"
            "Stack trace terminated abnormally.\n");
}

// The top frame has to be this test's own body, so the frames of raise_failure and of the capture
// below it must not show. The image names are those of the test program: renaming it means
// changing them here.
TEST(Listing, ACapturedStackStartsAtTheRaisingOperation) {
  try {
    failures::raise_failure(Condition::WriteError, 10, "x", failures::NameKind::AsGiven);
  } catch (const failures::IoFailure& failure) {
    ASSERT_TRUE(failure.stack.walked);
    DescribedStack named;
    platform::describe_stack(failure.stack, platform::Naming::Routines, named);
    ASSERT_TRUE(named.walked);
    // Describing a stack neither drops nor adds frames.
    ASSERT_EQ(named.depth, failure.stack.depth);
    const FrameDescription& top = named.frames[0];
#if defined(_WIN32)
    EXPECT_EQ(top.image.view(), "framelabels_tests.exe");
#else
    EXPECT_EQ(top.image.view(), "framelabels_tests");
#endif
    EXPECT_EQ(top.source.view(), "report_test.cpp");
    // TestBody is the method that the TEST macro defines. It is only searched for, as the text
    // around it differs between compilers.
    EXPECT_NE(top.routine.view().find("TestBody"), std::string::npos);
    // Without names, the same image and offset.
    DescribedStack unnamed_stack;
    // The same captured stack is described again, so image and offset can be compared directly;
    // only the routine must be empty.
    platform::describe_stack(failure.stack, platform::Naming::ImagesOnly, unnamed_stack);
    const FrameDescription& unnamed = unnamed_stack.frames[0];
    EXPECT_EQ(unnamed.image.view(), top.image.view());
    EXPECT_EQ(unnamed.image_offset, top.image_offset);
    EXPECT_TRUE(unnamed.routine.empty());
  }
}

}  // namespace
