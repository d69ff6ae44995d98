/*
 * Finds out from a listing of the working directory which frames still have label files or scenes.
 * FrameNames gathers the names while list_folder visits them; the search for the next label file
 * then asks the system about candidates in frame order, while the sweep compares the two sets of
 * frames. No listing is kept between calls, so each search sees the folder as it is then.
 */
#include "record_files/frame_files.h"

#include <array>
#include <bitset>
#include <map>
#include <string>

#include "failures/note.h"
#include "platform/tool_conventions.h"
#include "record_files/record_form.h"
#include "record_files/text_unit.h"

namespace record_files {

using platform::folder;
using platform::SysResult;

namespace {

// Which frames of the folder have a label file and a scene, by their names.
class FrameNames final : public platform::NameVisitor {
 public:
  explicit FrameNames(LetterCase letter_case) : letter_case_(letter_case) {}
  void visit(std::string_view name) override {
    if (const std::optional<std::int32_t> frame = label_file_frame(name, letter_case_)) {
      labels_.set(static_cast<std::size_t>(*frame));
      // Where letter case is ignored, two listed names can give the same frame; the first one
      // stays. The spelling as listed is kept because kind_of is asked about it later.
      label_names_.try_emplace(*frame, name);
    } else if (const std::optional<std::int32_t> scene = scene_file_frame(name, letter_case_)) {
      scenes_.set(static_cast<std::size_t>(*scene));
    }
  }
  bool has_labels(std::int32_t frame) const { return labels_.test(static_cast<std::size_t>(frame)); }
  bool has_scene(std::int32_t frame) const { return scenes_.test(static_cast<std::size_t>(frame)); }
  // The label files listed, by frame, each by its name as listed.
  const std::map<std::int32_t, std::string>& label_names() const { return label_names_; }

 private:
  LetterCase letter_case_;
  // One bit more than the last frame, so that frame 9999 is its own index. Bit 0 stays clear, as a
  // name numbered 0000 gives no frame.
  std::bitset<kLastNamedFrame + 1> labels_;
  std::bitset<kLastNamedFrame + 1> scenes_;
  std::map<std::int32_t, std::string> label_names_;
};

platform::SystemError list_frames(FrameNames& names) {
  return folder().list_folder(".", names).error;
}

void say(const std::string& text) { failures::write_note(text); }

}  // namespace

std::optional<std::int32_t> lowest_label_frame(LetterCase letter_case, std::int32_t after,
                                               std::string* listing_failure) {
  FrameNames names(letter_case);
  const platform::SystemError error = list_frames(names);
  const bool listed = error.kind == platform::FailureKind::None;
  if (listing_failure != nullptr) *listing_failure = listed ? "" : failures::described(error);
  if (!listed) return std::nullopt;
  // The map is ordered by frame and upper_bound starts strictly above after, so the first regular
  // file met is the lowest. With label files for 3, 5 and 8 and after = 3, the search starts at 5.
  for (auto entry = names.label_names().upper_bound(after); entry != names.label_names().end();
       ++entry) {
    // A folder or a FIFO of that name is no label file; a link to one is.
    platform::FileKind kind{};
    if (folder().kind_of(entry->second, &kind).ok() && kind == platform::FileKind::Regular) {
      return entry->first;
    }
  }
  return std::nullopt;
}

bool scene_file_exists(std::int32_t frame) {
  FixedLine name;
  name.assign(scene_file_name(frame));
  return file_exists(name);
}

std::optional<std::int32_t> go_past_merged_frames(std::int32_t frame) {
  const std::optional<std::int32_t> next = lowest_label_frame(platform_letter_case(), frame);
  const std::string prefix = "framelabels-from: ";
  if (!next) {
    say(prefix + "frame " + std::to_string(frame) +
        " and those after it have no label file left: merged before; nothing left to merge\n");
  } else {
    // With frame 5 and next 8 this says "frames 5 to 7 have"; with next 6 the gap is one frame,
    // "frame 5 has".
    const std::string gap = *next > frame + 1 ? "frames " + std::to_string(frame) + " to " +
                                                    std::to_string(*next - 1) + " have"
                                              : "frame " + std::to_string(frame) + " has";
    say(prefix + gap + " no label file left: merged before; going on from frame " +
        std::to_string(*next) + ", the next label file left (" + label_file_name(*next) + ")\n");
  }
  return next;
}

LetterCase platform_letter_case() {
  return platform::names_ignore_case() ? LetterCase::Any : LetterCase::Exact;
}

int sweep_records() {
  // The sync must come before any removal: a record may go only once the deletion of its label
  // file is durable, or the file could come back with no record to tell of it.
  if (!folder().sync_folder({}, {}).ok()) return 0;
  FrameNames names(platform_letter_case());
  if (list_frames(names).kind != platform::FailureKind::None) return 0;
  int removed = 0;
  // The spare byte lets a record longer than kRecordSize show as one of another size, which
  // is_tool_record refuses.
  std::array<char, kRecordSize + 1> text{};
  for (std::int32_t frame = 1; frame <= kLastNamedFrame; ++frame) {
    // A label file still there may need its scene's record, so that scene is left alone.
    if (!names.has_scene(frame) || names.has_labels(frame)) continue;
    const std::string scene = scene_file_name(frame);
    const SysResult read = platform::retry_if_interrupted(
        [&] { return folder().read_append_record({}, scene, text.data(), text.size()); });
    // ok() is tested first, since the value is a byte count only after a read that worked.
    if (read.ok() && is_tool_record({text.data(), static_cast<std::size_t>(read.value)}) &&
        folder().remove_append_record(scene).ok()) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace record_files
