/*
 * Builds each report by copying pieces of text into the fixed arrays of a ReportText, without
 * taking memory. Every byte goes through a Writer, which drops what no longer fits, so a caller
 * need not check for space before a put. A report with a condition fills two buffers: the system
 * line when the condition's row and the error call for it, then the condition line with the stack
 * listing behind it. The listing uses a full buffer as its sign of overflow and makes room for a
 * closing line. The two plain reports skip the condition table and the stack.
 */
#include "process_end/report.h"

namespace process_end {

using failures::Condition;
using failures::ConditionRow;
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
// The listing's rows put two blanks after a column of this width, which gives the 19 of the
// header's Image and Routine; likewise 10 and two blanks give the 12 of Line.
constexpr std::size_t kNameColumns = 17;
constexpr std::size_t kLineColumns = 10;
constexpr char kDigits[] = "0123456789ABCDEF";

// Text put behind what a buffer holds, cut where the buffer ends.
class Writer {
 public:
  // The capacity comes from the array's type, so one class serves buffers of different sizes. The
  // size is held by reference: the count stays with the buffer's owner after the Writer is gone.
  template <std::size_t kCapacity>
  Writer(std::array<char, kCapacity>& buffer, std::size_t& size)
      : begin_(buffer.data()), capacity_(kCapacity), size_(size) {
    size_ = 0;
  }

