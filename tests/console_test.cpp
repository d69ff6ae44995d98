/*
 * Checks how console text is formatted, written and read. The formatting tests compare integer
 * fields, free-form lines and fixed layouts with literal strings and touch no system call. The
 * tests on ConsoleTest go through a fake system layer that records the output, counts calls and
 * fails a chosen one by its running number. That number counts on through a whole test, and the
 * console binding made by a first read or write is kept for later ones, so a test that needs a
 * fresh lookup has to forget the binding first.
 */
#include <cerrno>
#include <climits>
#include <vector>

#include "record_fixture.h"

namespace {

using failures::Condition;
using console_lines::FixedLayoutElement;
using console_lines::FreeFormItem;
using testing_support::Call;
using testing_support::expect_failure;

// The sign takes a column and the minimum digits are zero-filled: -5 in width 3 with two digits is
// "-05", while width 2 has no room and gives asterisks. A minimum of 0 turns the value 0 into
// blanks. INT_MIN has no positive counterpart in 32 bits, so its digits must come out right
// without a plain negation; its 11 characters fit width 12 but not 10.
TEST(IntegerField, WidthDigitsAndOverflow) {
  struct Case {
    std::int32_t value;
    int width;
    int min_digits;
    const char* text;
  } cases[] = {
      {1, 4, 4, "0001"},          {9999, 4, 4, "9999"},       {10000, 4, 4, "****"},
      {-1, 4, 4, "****"},         {1, 5, 0, "    1"},         {12345, 5, 0, "12345"},
      {100000, 5, 0, "*****"},    {0, 5, 0, "     "},         {0, 12, 1, "           0"},
      {-5, 3, 2, "-05"},          {-5, 2, 2, "**"},           {2147483647, 12, 1, "  2147483647"},
      {INT_MIN, 12, 1, " -2147483648"},                       {INT_MIN, 10, 0, "**********"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.value) + " w" + std::to_string(row.width));
    EXPECT_EQ(console_lines::format_integer_field(row.value, row.width, row.min_digits), row.text);
  }
}

