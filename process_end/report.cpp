#include "process_end/report.h"

namespace process_end {

using failures::Condition;
using failures::ConditionRow;
using failures::row_of;
using platform::FrameDescription;

namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kOverflowLine = "Stack trace buffer overflow; further frames not shown.\n";
constexpr std::string_view kAbnormalEnd = "\nStack trace terminated abnormally.\n";
constexpr std::size_t kNameColumns = 17;
constexpr std::size_t kLineColumns = 10;

std::string padded(std::string_view text, std::size_t columns) {
  std::string field(text.substr(0, columns));
  field.resize(columns, ' ');
  return field;
}

std::string right_aligned(std::string_view text, std::size_t columns) {
  text = text.substr(0, columns);
  return std::string(columns - text.size(), ' ').append(text);
}

std::string hex8(std::uintptr_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// A file name as a report shows it: its control characters (C0 and DEL) as \xHH, so that a
// name cannot move the cursor, retitle the terminal or forge a line of its own.
void append_shown(std::string& line, std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) {
      line.append("\\x").push_back(kDigits[byte >> 4]);
      line.push_back(kDigits[byte & 0xF]);
    } else {
      line.push_back(character);
    }
  }
}

}  // namespace

std::string system_line(std::string_view description) {
  return std::string(kReportTag).append(": ").append(description).append("\n");
}

std::string condition_line(Condition condition, std::int32_t unit_number,
                           std::string_view file_name) {
  const ConditionRow& row = row_of(condition);
  std::string line(kReportTag);
  line.append(": ").append(row.severity).append(" (");
  line.append(std::to_string(static_cast<std::int32_t>(condition))).append("): ");
  const std::string_view message = row.message_template;
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (message.substr(at, 2) == "%d") {
      line.append(std::to_string(unit_number));
      ++at;
    } else if (message.substr(at, 2) == "%s") {
      append_shown(line, file_name);
      ++at;
    } else {
      line.push_back(message[at]);
    }
  }
  return line;
}

std::string listing_header() {
  return padded("Image", 19) + padded("PC", 10) + padded("Routine", 19) + padded("Line", 12) +
         padded("Source", 19) + '\n';
}

std::string listing_row(const FrameDescription& frame, bool named) {
  std::string row = padded(frame.image, kNameColumns) + "  " +
                    hex8(frame.image_offset & 0xFFFFFFFFu) + "  ";
  if (named) {
    row += padded(frame.routine, kNameColumns) + "  " +
           right_aligned(std::to_string(frame.line), kLineColumns) + "  " + frame.source;
  } else {
    row += padded(kUnknown, kNameColumns) + "  " + right_aligned(kUnknown, kLineColumns) + "  " +
           std::string(kUnknown);
  }
  return row + '\n';
}

std::string compose_report(std::string_view condition,
                           const std::optional<std::vector<FrameDescription>>& frames,
                           std::string_view named_source) {
  std::string report(condition);
  report.push_back('\n');
  if (!frames) return report.append(kAbnormalEnd);
  report.append(listing_header());
  for (const FrameDescription& frame : *frames) {
    const bool named = !named_source.empty() && !frame.routine.empty() &&
                       frame.source == named_source;
    report.append(listing_row(frame, named));
  }
  if (report.size() < kReportLimit) return report;
  // Cut the rows where the space ends, leaving room for the overflow line.
  const std::size_t room = kReportLimit - 1 - kOverflowLine.size() - 1;
  report.resize(room);
  if (report.back() != '\n') report.push_back('\n');
  return report.append(kOverflowLine);
}

std::string cannot_start_report(std::string_view description) {
  return system_line(description)
      .append(kReportTag)
      .append(": the console events cannot be taken; nothing was done\n");
}

}  // namespace process_end
