// A tiny reference splitter for the fuzzers: how the bytes of a file cut into records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct Record {
  std::int64_t start;  // offset of its first byte
  std::int64_t next;   // offset behind its line end
  std::string text;    // without LF and the one CR before it
  bool mark;           // a lone Ctrl-Z: end of file for a read
};

inline std::vector<Record> split_records(std::string_view bytes) {
  std::vector<Record> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    std::string text;
    std::size_t next;
    if (lf == std::string_view::npos) {
      text = std::string(bytes.substr(start));
      next = bytes.size();
    } else {
      text = std::string(bytes.substr(start, lf - start));
      if (!text.empty() && text.back() == '\r') text.pop_back();
      next = lf + 1;
    }
    const bool mark = text == "\x1a";
    records.push_back(Record{static_cast<std::int64_t>(start), static_cast<std::int64_t>(next),
                             std::move(text), mark});
    start = next;
  }
  return records;
}

// The 200 columns a record reads as.
inline std::string columns_of(const std::string& text) {
  std::string columns = text.substr(0, 200);
  columns.resize(200, ' ');
  return columns;
}

}  // namespace fuzzing
