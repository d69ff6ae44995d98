// Console lines: the free-form layout of texts, integers and logicals in lines of 80 columns,
// fixed layouts of literal texts and integer fields, one write per line to standard output, and
// the reading of one console line from standard input.
//
// Every line is handed to the system as its characters and CR LF in one write before the call
// returns; nothing is buffered.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record_files/fixed_line.h"

namespace console_lines {

inline constexpr std::size_t kConsoleLineWidth = 80;

struct FreeFormItem {
  enum class Kind { Text, Integer, Logical };
  Kind kind;
  std::string_view text;      // Text: one or more bytes, trailing blanks included
  std::int32_t integer = 0;   // Integer
  bool logical = false;       // Logical

  static FreeFormItem text_item(std::string_view text) { return {Kind::Text, text}; }
  static FreeFormItem integer_item(std::int32_t value) { return {Kind::Integer, {}, value}; }
  static FreeFormItem logical_item(bool value) { return {Kind::Logical, {}, 0, value}; }
};

// Lays out a non-empty item list on new lines and writes each of them.
void write_free_form(std::span<const FreeFormItem> items);
inline void write_free_form(std::initializer_list<FreeFormItem> items) {
  write_free_form(std::span<const FreeFormItem>(items.begin(), items.size()));
}

struct FixedLayoutElement {
  std::string_view literal;  // used unchanged when width is 0
  int width = 0;
  int min_digits = 0;

  static constexpr FixedLayoutElement text(std::string_view literal) { return {literal}; }
  static constexpr FixedLayoutElement field(int width, int min_digits) {
    return {{}, width, min_digits};
  }
};

using FixedLayout = std::span<const FixedLayoutElement>;

// Exactly width characters at out, which has room for them: the value with at least min_digits
// digits, right-aligned, or asterisks when it does not fit.
void format_integer_field(std::int32_t value, int width, int min_digits, char* out);

void write_fixed_layout(FixedLayout layout, std::span<const std::int32_t> values);

// Puts the text from column 1 of target and blanks the rest. Cannot fail.
void format_fixed_layout(FixedLayout layout, std::span<const std::int32_t> values,
                         record_files::FixedLine& target);

// Writes characters and CR LF to the console output in one piece.
void write_console_line(std::string_view characters);

// Reads one line from the console input and discards it. End of input, or a line that is a lone
// Ctrl-Z, raises condition 24; other read failures 39.
void read_console_line();

// Writes text to standard output as the platform's text streams write it (CR LF on Windows), for
// what is no part of the dialogue (framelabels-from's help); false, *refusal the system's words,
// where standard output refused it.
bool write_plain_text(std::string_view text, std::string* refusal);

// Unbinds the console input and output, for tests that swap standard descriptors.
void forget_console_binding();

}  // namespace console_lines
