// Seams that hand every call to another, a face at a time: the base of test seams that change a
// few calls of the real system or of the memory seam, and leave the rest as they are. Each face's
// forwarder is laid over the class it derives from (a face, or the whole seam), so that a fake
// takes the faces it forwards and overrides only what it fakes.
#pragma once

#include "platform/system_calls.h"

namespace testing_support {

// Passes each virtual call on to a target object, with its arguments and result unchanged. Each
// template covers one group of calls and derives from Base, so nesting them builds a single
// inheritance chain, whose outermost constructor takes the first target and hands the rest inward.
// The groups may therefore have different targets, and a class derived from the chain overrides
// only the calls it changes. The targets are held by reference and not owned, so they must outlive
// the forwarder. A target that calls its own methods runs its own versions, not the overrides laid
// over the chain.
template <typename Base>
class FilesForwarder : public Base {
 public:
  // The first argument is this layer's target and the others go to Base in the same order. Where
  // Base is platform::SystemCalls itself, rest is empty and Base is default-constructed. The
  // parameters are lvalue references, so a temporary cannot be passed as a target.
  template <typename... Rest>
  explicit FilesForwarder(platform::FileCalls& target, Rest&... rest)
      : Base(rest...), files_(target) {}

  // The handle in *opened comes from the target and means something to that target. A fake that
  // gives out handles of its own must also override the calls that take them, or they reach a
  // target that did not make them.
  platform::SysResult open_existing(const std::string& path, platform::Use use,
                                     platform::Hold hold, platform::OpenedFile* opened) override {
    return files_.open_existing(path, use, hold, opened);
  }
  platform::SysResult read(platform::FileHandle file, void* buffer, std::size_t size) override {
    return files_.read(file, buffer, size);
  }
  platform::SysResult read_at(platform::FileHandle file, std::int64_t offset, void* buffer,
                              std::size_t size) override {
    return files_.read_at(file, offset, buffer, size);
  }
  platform::SysResult write(platform::FileHandle file, const void* data,
                             std::size_t size) override {
    return files_.write(file, data, size);
  }
  platform::SysResult seek(platform::FileHandle file, std::int64_t offset) override {
    return files_.seek(file, offset);
  }
  platform::SysResult seek_to_end(platform::FileHandle file) override {
    return files_.seek_to_end(file);
  }
  platform::SysResult cut_back_to(platform::FileHandle file, std::int64_t length) override {
    return files_.cut_back_to(file, length);
  }
  platform::SysResult close(platform::FileHandle file) override { return files_.close(file); }
  platform::SysResult sync(platform::FileHandle file) override { return files_.sync(file); }
  platform::SysResult file_size(platform::FileHandle file) override {
    return files_.file_size(file);
  }
  platform::SysResult identify(platform::FileHandle file, platform::FileId* id) override {
    return files_.identify(file, id);
  }

 private:
  // A reference, so the target is fixed at construction and the forwarder cannot be reassigned.
  platform::FileCalls& files_;
};

template <typename Base>
class FolderForwarder : public Base {
 public:
  // In ForwardingSystemCalls this layer receives the last two of the six targets: it keeps the
  // fifth and passes the sixth to FilesForwarder.
  template <typename... Rest>
  explicit FolderForwarder(platform::FolderCalls& target, Rest&... rest)
      : Base(rest...), folder_(target) {}

  platform::SysResult kind_of(const std::string& path, platform::FileKind* kind) override {
    return folder_.kind_of(path, kind);
  }
  platform::SysResult remove(const std::string& path) override { return folder_.remove(path); }
  platform::SysResult confirm_removed(const std::string& path) override {
    return folder_.confirm_removed(path);
  }
  platform::SysResult sync_folder(platform::FileHandle anchor,
                                  const std::string& anchor_path) override {
    return folder_.sync_folder(anchor, anchor_path);
  }
  platform::SysResult list_folder(const std::string& path,
                                  platform::NameVisitor& visitor) override {
    return folder_.list_folder(path, visitor);
  }
  // Both the handle and the path are passed on as given; which of them names the file is left to
  // the target.
  platform::SysResult read_append_record(platform::FileHandle file, const std::string& path,
                                         char* buffer, std::size_t size) override {
    return folder_.read_append_record(file, path, buffer, size);
  }
  platform::SysResult write_append_record(platform::FileHandle file, const std::string& path,
                                          std::string_view record) override {
    return folder_.write_append_record(file, path, record);
  }
  platform::SysResult remove_append_record(const std::string& path) override {
    return folder_.remove_append_record(path);
  }
  // Returns nothing, so the caller learns the outcome only from what the target leaves in *path.
  void system_path(std::string_view name, std::string* path) override {
    folder_.system_path(name, path);
  }
  platform::SysResult full_path(std::string_view name, platform::PathText* path) override {
    return folder_.full_path(name, path);
  }

