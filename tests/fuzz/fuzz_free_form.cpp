// Arbitrary item lists lay out in lines of at most 80 columns that hold every item's characters
// in order; lines that a split text goes on with begin with a blank.
#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console_lines/console.h"
#include "memory_system_calls.h"

namespace {

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

// Whether both hold the same characters in the same order, blanks aside.
bool same_without_blanks(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A text is the next bytes of the input (fewer when it runs out), viewed in one copy of it.
  std::vector<console_lines::FreeFormItem> items;
  items.reserve(size);
  std::string characters;  // every item's characters, as its field shows them
  characters.reserve(size * 11);
  // Texts hold no CR, so that the console's CR LF ends lines and nothing else does.
  std::string input(reinterpret_cast<const char*>(data), size);
  std::replace(input.begin(), input.end(), '\r', 'r');
  const char* const bytes = input.data();
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t kind = data[at++] % 3;
    if (kind == 0) {
      const std::size_t wanted = at < size ? data[at++] % 200 + 1 : 1;
      const std::size_t length = std::min(wanted, size - at);
      const std::string_view text =
          length == 0 ? std::string_view("x") : std::string_view(bytes + at, length);
      at += length;
      items.push_back(console_lines::FreeFormItem::text_item(text));
      characters += text;
    } else if (kind == 1) {
      std::int32_t value = 0;
      const std::size_t take = std::min<std::size_t>(4, size - at);
      std::memcpy(&value, data + at, take);
      at += take;
      items.push_back(console_lines::FreeFormItem::integer_item(value));
      char digits[16];
      characters.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    } else {
      const bool value = at < size && (data[at++] & 1) != 0;
      items.push_back(console_lines::FreeFormItem::logical_item(value));
      characters += value ? 'T' : 'F';
    }
  }
  if (items.empty()) return 0;
  // The lines as the console takes them, through the in-memory seam.
  testing_support::MemorySystemCalls calls;
  const platform::ScopedSystemCalls seam(calls);
  console_lines::forget_console_binding();
  console_lines::write_free_form(items);
  console_lines::forget_console_binding();
  std::vector<std::string> lines;
  std::string_view output = calls.console_output;
  for (std::size_t end; (end = output.find("\r\n")) != std::string_view::npos;
       output.remove_prefix(end + 2)) {
    lines.emplace_back(output.substr(0, end));
  }
  check(output.empty(), "every line ends with CR LF");
  check(!lines.empty(), "at least one line");
  std::string joined;
  joined.reserve(lines.size() * 80);
  for (const std::string& line : lines) {
    check(!line.empty(), "no empty line");
    check(line.size() <= 80, "at most 80 columns");
    joined += line;
  }
  check(same_without_blanks(joined, characters), "every character, in order");
  // A line that does not start with a numeric field starts with the line-start blank.
  for (const std::string& line : lines) {
    check(line[0] == ' ', "every line begins with a blank");
  }
  return 0;
}
