// FixedLine: the 200-column text field that names are formatted into and lines are read into.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace record_files {

inline constexpr std::size_t kFixedLineColumns = 200;

struct FixedLine {
  // Columns 1 to filled hold what was last put there; every column behind them is a blank, so
  // the content ends within the filled columns and nothing needs to scan the rest. Two bytes
  // behind the 200 columns leave room for a line end, so that a record can go to the system
  // straight from the line.
  std::array<char, kFixedLineColumns + 2> columns;
  std::size_t filled = 0;

  FixedLine() { columns.fill(' '); }

  // Puts text from column 1, cut at column 200, and blanks every column behind it.
  void assign(std::string_view text);

  // Puts count bytes from column at + 1 on; the columns they reach count as filled.
  void put(std::size_t at, const char* bytes, std::size_t count) {
    std::memcpy(columns.data() + at, bytes, count);
    if (at + count > filled) filled = at + count;
  }

  // The first length columns are what the line holds; every column behind them becomes a blank.
  void filled_to(std::size_t length) {
    if (length < filled) {
      // Lines of labels differ by a few columns: eight blanks in one store, where they fit.
      if (filled - length <= 8 && length + 8 <= kFixedLineColumns) {
        std::memcpy(columns.data() + length, "        ", 8);
      } else {
        std::memset(columns.data() + length, ' ', filled - length);
      }
    }
    filled = length;
  }

  std::string_view all_columns() const { return {columns.data(), kFixedLineColumns}; }
  std::string_view filled_columns() const { return {columns.data(), filled}; }
  // The columns without their trailing blanks (0x20 only); tabs and NULs stay.
  std::string_view content() const { return without_trailing_blanks(filled_columns()); }

  static std::string_view without_trailing_blanks(std::string_view text) {
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == ' ') --length;
    return text.substr(0, length);
  }
};

// The 1-based column of the leftmost occurrence of text wholly inside the 200 columns, or 0.
std::size_t find_text(const FixedLine& line, std::string_view text);

}  // namespace record_files
