#include "console_lines/console.h"

#include <array>
#include <cstring>
#include <new>

#include "failures/ending_latch.h"
#include "failures/note.h"
#include "failures/io_failure.h"
#include "platform/system_calls.h"
#include "record_files/text_unit.h"
#include "failures/timings.h"

namespace console_lines {

using failures::Condition;
using failures::deadline_in;
using failures::timings;
using failures::ending_entered_by;
using failures::kConsoleInputName;
using failures::kConsoleInputUnit;
using failures::kConsoleOutputName;
using failures::kConsoleOutputUnit;
using failures::NameKind;
using failures::OperationScope;
using failures::park;
using failures::raise_failure;
using platform::FailureKind;
using platform::FileHandle;
using platform::FileKind;
using platform::retry_if_interrupted;
using platform::Stream;
using platform::SysResult;
using platform::console;
using platform::ConsoleCalls;
using platform::SystemError;
using platform::write_all_to_console;
using record_files::FixedLine;
using record_files::kFixedLineColumns;

namespace {

constexpr std::size_t kFreeFormIntegerWidth = 12;
constexpr char kCtrlZ = 0x1A;

// The line being built by the free-form layout; each finished line goes to the sink.
class FreeFormLine {
 public:
  using Sink = void (*)(void* context, std::string_view line);
  FreeFormLine(Sink sink, void* context) : sink_(sink), context_(context) {}

  // An integer or logical field, its own leading blanks included.
  void put_field(std::string_view field);
  void put_text(std::string_view text);
  // Hands over the current line, which is never empty.
  void finish();

 private:
  enum class LastItem { None, Text, Field };
  std::size_t free_columns() const { return kConsoleLineWidth - size_; }
  void append(std::string_view text);
  void append(char character) { characters_[size_++] = character; }
  void break_line();

