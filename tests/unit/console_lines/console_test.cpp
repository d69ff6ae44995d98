/*
 * Checks how console lines are laid out, written and read, against a console held in strings. The
 * first tests pin the layouts: integer fields, free-form items and fixed layouts. The later ones
 * watch the system calls themselves: how many are made, what they take and leave, and which
 * condition a refused one raises. The module under test remembers its binding to the console
 * between calls, so a test that changes the seam, or wants the streams looked up afresh, must
 * first call forget_console_binding. Call counts run on for the life of a FaultySystemCalls, so
 * the table tests on the fixture set their faults relative to the count so far.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "memory_system_calls.h"
#include "record_fixture.h"

namespace {

using failures::Condition;
using console_lines::FixedLayoutElement;
using console_lines::FreeFormItem;
using testing_support::Call;
using testing_support::expect_failure;

// The lines that write_free_form writes for items, without their line ends, as a console of
// strings takes them.
std::vector<std::string> lines_written(std::span<const FreeFormItem> items) {
  testing_support::MemorySystemCalls memory;
  const platform::ScopedSystemCalls seam(memory);
  // Forgotten before the write so that the streams are looked up through this seam, and again
  // after it so that no binding made through memory outlives it.
  console_lines::forget_console_binding();
  console_lines::write_free_form(items);
  console_lines::forget_console_binding();
  std::vector<std::string> lines;
  std::string_view output = memory.console_output;
  // Each turn cuts one line and its CR LF off the front. Whatever remains had no line end:
  // "a\r\nb" would give the line "a" and leave "b", which the check below reports.
  for (std::size_t end; (end = output.find("\r\n")) != std::string_view::npos;
       output.remove_prefix(end + 2)) {
    lines.emplace_back(output.substr(0, end));
  }
  EXPECT_TRUE(output.empty()) << "a line without its CR LF";
  return lines;
}

// The text format_integer_field puts.
std::string field_text(std::int32_t value, int width, int min_digits) {
  // The field is exactly width characters and starts as question marks, so a column that the
  // formatter leaves untouched shows up as a mismatch instead of passing for a blank.
  std::string field(static_cast<std::size_t>(width), '?');
  console_lines::format_integer_field(value, width, min_digits, field.data());
  return field;
}

// The sign takes a column of its own, and a value that does not fit turns the whole field into
// asterisks: -5 with two digits needs three columns, so width 3 gives "-05" and width 2 gives
// "**". Zero with min_digits 0 has no digits at all and leaves the field blank. INT_MIN needs 11
// columns, and its magnitude does not fit in an int32.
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
    EXPECT_EQ(field_text(row.value, row.width, row.min_digits), row.text);
  }
}

// A line that starts with a text has a blank in front, leaving 79 columns; one that starts with a
// number has the number's 12-column field at once. Numbers and logicals stay whole and move to the
// next line. A text too long for the rest of the line is split when it follows a number, but moves
// whole when it follows another text and fits on a line of its own.
TEST(FreeForm, LaysOutItemsInEightyColumns) {
  const std::string t100(100, 'a');
  const std::string t80(80, 'b');
  const std::string t75(75, 'c');
  // 67 is the most that fits behind a number: 12 columns, one blank and 67 characters make 80. The
  // text of 68 below therefore leaves its last character for the next line.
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
    EXPECT_EQ(lines_written(row.items), row.lines);
  }
}

// What no table row can show for the rows it does not have: for every list of up to three items
// drawn from fields and from texts around the line's width, no line is empty or wider than 80
// columns, and every character of every item comes out once, in order.
TEST(FreeForm, NoLineIsEmptyOrWiderThanEightyColumnsAndNoCharacterIsLost) {
  std::vector<std::string> texts;
  // The lengths crowd around the places where the layout changes: 67 is the room behind a number,
  // 79 the room behind the leading blank, and 159 is the first length that needs a third line.
  for (const std::size_t length : {1, 11, 66, 67, 68, 78, 79, 80, 81, 159, 160, 161, 200}) {
    // Each text repeats a letter of its own, "a" to "m", so texts that change places or lose a
    // character alter the joined output.
    texts.emplace_back(length, static_cast<char>('a' + texts.size()));
  }
  std::vector<FreeFormItem> pool = {FreeFormItem::integer_item(7),
                                    FreeFormItem::integer_item(INT_MIN),
                                    FreeFormItem::logical_item(true)};
  for (const std::string& text : texts) pool.push_back(FreeFormItem::text_item(text));
  const auto shown = [](const FreeFormItem& item) {
    switch (item.kind) {
      case FreeFormItem::Kind::Integer: return std::to_string(item.integer);
      case FreeFormItem::Kind::Logical: return std::string(item.logical ? "T" : "F");
      case FreeFormItem::Kind::Text: return std::string(item.text);
    }
    // Reached only by a kind that the switch does not name.
    return std::string();
  };
  // No item in the pool contains a blank, so this removes only what the layout added and leaves
  // the items' own characters.
  const auto without_blanks = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  int layouts = 0;
  std::vector<FreeFormItem> items;
  // Walks the lists depth first: it checks the current list, then extends it by each pool item in
  // turn and takes that item off again, so the caller finds items unchanged. It is a std::function
  // because the lambda has to call itself by name.
  const std::function<void()> lay_out_all = [&] {
    if (::testing::Test::HasFailure()) return;  // the first list that fails is enough
    if (!items.empty()) {
      ++layouts;
      std::string list;
      // Twelve characters of each item are enough to tell the lists apart without filling the
      // trace with texts of 200.
      for (const FreeFormItem& item : items) list += "[" + shown(item).substr(0, 12) + "]";
      SCOPED_TRACE(list);
      std::string expected;
      for (const FreeFormItem& item : items) expected += shown(item);
      std::string characters;
      for (const std::string& line : lines_written(items)) {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(line.size(), console_lines::kConsoleLineWidth) << line;
        characters += without_blanks(line);
      }
      EXPECT_EQ(characters, expected);
    }
    if (items.size() == 3) return;
    for (const FreeFormItem& item : pool) {
      items.push_back(item);
      lay_out_all();
      items.pop_back();
    }
  };
  lay_out_all();
  // The pool has 3 fields and 13 texts, so 16 + 256 + 4096 = 4368 lists; the empty one is not
  // counted. A walk that ended early or skipped lists would fall short here.
  EXPECT_EQ(layouts, 16 + 16 * 16 + 16 * 16 * 16);
}

// A field of width 4 with at least 4 digits, so 1 becomes 0001 and 10000 becomes four asterisks.
// The name takes 13 columns either way.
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
    // All 200 columns are filled with # first, so the comparison below proves that the formatter
    // blanks the 187 columns behind the name and does not rely on a line that was blank already.
    line.assign(std::string(200, '#'));
    console_lines::format_fixed_layout(kSceneName, {{row.index}}, line);
    EXPECT_EQ(line.all_columns(), std::string(row.name) + std::string(187, ' '));
  }
}

// Takes from RecordTest the counting calls and the string console that the tests below use.
class ConsoleTest : public testing_support::RecordTest {};

TEST_F(ConsoleTest, EveryLineIsOneWriteEndingInCrLf) {
  constexpr FixedLayoutElement progress[] = {FixedLayoutElement::text(" Dealing with index"),
                                             FixedLayoutElement::field(5, 0)};
  console_lines::write_fixed_layout(progress, {{1}});
  console_lines::write_fixed_layout(progress, {{12345}});
  console_lines::write_fixed_layout(progress, {{100000}});
  // One write a line, the CR LF included: a line end sent by a call of its own would double this
  // count.
  EXPECT_EQ(calls.count(Call::ConsoleWrite), 3);
  console_lines::write_free_form({FreeFormItem::text_item(std::string(100, 'a'))});
  // The text of 100 is split into 79 and 21 characters, so a single write_free_form adds two
  // writes to the three before.
  EXPECT_EQ(calls.count(Call::ConsoleWrite), 5);
  EXPECT_EQ(console.output,
            " Dealing with index    1\r\n Dealing with index12345\r\n Dealing with index*****\r\n " +
                std::string(79, 'a') + "\r\n " + std::string(21, 'a') + "\r\n");
}

// Plain functions, so that the tables of the next two tests can hold them as pointers and run
// either direction through the same steps.
void write_first() { console_lines::write_console_line("first"); }
void read_a_line() { console_lines::read_console_line(); }

// A console call that the system refuses raises its direction's condition, after the line before
// it went whole; a refused read takes nothing of the input.
TEST_F(ConsoleTest, ARefusedConsoleCallRaisesItsCondition) {
  struct Case {
    const char* name;
    void (*use)();
    Call refused;
    // The same kEndOfInput serves a write and a read: refusing a write it is a plain WriteError,
    // while on a read it means the end of the input.
    platform::SystemError error;
    Condition condition;
    std::int32_t unit;
    const char* device;
    std::string shown;   // the console output after both uses
    std::string unread;  // the console input left after both uses
  } cases[] = {
      {"a write", write_first, Call::ConsoleWrite, testing_support::kEndOfInput,
       Condition::WriteError, -1, "CONOUT$", "first\r\n", "first\nsecond\n"},
      {"a read", read_a_line, Call::ConsoleRead, testing_support::kIoError, Condition::ReadError,
       -4, "CONIN$", "", "second\n"},
      // A broken pipe is the end of the input, with the system's word for it.
      {"a read of a broken pipe", read_a_line, Call::ConsoleRead, testing_support::kEndOfInput,
       Condition::EndOfFileDuringRead, -4, "CONIN$", "", "second\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The fixture's console and binding last through the whole table, so each row resets them
    // before its first use.
    console_lines::forget_console_binding();
    console.output.clear();
    console.set_input("first\nsecond\n");
    row.use();
    // The fault goes on the next call of that kind, whatever the rows before have used. In the row
    // "a read" the first use takes the 6 bytes of "first\n", so the 7th read is refused.
    calls.fail(row.refused, calls.count(row.refused) + 1, row.error);
    expect_failure(row.use, row.condition, row.unit, row.device, row.error);
    EXPECT_EQ(console.output, row.shown);
    EXPECT_EQ(console.unread(), row.unread);
  }
}

// Either direction binds to the console device when its standard stream is not valid, once, and
// fails as its own condition when neither is there.
TEST_F(ConsoleTest, AnInvalidStandardStreamUsesTheConsoleDevice) {
  struct Case {
    const char* name;
    void (*use)();
    std::string shown;   // the console output after two uses
    std::string unread;  // the console input left after two uses
    Condition condition;
    std::int32_t unit;
    const char* device;
  } cases[] = {
      {"output", write_first, "first\r\nfirst\r\n", "first\nsecond\n", Condition::WriteError, -1,
       "CONOUT$"},
      {"input", read_a_line, "", "", Condition::ReadError, -4, "CONIN$"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    console_lines::forget_console_binding();
    console.output.clear();
    console.set_input("first\nsecond\n");
    // Taken at the start of each row, because the counts include the calls of the row before.
    const int streams = calls.count(Call::StandardStream);
    const int devices = calls.count(Call::OpenConsole);
    calls.fail(Call::StandardStream, streams + 1, testing_support::kIoError);
    row.use();
    row.use();
    // Two uses, one opening: the second use finds the binding that the first one made.
    EXPECT_EQ(calls.count(Call::OpenConsole), devices + 1);
    EXPECT_EQ(console.output, row.shown);
    EXPECT_EQ(console.unread(), row.unread);

    // Without this the binding to the device would still stand, and neither of the faults below
    // would be met.
    console_lines::forget_console_binding();
    calls.fail(Call::StandardStream, calls.count(Call::StandardStream) + 1,
               testing_support::kIoError);
    // The first half made opening devices + 1, so the next one is devices + 2.
    calls.fail(Call::OpenConsole, devices + 2, testing_support::kNotFound);
    // The failure carries the device's error, kNotFound, and not the kIoError of the stream that
    // was tried first.
    expect_failure(row.use, row.condition, row.unit, row.device, testing_support::kNotFound);
  }
}

TEST_F(ConsoleTest, ReadsOneLineFromAPipeByteByByte) {
  struct Case {
    const char* name;
    std::string input;
    int consumed;   // bytes taken from the pipe
    // A lone Ctrl-Z ends the input even with carriage returns before its LF, and that line is
    // consumed whole. With any other character on the line, a second Ctrl-Z included, it is
    // ordinary text.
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
    // A seam of its own for each row, so that the count of reads starts at zero and can be
    // compared directly with the bytes consumed.
    testing_support::MemorySystemCalls memory;
    testing_support::FaultySystemCalls counted(memory);
    platform::ScopedSystemCalls seam(counted);
    console_lines::forget_console_binding();
    memory.set_console_input(row.input);
    if (row.end) {
      expect_failure([] { console_lines::read_console_line(); }, Condition::EndOfFileDuringRead, -4,
                     "CONIN$");
    } else {
      console_lines::read_console_line();
    }
    // One read a byte, and the one that meets the end where the input ends first.
    const bool met_end = static_cast<std::size_t>(row.consumed) == row.input.size() &&
                         row.input.find('\n') == std::string::npos;
    // For "abc" that is 3 bytes and a fourth read that finds the end; for empty input, the one
    // read that finds it. "\x1a\x1a\n" is also consumed to its last byte, but its LF stops the
    // reading, so 3 reads suffice.
    EXPECT_EQ(counted.count(Call::ConsoleRead), row.consumed + (met_end ? 1 : 0));
    EXPECT_EQ(memory.console.unread(), row.input.substr(static_cast<std::size_t>(row.consumed)));
    EXPECT_TRUE(memory.console_output.empty());
  }
}

// A terminal's whole line comes in one read, and what was typed behind it stays for the next.
TEST_F(ConsoleTest, ATerminalDeliversWholeLines) {
  // The fixture's console acts as a pipe unless told otherwise; as a terminal it hands over a line
  // for each read.
  console.is_pipe = false;
  console.set_input("typed line\r\nnext\n");
  console_lines::read_console_line();
  EXPECT_EQ(calls.count(Call::ConsoleRead), 1);
  EXPECT_EQ(console.unread(), "next\n");
  console_lines::read_console_line();
  EXPECT_EQ(calls.count(Call::ConsoleRead), 2);
  EXPECT_EQ(console.unread(), "");
  expect_failure([] { console_lines::read_console_line(); }, Condition::EndOfFileDuringRead, -4,
                 "CONIN$");
  // The end of the input costs a read as well: it is learnt from the third call, not from the
  // second line having been the last.
  EXPECT_EQ(calls.count(Call::ConsoleRead), 3);
}

// Asked again, and the line is read whole, nothing behind it.
TEST_F(ConsoleTest, AnInterruptedConsoleReadIsMadeAgain) {
  console.set_input("line\nafter\n");
  // The interruption meets the very first read, before any byte is taken. Unlike the refusals
  // above, it raises no condition.
  calls.fail(Call::ConsoleRead, 1, testing_support::kInterrupted);
  console_lines::read_console_line();
  EXPECT_EQ(console.unread(), "after\n");
  EXPECT_EQ(calls.count(Call::ConsoleRead), 1 + 5);  // the interrupted read, then one a byte
}

}  // namespace
