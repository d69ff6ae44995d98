// The frame merge run and the marker search. Both stay real frames in every build (never
// inlined or cloned, and this file is compiled without sibling calls), so that the stack listing
// of a failure shows them with the line being executed.
#include "frame_labels/frame_run.h"

// GCC's noipa also keeps the callers from relying on what the routine does; clang knows only
// noinline, and does no such analysis across a routine that is not inlined.
#if defined(__clang__)
#define FRAME_RUN_ROUTINE [[gnu::noinline]]
#else
#define FRAME_RUN_ROUTINE [[gnu::noipa]]
#endif

#include <cstdint>
#include <optional>

#include "console_lines/console.h"
#include "record_files/append_record.h"
#include "record_files/fixed_line.h"
#include "record_files/frame_files.h"

namespace frame_labels {
namespace {

using console_lines::FixedLayoutElement;
using console_lines::format_fixed_layout;
using console_lines::FreeFormItem;
using console_lines::read_console_line;
using console_lines::write_fixed_layout;
using console_lines::write_free_form;
using record_files::begin_frame;
using record_files::close_and_delete;
using record_files::close_unit;
using record_files::file_exists;
using record_files::find_text;
using record_files::go_past_merged_frames;
using record_files::FixedLine;
using record_files::kEndOfFile;
using record_files::kRecordRead;
using record_files::labels_to_append;
using record_files::move_to_end;
using record_files::open_for_appending;
using record_files::open_for_reading;
using record_files::raise_read_status;
using record_files::ReadStatus;
using record_files::read_line;
using record_files::RunMode;
using record_files::skip_record;
using record_files::step_back;
using record_files::sync_to_disk;
using record_files::TextUnit;
using record_files::write_line_content;

constexpr std::string_view kBanner = "framelabels: frame label merger release 2026-12-22";
static_assert(kBanner.size() == 50);

constexpr std::string_view kFinish = "Finished! Press ENTER to exit";
constexpr std::string_view kSearchFailure = "Error in finding ";

constexpr FixedLayoutElement kSceneName[] = {
    FixedLayoutElement::text("FRAME"), FixedLayoutElement::field(4, 4),
    FixedLayoutElement::text(".pov")};
constexpr FixedLayoutElement kLabelName[] = {
    FixedLayoutElement::text("FRAME"), FixedLayoutElement::field(4, 4),
    FixedLayoutElement::text("_TXT.pov")};
constexpr FixedLayoutElement kProgress[] = {
    FixedLayoutElement::text(" Dealing with index"), FixedLayoutElement::field(5, 0)};

constexpr std::int32_t kSceneUnit = 10;
constexpr std::int32_t kLabelUnit = 11;

// Logical values: true has every bit set, and only the lowest bit is tested.
using Logical = std::int32_t;
constexpr Logical kTrue = -1;
constexpr Logical kFalse = 0;
bool is_true(Logical value) { return (value & 1) != 0; }

// Whether frame's label file is there, asked as the scene is: the continue goes past a frame
// whose label file is gone.
bool label_file_left(std::int32_t frame) {
  FixedLine name;
  format_fixed_layout(kLabelName, {{frame}}, name);
  return file_exists(name);
}

}  // namespace

FRAME_RUN_ROUTINE void frame_merge_run(const RunMode& mode) {
  FixedLine line;
  write_free_form({FreeFormItem::text_item(kBanner)});
  std::int32_t index = mode.first_frame - 1;
  for (;;) {
    ++index;
    format_fixed_layout(kSceneName, {{index}}, line);
    const Logical alive = file_exists(line) ? kTrue : kFalse;
    write_free_form({FreeFormItem::integer_item(index), FreeFormItem::logical_item(is_true(alive)),
                     FreeFormItem::text_item(line.content())});
    bool finished = !is_true(alive);
    if (!finished && mode.continues && !label_file_left(index)) {
      // Merged before, by a run from a later frame than the lowest label file left.
      const std::optional<std::int32_t> next = go_past_merged_frames(index);
      if (next) {
        index = *next - 1;
        continue;
      }
      finished = true;
    }
    if (finished) {
      write_free_form({FreeFormItem::text_item(kFinish)});
      read_console_line();
      return;
    }
    write_fixed_layout(kProgress, {{index}});
    TextUnit& scene = open_for_appending(kSceneUnit, line);
    format_fixed_layout(kLabelName, {{index}}, line);
    TextUnit& labels = open_for_reading(kLabelUnit, line);
    // The record of this frame, before the search: a frame stopped at a missing marker has one.
    begin_frame(scene, labels, index, mode);
    LOCLABEL(labels, kMarker);
    skip_record(labels);
    // An earlier run's record on the scene may say that it holds these labels, or some of them.
    const bool to_append = labels_to_append(scene, labels, index);
    ReadStatus status = kEndOfFile;
    while (to_append && (status = read_line(labels, line)) == kRecordRead) {
      write_line_content(scene, line);
    }
    // A failed read is not the end of the labels: deleting the file now would lose the rest.
    if (status != kEndOfFile) raise_read_status(labels, status);
    // The labels on the disk before their file goes: a power cut must not lose both.
    sync_to_disk(scene);
    // The scene stays held until its label file is gone: a second run that opened it in
    // between would find the labels still there and append them again.
    close_and_delete(labels);
    close_unit(scene);
  }
}

FRAME_RUN_ROUTINE void LOCLABEL(TextUnit& unit, std::string_view label) {
  FixedLine line;
  for (;;) {
    const ReadStatus status = read_line(unit, line);
    // A read that failed says nothing about the marker.
    if (status != kRecordRead && status != kEndOfFile) {
      raise_read_status(unit, status);
    }
    if (status == kEndOfFile) {
      write_free_form({FreeFormItem::text_item(kSearchFailure),
                       FreeFormItem::text_item(FixedLine::without_trailing_blanks(label))});
      read_console_line();
      // A search that stopped at a Ctrl-Z mark must not let the skip and the copy go on
      // behind it: the labels before the marker would be taken for labels.
      move_to_end(unit);
      return;
    }
    if (find_text(line, label) != 0) {
      step_back(unit);
      return;
    }
  }
}

std::string_view frame_run_source() { return __FILE_NAME__; }

}  // namespace frame_labels
