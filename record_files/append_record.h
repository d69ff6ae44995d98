// The record of an append in progress: before a frame's first label line goes to its scene, the
// scene is given a record of its length and of the label file; the record goes once the label
// file's deletion is durable. A later run that finds its label file named in it knows what an
// interrupted run left in the scene: part of the labels (cut back, merged again), all of them
// (nothing appended, the label file deleted), or a scene changed since (nothing touched, the run
// stops with kSceneChangedStatus). Where the file system keeps no records, a run is as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_calls.h"
#include "record_files/text_unit.h"

namespace record_files {

// The exit status of a run stopped by a scene that changed since an earlier run's record: no
// condition number, and none of the statuses the tools give otherwise.
inline constexpr int kSceneChangedStatus = 3;

// Whether a run where the file system keeps no records judges each frame by its files alone: set
// by the continue, which must never append a frame twice; a run from a frame of the user's choice
// is as it always was.
inline bool judge_without_records = false;

// Raised after the message that names the scene, the frame and what was found; nothing was
// changed. The process entry ends the run with kSceneChangedStatus.
struct SceneChanged {};

// Before the label lines of frame go from labels (standing on the first of them) to scene:
// acts on an earlier run's record on the scene that names this label file, then makes the record
// of this append, which the scene's first appended byte sets (set_append_record). True when the
// labels are to be appended; false when the scene holds them all already (then only the label
// file's deletion is left, and its close_and_delete says so). A scene held
// elsewhere or read-only is left as it is. A record that cannot be read where the file system
// keeps records raises 39: no append goes on unprotected.
bool begin_append(TextUnit& scene, TextUnit& labels, std::int32_t frame);

// Before the first byte appended to a scene that begin_append left a record to set: sets it. A
// refusal where the file system keeps records raises 38, before the byte.
[[gnu::cold, gnu::noinline]] void set_append_record(TextUnit& scene);

// For the label file's deletion: the scene's record waits until that deletion (the count of
// deletions made when it was) is durable; where no more can wait, the folder is synced now and
// the record removed. The failure of that sync, if any.
platform::SystemError await_durable_deletion(const std::string& scene_path,
                                             std::uint64_t deletion);

// After a successful sync of the working directory: removes the records of every scene whose
// label file's deletion it made durable, up to the deletion count the sync covered. Takes no
// memory; for the ends too.
void forget_records_through(std::uint64_t deletions_synced);

// The same for every scene waiting: for a sync that covered every deletion made so far, on the
// thread that deletes or while it is stopped (after every successful folder sync, and at every
// end once the folder is synced).
void forget_synced_records();

// Says on standard error that the scene held all its labels from an earlier run and that their
// label file is deleted.
void say_deleted_after_earlier_run(const TextUnit& scene);

}  // namespace record_files