  Sink sink_;
  void* context_;
  std::array<char, kConsoleLineWidth> characters_{};
  std::size_t size_ = 0;
  bool start_blank_pending_ = true;
  LastItem last_ = LastItem::None;
};

struct ConsoleInput {
  FileHandle stream;
  bool byte_at_a_time = true;
};

FileHandle output;
ConsoleInput input;

// Every console failure is raised here, so that the listing shows a row of the console layer
// above the frame run's even where the operation was inlined into it.
[[noreturn, gnu::cold, gnu::noinline]] void raise_output_failure(SystemError error) {
  raise_failure(Condition::WriteError, kConsoleOutputUnit, kConsoleOutputName, NameKind::AsGiven,
                error);
}

[[noreturn, gnu::cold, gnu::noinline]] void raise_input_failure(Condition condition,
                                                                SystemError error) {
  raise_failure(condition, kConsoleInputUnit, kConsoleInputName, NameKind::AsGiven, error);
}

// Called outside any operation, when the console failed: an event that is about to end the tool
// has a moment to come (a little longer while one is delivered and not yet taken), and the run
// waits there for the end; else the failure is raised as what it is.
void wait_for_an_event() {
  if (ending_entered_by(deadline_in(timings().event_after_closed_pipe))) park();
  if (platform::events().console_event_pending() &&
      ending_entered_by(deadline_in(timings().event_after_closed_pipe))) {
    park();
  }
}

// A console that failed because the console itself is gone: the closing is what ends the tool,
// not the failure it caused, unless the closing was ignored when the tool started.
void end_if_hung_up(FileHandle stream) {
  ConsoleCalls& calls = console();
  if (!calls.console_hung_up(stream)) return;
  platform::events().signal_hang_up();
  wait_for_an_event();
}

// The pipe behind the console was closed or ended: when the user interrupted a pipeline, the
// other programs of it end first, and the interrupt must still be what ends the tool.
void end_if_an_event_comes(SystemError error, bool ended) {
  if (ended || error.kind == FailureKind::EndOfInput) wait_for_an_event();
}

// Standard output, or the console device when standard output is not valid.
FileHandle bound_output() {
  if (output.valid()) return output;
  ConsoleCalls& calls = console();
  output = calls.standard_stream(Stream::Output);
  if (!output.valid()) {
    const SysResult device = calls.open_console(Stream::Output, &output);
    if (!device.ok()) raise_output_failure(device.error);
  }
  return output;
}

const ConsoleInput& bound_input() {
  if (input.stream.valid()) return input;
  ConsoleCalls& calls = console();
  FileHandle stream = calls.standard_stream(Stream::Input);
  if (!stream.valid()) {
    const SysResult device = calls.open_console(Stream::Input, &stream);
    if (!device.ok()) raise_input_failure(Condition::ReadError, device.error);
  }
  FileKind kind = FileKind::Other;
  calls.stream_kind(stream, &kind);
  // A console hands over whole lines; from anything else take one byte at a time, so nothing
  // behind the line is consumed.
  input = ConsoleInput{stream, kind != FileKind::Terminal};
  return input;
}

void FreeFormLine::append(std::string_view text) {
  std::memcpy(characters_.data() + size_, text.data(), text.size());
  size_ += text.size();
}

void FreeFormLine::break_line() {
  sink_(context_, std::string_view(characters_.data(), size_));
  size_ = 0;
  start_blank_pending_ = true;
  last_ = LastItem::None;
}

void FreeFormLine::put_field(std::string_view field) {
  if (field.size() > free_columns()) break_line();
  append(field);
  start_blank_pending_ = false;
  last_ = LastItem::Field;
}

void FreeFormLine::put_text(std::string_view text) {
  const std::size_t free_before = free_columns();
  if (start_blank_pending_ && text.size() <= free_columns()) {
    append(' ');
    start_blank_pending_ = false;
  }
  if (last_ == LastItem::Field && free_columns() >= 1) append(' ');
  // A text that does not fit is moved whole to the next line ...
  if (text.size() > free_before && size_ > 0) break_line();
  // ... and one longer than a line is split; every line it continues on begins with a blank.
  for (;;) {
    if (start_blank_pending_) {
      append(' ');
      start_blank_pending_ = false;
    }
    if (text.size() <= free_columns()) break;
    const std::size_t part = free_columns();
    append(text.substr(0, part));
    text.remove_prefix(part);
    break_line();
  }
  append(text);
  last_ = LastItem::Text;
}

void FreeFormLine::finish() { break_line(); }

void lay_out(std::span<const FreeFormItem> items, FreeFormLine& line) {
  char field[kFreeFormIntegerWidth];
  for (const FreeFormItem& item : items) {
    switch (item.kind) {
      case FreeFormItem::Kind::Integer:
        format_integer_field(item.integer, kFreeFormIntegerWidth, 1, field);
        line.put_field(std::string_view(field, kFreeFormIntegerWidth));
        break;
      case FreeFormItem::Kind::Logical:
        line.put_field(item.logical ? " T" : " F");
        break;
      case FreeFormItem::Kind::Text:
        line.put_text(item.text);
        break;
    }
  }
  line.finish();
}

std::size_t fixed_layout_length(FixedLayout layout) {
  std::size_t length = 0;
  for (const FixedLayoutElement& element : layout) {
    length += element.width == 0 ? element.literal.size() : static_cast<std::size_t>(element.width);
  }
  return length;
}

// Puts the layout's text at out, which has room for fixed_layout_length characters.
void put_fixed_layout(FixedLayout layout, std::span<const std::int32_t> values, char* out) {
  std::size_t next_value = 0;
  for (const FixedLayoutElement& element : layout) {
    if (element.width == 0) {
      std::memcpy(out, element.literal.data(), element.literal.size());
      out += element.literal.size();
    } else {
      format_integer_field(values[next_value++], element.width, element.min_digits, out);
      out += element.width;
    }
  }
}

// Builds the layout's text in buffer when it fits there, else in spill; the text either way.
template <std::size_t kRoom>
std::string_view fixed_layout_text(FixedLayout layout, std::span<const std::int32_t> values,
                                   std::array<char, kRoom>& buffer, std::string& spill) {
  const std::size_t length = fixed_layout_length(layout);
  char* out = buffer.data();
  if (length > kRoom) {
    spill.resize(length);
    out = spill.data();
  }
  put_fixed_layout(layout, values, out);
  return {out, length};
}

constexpr std::size_t kShortLine = 256;

}  // namespace

void write_free_form(std::span<const FreeFormItem> items) {
  FreeFormLine line([](void*, std::string_view finished) { write_console_line(finished); },
                    nullptr);
  lay_out(items, line);
}

void format_integer_field(std::int32_t value, int width, int min_digits, char* out) {
  // The magnitude unsigned, so that the most negative value has one.
  std::uint32_t magnitude = value < 0 ? 0U - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  char digits[10];
  std::size_t count = 0;
  for (; magnitude != 0; magnitude /= 10) digits[count++] = static_cast<char>('0' + magnitude % 10);
  const auto minimum = static_cast<std::size_t>(min_digits);
  const std::size_t zeros = count < minimum ? minimum - count : 0;
  const std::size_t length = (value < 0 ? 1 : 0) + zeros + count;
  const auto columns = static_cast<std::size_t>(width);
  if (length > columns) {
    std::memset(out, '*', columns);
    return;
  }
  std::size_t at = columns - length;
  std::memset(out, ' ', at);
  if (value < 0) out[at++] = '-';
  std::memset(out + at, '0', zeros);
  at += zeros;
  while (count > 0) out[at++] = digits[--count];
}

void write_fixed_layout(FixedLayout layout, std::span<const std::int32_t> values) {
  std::array<char, kShortLine> buffer;
  std::string spill;
  write_console_line(fixed_layout_text(layout, values, buffer, spill));
}

void format_fixed_layout(FixedLayout layout, std::span<const std::int32_t> values,
                         FixedLine& target) {
  std::array<char, kFixedLineColumns> buffer;
  std::string spill;
  target.assign(fixed_layout_text(layout, values, buffer, spill));
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void write_console_line(std::string_view characters) {
  // Short lines, every line of this tool, are put together without the heap.
  char short_line[kShortLine];
  std::string long_line;
  char* line = short_line;
  const std::size_t size = characters.size() + 2;
  if (size > sizeof short_line) {
    try {
      long_line.resize(size);
    } catch (const std::bad_alloc&) {
      OperationScope scope;
      raise_failure(Condition::RecordOverflow, kConsoleOutputUnit, kConsoleOutputName,
                    NameKind::AsGiven, {});
    }
    line = long_line.data();
  }
  std::memcpy(line, characters.data(), characters.size());
  line[characters.size()] = '\r';
  line[characters.size() + 1] = '\n';
  FileHandle stream;
  SysResult put;
  {
    OperationScope scope;
    stream = bound_output();
    {
      // A full pipe that nobody reads holds the write for good: an end need not wait for it.
      const failures::ConsoleWaitScope waiting;
      put = write_all_to_console(stream, line, size);
    }
    if (put.ok()) return;
  }
  // Outside the operation, so that an event that comes meanwhile ends the process at once.
  end_if_hung_up(stream);
  end_if_an_event_comes(put.error, false);
  OperationScope scope;
  raise_output_failure(put.error);
}

// A real frame in every build, so that its failures' listings show it.
[[gnu::noinline]] void read_console_line() {
  // A prompt may wait for good: nothing the run deleted waits with it for the disk.
  record_files::sync_deletions_before_waiting();
  ConsoleInput from;
  {
    OperationScope scope;
    from = bound_input();
  }
  // The wait happens outside any operation, so a console event can end the process meanwhile.
  ConsoleCalls& calls = console();
  char chunk[4096];
  std::uint64_t length = 0;        // characters of the line read so far
  std::uint64_t trailing_crs = 0;  // how many of them end it as CRs
  char first = 0;
  bool ended = false;     // the input has ended
  SystemError end_error;  // the system's failure that said so, if any
  bool line_end = false;
  while (!line_end && !ended) {
    const SysResult got = retry_if_interrupted(
        [&] { return calls.console_read(from.stream, chunk, from.byte_at_a_time ? 1 : sizeof chunk); });
    // A closed console reads as its end; the closing is what ends the tool.
    if (!got.ok() || got.value == 0) end_if_hung_up(from.stream);
    if (got.error.kind == FailureKind::EndOfInput) {
      ended = true;
      end_error = got.error;
    } else if (!got.ok()) {
      OperationScope scope;
      raise_input_failure(Condition::ReadError, got.error);
    } else if (got.value == 0) {
      ended = true;
    }
    for (std::int64_t i = 0; i < got.value && !line_end; ++i) {
      const char byte = chunk[i];
      if (byte == '\n') {
        line_end = true;
        break;
      }
      if (length == 0) first = byte;
      ++length;
      trailing_crs = byte == '\r' ? trailing_crs + 1 : 0;
    }
  }
  const bool no_line = !line_end && length == 0;
  const bool lone_ctrl_z = length - trailing_crs == 1 && first == kCtrlZ;
  if (no_line) end_if_an_event_comes(end_error, true);
  OperationScope scope;
  if (no_line || lone_ctrl_z) {
    raise_input_failure(Condition::EndOfFileDuringRead, no_line ? end_error : SystemError{});
  }
}

bool write_plain_text(std::string_view text, std::string* refusal) {
  const platform::SysResult written = console().write_text(text);
  if (written.ok()) return true;
  *refusal = failures::described(written.error);
  return false;
}

void forget_console_binding() {
  output = FileHandle{};
  input = ConsoleInput{};
}

}  // namespace console_lines
