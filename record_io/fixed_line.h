// FixedLine: the 200-column text field that names are formatted into and lines are read into.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace record_io {

inline constexpr std::size_t kFixedLineColumns = 200;

struct FixedLine {
  std::array<char, kFixedLineColumns> columns;

  FixedLine() { columns.fill(' '); }

  // Puts text from column 1, cut at column 200, and blanks every column behind it.
  void assign(std::string_view text);

  std::string_view all_columns() const { return {columns.data(), columns.size()}; }
  // The columns without their trailing blanks (0x20 only); tabs and NULs stay.
  std::string_view content() const { return without_trailing_blanks(all_columns()); }

  static std::string_view without_trailing_blanks(std::string_view text);
};

// The 1-based column of the leftmost occurrence of text wholly inside the 200 columns, or 0.
std::size_t find_text(const FixedLine& line, std::string_view text);

}  // namespace record_io
