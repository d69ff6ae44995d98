#include "record_files/append_record.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/ending_latch.h"
#include "failures/io_failure.h"
#include "failures/note.h"
#include "platform/system_calls.h"
#include "record_files/frame_names.h"
#include "record_files/record_form.h"
#include "record_files/text_unit_state.h"

namespace record_files {

using failures::Condition;
using failures::NameKind;
using failures::OperationScope;
using platform::FailureKind;
using platform::FileCalls;
using platform::files;
using platform::retry_if_interrupted;
using platform::SysResult;
using platform::SystemError;

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void raise_record_failure(Condition condition,
                                                                  const TextUnit& unit,
                                                                  SystemError error) {
  failures::raise_failure(condition, unit.unit_number, unit.name, NameKind::InWorkingDirectory,
                          error);
}

void say(const std::string& text) { failures::write_note(text); }

std::string frame_prefix(std::int32_t frame) {
  return "framelabels: frame " + std::to_string(frame) + ": ";
}

// The command that goes on from frame, in the form the run was given.
std::string going_on(const RunMode& mode, std::int32_t frame) {
  return mode.continues ? "framelabels-from --continue"
                        : "framelabels-from " + std::to_string(frame);
}

std::string lines_text(std::int64_t lines, bool torn) {
  return std::to_string(lines) + (lines == 1 ? " label line" : " label lines") +
         (torn ? " and part of the next" : "");
}

// The scene's bytes read from an offset on, through its own handle, which stays where it stands.
class SceneReader {
 public:
  SceneReader(TextUnit& scene, std::int64_t from) : scene_(scene), offset_(from) {}
  std::int64_t offset() const { return offset_; }
  // The next byte; none at the scene's end.
  std::optional<char> next() {
    if (begin_ == end_) fill();
    if (begin_ == end_) return std::nullopt;
    ++offset_;
    return buffer_[begin_++];
  }
  // Up to size of the next bytes; fewer only at the scene's end.
  std::size_t read_into(char* out, std::size_t size) {
    std::size_t taken = 0;
    while (taken < size) {
      if (begin_ == end_) fill();
      if (begin_ == end_) break;
      const std::size_t count = std::min(size - taken, end_ - begin_);
      std::copy_n(buffer_.data() + begin_, count, out + taken);
      begin_ += count;
      offset_ += static_cast<std::int64_t>(count);
      taken += count;
    }
    return taken;
  }

