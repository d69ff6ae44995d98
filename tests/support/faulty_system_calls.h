// A seam for tests over another seam (the platform's real calls, the memory seam, a string
// console over the real disk): counts and logs the calls, fails or changes the chosen ones, and
// hands every other to its target as it is, the console's included.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "forwarding_system_calls.h"
#include "platform/system_calls.h"

namespace testing_support {

enum class Call {
  Open, Read, ReadAt, Write, Seek, Close, Remove, KindOf, Identify, CutBackTo, FullPath, StandardStream,
  OpenConsole, StreamKind, Allocate, ConsoleRead, ConsoleWrite, Sync, SyncDirectory,
  ConfirmRemoved, FileSize, ListFolder, ReadRecord, WriteRecord, RemoveRecord, Count
};

const char* call_name(Call call);

// Failures to inject, with made-up codes: the codes only travel into reports.
inline constexpr platform::SystemError kNotFound{platform::FailureKind::NotFound, 2};
inline constexpr platform::SystemError kAccessRefused{platform::FailureKind::AccessRefused, 13};
inline constexpr platform::SystemError kInUse{platform::FailureKind::InUse, 32};
inline constexpr platform::SystemError kTooManyFiles{platform::FailureKind::TooManyOpenFiles, 24};
inline constexpr platform::SystemError kInterrupted{platform::FailureKind::Interrupted, 4};
inline constexpr platform::SystemError kEndOfInput{platform::FailureKind::EndOfInput, 32};
inline constexpr platform::SystemError kIoError{platform::FailureKind::Other, 5};
inline constexpr platform::SystemError kNoSpace{platform::FailureKind::Other, 28};
inline constexpr platform::SystemError kNotSupported{platform::FailureKind::NotSupported, 95};
inline constexpr platform::SystemError kRefused{platform::FailureKind::Refused, 1};

class FaultySystemCalls : public ForwardingSystemCalls {
 public:
  explicit FaultySystemCalls(platform::SystemCalls& target = platform::platform_system_calls())
      : ForwardingSystemCalls(target) {}

  // The nth call of that kind (1-based) fails with error; with and_after, every later one too.
  // Allocate gives no memory whatever the error, and StandardStream gives no stream.
  void fail(Call call, int nth, platform::SystemError error, bool and_after = false);

  struct LoggedCall {
    Call call;
    std::string target;  // the path, the path a file was opened by ("... by name" for a record
                         // read by the file's name), "console", or for Allocate "read-ahead"
  };
  const std::vector<LoggedCall>& log() const { return log_; }
  // File writes take at most this many bytes a call.
  void limit_writes(std::size_t bytes) { write_limit_ = bytes; }
  // The nth file write takes a single byte, as a system may take less than it is given.
  void shorten_writes(int nth) { short_write_ = nth; }
  // The nth opening ends read-only, as for a file that another program holds or that may not be
  // written.
  void open_read_only(int nth) { read_only_opening_ = nth; }
  // Runs action just before the nth call of that kind goes to the system.
  void before(Call call, int nth, std::function<void()> action) {
    actions_.push_back(Action{call, nth, std::move(action)});
  }

  int count(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
  // What file reads asked for: the most, and the last.
  std::size_t largest_read() const { return largest_read_; }
  std::size_t last_read_size() const { return last_read_size_; }
  int total() const { return total_; }
  const std::vector<std::string>& opened_paths() const { return opened_paths_; }

  platform::SysResult open_existing(const std::string& path, platform::Use use,
                                     platform::Hold hold, platform::OpenedFile* opened) override;
  platform::SysResult read(platform::FileHandle file, void* buffer, std::size_t size) override;
  platform::SysResult read_at(platform::FileHandle file, std::int64_t offset, void* buffer,
                              std::size_t size) override;
  platform::SysResult write(platform::FileHandle file, const void* data,
                             std::size_t size) override;
  platform::SysResult seek(platform::FileHandle file, std::int64_t offset) override;
  platform::SysResult seek_to_end(platform::FileHandle file) override;
  platform::SysResult cut_back_to(platform::FileHandle file, std::int64_t length) override;
  platform::SysResult close(platform::FileHandle file) override;
  platform::SysResult sync(platform::FileHandle file) override;
  platform::SysResult sync_folder(platform::FileHandle anchor,
                                  const std::string& anchor_path) override;
  platform::SysResult remove(const std::string& path) override;
  platform::SysResult confirm_removed(const std::string& path) override;
  platform::SysResult kind_of(const std::string& path, platform::FileKind* kind) override;
  platform::SysResult identify(platform::FileHandle file, platform::FileId* id) override;
  platform::SysResult file_size(platform::FileHandle file) override;
  platform::SysResult list_folder(const std::string& path,
                                  platform::NameVisitor& visitor) override;
  platform::SysResult read_append_record(platform::FileHandle file, const std::string& path,
                                         char* buffer, std::size_t size) override;
  platform::SysResult write_append_record(platform::FileHandle file, const std::string& path,
                                          std::string_view record) override;
  platform::SysResult remove_append_record(const std::string& path) override;
  void system_path(std::string_view name, std::string* path) override;
  platform::SysResult full_path(std::string_view name, platform::PathText* path) override;
  platform::FileHandle standard_stream(platform::Stream stream) override;
  platform::SysResult open_console(platform::Stream stream,
                                    platform::FileHandle* console) override;
  platform::SysResult stream_kind(platform::FileHandle stream,
                                   platform::FileKind* kind) override;
  platform::SysResult console_read(platform::FileHandle stream, void* buffer,
                                    std::size_t size) override;
  platform::SysResult console_write(platform::FileHandle stream, const void* data,
                                     std::size_t size) override;
  void* allocate(std::size_t size) override;
  void release(void* memory) override;

 private:
  struct Action {
    Call call;
    int nth;
    std::function<void()> run;
  };
  struct Fault {
    Call call;
    int nth;
    platform::SystemError error;
    bool and_after;
  };
  // Counts and logs the call; the injected error, or none to go ahead.
  platform::SystemError injected(Call call, const std::string& target);
  std::string target_of(platform::FileHandle file) const;
  bool is_console(platform::FileHandle file) const { return consoles_.count(file.value) == 1; }

  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  std::size_t write_limit_ = 0;
  int short_write_ = 0;
  std::size_t largest_read_ = 0;
  std::size_t last_read_size_ = 0;
  int read_only_opening_ = 0;
  std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
  int total_ = 0;
  std::vector<std::string> opened_paths_;
  std::map<std::intptr_t, std::string> file_paths_;
  // The handles the target gave for the console: their reads and writes are the console's.
  std::set<std::intptr_t> consoles_;
  std::vector<LoggedCall> log_;
};

}  // namespace testing_support
