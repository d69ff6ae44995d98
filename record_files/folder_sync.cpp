#include "record_files/folder_sync.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "record_files/frame_names.h"
#include "record_files/record_form.h"
#include "failures/timings.h"

namespace record_files {

using platform::folder;
using platform::SysResult;
using platform::SystemError;

namespace {

using Clock = std::chrono::steady_clock;

// Written by the run's thread only; an end reads the counts to know whether deletions wait.
std::atomic<std::uint64_t> deletions_made{0};
std::atomic<std::uint64_t> deletions_synced{0};
// The deletions whose failed sync the run raised.
std::atomic<std::uint64_t> deletions_raised{0};

// The run's own: when it last synced (or started), and the frames whose records wait (the run's
// frames follow each other, so a range holds them).
Clock::time_point last_sync = Clock::now();
std::int32_t first_waiting = 0;  // 0: none
std::int32_t last_waiting = 0;

// Removes the record of frame's scene if it is the one that names frame's label file: a scene
// linked to a later frame's carries that frame's record, which is not to go.
void remove_record_of(std::int32_t frame) {
  const std::string scene = scene_file_name(frame);
  std::array<char, kRecordSize + 1> text{};
  const SysResult read = platform::retry_if_interrupted(
      [&] { return folder().read_append_record({}, scene, text.data(), text.size()); });
  if (!read.ok() || read.value == 0) return;
  const std::optional<AppendRecord> record =
      parse_record({text.data(), static_cast<std::size_t>(read.value)});
  if (!record || record->label_name != hash_of(label_file_name(frame))) return;
  // One left by a refusal names a label file that is gone: no run acts on it.
  folder().remove_append_record(scene);
}

SystemError sync_folder(platform::FileHandle anchor, const std::string& anchor_path) {
  const SysResult synced = folder().sync_folder(anchor, anchor_path);
  return synced.error;
}

}  // namespace

void note_deletion(std::int32_t recorded_frame) {
  deletions_made.store(deletions_made.load() + 1);
  if (recorded_frame <= 0) return;
  if (first_waiting == 0) first_waiting = recorded_frame;
  first_waiting = std::min(first_waiting, recorded_frame);
  last_waiting = std::max(last_waiting, recorded_frame);
}

bool sync_due() {
  return deletions_made.load() != deletions_synced.load() &&
         Clock::now() - last_sync >= failures::timings().deletion_sync;
}

SystemError sync_deletions_in_run(platform::FileHandle anchor, const std::string& anchor_path) {
  const std::uint64_t made = deletions_made.load();
  if (made == deletions_synced.load()) return {};
  // A failure ends the run (38): no sync of this run follows one that failed, and the records of
  // the deletions it did not make durable stay.
  const SystemError error = sync_folder(anchor, anchor_path);
  if (error.kind != platform::FailureKind::None) return error;
  last_sync = Clock::now();
  deletions_synced.store(made);
  if (first_waiting != 0) {
    for (std::int32_t frame = first_waiting; frame <= last_waiting; ++frame) {
      remove_record_of(frame);
    }
  }
  first_waiting = last_waiting = 0;
  return {};
}

SystemError sync_deletions_at_end(platform::FileHandle anchor, const std::string& anchor_path) {
  const std::uint64_t made = deletions_made.load();
  if (made == deletions_synced.load()) return {};
  const SystemError error = sync_folder(anchor, anchor_path);
  if (error.kind != platform::FailureKind::None && deletions_raised.load() == made) return {};
  return error;
}

void note_sync_failure_raised() { deletions_raised.store(deletions_made.load()); }

void forget_folder_sync_state() {
  deletions_made.store(0);
  deletions_synced.store(0);
  deletions_raised.store(0);
  last_sync = Clock::now();
  first_waiting = last_waiting = 0;
}

}  // namespace record_files
