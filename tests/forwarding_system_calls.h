// A seam that hands every call to another: the base of test seams that change a few calls of the
// real system or of the memory seam, and leave the rest as they are.
#pragma once

#include "platform/system_calls.h"

namespace testing_support {

// A derived test seam overrides just the calls it wants to change; each remaining call goes to the
// wrapped seam with its arguments untouched, and its result comes back as it is. The one piece of
// state is the reference to that seam, so handles, files and memory stay under the target's
// control. Calls that the target makes on itself do not come back through this object, so an
// override sees only what is called through the wrapper.
class ForwardingSystemCalls : public platform::SystemCalls {
 public:
  // To stack one wrapper on another, pass the inner one as a platform::SystemCalls&. An argument
  // of this class or a derived one would select the implicit copy constructor instead of this one.
  explicit ForwardingSystemCalls(platform::SystemCalls& target) : target_(target) {}

  platform::SysResult open_existing(const std::string& path, platform::Use use,
                                     platform::Hold hold, platform::OpenedFile* opened) override {
    return target_.open_existing(path, use, hold, opened);
  }
  // The handle goes on unchanged, so it must be one the target knows. A derived seam that makes up
  // its own handles when opening has to override the calls that take them too.
  platform::SysResult read(platform::FileHandle file, void* buffer, std::size_t size) override {
    return target_.read(file, buffer, size);
  }
  platform::SysResult write(platform::FileHandle file, const void* data,
                             std::size_t size) override {
    return target_.write(file, data, size);
  }
  platform::SysResult seek(platform::FileHandle file, std::int64_t offset) override {
    return target_.seek(file, offset);
  }
  platform::SysResult seek_to_end(platform::FileHandle file) override {
    return target_.seek_to_end(file);
  }
  platform::SysResult take_back(platform::FileHandle file, std::int64_t bytes) override {
    return target_.take_back(file, bytes);
  }
  platform::SysResult close(platform::FileHandle file) override { return target_.close(file); }
  platform::SysResult sync(platform::FileHandle file) override { return target_.sync(file); }
  platform::SysResult sync_working_directory() override {
    return target_.sync_working_directory();
  }
  platform::SysResult sync_working_directory_soon() override {
    return target_.sync_working_directory_soon();
  }
  platform::SysResult remove(const std::string& path) override { return target_.remove(path); }
  platform::SysResult kind_of(const std::string& path, platform::FileKind* kind) override {
    return target_.kind_of(path, kind);
  }
  platform::SysResult identify(platform::FileHandle file, platform::FileId* id) override {
    return target_.identify(file, id);
  }
  platform::SysResult file_facts(platform::FileHandle file, platform::FileFacts* facts) override {
    return target_.file_facts(file, facts);
  }
  platform::SysResult read_append_record(platform::FileHandle file, const std::string& path,
                                         char* buffer, std::size_t size) override {
    return target_.read_append_record(file, path, buffer, size);
  }
  // Goes straight to the target's own method and not through write() above, so an override of
  // write() neither sees nor changes append records.
  platform::SysResult write_append_record(platform::FileHandle file, const std::string& path,
                                          std::string_view record) override {
    return target_.write_append_record(file, path, record);
  }
  platform::SysResult remove_append_record(const std::string& path,
                                           std::string_view record) override {
    return target_.remove_append_record(path, record);
  }
  void system_path(std::string_view name, std::string* path) override {
    target_.system_path(name, path);
  }
  platform::SysResult full_path(std::string_view name, platform::PathText* path) override {
    return target_.full_path(name, path);
  }
  platform::FileHandle standard_stream(platform::Stream stream) override {
    return target_.standard_stream(stream);
  }
  platform::SysResult open_console(platform::Stream stream,
                                    platform::FileHandle* console) override {
    return target_.open_console(stream, console);
  }
  platform::SysResult stream_kind(platform::FileHandle stream,
                                   platform::FileKind* kind) override {
    return target_.stream_kind(stream, kind);
  }
  bool console_hung_up(platform::FileHandle stream) override {
    return target_.console_hung_up(stream);
  }
  void signal_hang_up() override { target_.signal_hang_up(); }
  bool console_event_pending() override { return target_.console_event_pending(); }
  void prepare_ends() override { target_.prepare_ends(); }
  bool write_report(std::string_view text, platform::Deadline deadline) override {
    return target_.write_report(text, deadline);
  }
  platform::ErrorText describe(int code) override { return target_.describe(code); }
  void* allocate(std::size_t size) override { return target_.allocate(size); }
  // Memory goes back to the seam that allocated it. A derived seam whose allocate() returns memory
  // of its own must override this as well.
  void release(void* memory) override { target_.release(memory); }

 protected:
  // Lets an override make the unchanged call, for instance target().read(...) after counting it;
  // calling plain read(...) there would enter the override again.
  platform::SystemCalls& target() { return target_; }

 private:
  // Not owned: the target must outlive this object.
  platform::SystemCalls& target_;
};

}  // namespace testing_support
