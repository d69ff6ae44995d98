/*
 * Fills and searches the blank-padded line; assign overwrites every column, so nothing of an
 * earlier, longer text remains.
 */
#include "record_io/fixed_line.h"

#include <algorithm>

namespace record_io {

void FixedLine::assign(std::string_view text) {
  const std::size_t length = std::min(text.size(), columns.size());
  std::copy_n(text.data(), length, columns.begin());
  std::fill(columns.begin() + static_cast<std::ptrdiff_t>(length), columns.end(), ' ');
}

std::string_view FixedLine::without_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::size_t find_text(const FixedLine& line, std::string_view text) {
  // Index 0 becomes column 1, which leaves 0 free for "not found". The padding is searched too, so
  // text ending in blanks can match there.
  const std::size_t at = line.all_columns().find(text);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace record_io
