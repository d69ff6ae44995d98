// The record of an append in progress. When a frame begins, before its marker search, the scene
// is given a record of what the frame's two files hold then: the scene's length and a hash of
// its bytes before it, the label file's name, size and a hash of its bytes. It goes once the
// label file's deletion is durable. A later run reads it for what it says:
// - the scene still of that length, its bytes before it the same: nothing was appended since;
// - the scene not what it describes (shorter, or other bytes before the length): the scene was
//   written anew since, and the record is as none;
// - the scene longer, with the same label file: the bytes after the length are a stopped run's
//   own: part of the labels (cut back, merged whole), all of them (nothing appended, the label
//   file deleted), or something else (nothing touched, the run stops with kSceneChangedStatus);
// - the scene longer, with another label file under that name: the run stops, naming it.
// framelabels-from also judges by the files a frame that no record tells about: the first frame
// it meets, and any frame whose scene already ends with every line its label file appends.
#pragma once

#include <cstdint>

#include "record_files/text_unit.h"

namespace record_files {

// The exit status of a run stopped by a frame it cannot merge without the user's word: no
// condition number, and none of the statuses the tools give otherwise. Nothing was changed.
inline constexpr int kSceneChangedStatus = 3;

// Raised after the message that names the frame, what was found and what to do; nothing was
// changed. The process entry ends the run with kSceneChangedStatus.
struct SceneChanged {};

// The user's word on a scene's ending that the files alone cannot tell about: at the first
// frame of a run of framelabels-from, label lines at its end that a stopped run may have
// appended; at a later frame, a scene that ends with all its label lines (its label file come
// back), which only CutAppended settles, so that label files put back from a backup take one
// command and are never appended again; after CutAppended, a later frame that ends with some of
// its label lines (its record lost) stops the run as the first frame's doubt does.
enum class EndingWord {
  None,         // a doubt stops the run
  CutAppended,  // they were appended: taken off, the frame merged whole
  KeepEnding,   // they are the scene's own: the labels appended behind them
};

// How a run treats the frames no record tells about. framelabels' run: as it always did.
struct RunMode {
  std::int32_t first_frame = 1;
  // framelabels-from: judged by their files.
  bool judge_by_files = false;
  // --continue: the form of the commands it suggests, and the gaps it goes past.
  bool continues = false;
  EndingWord ending_word = EndingWord::None;
};

// When a frame begins: its scene open for appending and its label file just opened, before the
// marker search. Reads the scene's record and sets the record of this frame, unless the record
// found describes bytes appended after it (then labels_to_append acts on it). A frame of
// framelabels-from that no record tells about is judged by its files first: a doubt stops the
// run with SceneChanged before anything is changed. A scene held elsewhere or read-only is left as
// it is. A record that cannot be read or set where the file system keeps records raises 39 or 38
// for the scene.
void begin_frame(TextUnit& scene, TextUnit& labels, std::int32_t frame, const RunMode& mode);

// After the marker search, the label file standing on its first label line: acts on the record
// that begin_frame found. True when the labels are to be appended; false when the scene holds
// them all already (then only the label file's deletion is left, which says so).
bool labels_to_append(TextUnit& scene, TextUnit& labels, std::int32_t frame);

// For tests, which run many times in one process: the record refusal not yet said.
void forget_record_state();

}  // namespace record_files
