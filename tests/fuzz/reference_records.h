// A tiny reference splitter for the fuzzers: how the bytes of a file cut into records. Views into
// the bytes, so that checking an input costs little next to running it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

struct Record {
  std::int64_t start;     // offset of its first byte
  std::int64_t next;      // offset behind its line end
  std::string_view text;  // without LF and the one CR before it
  bool mark;              // a lone Ctrl-Z: end of file for a read
};

inline std::vector<Record> split_records(std::string_view bytes) {
  std::vector<Record> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    std::string_view text;
    std::size_t next;
    if (lf == std::string_view::npos) {
      text = bytes.substr(start);
      next = bytes.size();
    } else {
      text = bytes.substr(start, lf - start);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      next = lf + 1;
    }
    records.push_back(Record{static_cast<std::int64_t>(start), static_cast<std::int64_t>(next),
                             text, text == "\x1a"});
    start = next;
  }
  return records;
}

// The first 200 columns of a record's text; a read shows blanks behind them.
inline std::string_view in_columns(std::string_view text) { return text.substr(0, 200); }

// Whether 200 columns read are the record's text padded with blanks.
inline bool reads_as(std::string_view columns, std::string_view text) {
  const std::string_view kept = in_columns(text);
  return columns.size() == 200 && columns.substr(0, kept.size()) == kept &&
         columns.find_first_not_of(' ', kept.size()) == std::string_view::npos;
}

}  // namespace fuzzing
