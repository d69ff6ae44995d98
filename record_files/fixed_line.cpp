/*
 * Fills a FixedLine from text and searches its columns.
 */
#include "record_files/fixed_line.h"

#include <algorithm>
#include <cstring>

namespace record_files {

void FixedLine::assign(std::string_view text) {
  const std::size_t length = std::min(text.size(), kFixedLineColumns);
  put(0, text.data(), length);
  // put never lowers filled, so the old extent is still known: 4 bytes over 10 blank columns 5 to
  // 10.
  filled_to(length);
}

std::size_t find_text(const FixedLine& line, std::string_view text) {
  const std::size_t at = line.all_columns().find(text);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace record_files
