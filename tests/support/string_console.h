// The console of the test seams, as strings: standard input reads what was set, standard output
// appends to output. A pipe hands over what is asked for; a terminal up to the end of a line.
// The memory seam plays it beside its files; StringConsoleSystemCalls puts it over another seam
// (the real disk) for the tests that need a console there.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "forwarding_system_calls.h"
#include "platform/system_calls.h"

namespace testing_support {

class StringConsole {
 public:
  // Handles that no platform gives a file.
  static constexpr platform::FileHandle kInput{-1000};
  static constexpr platform::FileHandle kOutput{-1001};
  static bool is_console(platform::FileHandle file) { return file == kInput || file == kOutput; }

  void set_input(std::string input) {
    input_ = std::move(input);
    read_at_ = 0;
  }
  // What no read has taken yet.
  std::string_view unread() const { return std::string_view(input_).substr(read_at_); }
  std::string output;
  bool is_pipe = true;  // else a terminal, which hands over whole lines

  static platform::FileHandle stream(platform::Stream stream) {
    return stream == platform::Stream::Input ? kInput : kOutput;
  }
  platform::FileKind kind() const {
    return is_pipe ? platform::FileKind::Pipe : platform::FileKind::Terminal;
  }

  platform::SysResult read(void* buffer, std::size_t size) {
    std::size_t take = std::min(size, input_.size() - read_at_);
    if (!is_pipe) {
      const std::size_t lf = input_.find('\n', read_at_);
      if (lf != std::string::npos) take = std::min(take, lf + 1 - read_at_);
    }
    std::memcpy(buffer, input_.data() + read_at_, take);
    read_at_ += take;
    return platform::SysResult{static_cast<std::int64_t>(take), {}};
  }
  platform::SysResult write(const void* data, std::size_t size) {
    output.append(static_cast<const char*>(data), size);
    return platform::SysResult{static_cast<std::int64_t>(size), {}};
  }

 private:
  std::string input_;
  std::size_t read_at_ = 0;
};

// The console calls of a seam taken by a StringConsole, laid over Base (a forwarder): strings
// are the only console there, and they never hang up nor deliver an event.
template <typename Base>
class StringConsoleOver : public Base {
 public:
  using Base::Base;

  StringConsole console;

  platform::FileHandle standard_stream(platform::Stream stream) override {
    return StringConsole::stream(stream);
  }
  platform::SysResult open_console(platform::Stream stream,
                                    platform::FileHandle* opened) override {
    *opened = StringConsole::stream(stream);
    return {};
  }
  platform::SysResult stream_kind(platform::FileHandle, platform::FileKind* kind) override {
    *kind = console.kind();
    return {};
  }
  platform::SysResult console_read(platform::FileHandle, void* buffer,
                                    std::size_t size) override {
    return console.read(buffer, size);
  }
  platform::SysResult console_write(platform::FileHandle, const void* data,
                                     std::size_t size) override {
    return console.write(data, size);
  }
  bool console_hung_up(platform::FileHandle) override { return false; }
  void signal_hang_up() override {}
  bool console_event_pending() override { return false; }
};

// Another seam with its console calls taken by a StringConsole: the files stay the target's.
using StringConsoleSystemCalls = StringConsoleOver<ForwardingSystemCalls>;

}  // namespace testing_support