 private:
  platform::FolderCalls& folder_;
};

template <typename Base>
class MemoryForwarder : public Base {
 public:
  // This is the innermost layer of BesideFilesForwarder, so what follows its target goes to the
  // class the stack is laid over: nothing for platform::SystemCalls, two more targets for a
  // FolderForwarder over a FilesForwarder.
  template <typename... Rest>
  explicit MemoryForwarder(platform::MemoryCalls& target, Rest&... rest)
      : Base(rest...), memory_(target) {}

  // A block comes from the target and goes back to the same target through release. A fake that
  // allocates in another way must override both.
  void* allocate(std::size_t size) override { return memory_.allocate(size); }
  void release(void* memory) override { memory_.release(memory); }

 private:
  platform::MemoryCalls& memory_;
};

template <typename Base>
class ConsoleForwarder : public Base {
 public:
  template <typename... Rest>
  explicit ConsoleForwarder(platform::ConsoleCalls& target, Rest&... rest)
      : Base(rest...), console_(target) {}

  // The handle returned is the target's, and the console calls below pass it back to that same
  // target. An override that returns another handle must cover those calls too.
  platform::FileHandle standard_stream(platform::Stream stream) override {
    return console_.standard_stream(stream);
  }
  platform::SysResult open_console(platform::Stream stream,
                                    platform::FileHandle* console) override {
    return console_.open_console(stream, console);
  }
  platform::SysResult stream_kind(platform::FileHandle stream,
                                   platform::FileKind* kind) override {
    return console_.stream_kind(stream, kind);
  }
  platform::SysResult console_read(platform::FileHandle stream, void* buffer,
                                    std::size_t size) override {
    return console_.console_read(stream, buffer, size);
  }
  platform::SysResult console_write(platform::FileHandle stream, const void* data,
                                     std::size_t size) override {
    return console_.console_write(stream, data, size);
  }
  bool console_hung_up(platform::FileHandle stream) override {
    return console_.console_hung_up(stream);
  }
  platform::SysResult write_text(std::string_view text) override {
    return console_.write_text(text);
  }
  bool write_note(std::string_view text, platform::Deadline deadline) override {
    return console_.write_note(text, deadline);
  }

 private:
  platform::ConsoleCalls& console_;
};

template <typename Base>
class EventsForwarder : public Base {
 public:
  template <typename... Rest>
  explicit EventsForwarder(platform::EventCalls& target, Rest&... rest)
      : Base(rest...), events_(target) {}

  // take_events is a plain function pointer with no argument for state, so it is handed on as it
  // is and cannot be tied to this object.
  platform::SysResult start_event_thread(void (*take_events)()) override {
    return events_.start_event_thread(take_events);
  }
  platform::EventWait wait_for_event() override { return events_.wait_for_event(); }
  void signal_hang_up() override { events_.signal_hang_up(); }
  bool console_event_pending() override { return events_.console_event_pending(); }

 private:
  platform::EventCalls& events_;
};

template <typename Base>
class EndsForwarder : public Base {
 public:
  // The outermost layer, so the targets are given in the order ends, events, console, memory, then
  // whatever Base takes. Where each target is a whole platform::SystemCalls, the compiler accepts
  // them in any order, and a swap would go unnoticed.
  template <typename... Rest>
  explicit EndsForwarder(platform::EndCalls& target, Rest&... rest)
      : Base(rest...), ends_(target) {}

  void prepare_ends() override { ends_.prepare_ends(); }
  bool write_report(std::string_view text, platform::Deadline deadline) override {
    return ends_.write_report(text, deadline);
  }
  // A fake that overrides this but not unbound_end still sends the other half of the pair to the
  // target.
  void bound_end(platform::Deadline deadline, std::string_view overrun,
                 platform::Exit exit) override {
    ends_.bound_end(deadline, overrun, exit);
  }
  void unbound_end() override { ends_.unbound_end(); }
  platform::ErrorText describe(int code) override { return ends_.describe(code); }
  platform::SystemError timed_out() override { return ends_.timed_out(); }

 private:
  platform::EndCalls& ends_;
};

// The faces that are no file's, forwarded to one seam: the memory, the console, the events and
// the ends.
template <typename Base>
using BesideFilesForwarder =
    EndsForwarder<EventsForwarder<ConsoleForwarder<MemoryForwarder<Base>>>>;

// Every face forwarded to one seam.
class ForwardingSystemCalls
    : public BesideFilesForwarder<FolderForwarder<FilesForwarder<platform::SystemCalls>>> {
 public:
  // EndsForwarder is the outermost base behind the BesideFilesForwarder alias, so it is the one to
  // name here. The target is given six times, once for each layer, and each layer converts it to
  // the face it forwards.
  explicit ForwardingSystemCalls(platform::SystemCalls& target)
      : EndsForwarder(target, target, target, target, target, target), target_(target) {}

 protected:
  // Lets an override in a derived class make the unchanged call, through the whole seam. The
  // layers' own references are private and each reaches one face only.
  platform::SystemCalls& target() { return target_; }

 private:
  platform::SystemCalls& target_;
};

}  // namespace testing_support
