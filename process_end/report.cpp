#include "process_end/report.h"

namespace process_end {

using failures::Condition;
using failures::condition_row;
using failures::SystemLine;
using platform::DescribedStack;
using platform::FailureKind;
using platform::FrameDescription;

namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kOverflowLine =
    "Stack trace buffer overflow; further frames not shown.\n";
constexpr std::string_view kAbnormalEnd = "\nStack trace terminated abnormally.\n";
constexpr std::size_t kNameColumns = 17;
constexpr std::size_t kLineColumns = 10;
constexpr char kDigits[] = "0123456789ABCDEF";

using Rest = platform::ShortText<kReportLimit>;

template <typename Text>
void append_padded(Text& out, std::string_view text, std::size_t columns) {
  text = text.substr(0, columns);
  out.append(text);
  for (std::size_t i = text.size(); i < columns; ++i) out.append(" ");
}

template <typename Text>
void append_right_aligned(Text& out, std::string_view text, std::size_t columns) {
  text = text.substr(0, columns);
  for (std::size_t i = text.size(); i < columns; ++i) out.append(" ");
  out.append(text);
}

// value in decimal, with a leading "-" when negative; into digits, which it returns a view of.
std::string_view decimal(std::int64_t value, char (&digits)[24]) {
  std::size_t at = sizeof digits;
  auto magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  return {digits + at, sizeof digits - at};
}

// A name as a report shows it: its control characters (C0 and DEL) as \xHH, so that a name
// cannot move the cursor, retitle the terminal or forge a line of its own.
void append_shown(Rest& line, std::string_view name) {
  for (const char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) {
      const char escaped[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
      line.append({escaped, sizeof escaped});
    } else {
      line.append({&character, 1});
    }
  }
}

void append_condition_line(const ReportSubject& subject, Rest& line) {
  const failures::ConditionRow row = condition_row(subject.condition);
  char digits[24];
  line.append(kReportTag);
  line.append(": ");
  line.append(row.severity);
  line.append(" (");
  line.append(decimal(static_cast<std::int32_t>(subject.condition), digits));
  line.append("): ");
  const std::string_view message = row.message_template;
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (message.substr(at, 2) == "%d") {
      line.append(decimal(subject.unit_number, digits));
      ++at;
    } else if (message.substr(at, 2) == "%s") {
      append_shown(line, subject.name);
      ++at;
    } else {
      line.append(message.substr(at, 1));
    }
  }
  line.append("\n");
}

void append_header(Rest& out) {
  append_padded(out, "Image", 19);
  append_padded(out, "PC", 10);
  append_padded(out, "Routine", 19);
  append_padded(out, "Line", 12);
  append_padded(out, "Source", 19);
  out.append("\n");
}

void append_row(Rest& out, const FrameDescription& frame, bool named) {
  char digits[24];
  append_padded(out, frame.image.view(), kNameColumns);
  out.append("  ");
  // The offset's low 32 bits, in eight upper-case hexadecimal digits.
  char hex[8];
  for (std::size_t i = 0; i < sizeof hex; ++i) {
    hex[sizeof hex - 1 - i] = kDigits[(frame.image_offset >> (4 * i)) & 0xF];
  }
  out.append({hex, sizeof hex});
  out.append("  ");
  if (named) {
    append_padded(out, frame.routine.view(), kNameColumns);
    out.append("  ");
    append_right_aligned(out, decimal(frame.line, digits), kLineColumns);
    out.append("  ");
    out.append(frame.source.view());
  } else {
    append_padded(out, kUnknown, kNameColumns);
    out.append("  ");
    append_right_aligned(out, kUnknown, kLineColumns);
    out.append("  ");
    out.append(kUnknown);
  }
  out.append("\n");
}

// Cuts rest below kReportLimit where rows did not fit, and says so.
void cut_overflowing_rows(Rest& rest) {
  // The rows that fit, the last one cut where the space ends, then the overflow line.
  const std::size_t room = kReportLimit - 1 - kOverflowLine.size() - 1;
  Rest cut(rest.view().substr(0, room));
  if (cut.view().back() != '\n') cut.append("\n");
  cut.append(kOverflowLine);
  rest = cut;
}

}  // namespace

bool shows_system_line(Condition condition, platform::SystemError error) {
  if (error.kind == FailureKind::None) return false;
  switch (condition_row(condition).system_line) {
    case SystemLine::Never: return false;
    case SystemLine::WhenGiven: return true;
    case SystemLine::UnlessTooManyFiles: return error.kind != FailureKind::TooManyOpenFiles;
  }
  return true;
}

void compose_report(const ReportSubject& subject, std::string_view description,
                    const DescribedStack* stack, std::string_view named_source,
                    ReportText& text) {
  text.system_line_ = {};
  if (shows_system_line(subject.condition, subject.system_error)) {
    text.system_line_.append(kReportTag);
    text.system_line_.append(": ");
    text.system_line_.append(description);
    text.system_line_.append("\n");
  }
  Rest& rest = text.rest_;
  rest = {};
  append_condition_line(subject, rest);
  if (stack == nullptr) return;
  if (!stack->walked) {
    rest.append(kAbnormalEnd);
    return;
  }
  append_header(rest);
  for (const FrameDescription& frame : stack->described()) {
    const bool named = !named_source.empty() && !frame.routine.empty() &&
                       frame.source.view() == named_source;
    append_row(rest, frame, named);
  }
  // A full buffer is a listing of kReportLimit bytes or more.
  if (rest.size() == Rest::capacity()) cut_overflowing_rows(rest);
}

void compose_cannot_start(std::string_view description, ReportText& text) {
  text.system_line_ = {};
  text.system_line_.append(kReportTag);
  text.system_line_.append(": ");
  text.system_line_.append(description);
  text.system_line_.append("\n");
  text.rest_ = {};
  text.rest_.append(kReportTag);
  text.rest_.append(": the console events cannot be taken; nothing was done\n");
}

}  // namespace process_end
