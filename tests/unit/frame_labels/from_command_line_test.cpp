// framelabels-from's command line: which arguments start a run and from where, which ask for the
// help or the version, and which are usage errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame_labels/from_command_line.h"

namespace {

using frame_labels::FromCommand;
using frame_labels::FromRequest;
using frame_labels::parse_from_command;

// Parses with the option forms left at their default. The rows that go through here expect "/?" to
// be refused as a frame number; the test that wants it as help calls the parser itself and passes
// its own forms.
FromCommand parse(const std::vector<std::string_view>& arguments) {
  return parse_from_command(arguments);
}
// The arguments as a trace names them, each in brackets.
std::string bracketed(const std::vector<std::string_view>& arguments) {
  // Brackets keep apart command lines that would read alike once joined: {"--", "3"} gives
  // "[--][3]", while the single argument "-- 3" gives "[-- 3]". No arguments give an empty name.
  std::string name;
  for (const std::string_view argument : arguments) name += "[" + std::string(argument) + "]";
  return name;
}

// The vector holds a view into the caller's string, not a copy, so that string has to live through
// the call.
FromCommand parse_one(const std::string& argument) {
  const std::vector<std::string_view> arguments{argument};
  return parse_from_command(arguments);
}

TEST(FromCommandLine, TakesOneDecimalFrameFrom1To9999OrAnOption) {
  // Expected behind the quoted argument when it is anything but plain digits: a sign, a space, a
  // letter, a digit of another script, or nothing at all, as in "''".
  const std::string not_a_number = " is not a frame number: N is from 1 to 9999, in the digits 0 to 9";
  // Expected when the argument is digits only but its value lies outside 1 to 9999. The row of
  // twenty nines exceeds 64 bits, so a parser that let the value wrap could take it for a valid
  // frame. Length alone must not decide either: 42 behind 22 zeros is still frame 42.
  const std::string out_of_range = " is out of range: N is from 1 to 9999";
  // Two rows expect this text, the empty command line and a lone "--", which ends the options
  // without supplying a frame.
  const std::string nothing = "no frame given: a frame number N from 1 to 9999, or --continue";
  struct Case {
    // Views of string literals, which last for the whole program. The row with an embedded zero
    // byte gives its length, 2, because a view made from the bare literal would stop at the zero
    // and read as a valid "3".
    std::vector<std::string_view> arguments;
    FromRequest request;
    // Compared for Run rows only; the 0 in the others is a filler, not an expected value.
    int first_index;      // Run
    // Compared for every row, so a request that is not a usage error has to leave the problem text
    // empty.
    std::string problem;  // Usage
  } cases[] = {
      {{"1"}, FromRequest::Run, 1, ""},
      {{"7"}, FromRequest::Run, 7, ""},
      {{"0007"}, FromRequest::Run, 7, ""},
      {{"000000000000000000000042"}, FromRequest::Run, 42, ""},
      {{"9999"}, FromRequest::Run, 9999, ""},
      {{"09999"}, FromRequest::Run, 9999, ""},
      {{"--", "3"}, FromRequest::Run, 3, ""},
      {{"3", "--"}, FromRequest::Run, 3, ""},
      {{"--help"}, FromRequest::Help, 0, ""},
      {{"-h"}, FromRequest::Help, 0, ""},
      {{"--version"}, FromRequest::Version, 0, ""},
      {{"--continue"}, FromRequest::Continue, 0, ""},
      {{"--continue", "--"}, FromRequest::Continue, 0, ""},
      {{}, FromRequest::Usage, 0, nothing},
      {{"--"}, FromRequest::Usage, 0, nothing},
      {{"0"}, FromRequest::Usage, 0, "'0'" + out_of_range},
      {{"0000"}, FromRequest::Usage, 0, "'0000'" + out_of_range},
      {{"10000"}, FromRequest::Usage, 0, "'10000'" + out_of_range},
      {{"99999999999999999999"}, FromRequest::Usage, 0, "'99999999999999999999'" + out_of_range},
      {{"-3"}, FromRequest::Usage, 0, "'-3'" + not_a_number},
      {{"+5"}, FromRequest::Usage, 0, "'+5'" + not_a_number},
      {{" 5"}, FromRequest::Usage, 0, "' 5'" + not_a_number},
      {{"5 "}, FromRequest::Usage, 0, "'5 '" + not_a_number},
      {{"7x"}, FromRequest::Usage, 0, "'7x'" + not_a_number},
      {{"x7"}, FromRequest::Usage, 0, "'x7'" + not_a_number},
      {{"0x10"}, FromRequest::Usage, 0, "'0x10'" + not_a_number},
      {{"1e3"}, FromRequest::Usage, 0, "'1e3'" + not_a_number},
      {{"3.0"}, FromRequest::Usage, 0, "'3.0'" + not_a_number},
      {{"-"}, FromRequest::Usage, 0, "'-'" + not_a_number},
      // ARABIC-INDIC DIGIT THREE, and the full-width 07 as Windows passes it on wide.
      {{"\xd9\xa3"}, FromRequest::Usage, 0, "'\xd9\xa3'" + not_a_number},
      {{"\xef\xbc\x90\xef\xbc\x97"}, FromRequest::Usage, 0,
       "'\xef\xbc\x90\xef\xbc\x97'" + not_a_number},
      {{""}, FromRequest::Usage, 0, "''" + not_a_number},
      // A control character is shown, never passed on to the terminal.
      {{std::string_view("3\0", 2)}, FromRequest::Usage, 0, "'3\\x00'" + not_a_number},
      {{"3\n\x1b[2J"}, FromRequest::Usage, 0, "'3\\x0A\\x1B[2J'" + not_a_number},
      {{"-- 3"}, FromRequest::Usage, 0, "unknown option '-- 3'"},
      {{"--", "--help"}, FromRequest::Usage, 0, "'--help'" + not_a_number},
      {{"--", "--"}, FromRequest::Usage, 0, "'--'" + not_a_number},
      {{"--", "-3"}, FromRequest::Usage, 0, "'-3'" + not_a_number},
      {{"3", "4"}, FromRequest::Usage, 0, "too many arguments: '4' after '3'"},
      {{"--help", "3"}, FromRequest::Usage, 0, "too many arguments: '3' after '--help'"},
      {{"3", "--help"}, FromRequest::Usage, 0, "too many arguments: '--help' after '3'"},
      {{"--continue", "3"}, FromRequest::Usage, 0, "too many arguments: '3' after '--continue'"},
      {{"--continue", "--continue"}, FromRequest::Usage, 0,
       "too many arguments: '--continue' after '--continue'"},
      {{"x", "3"}, FromRequest::Usage, 0, "too many arguments: '3' after 'x'"},
      // An unknown option is named wherever it stands.
      {{"3", "--bogus"}, FromRequest::Usage, 0, "unknown option '--bogus'"},
      {{"--frame=3"}, FromRequest::Usage, 0, "unknown option '--frame=3'"},
      {{"--continue=3"}, FromRequest::Usage, 0, "unknown option '--continue=3'"},
      {{"--HELP"}, FromRequest::Usage, 0, "unknown option '--HELP'"},
      {{"-H"}, FromRequest::Usage, 0, "unknown option '-H'"},
      {{"-hv"}, FromRequest::Usage, 0, "unknown option '-hv'"},
      {{"--versions"}, FromRequest::Usage, 0, "unknown option '--versions'"},
      {{"---"}, FromRequest::Usage, 0, "unknown option '---'"},
      {{"/?"}, FromRequest::Usage, 0, "'/?'" + not_a_number},
  };
  for (const Case& row : cases) {
    // The EXPECT checks below do not stop the loop, so one run can report several rows; the trace
    // tells which arguments each failure belongs to.
    SCOPED_TRACE(bracketed(row.arguments));
    const FromCommand command = parse(row.arguments);
    EXPECT_EQ(command.request, row.request);
    if (row.request == FromRequest::Run) {
      EXPECT_EQ(command.first_index, row.first_index);
    }
    EXPECT_EQ(command.problem, row.problem);
    // The flag has to be true for the two rows with nothing asked and false for the rest,
    // including other usage errors such as "0". It thus separates an empty request from a wrong
    // one.
    EXPECT_EQ(command.asked_nothing, row.problem == nothing);
  }
}

// The user's word on a doubted ending goes with N or --continue, in any place, once.
TEST(FromCommandLine, TheUsersWordGoesWithARun) {
  using record_files::EndingWord;
  struct Case {
    std::vector<std::string_view> arguments;
    FromRequest request;
    // None is expected wherever no run results, even if the option was typed: "--help
    // --cut-appended" is still plain help, and a refused line hands on no word.
    EndingWord word;
    // A second word is refused even when it repeats the first, as with "--keep-ending" given
    // twice. Behind "--" the same text is no option any more and is judged as a frame number.
    std::string problem;
  } cases[] = {
      {{"3", "--cut-appended"}, FromRequest::Run, EndingWord::CutAppended, ""},
      {{"--keep-ending", "3"}, FromRequest::Run, EndingWord::KeepEnding, ""},
      {{"--continue", "--cut-appended"}, FromRequest::Continue, EndingWord::CutAppended, ""},
      {{"--keep-ending", "--continue"}, FromRequest::Continue, EndingWord::KeepEnding, ""},
      {{"--continue"}, FromRequest::Continue, EndingWord::None, ""},
      {{"--cut-appended", "--", "4"}, FromRequest::Run, EndingWord::CutAppended, ""},
      {{"--help", "--cut-appended"}, FromRequest::Help, EndingWord::None, ""},
      {{"3", "--cut-appended", "--keep-ending"}, FromRequest::Usage, EndingWord::None,
       "'--keep-ending' after '--cut-appended': give one of them"},
      {{"--keep-ending", "--continue", "--keep-ending"}, FromRequest::Usage, EndingWord::None,
       "'--keep-ending' after '--keep-ending': give one of them"},
      {{"--cut-appended"}, FromRequest::Usage, EndingWord::None,
       "'--cut-appended' is for a run: framelabels-from N --cut-appended, or framelabels-from "
       "--continue --cut-appended"},
      {{"--", "--cut-appended"}, FromRequest::Usage, EndingWord::None,
       "'--cut-appended' is not a frame number: N is from 1 to 9999, in the digits 0 to 9"},
      {{"--cut"}, FromRequest::Usage, EndingWord::None, "unknown option '--cut'"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(bracketed(row.arguments));
    const FromCommand command = parse(row.arguments);
    EXPECT_EQ(command.request, row.request);
    EXPECT_EQ(command.ending_word, row.word);
    EXPECT_EQ(command.problem, row.problem);
  }
}

// "/?" is --help where the platform's own tools take it so, and nowhere else an option.
TEST(FromCommandLine, SlashQuestionMarkIsHelpWhereThePlatformSaysSo) {
  // The form is switched on by hand instead of being taken from the build's platform, so these
  // rows run the same everywhere.
  const frame_labels::OptionForms windows{.slash_help = true};
  struct Case {
    std::vector<std::string_view> arguments;
    FromRequest request;
    std::string problem;
  } cases[] = {
      {{"/?"}, FromRequest::Help, ""},
      {{"/h"}, FromRequest::Usage,
       "'/h' is not a frame number: N is from 1 to 9999, in the digits 0 to 9"},
      {{"--", "/?"}, FromRequest::Usage,
       "'/?' is not a frame number: N is from 1 to 9999, in the digits 0 to 9"},
      {{"/?", "3"}, FromRequest::Usage, "too many arguments: '3' after '/?'"},
      {{"7"}, FromRequest::Run, ""},
      {{"-h"}, FromRequest::Help, ""},
  };
  for (const Case& row : cases) {
    // The check for an empty list comes first because indexing an empty vector is undefined.
    SCOPED_TRACE(row.arguments.empty() ? "" : std::string(row.arguments[0]));
    // "/?" keeps the rules of the other options here: behind "--" it is a failed frame number, and
    // a "3" after it is one argument too many.
    const FromCommand command = parse_from_command(row.arguments, windows);
    EXPECT_EQ(command.request, row.request);
    EXPECT_EQ(command.problem, row.problem);
  }
}

// An argument shown in a message is cut, at a character's start, after 64 bytes.
TEST(FromCommandLine, ALongArgumentIsShownCut) {
  // Six bytes over the limit: the message keeps the first 64 and puts the dots inside the closing
  // quote.
  const std::string digits(70, '1');
  EXPECT_EQ(parse_one(digits).problem,
            "'" + std::string(64, '1') + "...' is out of range: N is from 1 to 9999");
  // "é" is two bytes: the 32nd would stand across byte 64.
  std::string accents = "x";
  // The leading "x" shifts each two-byte character to an odd offset. Without it, 32 of them would
  // fill 64 bytes exactly and the cut would never meet a split character.
  for (int count = 0; count < 40; ++count) accents += "\xc3\xa9";
  std::string shown = "x";
  // 1 + 31 * 2 = 63 bytes; the next character would take bytes 64 and 65, so the shown text ends
  // one byte short of the limit.
  for (int count = 0; count < 31; ++count) shown += "\xc3\xa9";
  EXPECT_EQ(parse_one(accents).problem,
            "'" + shown + "...' is not a frame number: N is from 1 to 9999, in the digits 0 to 9");
  // Exactly at the limit, so the argument is shown whole and without dots; a cut that began at 64
  // instead of after it would fail here.
  const std::string sixty_four(64, 'y');
  EXPECT_EQ(parse_one(sixty_four).problem,
            "'" + sixty_four + "' is not a frame number: N is from 1 to 9999, in the digits 0 to 9");
}

}  // namespace
