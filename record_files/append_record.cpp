#include "record_files/append_record.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <algorithm>
#include <cstring>

#include "failures/ending_latch.h"
#include "failures/io_failure.h"
#include "platform/system_calls.h"
#include "record_files/text_unit_state.h"
#include "record_files/unit_table.h"

namespace record_files {

using failures::Condition;
using failures::NameKind;
using failures::OperationScope;
using platform::FailureKind;
using platform::retry_if_interrupted;
using platform::SysResult;
using platform::ends;
using platform::FileCalls;
using platform::files;
using platform::SystemError;

namespace {

// The record: a tag with the form's version, then little-endian numbers: the scene's length
// before the labels, and the label file as it was then: its size, its file number and volume,
// when it was made, and its name (hashed: links make one file the label file of two frames).
// Small, so that ext4 keeps it inside the inode (no block of its own) with room to spare.
constexpr std::string_view kRecordTag = "fLa1";
constexpr std::size_t kRecordSize = 44;

struct Record {
  std::int64_t scene_length = 0;
  std::int64_t label_size = 0;
  std::uint64_t label_file = 0;
  std::uint64_t label_born = 0;
  std::uint32_t label_volume = 0;
  std::uint32_t label_name = 0;
  bool operator==(const Record&) const = default;
};

using RecordBytes = std::array<char, kRecordSize>;

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char character : name) {
    hash = (hash ^ static_cast<unsigned char>(character)) * 16777619u;
  }
  return hash;
}

template <typename Number>
char* put_number(char* at, Number number) {
  for (std::size_t k = 0; k < sizeof number; ++k) {
    *at++ = static_cast<char>((static_cast<std::uint64_t>(number) >> (8 * k)) & 0xFF);
  }
  return at;
}

template <typename Number>
const char* get_number(const char* at, Number* number) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < sizeof *number; ++k) {
    value |= std::uint64_t{static_cast<unsigned char>(*at++)} << (8 * k);
  }
  *number = static_cast<Number>(value);
  return at;
}

std::string_view format_record(const Record& record, RecordBytes& bytes) {
  char* at = bytes.data();
  std::memcpy(at, kRecordTag.data(), kRecordTag.size());
  at += kRecordTag.size();
  at = put_number(at, record.scene_length);
  at = put_number(at, record.label_size);
  at = put_number(at, record.label_file);
  at = put_number(at, record.label_born);
  at = put_number(at, record.label_volume);
  put_number(at, record.label_name);
  return {bytes.data(), bytes.size()};
}

// False for anything not of this form: such a record is no record of this tool's.
bool parse_record(std::string_view bytes, Record* record) {
  if (bytes.size() != kRecordSize || !bytes.starts_with(kRecordTag)) return false;
  const char* at = bytes.data() + kRecordTag.size();
  at = get_number(at, &record->scene_length);
  at = get_number(at, &record->label_size);
  at = get_number(at, &record->label_file);
  at = get_number(at, &record->label_born);
  at = get_number(at, &record->label_volume);
  get_number(at, &record->label_name);
  return record->scene_length >= 0 && record->label_size >= 0;
}

[[noreturn, gnu::cold, gnu::noinline]] void raise_record_failure(Condition condition,
                                                                  const TextUnit& unit,
                                                                  SystemError error) {
  failures::raise_failure(condition, unit.unit_number, unit.name, NameKind::InWorkingDirectory,
                          error);
}

