// The seam with its files as bytes in a table and the console as strings: for the fuzzers and
// wherever a test needs no real file system. Every file is in one directory, "/memory".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "record_io/system_calls.h"
#include "string_console.h"

namespace testing_support {

// Stands in for the operating system beneath the record layer, keeping all state in memory. File
// contents sit in one table by name, and a second table maps each handle to an open file's bytes,
// offset and hold. A test sets up files and console input first, runs the code against the base
// interface, then looks at the files, console output and reports left behind.
class MemorySystemCalls : public record_io::SystemCalls {
 public:
  void put_file(const std::string& name, std::string bytes);
  // The file's bytes, or none when there is no such file.
  std::optional<std::string> file(const std::string& name) const;

  void set_console_input(std::string input) { console.set_input(std::move(input)); }
  StringConsole console;
  // Declared after console because members are initialized in declaration order and this reference
  // binds to a string inside it.
  std::string& console_output = console.output;
  // Text from successive write_report calls is joined with nothing between: "a" then "b" leaves
  // "ab".
  std::string reports;

  record_io::SysResult open_existing(const std::string& path, record_io::Use use,
                                     record_io::Hold hold, record_io::OpenedFile* opened) override;
  record_io::SysResult read(record_io::FileHandle file, void* buffer, std::size_t size) override;
  record_io::SysResult write(record_io::FileHandle file, const void* data,
                             std::size_t size) override;
  record_io::SysResult seek(record_io::FileHandle file, std::int64_t offset) override;
  record_io::SysResult seek_to_end(record_io::FileHandle file) override;
  record_io::SysResult take_back(record_io::FileHandle file, std::int64_t bytes) override;
  record_io::SysResult close(record_io::FileHandle file) override;
  record_io::SysResult sync(record_io::FileHandle file) override;
  record_io::SysResult sync_working_directory() override;
  record_io::SysResult remove(const std::string& path) override;
  record_io::SysResult kind_of(const std::string& path, record_io::FileKind* kind) override;
  record_io::SysResult identify(record_io::FileHandle file, record_io::FileId* id) override;
  // Names pass through untranslated, replacing whatever the path held.
  void system_path(std::string_view name, std::string* path) override { path->assign(name); }
  record_io::SysResult full_path(std::string_view name, std::string* path) override;
  record_io::FileHandle standard_stream(record_io::Stream stream) override;
  record_io::SysResult open_console(record_io::Stream stream,
                                    record_io::FileHandle* console) override;
  record_io::SysResult stream_kind(record_io::FileHandle stream,
                                   record_io::FileKind* kind) override;
  // No terminal stands behind the strings, so a console failure is never put down to a hang-up.
  bool console_hung_up(record_io::FileHandle) override { return false; }
  void write_report(std::string_view text) override { reports.append(text); }
  // Only the number is used, so describe(2) gives "error 2" whatever the platform's own wording.
  std::string describe(int code) override { return "error " + std::to_string(code); }
  void* allocate(std::size_t size) override;
  void release(void* memory) override;

 private:
  struct OpenFile {
    // Ownership is shared, so the bytes outlive the erasing of their name while an open file still
    // holds them.
    std::shared_ptr<std::string> bytes;
    std::size_t offset = 0;
    bool held = false;
  };
  OpenFile* open_file(record_io::FileHandle file);

  std::map<std::string, std::shared_ptr<std::string>> files_;
  // A std::map leaves its elements in place as others come and go, so a pointer to an entry holds
  // until that entry is erased.
  std::map<std::intptr_t, OpenFile> open_;
  std::intptr_t next_handle_ = 100;
};

}  // namespace testing_support
