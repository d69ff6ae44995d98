// Arbitrary item lists lay out in lines of at most 80 columns that hold every item's characters
// in order; lines that a split text goes on with begin with a blank.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_io/console.h"

namespace {

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

std::string without_blanks(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ') kept.push_back(c);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts;  // kept alive for the items' views
  texts.reserve(size);
  std::vector<record_io::FreeFormItem> items;
  std::string characters;  // every item's characters, as its field shows them
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t kind = data[at++] % 3;
    if (kind == 0) {
      const std::size_t length = at < size ? data[at++] % 200 + 1 : 1;
      std::string text(length, 'x');
      for (std::size_t i = 0; i < length && at < size; ++i) text[i] = static_cast<char>(data[at++]);
      texts.push_back(text);
      items.push_back(record_io::FreeFormItem::text_item(texts.back()));
      characters += text;
    } else if (kind == 1) {
      std::int32_t value = 0;
      const std::size_t take = std::min<std::size_t>(4, size - at);
      std::memcpy(&value, data + at, take);
      at += take;
      items.push_back(record_io::FreeFormItem::integer_item(value));
      characters += std::to_string(value);
    } else {
      const bool value = at < size && (data[at++] & 1) != 0;
      items.push_back(record_io::FreeFormItem::logical_item(value));
      characters += value ? "T" : "F";
    }
  }
  if (items.empty()) return 0;
  const std::vector<std::string> lines = record_io::lay_out_free_form(items);
  check(!lines.empty(), "at least one line");
  std::string joined;
  for (const std::string& line : lines) {
    check(!line.empty(), "no empty line");
    check(line.size() <= 80, "at most 80 columns");
    joined += line;
  }
  check(without_blanks(joined) == without_blanks(characters), "every character, in order");
  // A line that does not start with a numeric field starts with the line-start blank.
  for (const std::string& line : lines) {
    check(line[0] == ' ', "every line begins with a blank");
  }
  return 0;
}
