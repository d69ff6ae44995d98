// A seam that hands every call to another: the base of test seams that change a few calls of the
// real system or of the memory seam, and leave the rest as they are.
#pragma once

#include "record_io/system_calls.h"

namespace testing_support {

class ForwardingSystemCalls : public record_io::SystemCalls {
 public:
  explicit ForwardingSystemCalls(record_io::SystemCalls& target) : target_(target) {}

  record_io::SysResult open_existing(const std::string& path, record_io::Use use,
                                     record_io::Hold hold, record_io::OpenedFile* opened) override {
    return target_.open_existing(path, use, hold, opened);
  }
  record_io::SysResult read(record_io::FileHandle file, void* buffer, std::size_t size) override {
    return target_.read(file, buffer, size);
  }
  record_io::SysResult write(record_io::FileHandle file, const void* data,
                             std::size_t size) override {
    return target_.write(file, data, size);
  }
  record_io::SysResult seek(record_io::FileHandle file, std::int64_t offset) override {
    return target_.seek(file, offset);
  }
  record_io::SysResult seek_to_end(record_io::FileHandle file) override {
    return target_.seek_to_end(file);
  }
  record_io::SysResult take_back(record_io::FileHandle file, std::int64_t bytes) override {
    return target_.take_back(file, bytes);
  }
  record_io::SysResult close(record_io::FileHandle file) override { return target_.close(file); }
  record_io::SysResult sync(record_io::FileHandle file) override { return target_.sync(file); }
  record_io::SysResult sync_working_directory() override {
    return target_.sync_working_directory();
  }
  record_io::SysResult remove(const std::string& path) override { return target_.remove(path); }
  record_io::SysResult kind_of(const std::string& path, record_io::FileKind* kind) override {
    return target_.kind_of(path, kind);
  }
  record_io::SysResult identify(record_io::FileHandle file, record_io::FileId* id) override {
    return target_.identify(file, id);
  }
  void system_path(std::string_view name, std::string* path) override {
    target_.system_path(name, path);
  }
  record_io::SysResult full_path(std::string_view name, std::string* path) override {
    return target_.full_path(name, path);
  }
  record_io::FileHandle standard_stream(record_io::Stream stream) override {
    return target_.standard_stream(stream);
  }
  record_io::SysResult open_console(record_io::Stream stream,
                                    record_io::FileHandle* console) override {
    return target_.open_console(stream, console);
  }
  record_io::SysResult stream_kind(record_io::FileHandle stream,
                                   record_io::FileKind* kind) override {
    return target_.stream_kind(stream, kind);
  }
  bool console_hung_up(record_io::FileHandle stream) override {
    return target_.console_hung_up(stream);
  }
  void write_report(std::string_view text) override { target_.write_report(text); }
  std::string describe(int code) override { return target_.describe(code); }
  void* allocate(std::size_t size) override { return target_.allocate(size); }
  void release(void* memory) override { target_.release(memory); }

 protected:
  record_io::SystemCalls& target() { return target_; }

 private:
  record_io::SystemCalls& target_;
};

}  // namespace testing_support
