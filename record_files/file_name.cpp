/*
 * Turns the raw columns of a FixedLine into a name to check, show or open. Trimming comes first:
 * the malformed check and both path resolutions take trimmed text. Where no full path within the
 * limit can be had, both resolutions fall back to the trimmed name.
 */
#include "record_files/file_name.h"

#include "platform/system_calls.h"

namespace record_files {

using platform::folder;

namespace {

// Whether the trimmed name has a full path short enough to be shown; into path.
bool resolved_full_path(std::string_view trimmed, platform::PathText* path) {
  return folder().full_path(trimmed, path).ok() && path->size() <= kLongestFullPath;
}

}  // namespace

std::string_view trimmed_name(const FixedLine& name) {
  std::string_view text = name.filled_columns();
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
  // For a name of NULs alone, last is npos and last + 1 wraps to 0, so the result is empty.
  return text.substr(0, last + 1);
}

bool is_malformed(std::string_view trimmed) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return trimmed.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos;
}

ShownName full_path_of(std::string_view trimmed) {
  platform::PathText path;
  return ShownName(resolved_full_path(trimmed, &path) ? path.view() : trimmed);
}

ShownName full_path(const FixedLine& name) { return full_path_of(trimmed_name(name)); }

void system_path(std::string_view trimmed, std::string& path) {
  folder().system_path(trimmed, &path);
  // An unchanged name needs no length check, as the fallback would give the same text.
  if (path == trimmed) return;
  platform::PathText full;
  if (!resolved_full_path(trimmed, &full)) path.assign(trimmed);
}

bool same_path_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace record_files