// A line starts with a blank, which leaves 79 columns for text. An integer takes 12 columns: after
// a 75-character text 76 are used, 88 would be needed, so the number moves to the next line. After
// an integer, a blank and 67 characters end exactly at column 80; with 68, the last character goes
// to a new line.
TEST(FreeForm, LaysOutItemsInEightyColumns) {
  const std::string t100(100, 'a');
  const std::string t80(80, 'b');
  const std::string t75(75, 'c');
  const std::string t67(67, 'd');
  const std::string t68(68, 'e');
  const std::string t200(200, 'f');
  const std::string banner(50, 'g');
  struct Case {
    const char* name;
    std::vector<FreeFormItem> items;
    std::vector<std::string> lines;
  } cases[] = {
      {"banner", {FreeFormItem::text_item(banner)}, {" " + banner}},
      {"frame line",
       {FreeFormItem::integer_item(1), FreeFormItem::logical_item(true),
        FreeFormItem::text_item("FRAME0001.pov")},
       {"           1 T FRAME0001.pov"}},
      {"frame line 10000",
       {FreeFormItem::integer_item(10000), FreeFormItem::logical_item(false),
        FreeFormItem::text_item("FRAME****.pov")},
       {"       10000 F FRAME****.pov"}},
      {"two texts, no blank between",
       {FreeFormItem::text_item("Error in finding "),
        FreeFormItem::text_item("This povray file contains only the labels")},
       {" Error in finding This povray file contains only the labels"}},
      {"a text of 100 is split", {FreeFormItem::text_item(t100)},
       {" " + t100.substr(0, 79), " " + t100.substr(79)}},
      {"a text of exactly 80", {FreeFormItem::text_item(t80)},
       {" " + t80.substr(0, 79), " " + t80.substr(79)}},
      {"a text of 200 over three lines", {FreeFormItem::text_item(t200)},
       {" " + t200.substr(0, 79), " " + t200.substr(79, 79), " " + t200.substr(158)}},
      {"a number that does not fit moves",
       {FreeFormItem::text_item(t75), FreeFormItem::integer_item(5)},
       {" " + t75, "           5"}},
      {"a text filling the line after a number",
       {FreeFormItem::integer_item(7), FreeFormItem::text_item(t67)},
       {"           7 " + t67}},
      {"a text one too long after a number",
       {FreeFormItem::integer_item(7), FreeFormItem::text_item(t68)},
       {"           7 " + t68.substr(0, 67), " " + t68.substr(67)}},
      {"a text that does not fit moves whole",
       {FreeFormItem::text_item(t75), FreeFormItem::text_item("wxyz12")},
       {" " + t75, " wxyz12"}},
      {"numbers and logicals side by side",
       {FreeFormItem::integer_item(-3), FreeFormItem::logical_item(false),
        FreeFormItem::integer_item(0)},
       {"          -3 F           0"}},
      {"a number after a text gets no blank",
       {FreeFormItem::text_item("n="), FreeFormItem::integer_item(4)},
       {" n=           4"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> lines = console_lines::lay_out_free_form(row.items);
    EXPECT_EQ(lines, row.lines);
    // Checked apart from the expected lines, so that a row added with an overlong expectation
    // fails too.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u);
  }
}

// 5 + 4 + 4 = 13 columns; an index above 9999 fills the field with asterisks and leaves the width
// unchanged.
constexpr FixedLayoutElement kSceneName[] = {FixedLayoutElement::text("FRAME"),
                                             FixedLayoutElement::field(4, 4),
                                             FixedLayoutElement::text(".pov")};

TEST(FixedLayout, FormatsIntoABlankFilledFixedLine) {
  struct Case {
    std::int32_t index;
    const char* name;
  } cases[] = {{1, "FRAME0001.pov"}, {9999, "FRAME9999.pov"}, {10000, "FRAME****.pov"}};
  for (const Case& row : cases) {
    record_files::FixedLine line;
    // Old content in all 200 columns shows whether the formatting blanks what lies behind the
    // name: 13 columns of name and 187 of blanks.
    line.assign(std::string(200, '#'));
    console_lines::format_fixed_layout(kSceneName, {{row.index}}, line);
    EXPECT_EQ(line.all_columns(), std::string(row.name) + std::string(187, ' '));
  }
}

class ConsoleTest : public testing_support::RecordTest {};

TEST_F(ConsoleTest, EveryLineIsOneWriteEndingInCrLf) {
  constexpr FixedLayoutElement progress[] = {FixedLayoutElement::text(" Dealing with index"),
                                             FixedLayoutElement::field(5, 0)};
  console_lines::write_fixed_layout(progress, {{1}});
  console_lines::write_fixed_layout(progress, {{12345}});
  console_lines::write_fixed_layout(progress, {{100000}});
  // One write a line, CR LF included; text and line end written separately would count 6.
  EXPECT_EQ(calls.count(Call::ConsoleWrite), 3);
  // 100 characters are laid out as lines of 79 and 21, so two more writes bring the count to 5.
  console_lines::write_free_form({FreeFormItem::text_item(std::string(100, 'a'))});
  EXPECT_EQ(calls.count(Call::ConsoleWrite), 5);
  EXPECT_EQ(calls.console_output,
            " Dealing with index    1\r\n Dealing with index12345\r\n Dealing with index*****\r\n " +
                std::string(79, 'a') + "\r\n " + std::string(21, 'a') + "\r\n");
}

TEST_F(ConsoleTest, RefusedWriteRaises38) {
  // The second write is the one refused, so the output must keep the first line and nothing of the
  // second. The same error on a read means end of input; here it is a write error.
  calls.fail(Call::ConsoleWrite, 2, testing_support::kEndOfInput);
  console_lines::write_console_line("first");
  expect_failure([] { console_lines::write_console_line("second"); }, Condition::WriteError, -1,
                 "CONOUT$", testing_support::kEndOfInput);
  EXPECT_EQ(calls.console_output, "first\r\n");
}

TEST_F(ConsoleTest, InvalidStandardOutputUsesTheConsoleDevice) {
  calls.fail(Call::StandardStream, 1, testing_support::kIoError);
  console_lines::write_console_line("shown");
  console_lines::write_console_line("again");
  // One open for two writes: the device stays bound after the first.
  EXPECT_EQ(calls.count(Call::OpenConsole), 1);
  EXPECT_EQ(calls.console_output, "shown\r\nagain\r\n");
}

TEST_F(ConsoleTest, NeitherStandardOutputNorConsoleRaises38) {
  calls.fail(Call::StandardStream, 1, testing_support::kIoError);
  calls.fail(Call::OpenConsole, 1, testing_support::kNotFound);
  // The error reported is that of the device's open, the last resort, not that of the failed
  // standard stream.
  expect_failure([] { console_lines::write_console_line("lost"); }, Condition::WriteError, -1,
                 "CONOUT$", testing_support::kNotFound);
}

// Bytes taken beyond the line would be lost to whoever reads the pipe next, so "rest" must stay in
// it. Ctrl-Z ends the input only when alone on its line, carriage returns aside; doubled or behind
// another character it is ordinary data.
TEST_F(ConsoleTest, ReadsOneLineFromAPipeByteByByte) {
  struct Case {
    const char* name;
    std::string input;
    int consumed;   // bytes taken from the pipe
    bool end;       // condition 24
  } cases[] = {
      {"a line with CR LF", "abc\r\nrest\n", 5, false},
      {"an empty line", "\r\nrest", 2, false},
      {"a last line without LF", "abc", 3, false},
      {"nothing at all", "", 0, true},
      {"a lone Ctrl-Z line", "\x1a\r\r\nrest", 4, true},
      {"a lone Ctrl-Z at the end", "\x1a", 1, true},
      {"two Ctrl-Z are a line", "\x1a\x1a\n", 3, false},
      {"Ctrl-Z behind a character", "x\x1a\n", 3, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing_support::FaultySystemCalls console;
    // Declared after console, so it is destroyed first and the fake outlives its use as the system
    // layer.
    platform::ScopedSystemCalls seam(console);
    // Without this a row would go on with the binding made under an earlier row's fake.
    console_lines::forget_console_binding();
    console.set_console_input(row.input);
    if (row.end) {
      expect_failure([] { console_lines::read_console_line(); }, Condition::EndOfFileDuringRead, -4,
                     "CONIN$");
    } else {
      console_lines::read_console_line();
    }
    // One read a byte, and the one that meets the end where the input ends first.
    const bool met_end = static_cast<std::size_t>(row.consumed) == row.input.size() &&
                         row.input.find('\n') == std::string::npos;
    // "abc" takes 3 reads and a fourth that meets the end; "abc\r\nrest\n" takes 5, as the LF
    // already ends the line.
    EXPECT_EQ(console.count(Call::ConsoleRead), row.consumed + (met_end ? 1 : 0));
    EXPECT_TRUE(console.console_output.empty());
  }
}

TEST_F(ConsoleTest, ATerminalDeliversWholeLines) {
  calls.console_is_pipe = false;
  calls.set_console_input("typed line\r\nnext\n");
  console_lines::read_console_line();
  // Byte by byte, "typed line" with its CR LF would take 12 reads.
  EXPECT_EQ(calls.count(Call::ConsoleRead), 1);
}

// The error alone decides the condition here: an I/O error is a read error, a broken pipe the end
// of the input.
TEST_F(ConsoleTest, ReadFailures) {
  calls.fail(Call::ConsoleRead, 1, testing_support::kIoError);
  calls.fail(Call::ConsoleRead, 2, testing_support::kEndOfInput);
  calls.set_console_input("never read\n");
  expect_failure([] { console_lines::read_console_line(); }, Condition::ReadError, -4, "CONIN$",
                 testing_support::kIoError);
  // A broken pipe is the end of the input, with the system's word for it.
  expect_failure([] { console_lines::read_console_line(); }, Condition::EndOfFileDuringRead, -4,
                 "CONIN$", testing_support::kEndOfInput);
  // The two failed reads above were calls 1 and 2, so this hits the next one. An interrupted read
  // must be tried again: an exception from the call below would fail the test.
  calls.fail(Call::ConsoleRead, 3, testing_support::kInterrupted);
  console_lines::read_console_line();
}

TEST_F(ConsoleTest, InvalidStandardInputUsesTheConsoleDevice) {
  calls.set_console_input("typed\n");
  calls.fail(Call::StandardStream, 1, testing_support::kIoError);
  console_lines::read_console_line();
  EXPECT_EQ(calls.count(Call::OpenConsole), 1);
  // With the binding kept, the next read would not ask for the standard stream again and the
  // failures set below would not be met.
  console_lines::forget_console_binding();
  calls.fail(Call::StandardStream, 2, testing_support::kIoError);
  // Number 2, because the first read already opened the device once.
  calls.fail(Call::OpenConsole, 2, testing_support::kNotFound);
  expect_failure([] { console_lines::read_console_line(); }, Condition::ReadError, -4, "CONIN$",
                 testing_support::kNotFound);
}

}  // namespace