  void put(std::string_view text) {
    // The size never exceeds the capacity, so this subtraction cannot wrap; a full buffer takes 0
    // bytes.
    const std::size_t taken = std::min(text.size(), capacity_ - size_);
    std::copy_n(text.data(), taken, begin_ + size_);
    size_ += taken;
  }
  void put_blanks(std::size_t count) {
    for (; count > 0 && size_ < capacity_; --count) begin_[size_++] = ' ';
  }
  // Left-aligned in columns, blank-filled, cut after them.
  void put_padded(std::string_view text, std::size_t columns) {
    // Shortened first, so that columns - text.size() below cannot wrap around.
    text = text.substr(0, columns);
    put(text);
    put_blanks(columns - text.size());
  }
  void put_right_aligned(std::string_view text, std::size_t columns) {
    text = text.substr(0, columns);
    put_blanks(columns - text.size());
    put(text);
  }
  // In decimal, right-aligned in columns (cut after them), or as long as it is without columns.
  void put_decimal(std::int64_t value, std::size_t columns = 0) {
    char digits[24];
    std::size_t at = sizeof digits;
    // Negated as unsigned, since the lowest int64 has no positive counterpart; its 19 digits and
    // sign still fit in 24 characters.
    auto magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                               : static_cast<std::uint64_t>(value);
    // The digits come last first, so they fill the array from its end; the body runs once even for
    // 0, which gives "0".
    do {
      digits[--at] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    const std::string_view text(digits + at, sizeof digits - at);
    if (columns == 0) {
      put(text);
    } else {
      put_right_aligned(text, columns);
    }
  }
  // A name as a report shows it: its control characters (C0 and DEL) as \xHH, so that a name
  // cannot move the cursor, retitle the terminal or forge a line of its own.
  void put_shown(std::string_view name) {
    for (const char character : name) {
      // Where char is signed, a byte from 0x80 up would be negative and pass for a control
      // character; as unsigned it goes out unchanged. An escape byte, 0x1B, becomes \x1B.
      const auto byte = static_cast<unsigned char>(character);
      if (byte < 0x20 || byte == 0x7F) {
        const char escaped[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
        put({escaped, sizeof escaped});
      } else {
        put({&character, 1});
      }
    }
  }
  bool full() const { return size_ == capacity_; }
  // Keeps the first size bytes.
  void cut(std::size_t size) { size_ = std::min(size, size_); }
  char last() const { return size_ == 0 ? '\0' : begin_[size_ - 1]; }

 private:
  char* begin_;
  std::size_t capacity_;
  std::size_t& size_;
};

bool shows(SystemLine rule, platform::SystemError error) {
  // Comes before the rule: without an error there is nothing to describe, even under WhenGiven.
  if (error.kind == FailureKind::None) return false;
  switch (rule) {
    case SystemLine::Never: return false;
    case SystemLine::WhenGiven: return true;
    case SystemLine::UnlessTooManyFiles: return error.kind != FailureKind::TooManyOpenFiles;
  }
  return true;
}

void put_condition_line(const ReportSubject& subject, const ConditionRow& row, Writer& out) {
  out.put(kReportTag);
  out.put(": ");
  out.put(row.severity);
  out.put(" (");
  out.put_decimal(static_cast<std::int32_t>(subject.condition));
  out.put("): ");
  const std::string_view message = row.message_template;
  for (std::size_t at = 0; at < message.size(); ++at) {
    // At the last character substr gives one character, so a lone % at the end is copied as it is.
    // Inserted text is not scanned again: a "%d" inside a name stays.
    if (message.substr(at, 2) == "%d") {
      out.put_decimal(subject.unit_number);
      ++at;
    } else if (message.substr(at, 2) == "%s") {
      out.put_shown(subject.name);
      ++at;
    } else {
      out.put(message.substr(at, 1));
    }
  }
  out.put("\n");
}

void put_listing(const DescribedStack& stack, std::string_view named_source, Writer& out) {
  // Without a completed walk no header or row is written, only this line.
  if (!stack.walked) {
    out.put(kAbnormalEnd);
    return;
  }
  out.put_padded("Image", 19);
  out.put_padded("PC", 10);
  out.put_padded("Routine", 19);
  out.put_padded("Line", 12);
  out.put_padded("Source", 19);
  out.put("\n");
  for (const FrameDescription& frame : stack.described()) {
    // An empty named_source names no frame, even one whose own source is empty too.
    const bool named = !named_source.empty() && !frame.routine.empty() &&
                       frame.source.view() == named_source;
    out.put_padded(frame.image.view(), kNameColumns);
    out.put("  ");
    // The offset's low 32 bits, in eight upper-case hexadecimal digits.
    char hex[8];
    for (std::size_t i = 0; i < sizeof hex; ++i) {
      // Filled from the right, lowest four bits first: offset 0x1A2B gives 00001A2B.
      hex[sizeof hex - 1 - i] = kDigits[(frame.image_offset >> (4 * i)) & 0xF];
    }
    out.put({hex, sizeof hex});
    out.put("  ");
    out.put_padded(named ? frame.routine.view() : kUnknown, kNameColumns);
    out.put("  ");
    if (named) {
      out.put_decimal(frame.line, kLineColumns);
    } else {
      out.put_right_aligned(kUnknown, kLineColumns);
    }
    out.put("  ");
    out.put(named ? frame.source.view() : kUnknown);
    out.put("\n");
  }
  // A full buffer is a report of kReportLimit bytes or more: the rows that fit, the last one cut
  // where the space ends, then the overflow line.
  if (!out.full()) return;
  // Leaves room for the overflow line's 55 bytes, a line end for a cut row, and one byte to stay
  // below the limit: 16384 - 1 - 55 - 1 = 16327, and 16327 + 1 + 55 = 16383.
  out.cut(kReportLimit - 1 - kOverflowLine.size() - 1);
  if (out.last() != '\n') out.put("\n");
  out.put(kOverflowLine);
}

}  // namespace

bool shows_system_line(Condition condition, platform::SystemError error) {
  // Goes by the same rule as compose_report, so the answer agrees with what the report will hold.
  return shows(condition_row(condition).system_line, error);
}

void compose_report(const ReportSubject& subject, std::string_view description,
                    const DescribedStack* stack, std::string_view named_source,
                    ReportText& text) {
  const ConditionRow row = condition_row(subject.condition);
  // Made even when no line follows, because its constructor sets the size to 0 and so clears a
  // line left from an earlier report.
  Writer system_line(text.system_line_, text.system_line_size_);
  if (shows(row.system_line, subject.system_error)) {
    system_line.put(kReportTag);
    system_line.put(": ");
    system_line.put(description);
    system_line.put("\n");
  }
  Writer rest(text.rest_, text.rest_size_);
  put_condition_line(subject, row, rest);
  if (stack != nullptr) put_listing(*stack, named_source, rest);
}

namespace {

// The system's line, then one line of the tool's own.
void compose_plain(std::string_view description, std::string_view what,
                   std::array<char, 512>& system_line, std::size_t& system_line_size,
                   std::array<char, kReportLimit>& rest, std::size_t& rest_size) {
  Writer system(system_line, system_line_size);
  system.put(kReportTag);
  system.put(": ");
  system.put(description);
  system.put("\n");
  Writer line(rest, rest_size);
  line.put(kReportTag);
  line.put(": ");
  line.put(what);
  line.put("\n");
}

}  // namespace

void compose_cannot_start(std::string_view description, ReportText& text) {
  // The members are handed over one by one because ReportText befriends this function, not
  // compose_plain.
  compose_plain(description, "the console events cannot be taken; nothing was done",
                text.system_line_, text.system_line_size_, text.rest_, text.rest_size_);
}

void compose_events_lost(std::string_view description, ReportText& text) {
  compose_plain(description, "the console events can no longer be taken; the run was stopped",
                text.system_line_, text.system_line_size_, text.rest_, text.rest_size_);
}

}  // namespace process_end