void say(const std::string& text) {
  ends().write_report(text, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
}

std::string frame_prefix(std::int32_t frame) {
  return "framelabels: frame " + std::to_string(frame) + ": ";
}

// What the label file appends, line by line, against what the scene holds after its recorded
// length.
struct Comparison {
  enum Outcome { Part, All, Differs, Shorter } outcome = Part;
  std::int64_t lines_found = 0;   // the label lines the scene holds
  std::int64_t label_lines = 0;   // all the label file appends
  std::int64_t scene_length = 0;
  std::int64_t differs_at = 0;    // the scene's offset where it stops being the labels
  // The scene ends inside a label line: a process killed inside a write, or a power cut that
  // kept the file's size to a block. Still only this tool's bytes behind the recorded length.
  bool torn = false;
};

// The scene's bytes from an offset on, read through its own handle.
class SceneTail {
 public:
  SceneTail(TextUnit& scene, std::int64_t from) : scene_(scene), offset_(from) {
    const SysResult moved = files().seek(scene.file, from);
    if (!moved.ok()) raise_record_failure(Condition::ReadError, scene, moved.error);
  }
  std::int64_t offset() const { return offset_; }
  // Up to size of the next bytes, whatever they are; fewer only at the scene's end.
  std::size_t read_into(char* out, std::size_t size) {
    std::size_t taken = 0;
    while (taken < size && !at_end()) {
      const std::size_t count = std::min(size - taken, end_ - begin_);
      std::memcpy(out + taken, buffer_.data() + begin_, count);
      begin_ += count;
      offset_ += static_cast<std::int64_t>(count);
      taken += count;
    }
    return taken;
  }
  bool at_end() {
    fill();
    return begin_ == end_;
  }
  // Whether the next bytes are text; consumed as far as they match.
  bool take(std::string_view text) {
    while (!text.empty()) {
      fill();
      if (begin_ == end_) return false;
      const std::size_t count = std::min(text.size(), end_ - begin_);
      for (std::size_t k = 0; k < count; ++k) {
        if (buffer_[begin_] != text[k]) return false;
        ++begin_;
        ++offset_;
      }
      text.remove_prefix(count);
    }
    return true;
  }

 private:
  void fill() {
    if (begin_ != end_) return;
    const SysResult got = retry_if_interrupted(
        [&] { return files().read(scene_.file, buffer_.data(), buffer_.size()); });
    if (!got.ok()) raise_record_failure(Condition::ReadError, scene_, got.error);
    begin_ = 0;
    end_ = static_cast<std::size_t>(got.value);
  }
  TextUnit& scene_;
  std::int64_t offset_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Reads the label lines to their end as the append writes them, against the scene after
// recorded_length; the label unit is put back on its first label line, the scene's handle at its
// end.
Comparison compare(TextUnit& scene, TextUnit& labels, std::int64_t recorded_length,
                   std::int64_t scene_length) {
  Comparison found;
  found.scene_length = scene_length;
  if (scene_length < recorded_length) {
    found.outcome = Comparison::Shorter;
    return found;
  }
  const std::int64_t first_label = labels.position();
  SceneTail tail(scene, recorded_length);
  bool matching = true;
  bool ended = false;  // the scene ended on a whole label line
  FixedLine line;
  ReadStatus status = kEndOfFile;
  while ((status = read_line(labels, line)) == kRecordRead) {
    ++found.label_lines;
    if (!matching || ended) continue;
    if (tail.at_end()) {
      ended = true;
      continue;
    }
    if (!tail.take(line.content()) || !tail.take("\r\n")) {
      if (tail.at_end()) {
        found.torn = ended = true;
      } else {
        matching = false;
        found.differs_at = tail.offset();
      }
      continue;
    }
    ++found.lines_found;
  }
  if (status != kEndOfFile) raise_read_status(labels, status);
  if (matching && !ended && !tail.at_end()) {
    matching = false;
    found.differs_at = tail.offset();
  }
  if (!matching) {
    found.outcome = Comparison::Differs;
  } else {
    found.outcome = found.lines_found == found.label_lines && !found.torn ? Comparison::All
                                                                           : Comparison::Part;
  }
  reposition_to(labels, first_label);
  const SysResult end = files().seek_to_end(scene.file);
  if (!end.ok()) raise_record_failure(Condition::ReadError, scene, end.error);
  return found;
}

// Nothing changed: what was found, what to do, and the run's end with its own status.
[[noreturn, gnu::cold, gnu::noinline]] void stop_changed(const TextUnit& scene,
                                                        const TextUnit& labels,
                                                        std::int32_t frame,
                                                        const std::string& what) {
  const std::string prefix = frame_prefix(frame);
  say(prefix + scene.name + " changed since a run that stopped began appending " + labels.name +
      " to it: " + what + ".\n" + prefix + "nothing was changed. To merge the frame, make " +
      scene.name + " what it was before its labels and run again; if it holds all of them, "
      "delete " + labels.name + " and go on from frame " + std::to_string(frame + 1) + ".\n");
  throw SceneChanged{};
}

// Without a record, only the files tell: certain that this label file left nothing in the scene
// where the scene's last line, or the part of one it ends in, is none of the label lines as the
// run appends them (never cut: the scene's own last line may be one of them, and may not).
bool untouched_by_content(TextUnit& scene, TextUnit& labels, std::int64_t length) {
  if (length == 0) return true;
  // A longer last line than any appended one (its 200 columns and CR LF) is the scene's own.
  constexpr std::size_t kLongest = kFixedLineColumns + 2;
  std::array<char, kLongest + 2> tail{};
  const std::int64_t from =
      std::max<std::int64_t>(0, length - static_cast<std::int64_t>(tail.size()));
  SceneTail reader(scene, from);
  const std::size_t size = reader.read_into(tail.data(), tail.size());
  if (size == 0) return true;
  const std::string_view bytes(tail.data(), size);
  const bool whole = bytes.back() == '\n';
  const std::string_view body = whole ? bytes.substr(0, size - 1) : bytes;
  const std::size_t line_end = body.rfind('\n');
  if (line_end == std::string_view::npos && from > 0) {
    const SysResult end = files().seek_to_end(scene.file);
    if (!end.ok()) raise_record_failure(Condition::ReadError, scene, end.error);
    return true;
  }
  const std::string_view last =
      bytes.substr(line_end == std::string_view::npos ? 0 : line_end + 1);
  const std::int64_t first_label = labels.position();
  bool met = false;
  FixedLine line;
  ReadStatus status = kEndOfFile;
  while (!met && (status = read_line(labels, line)) == kRecordRead) {
    const std::string appended = std::string(line.content()) + "\r\n";
    met = whole ? last == appended : appended.starts_with(last);
  }
  if (status != kEndOfFile && status != kRecordRead) raise_read_status(labels, status);
  reposition_to(labels, first_label);
  const SysResult end = files().seek_to_end(scene.file);
  if (!end.ok()) raise_record_failure(Condition::ReadError, scene, end.error);
  return !met;
}

// For the continue, where no record tells: stops before changing anything unless the files alone
// show that this label file left nothing in the scene.
void judge_by_content(TextUnit& scene, TextUnit& labels, std::int32_t frame, std::int64_t length,
                      std::string_view why) {
  if (untouched_by_content(scene, labels, length)) return;
  const std::string prefix = frame_prefix(frame);
  say(prefix + scene.name + " ends with a line of " + labels.name + ", and " + std::string(why) +
      " of what a run that stopped appended: it may hold some of them already.\n" + prefix +
      "nothing was changed. Cut any of its labels off the end of " + scene.name +
      ", then go on with framelabels-from " + std::to_string(frame) +
      ", which appends them without this check.\n");
  throw SceneChanged{};
}

// The last frame whose scene held all its labels, for the message once its label file is gone.
struct AppendedBefore {
  std::int32_t frame = 0;
  std::int64_t lines = 0;
  std::string labels;
};
AppendedBefore appended_before;

// The scenes whose records wait for their label files' deletions to be durable, in storage of
// their own: the ends remove them and take no memory. A spin lock keeps them, as the event thread
// syncs while the run deletes; an end that cannot take it leaves the records (no loss: a record
// names a label file that is gone).
constexpr std::size_t kWaitingRecords = 1024;
constexpr std::size_t kWaitingPath = 256;

struct WaitingRecord {
  std::uint64_t deletion = 0;
  RecordBytes record{};
  std::size_t length = 0;
  std::array<char, kWaitingPath> path{};
};

// The record the frame in progress left on its scene, as the removal must find it.
RecordBytes current_record{};

RecordBytes text_bytes(const std::array<char, kRecordSize + 1>& text) {
  RecordBytes bytes{};
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

std::array<WaitingRecord, kWaitingRecords> waiting;
// The path of a record being removed; its memory reserved by the run, so the ends take none.
std::string removal_path;
std::size_t waiting_count = 0;
std::atomic_flag waiting_lock = ATOMIC_FLAG_INIT;

bool lock_waiting(int tries) {
  for (int k = 0; tries < 0 || k < tries; ++k) {
    if (!waiting_lock.test_and_set(std::memory_order_acquire)) return true;
  }
  return false;
}

void unlock_waiting() { waiting_lock.clear(std::memory_order_release); }

bool wait_for_sync(const std::string& scene_path, std::uint64_t deletion);

}  // namespace

bool begin_append(TextUnit& scene, TextUnit& labels, std::int32_t frame) {
  OperationScope scope;
  // Held by a run still going on (which owns any record on it), or not to be written: as ever.
  if (scene.read_only) return true;
  FileCalls& calls = files();
  platform::FileFacts scene_facts;
  const SysResult scene_known = calls.file_facts(scene.file, &scene_facts);
  if (!scene_known.ok()) raise_record_failure(Condition::ReadError, scene, scene_known.error);
  // Room for one longer than any of this tool's, which is then no record of this tool's.
  std::array<char, kRecordSize + 1> text{};
  const SysResult read = calls.read_append_record(scene.file, scene.path, text.data(), text.size());
  if (!read.ok()) {
    if (read.error.kind != FailureKind::NotSupported) {
      raise_record_failure(Condition::ReadError, scene, read.error);
    }
    if (judge_without_records) judge_by_content(scene, labels, frame, scene_facts.size,
                                                  "its file system keeps no record");
    return true;
  }
  platform::FileFacts label_facts;
  const SysResult label_known = calls.file_facts(labels.file, &label_facts);
  if (!label_known.ok()) raise_record_failure(Condition::ReadError, labels, label_known.error);
  Record mine{scene_facts.size,
              label_facts.size,
              label_facts.id.file,
              label_facts.born,
              static_cast<std::uint32_t>(label_facts.id.volume),
              name_hash(labels.name)};
  const std::int64_t length = scene_facts.size;

  // No record at all, where the file system keeps them: an untouched scene, or one whose record
  // went with a program that wrote it anew (sed -i, an editor saving a new file).
  if (read.value == 0 && judge_without_records) {
    judge_by_content(scene, labels, frame, length, "it keeps no record");
  }
  Record earlier;
  if (read.value > 0 &&
      parse_record({text.data(), static_cast<std::size_t>(read.value)}, &earlier) &&
      earlier.label_file == mine.label_file && earlier.label_born == mine.label_born &&
      earlier.label_volume == mine.label_volume && earlier.label_name == mine.label_name) {
    if (earlier.label_size != mine.label_size) {
      stop_changed(scene, labels, frame,
                   labels.name + " is " + std::to_string(mine.label_size) + " bytes long, not the " +
                       std::to_string(earlier.label_size) + " it was then");
    }
    const Comparison found = compare(scene, labels, earlier.scene_length, length);
    switch (found.outcome) {
      case Comparison::Shorter:
        stop_changed(scene, labels, frame,
                     "it is " + std::to_string(found.scene_length) +
                         " bytes long, shorter than the " + std::to_string(earlier.scene_length) +
                         " it had before the labels");
      case Comparison::Differs:
        stop_changed(scene, labels, frame,
                     "its bytes from " + std::to_string(found.differs_at) + " on are not the " +
                         "label lines that follow its first " +
                         std::to_string(earlier.scene_length) + " bytes");
      case Comparison::All:
        // The labels were appended, perhaps not synced: they go to the disk before their file.
        scene.unsynced = true;
        labels.recorded_scene = &scene;
        labels.appended_before = true;
        appended_before = AppendedBefore{frame, found.label_lines, labels.name};
        current_record = text_bytes(text);
        return false;
      case Comparison::Part:
        if (found.lines_found > 0 || found.torn) {
          const SysResult cut = calls.take_back(scene.file, length - earlier.scene_length);
          if (!cut.ok()) raise_record_failure(Condition::WriteError, scene, cut.error);
          scene.unsynced = true;
          say(frame_prefix(frame) + scene.name + " held " + std::to_string(found.lines_found) +
              " of the " + std::to_string(found.label_lines) + " label lines of " + labels.name +
              (found.torn ? " and part of the next" : "") +
              " from a run that stopped; took them off, merging the frame whole.\n");
        }
        mine.scene_length = earlier.scene_length;
        break;
    }
  }
  // Set with the first label line: a frame without any leaves no record to remove.
  format_record(mine, current_record);
  scene.record_for = &labels;
  return true;
}

void set_append_record(TextUnit& scene) {
  TextUnit& labels = *scene.record_for;
  scene.record_for = nullptr;
  const SysResult set = files().write_append_record(
      scene.file, scene.path, {current_record.data(), current_record.size()});
  if (!set.ok()) {
    if (set.error.kind == FailureKind::NotSupported) return;
    raise_record_failure(Condition::WriteError, scene, set.error);
  }
  labels.recorded_scene = &scene;
}

void say_deleted_after_earlier_run(const TextUnit& scene) {
  say(frame_prefix(appended_before.frame) + scene.name + " already held all " +
      std::to_string(appended_before.lines) + " label lines of " + appended_before.labels +
      " from a run that stopped; appended nothing and deleted " + appended_before.labels + ".\n");
}

SystemError await_durable_deletion(const std::string& scene_path, std::uint64_t deletion) {
  if (scene_path.size() <= kWaitingPath && wait_for_sync(scene_path, deletion)) return {};
  // No room to wait: the folder is synced now, which removes the records waiting.
  const SystemError synced = sync_deletions();
  if (synced.kind != FailureKind::None) return synced;
  files().remove_append_record(scene_path, {current_record.data(), current_record.size()});
  return {};
}

namespace {

bool wait_for_sync(const std::string& scene_path, std::uint64_t deletion) {
  lock_waiting(-1);
  if (removal_path.capacity() < kWaitingPath) removal_path.reserve(kWaitingPath);
  const bool room = waiting_count < kWaitingRecords;
  if (room) {
    WaitingRecord& entry = waiting[waiting_count++];
    entry.deletion = deletion;
    entry.record = current_record;
    entry.length = scene_path.size();
    std::memcpy(entry.path.data(), scene_path.data(), scene_path.size());
  }
  unlock_waiting();
  return room;
}

}  // namespace

void forget_records_through(std::uint64_t deletions_synced) {
  // An end that comes while the run holds the lock gives up soon.
  if (!lock_waiting(1 << 20)) return;
  FileCalls& calls = files();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < waiting_count; ++k) {
    const WaitingRecord& entry = waiting[k];
    if (entry.deletion > deletions_synced) {
      waiting[kept++] = entry;
      continue;
    }
    removal_path.assign(entry.path.data(), entry.length);
    // A record left by a refusal names a label file that is gone: no later run acts on it.
    calls.remove_append_record(removal_path, {entry.record.data(), entry.record.size()});
  }
  waiting_count = kept;
  unlock_waiting();
}

void forget_synced_records() { forget_records_through(UINT64_MAX); }

}  // namespace record_files
