// The seam with its files as bytes in a table and the console as strings: for the fuzzers and
// wherever a test needs no real file system. Every file is in one directory, "/memory".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/system_calls.h"
#include "forwarding_system_calls.h"
#include "string_console.h"

namespace testing_support {

// The files, the folder and the console are faked, every call of them (no call reaches the disk);
// the memory, the events and the ends are the real system's, which a run in memory meets only for
// its memory and its reports and notes (kept in reports).
class MemorySystemCalls : public StringConsoleOver<BesideFilesForwarder<platform::SystemCalls>> {
 public:
  MemorySystemCalls()
      : StringConsoleOver(platform::platform_system_calls(), platform::platform_system_calls(),
                          platform::platform_system_calls(), platform::platform_system_calls()) {}

  void put_file(const std::string& name, std::string bytes);
  // New bytes for an existing file, which stays the same file (as an editor that writes in place).
  void change_file(const std::string& name, std::string bytes) { *files_.at(name) = std::move(bytes); }
  // The file's bytes, or none when there is no such file.
  std::optional<std::string> file(const std::string& name) const;

  void set_console_input(std::string input) { console.set_input(std::move(input)); }
  std::string& console_output = console.output;
  std::string reports;
  // Whether the files keep records of an append in progress, as ramfs or FAT keep none.
  bool keeps_records = true;
  // The file's record of an append in progress, or none.
  std::optional<std::string> append_record(const std::string& name) const;
  void put_append_record(const std::string& name, std::string record);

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
  platform::SysResult sync_folder(platform::FileHandle, const std::string&) override {
    return {};
  }
  platform::SysResult remove(const std::string& path) override;
  platform::SysResult confirm_removed(const std::string&) override { return {}; }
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
  void system_path(std::string_view name, std::string* path) override { path->assign(name); }
  platform::SysResult full_path(std::string_view name, platform::PathText* path) override;
  bool write_report(std::string_view text, platform::Deadline) override {
    reports.append(text);
    return true;
  }
  bool write_note(std::string_view text, platform::Deadline) override {
    reports.append(text);
    return true;
  }
  platform::SysResult write_text(std::string_view text) override {
    console.output.append(text);
    return {};
  }
  platform::ErrorText describe(int code) override {
    return platform::ErrorText("error " + std::to_string(code));
  }

 private:
  struct OpenFile {
    std::shared_ptr<std::string> bytes;
    std::size_t offset = 0;
    bool held = false;
  };
  OpenFile* open_file(platform::FileHandle file);

  std::map<std::string, std::shared_ptr<std::string>> files_;
  // By the file's bytes, which stand for the file whatever its name.
  std::map<const std::string*, std::string> records_;
  std::map<std::intptr_t, OpenFile> open_;
  std::intptr_t next_handle_ = 100;
};

}  // namespace testing_support