 private:
  void fill() {
    const SysResult got = retry_if_interrupted(
        [&] { return files().read_at(scene_.file, offset_, buffer_.data(), buffer_.size()); });
    if (!got.ok()) raise_record_failure(Condition::ReadError, scene_, got.error);
    begin_ = 0;
    end_ = static_cast<std::size_t>(got.value);
  }
  TextUnit& scene_;
  std::int64_t offset_;
  std::array<char, 8192> buffer_;  // filled before it is read
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::string read_scene(TextUnit& scene, std::int64_t from, std::int64_t size) {
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  SceneReader reader(scene, from);
  bytes.resize(reader.read_into(bytes.data(), bytes.size()));
  return bytes;
}

// The hash of the scene's bytes before length, as the record keeps it.
std::uint64_t scene_tail_hash(TextUnit& scene, std::int64_t length) {
  const std::int64_t from = std::max<std::int64_t>(0, length - kSceneTailHashed);
  std::array<char, kSceneTailHashed> tail;
  std::size_t size = 0;
  if (length > from) {
    SceneReader reader(scene, from);
    size = reader.read_into(tail.data(), static_cast<std::size_t>(length - from));
  }
  return hash_of({tail.data(), size});
}

// A record the label unit appends: its line, without trailing blanks, and CR LF.
std::string appended_record(const FixedLine& line) { return std::string(line.content()) + "\r\n"; }

// What the label file appends, as framelabels' run appends it: the records after the first line
// that holds the marker, up to its end or a Ctrl-Z mark.
struct LabelScan {
  bool marker_found = false;
  std::int64_t first_label = 0;  // the offset of the first label line
  std::int64_t lines = 0;
  std::int64_t bytes = 0;        // of all the records appended
  std::string first_record;
  std::string last_record;
};

// The label unit standing at its start, where it stands again afterwards.
LabelScan scan_labels(TextUnit& labels) {
  LabelScan scan;
  FixedLine line;
  ReadStatus status = kEndOfFile;
  while ((status = read_line(labels, line)) == kRecordRead) {
    if (find_text(line, kMarker) != 0) {
      scan.marker_found = true;
      break;
    }
  }
  if (status != kRecordRead && status != kEndOfFile) raise_read_status(labels, status);
  if (scan.marker_found) {
    scan.first_label = labels.position();
    while ((status = read_line(labels, line)) == kRecordRead) {
      std::string record = appended_record(line);
      if (scan.lines == 0) scan.first_record = record;
      scan.bytes += static_cast<std::int64_t>(record.size());
      scan.last_record = std::move(record);
      ++scan.lines;
    }
    if (status != kEndOfFile) raise_read_status(labels, status);
  }
  rewind_to(labels, 0);
  return scan;
}

// The scene from an offset to its end against the records the label unit appends, from its
// first label line on.
struct Match {
  enum Outcome { Part, All, Differs } outcome = Part;
  std::int64_t lines = 0;        // the label lines the scene holds whole, exactly
  std::int64_t label_lines = 0;  // all the label file appends
  std::int64_t zeros = 0;        // zero bytes that stand where label bytes should be
  bool torn = false;             // the scene ends inside a label line
  std::int64_t differs_at = 0;   // the scene's offset where it stops being the labels
};

// zeros_stand_in: a zero byte may stand for any label byte, as where a power cut kept a scene's
// size but not its last block. known_lines: the label lines, when known, so that the reading
// stops at the first difference; else -1, and every label line is counted.
Match match_labels(TextUnit& scene, std::int64_t from, std::int64_t scene_size,
                   TextUnit& labels, bool zeros_stand_in, std::int64_t known_lines) {
  Match found;
  SceneReader tail(scene, from);
  std::int64_t left = scene_size - from;
  bool matching = true;
  FixedLine line;
  ReadStatus status = kEndOfFile;
  while ((status = read_line(labels, line)) == kRecordRead) {
    ++found.label_lines;
    if (!matching || left == 0) {
      if (known_lines >= 0) break;
      continue;
    }
    const std::string record = appended_record(line);
    bool exact = true;
    std::size_t at = 0;
    for (; at < record.size() && left > 0; ++at, --left) {
      const std::optional<char> byte = tail.next();
      if (!byte) {
        left = 0;
        break;
      }
      if (*byte == record[at]) continue;
      if (zeros_stand_in && *byte == '\0') {
        exact = false;
        ++found.zeros;
        continue;
      }
      matching = false;
      found.differs_at = tail.offset() - 1;
      break;
    }
    if (!matching) continue;
    if (at < record.size()) {
      found.torn = true;
    } else if (exact) {
      ++found.lines;
    }
  }
  if (status != kRecordRead && status != kEndOfFile) raise_read_status(labels, status);
  if (known_lines >= 0) found.label_lines = known_lines;
  if (matching && left > 0) {
    matching = false;
    found.differs_at = scene_size - left;
  }
  if (!matching) {
    found.outcome = Match::Differs;
  } else if (found.lines == found.label_lines && !found.torn && found.zeros == 0) {
    found.outcome = Match::All;
  }
  return found;
}

// The longest run of the label lines (line-aligned, whole or ending inside one) that the scene
// ends with: how many bytes, and the match. The label unit on its first label line.
struct Ending {
  std::int64_t bytes = 0;
  Match match;
};

Ending appended_ending(TextUnit& scene, std::int64_t size, TextUnit& labels,
                       const LabelScan& scan) {
  Ending ending;
  if (scan.lines == 0 || size == 0) return ending;
  // Where a line of the scene starts in its last scan.bytes bytes.
  const std::int64_t from = std::max<std::int64_t>(0, size - scan.bytes);
  std::vector<std::int64_t> starts;
  {
    SceneReader reader(scene, std::max<std::int64_t>(0, from - 1));
    if (from == 0) starts.push_back(0);
    for (std::optional<char> byte; (byte = reader.next());) {
      if (*byte == '\n' && reader.offset() < size && reader.offset() >= from) {
        starts.push_back(reader.offset());
      }
    }
  }
  const std::string_view first = scan.first_record;
  for (const std::int64_t start : starts) {
    const std::size_t shown = static_cast<std::size_t>(
        std::min<std::int64_t>(size - start, static_cast<std::int64_t>(first.size())));
    if (read_scene(scene, start, static_cast<std::int64_t>(shown)) != first.substr(0, shown)) {
      continue;
    }
    rewind_to(labels, scan.first_label);
    const Match match = match_labels(scene, start, size, labels, false, scan.lines);
    if (match.outcome != Match::Differs) {
      ending = Ending{size - start, match};
      break;
    }
  }
  rewind_to(labels, scan.first_label);
  return ending;
}

// Whether the scene ends with every line the label file appends, from a line's start.
bool ends_with_all_labels(TextUnit& scene, std::int64_t size, TextUnit& labels,
                          const LabelScan& scan) {
  if (scan.lines == 0 || size < scan.bytes) return false;
  const auto last_size = static_cast<std::int64_t>(scan.last_record.size());
  if (read_scene(scene, size - last_size, last_size) != scan.last_record) return false;
  const std::int64_t start = size - scan.bytes;
  if (start > 0 && read_scene(scene, start - 1, 1) != "\n") return false;
  rewind_to(labels, scan.first_label);
  const bool all = match_labels(scene, start, size, labels, false, scan.lines).outcome == Match::All;
  rewind_to(labels, scan.first_label);
  return all;
}

// Cuts the scene back to length, before which it keeps its own bytes.
void cut_scene_to(TextUnit& scene, std::int64_t length) {
  FileCalls& calls = files();
  // Positioned first: a cut takes back from where the handle stands.
  const SysResult end = calls.seek_to_end(scene.file);
  if (!end.ok()) raise_record_failure(Condition::ReadError, scene, end.error);
  if (end.value <= length) return;
  const SysResult cut = calls.cut_back_to(scene.file, length);
  if (!cut.ok()) raise_record_failure(Condition::WriteError, scene, cut.error);
  scene.unsynced = true;
}

[[noreturn, gnu::cold]] void stop(const std::string& text) {
  say(text);
  throw SceneChanged{};
}

// What begin_frame found, for labels_to_append.
struct FrameInProgress {
  std::int32_t frame = 0;
  const RunMode* mode = nullptr;
  // An earlier run's record that describes bytes appended after its length.
  std::optional<AppendRecord> appended_after;
  FileContent label_content;
  bool label_name_matches = false;
};
FrameInProgress in_progress;

// The record refused where the file system keeps records: said once a run.
bool refusal_said = false;

// Sets record on the scene; where the system refuses it, the frame goes on without one.
bool set_record(TextUnit& scene, std::int32_t frame, const AppendRecord& record) {
  RecordBytes bytes;
  const SysResult set =
      platform::folder().write_append_record(scene.file, scene.path,
                                            format_record(record, bytes));
  if (set.ok()) return true;
  // A volume without records says so at the first record it is given (a Windows volume without
  // streams): silently without them, as where reading said it.
  if (set.error.kind == FailureKind::NotSupported) return false;
  if (set.error.kind != FailureKind::Refused) {
    raise_record_failure(Condition::WriteError, scene, set.error);
  }
  if (!refusal_said) {
    refusal_said = true;
    say(frame_prefix(frame) + "the system refuses " + scene.name +
        " a record of the append in progress (" +
        failures::described(set.error) +
        "): should a run stop inside a frame from here on, the next one judges that frame by "
        "its files.\n");
  }
  return false;
}

// Label lines at the scene's end that no record tells about: the user's word is asked for.
[[noreturn]] void stop_at_an_ending(const TextUnit& scene, const TextUnit& labels,
                                    std::int32_t frame, const RunMode& mode, const Ending& ending,
                                    const LabelScan& scan) {
  const std::string prefix = frame_prefix(frame);
  const std::string command = going_on(mode, frame);
  stop(prefix + scene.name + " ends with " + std::to_string(ending.match.lines) + " of the " +
       lines_text(scan.lines, false) + " of " + labels.name +
       (ending.match.torn ? " and part of the next" : "") +
       ", and no record tells whether a run that stopped appended them or they are the "
       "scene's own.\n" +
       prefix + "nothing was changed. If a run appended them: " + command +
       " --cut-appended (takes them off and merges the frame whole); if they are the "
       "scene's own: " + command + " --keep-ending (appends the labels behind them).\n");
}

// A frame of framelabels-from that no record tells about, judged by its files before anything
// changes: the length at which the scene's own bytes end.
std::int64_t judge_by_files(TextUnit& scene, TextUnit& labels, std::int32_t frame,
                            const RunMode& mode, std::int64_t size, const LabelScan& scan) {
  const std::string prefix = frame_prefix(frame);
  const std::string command = going_on(mode, frame);
  if (frame != mode.first_frame) {
    // Past the first frame a stop leaves a record; a scene that holds every label line already
    // is a merged frame whose label file came back.
    if (!ends_with_all_labels(scene, size, labels, scan)) {
      // Label files put back (the word to cut says so) into a folder whose records were lost
      // (copied without its attributes): the frame a run stopped in may end with a part of its
      // labels. Asked about, never appended behind unasked.
      if (mode.ending_word == EndingWord::CutAppended) {
        const Ending part = appended_ending(scene, size, labels, scan);
        if (part.bytes != 0) stop_at_an_ending(scene, labels, frame, mode, part, scan);
      }
      return size;
    }
    if (mode.ending_word == EndingWord::CutAppended) {
      say(prefix + "took the " + lines_text(scan.lines, false) + " of " + labels.name +
          " off the end of " + scene.name + ", as asked; merging the frame whole.\n");
      return size - scan.bytes;
    }
    stop(prefix + scene.name + " already ends with all " + lines_text(scan.lines, false) +
         " of " + labels.name +
         ", and no record tells that a run appended them: the frame may be merged, its label "
         "file come back.\n" +
         prefix + "nothing was changed. If it is merged: " + command +
         " --cut-appended (takes them off and merges the frame whole, once, and so every later "
         "frame that ends with all its label lines); to append them again: " + command +
         " --keep-ending.\n");
  }
  const Ending ending = appended_ending(scene, size, labels, scan);
  switch (mode.ending_word) {
    case EndingWord::None:
      if (ending.bytes == 0) return size;
      stop_at_an_ending(scene, labels, frame, mode, ending, scan);
    case EndingWord::CutAppended:
      if (ending.bytes == 0) {
        say(prefix + scene.name + " ends with none of the label lines of " + labels.name +
            ": nothing to take off.\n");
        return size;
      }
      say(prefix + "took " + lines_text(ending.match.lines, ending.match.torn) + " of " +
          labels.name + " off the end of " + scene.name + ", as asked; merging the frame whole.\n");
      return size - ending.bytes;
    case EndingWord::KeepEnding:
      if (ending.bytes != 0) {
        say(prefix + "kept the " + lines_text(ending.match.lines, ending.match.torn) + " " +
            scene.name + " ends with as its own, as asked; appending " + labels.name +
            " behind them.\n");
      }
      return size;
  }
  return size;
}

}  // namespace

namespace {

void decide_frame(TextUnit& scene, TextUnit& labels, std::int32_t frame, const RunMode& mode) {
  in_progress = FrameInProgress{};
  in_progress.frame = frame;
  in_progress.mode = &mode;
  // Held by a run still going on (which owns any record on it), not to be written, or a device
  // that keeps none: as ever.
  if (scene.read_only || !scene.regular) return;
  const std::int64_t size = scene.size_at_open;
  // Room for one longer than any of this tool's, which is then no record of this tool's.
  std::array<char, kRecordSize + 1> text{};
  const SysResult read = retry_if_interrupted(
      [&] {
        return platform::folder().read_append_record(scene.file, scene.path, text.data(),
                                                     text.size());
      });
  const bool kept = read.ok();
  if (!kept && read.error.kind != FailureKind::NotSupported) {
    raise_record_failure(Condition::ReadError, scene, read.error);
  }
  in_progress.label_content = whole_content(labels);
  const AppendRecord mine{size, 0, hash_of(labels.name), in_progress.label_content.size,
                          in_progress.label_content.hash};
  std::optional<AppendRecord> earlier;
  if (kept && read.value > 0) {
    earlier = parse_record({text.data(), static_cast<std::size_t>(read.value)});
  }
  // Another frame's record (scenes that are links of one file), or one that no longer
  // describes the scene (written anew since): as none.
  if (earlier && (earlier->label_name != mine.label_name || earlier->scene_length > size ||
                  scene_tail_hash(scene, earlier->scene_length) != earlier->scene_tail)) {
    earlier.reset();
  }
  if (earlier && earlier->scene_length < size) {
    in_progress.appended_after = earlier;
    in_progress.label_name_matches = true;
    labels.recorded_frame = frame;
    return;
  }
  std::int64_t own_length = size;
  if (!earlier && mode.judge_by_files) {
    // A label file without its marker appends nothing, and leaves nothing to doubt.
    const LabelScan scan = scan_labels(labels);
    own_length = judge_by_files(scene, labels, frame, mode, size, scan);
    rewind_to(labels, 0);
  }
  AppendRecord record = mine;
  record.scene_length = own_length;
  record.scene_tail = earlier && earlier->scene_length == own_length
                          ? earlier->scene_tail
                          : scene_tail_hash(scene, own_length);
  const bool recorded = kept && ((earlier && *earlier == record) || set_record(scene, frame, record));
  if (recorded) labels.recorded_frame = frame;
  // The cut after the record: should it not reach the disk, the record still says where the
  // scene's own bytes end.
  if (own_length < size) cut_scene_to(scene, own_length);
}

}  // namespace

void begin_frame(TextUnit& scene, TextUnit& labels, std::int32_t frame, const RunMode& mode) {
  OperationScope scope;
  decide_frame(scene, labels, frame, mode);
}

namespace {

bool act_on_record(TextUnit& scene, TextUnit& labels, std::int32_t frame) {
  if (!in_progress.appended_after) return true;
  const AppendRecord earlier = *in_progress.appended_after;
  const RunMode& mode = *in_progress.mode;
  const std::string prefix = frame_prefix(frame);
  const std::string command = going_on(mode, frame);
  const FileContent& now = in_progress.label_content;
  const std::int64_t first_label = labels.position();
  FileCalls& calls = files();
  const SysResult known = calls.file_size(scene.file);
  if (!known.ok()) raise_record_failure(Condition::ReadError, scene, known.error);
  const std::int64_t size = known.value;

  if (now.size != earlier.label_size || now.hash != earlier.label_bytes) {
    const std::string how =
        now.size != earlier.label_size
            ? "it is " + std::to_string(now.size) + " bytes long, not the " +
                  std::to_string(earlier.label_size) + " it was then"
            : "its bytes are not those it had then";
    if (frame != mode.first_frame || mode.ending_word != EndingWord::CutAppended) {
      stop(prefix + labels.name + " changed since a run that stopped began appending it to " +
           scene.name + " (" + how + "); " + scene.name + " holds what that run appended after its first " +
           std::to_string(earlier.scene_length) + " bytes.\n" + prefix +
           "nothing was changed. Put " + labels.name + " back as it was and go on with " +
           command + "; or, to take off what that run appended and merge " + labels.name +
           " as it is now: " + command + " --cut-appended.\n");
    }
    AppendRecord record = earlier;
    record.label_size = now.size;
    record.label_bytes = now.hash;
    set_record(scene, frame, record);
    cut_scene_to(scene, earlier.scene_length);
    say(prefix + "took the " + std::to_string(size - earlier.scene_length) + " bytes after the first " +
        std::to_string(earlier.scene_length) + " of " + scene.name +
        " off, as asked (what a run that stopped appended of " + labels.name +
        " as it was then); merging the frame whole.\n");
    return true;
  }

  const Match found = match_labels(scene, earlier.scene_length, size, labels, true, -1);
  rewind_to(labels, first_label);
  switch (found.outcome) {
    case Match::Differs:
      stop(prefix + scene.name + " changed since a run that stopped began appending " +
           labels.name + " to it: its bytes from " + std::to_string(found.differs_at) +
           " on are not the label lines that follow its first " +
           std::to_string(earlier.scene_length) + " bytes.\n" + prefix +
           "nothing was changed. To merge the frame, make " + scene.name +
           " what it was before its labels (its first " + std::to_string(earlier.scene_length) +
           " bytes) and go on with " + command + "; if it holds all of them, delete " +
           labels.name + " and go on the same way.\n");
    case Match::All:
      // The labels were appended, perhaps not synced: they go to the disk before their file.
      scene.unsynced = true;
      labels.said_after_deletion =
          prefix + scene.name + " already held all " + std::to_string(found.label_lines) +
          " label lines of " + labels.name + " from a run that stopped; appended nothing and deleted " +
          labels.name + ".\n";
      return false;
    case Match::Part:
      cut_scene_to(scene, earlier.scene_length);
      if (found.lines > 0 || found.torn || found.zeros > 0) {
        say(prefix + scene.name + " held " + std::to_string(found.lines) + " of the " +
            std::to_string(found.label_lines) + " label lines of " + labels.name +
            (found.zeros > 0 ? ", then " + std::to_string(found.zeros) +
                                   " zero bytes where a power cut kept the length but not the "
                                   "bytes,"
                             : found.torn ? " and part of the next" : "") +
            " from a run that stopped; took them off, merging the frame whole.\n");
      }
      return true;
  }
  return true;
}

}  // namespace

bool labels_to_append(TextUnit& scene, TextUnit& labels, std::int32_t frame) {
  OperationScope scope;
  return act_on_record(scene, labels, frame);
}

void forget_record_state() {
  in_progress = FrameInProgress{};
  refusal_said = false;
}

}  // namespace record_files
