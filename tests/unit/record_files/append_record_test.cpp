// The record of an append in progress, on the memory seam: a run stopped inside a frame in each
// way the seam can stop it, what the files became afterwards, and what the next run does with
// them; framelabels-from's judging of frames that no record tells about; when records go.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console_lines/console.h"
#include "faulty_system_calls.h"
#include "frame_labels/frame_run.h"
#include "frame_labels/from_command_line.h"
#include "memory_system_calls.h"
#include "record_files/append_record.h"
#include "record_files/frame_files.h"
#include "record_files/record_form.h"
#include "record_files/unit_table.h"
#include "record_fixture.h"

namespace {

using record_files::EndingWord;
using record_files::RunMode;
using testing_support::Call;
using testing_support::FaultySystemCalls;
using testing_support::MemorySystemCalls;

const std::string kMarker(frame_labels::kMarker);
const std::string kScene = "scene 1\r\n";
const std::string kLabels = "before\n// " + kMarker + "\na\nb  \n\nd\n";
const std::string kAppended = "a\r\nb\r\n\r\nd\r\n";
// The scene's own last line is the first label line.
const std::string kEchoScene = "scene 1\r\na\r\n";
const std::string kSecondScene = "scene 2\n";
const std::string kSecondLabels = kMarker + "\ntwo\n";
const std::string kSecondMerged = kSecondScene + "two\r\n";
constexpr int kChanged = record_files::kSceneChangedStatus;

using Inject = std::function<void(FaultySystemCalls&)>;

// How a run ended: 0 for the finish, a condition's number, or kSceneChangedStatus. Without an
// end's own sync: the records an end leaves are those the run left.
int run(MemorySystemCalls& memory, const RunMode& mode = {}, const Inject& inject = {},
        const failures::Timings& timings = testing_support::no_end_waits()) {
  const failures::TimingsForTests door(timings);
  FaultySystemCalls calls(memory);
  if (inject) inject(calls);
  const platform::ScopedSystemCalls seam(calls);
  console_lines::forget_console_binding();
  record_files::forget_record_state();
  memory.set_console_input("\n");
  int status = 0;
  try {
    frame_labels::frame_merge_run(mode);
  } catch (const failures::IoFailure& failure) {
    status = static_cast<int>(failure.condition);
  } catch (const record_files::SceneChanged&) {
    status = kChanged;
  }
  record_files::finish_units(true);
  record_files::disconnect_all_units();
  return status;
}

int run_from(MemorySystemCalls& memory, int first, EndingWord word = EndingWord::None,
             const Inject& inject = {}) {
  return run(memory, {.first_frame = first, .judge_by_files = true, .ending_word = word},
             inject);
}

// framelabels-from --continue as its entry runs it: from the lowest label file left, after the
// sweep of the records left on merged frames.
int run_continue(MemorySystemCalls& memory, EndingWord word = EndingWord::None,
                 const Inject& inject = {}) {
  std::optional<std::int32_t> lowest;
  {
    const platform::ScopedSystemCalls seam(memory);
    lowest = record_files::lowest_label_frame(record_files::LetterCase::Exact);
    record_files::sweep_records();
    if (!lowest) return 0;
  }
  return run(memory,
             {.first_frame = *lowest, .judge_by_files = true, .continues = true,
              .ending_word = word},
             inject);
}

void make_frames(MemorySystemCalls& memory, const std::string& scene) {
  memory.put_file("FRAME0001.pov", scene);
  memory.put_file("FRAME0001_TXT.pov", kLabels);
  memory.put_file("FRAME0002.pov", kSecondScene);
  memory.put_file("FRAME0002_TXT.pov", kSecondLabels);
}

const auto kNoSpace = testing_support::kNoSpace;
const Inject kFullDiskAtThirdLine = [](FaultySystemCalls& calls) {
  calls.fail(Call::Write, 3, kNoSpace);
};
const Inject kDeletionRefused = [](FaultySystemCalls& calls) {
  calls.fail(Call::Remove, 1, testing_support::kAccessRefused);
};

bool said(const MemorySystemCalls& memory, const std::string& text) {
  return memory.reports.find(text) != std::string::npos;
}

// A run stopped inside frame 1, a change made between the runs, then framelabels again.
TEST(AppendRecord, TheNextRunActsOnWhatTheStoppedRunLeft) {
  struct Case {
    const char* name;
    std::string scene;  // frame 1's scene before the first run
    Inject stop;
    int stopped_status;
    std::function<void(MemorySystemCalls&)> change;  // between the runs
    int status;  // of the next run
    std::string scene_after;
    bool labels_kept;  // frame 1's label file after the next run
    std::string said;  // what the next run says on standard error, in part
  } cases[] = {
      {"part appended: a full disk after two lines", kScene, kFullDiskAtThirdLine, 38, {}, 0,
       kScene + kAppended, false,
       "framelabels: frame 1: FRAME0001.pov held 2 of the 4 label lines of FRAME0001_TXT.pov "
       "from a run that stopped; took them off, merging the frame whole.\n"},
      {"nothing appended: a full disk at the first line", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 1, kNoSpace); }, 38, {}, 0,
       kScene + kAppended, false, ""},
      {"all appended, the deletion refused", kScene, kDeletionRefused, 28, {}, 0,
       kScene + kAppended, false,
       "framelabels: frame 1: FRAME0001.pov already held all 4 label lines of FRAME0001_TXT.pov "
       "from a run that stopped; appended nothing and deleted FRAME0001_TXT.pov.\n"},
      {"part appended, the last line torn (a kill inside its write)", kScene,
       kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", kScene + "a\r\nb"); },
       0, kScene + kAppended, false,
       "FRAME0001.pov held 1 of the 4 label lines of FRAME0001_TXT.pov and part of the next from "
       "a run that stopped; took them off, merging the frame whole.\n"},
      {"all appended but the last line end", kScene, kDeletionRefused, 28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + "a\r\nb\r\n\r\nd\r");
       },
       0, kScene + kAppended, false, "held 3 of the 4 label lines of FRAME0001_TXT.pov and part"},
      {"the size kept over zero bytes, as a power cut leaves a lost block", kScene,
       kDeletionRefused, 28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + "a\r\nb\r" + std::string(5, '\0'));
       },
       0, kScene + kAppended, false,
       "held 1 of the 4 label lines of FRAME0001_TXT.pov, then 5 zero bytes where a power cut "
       "kept the length but not the bytes, from a run that stopped; took them off"},
      {"zero bytes only, from the recorded length on", kScene, kDeletionRefused, 28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + std::string(4, '\0'));
       },
       0, kScene + kAppended, false, "held 0 of the 4 label lines"},
      {"part appended, then the scene put back by hand", kScene, kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", kScene); }, 0,
       kScene + kAppended, false, ""},
      {"part appended, then the label file written anew with the same bytes", kScene,
       kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) { memory.put_file("FRAME0001_TXT.pov", kLabels); }, 0,
       kScene + kAppended, false, "held 2 of the 4 label lines"},
      {"part appended, then a line added by hand", kScene, kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + "a\r\nb\r\nmine\r\n");
       },
       kChanged, kScene + "a\r\nb\r\nmine\r\n", true,
       "framelabels: frame 1: FRAME0001.pov changed since a run that stopped began appending "
       "FRAME0001_TXT.pov to it: its bytes from 15 on are not the label lines that follow its "
       "first 9 bytes.\n"
       "framelabels: frame 1: nothing was changed. To merge the frame, make FRAME0001.pov what "
       "it was before its labels (its first 9 bytes) and go on with framelabels-from 1; if it "
       "holds all of them, delete FRAME0001_TXT.pov and go on the same way.\n"},
      {"all appended, then a line added by hand", kScene, kDeletionRefused, 28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + kAppended + "mine\r\n");
       },
       kChanged, kScene + kAppended + "mine\r\n", true, "its bytes from 20 on are not the label lines"},
      {"part appended, then the label file changed", kScene, kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001_TXT.pov", kLabels + "e\n"); },
       kChanged, kScene + "a\r\nb\r\n", true,
       "framelabels: frame 1: FRAME0001_TXT.pov changed since a run that stopped began appending "
       "it to FRAME0001.pov (it is " + std::to_string(kLabels.size() + 2) + " bytes long, not the " +
           std::to_string(kLabels.size()) + " it was then); FRAME0001.pov holds what that run "
           "appended after its first 9 bytes.\n"},
      {"part appended, then the label file changed to the same length", kScene,
       kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) {
         std::string labels = kLabels;
         labels[labels.size() - 2] = 'e';
         memory.change_file("FRAME0001_TXT.pov", labels);
       },
       kChanged, kScene + "a\r\nb\r\n", true, "(its bytes are not those it had then)"},
      // The scene written anew (an exporter, sed -i) no longer is what the record describes.
      {"part appended, then the scene cut shorter than it was", kScene, kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", "scene"); }, 0,
       "scene" + kAppended, false, ""},
      {"part appended, then other bytes before its length", kScene, kFullDiskAtThirdLine, 38,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", "SCENE 1\r\na\r\nb\r\n");
       },
       0, "SCENE 1\r\na\r\nb\r\n" + kAppended, false, ""},
      {"a scene ending as its labels begin, part appended", kEchoScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 2, kNoSpace); }, 38, {}, 0,
       kEchoScene + kAppended, false, "held 1 of the 4 label lines"},
      {"a scene ending as its labels begin, nothing appended", kEchoScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 1, kNoSpace); }, 38, {}, 0,
       kEchoScene + kAppended, false, ""},
      // The record is made before the marker search: a 24 mended in the label file, however,
      // then merges plainly.
      {"no marker, mended by rewriting the label file", kEchoScene,
       [](FaultySystemCalls&) {}, 24,
       [](MemorySystemCalls& memory) { memory.put_file("FRAME0001_TXT.pov", kLabels); }, 0,
       kEchoScene + kAppended, false, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    MemorySystemCalls memory;
    make_frames(memory, row.scene);
    if (row.stopped_status == 24) memory.put_file("FRAME0001_TXT.pov", "a\n");
    ASSERT_EQ(run(memory, {}, row.stop), row.stopped_status);
    EXPECT_TRUE(memory.append_record("FRAME0001.pov").has_value()) << "no record left";
    if (row.change) row.change(memory);
    const std::string labels_before = *memory.file("FRAME0001_TXT.pov");
    memory.reports.clear();
    EXPECT_EQ(run(memory), row.status) << memory.reports;
    EXPECT_EQ(memory.file("FRAME0001.pov"), row.scene_after);
    EXPECT_EQ(memory.file("FRAME0001_TXT.pov").has_value(), row.labels_kept);
    if (row.labels_kept) {
      EXPECT_EQ(memory.file("FRAME0001_TXT.pov"), labels_before);
      EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondScene);
      EXPECT_TRUE(memory.append_record("FRAME0001.pov").has_value()) << "the record went";
    } else {
      EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
      EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value()) << "a record left";
      EXPECT_FALSE(memory.append_record("FRAME0002.pov").has_value()) << "a record left";
    }
    if (row.said.empty()) {
      EXPECT_EQ(memory.reports, "");
    } else {
      EXPECT_TRUE(said(memory, row.said)) << memory.reports;
    }
  }
}

// The label file changed since the stop: the continue takes the user's word to cut back to the
// recorded length and merge it as it is now.
TEST(AppendRecord, ALabelFileChangedSinceTheStopIsMergedWholeOnTheUsersWord) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  ASSERT_EQ(run(memory, {}, kFullDiskAtThirdLine), 38);
  memory.change_file("FRAME0001_TXT.pov", kLabels + "e\n");
  EXPECT_EQ(run_continue(memory), kChanged);
  EXPECT_TRUE(said(memory, "to take off what that run appended and merge FRAME0001_TXT.pov as "
                           "it is now: framelabels-from --continue --cut-appended.\n"))
      << memory.reports;
  memory.reports.clear();
  EXPECT_EQ(run_continue(memory, EndingWord::CutAppended), 0) << memory.reports;
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended + "e\r\n");
  EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
}

// 46: the label file read-only after all its lines went in. A run with it still read-only
// appends nothing again and ends as before; once it may be deleted, the run deletes it.
TEST(AppendRecord, AReadOnlyLabelFileIsNeverAppendedTwice) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  const Inject label_read_only = [](FaultySystemCalls& calls) { calls.open_read_only(2); };
  ASSERT_EQ(run(memory, {}, label_read_only), 46);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  memory.reports.clear();
  EXPECT_EQ(run(memory, {}, label_read_only), 46);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  EXPECT_EQ(memory.reports, "");
  EXPECT_TRUE(memory.append_record("FRAME0001.pov").has_value());
  EXPECT_EQ(run(memory), 0);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  EXPECT_FALSE(memory.file("FRAME0001_TXT.pov").has_value());
  EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
  EXPECT_TRUE(said(memory, "already held all 4 label lines")) << memory.reports;
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
}

// The records go after the folder's sync that made their label files' deletions durable, on the
// run's own thread; a run stopped inside a frame leaves that frame's; the continue removes what
// an end left.
TEST(AppendRecord, RecordsGoOnceTheirDeletionsAreDurable) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  memory.put_file("FRAME0003.pov", "scene 3\n");
  memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\nmore\n");
  // Frame 1 has 4 lines and frame 2 one: the 7th write is frame 3's second.
  ASSERT_EQ(run(memory, {}, [](FaultySystemCalls& calls) { calls.fail(Call::Write, 7, kNoSpace); }),
            38);
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
  EXPECT_FALSE(memory.append_record("FRAME0002.pov").has_value());
  EXPECT_TRUE(memory.append_record("FRAME0003.pov").has_value());
  EXPECT_EQ(run_continue(memory), 0);
  EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\nmore\r\n");
  for (const char* scene : {"FRAME0001.pov", "FRAME0002.pov", "FRAME0003.pov"}) {
    EXPECT_FALSE(memory.append_record(scene).has_value()) << scene;
  }
}

// A sync of the folder that failed once: no later sync in that run, the end's included, lets a
// record go, as a sync that works after one that failed does not show the earlier deletions on
// the disk. The continue, in a process of its own, removes them once its own sync worked.
TEST(AppendRecord, AFailedSyncKeepsEveryRecordOfThatRun) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  memory.put_file("FRAME0003.pov", "scene 3\n");
  memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\n");
  // The second frame's sync fails; the end's sync, and the run's next one, work.
  ASSERT_EQ(run(memory, {},
                [](FaultySystemCalls& calls) {
                  calls.fail(Call::SyncDirectory, 2, testing_support::kIoError);
                }),
            38);
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
  EXPECT_TRUE(memory.append_record("FRAME0002.pov").has_value());
  EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
  EXPECT_EQ(run_continue(memory), 0);
  EXPECT_FALSE(memory.append_record("FRAME0002.pov").has_value());
  EXPECT_FALSE(memory.append_record("FRAME0003.pov").has_value());
  EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\n");
}

// A whole run of named frames waits for one sync: the range holds them all, and all go.
TEST(AppendRecord, EveryFrameOfALongRunWaitsForOneSync) {
  MemorySystemCalls memory;
  for (int frame = 1; frame <= record_files::kLastNamedFrame; ++frame) {
    memory.put_file(record_files::scene_file_name(frame), "s\n");
    memory.put_file(record_files::label_file_name(frame), kMarker + "\nl\n");
  }
  int recorded_before_the_sync = 0;
  const int status = run(
      memory, {},
      [&](FaultySystemCalls& calls) {
        calls.before(Call::SyncDirectory, 1, [&] {
          for (int frame = 1; frame <= record_files::kLastNamedFrame; ++frame) {
            recorded_before_the_sync +=
                memory.append_record(record_files::scene_file_name(frame)).has_value() ? 1 : 0;
          }
        });
      },
      testing_support::syncs_every(std::chrono::hours(1)));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(recorded_before_the_sync, record_files::kLastNamedFrame);
  for (int frame = 1; frame <= record_files::kLastNamedFrame; ++frame) {
    ASSERT_FALSE(memory.append_record(record_files::scene_file_name(frame)).has_value()) << frame;
    ASSERT_EQ(memory.file(record_files::scene_file_name(frame)), "s\nl\r\n");
  }
}

// Where the file system keeps no records, framelabels is what it always was: a rerun after a
// stop inside a frame appends the frame whole again, as the documents warn.
TEST(AppendRecord, WithoutRecordsFramelabelsIsAsItWas) {
  MemorySystemCalls memory;
  memory.keeps_records = false;
  make_frames(memory, kScene);
  ASSERT_EQ(run(memory, {}, kFullDiskAtThirdLine), 38);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + "a\r\nb\r\n");
  EXPECT_EQ(run(memory), 0);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + "a\r\nb\r\n" + kAppended);
  EXPECT_EQ(memory.reports, "");
}

// Without a record (none kept, or one lost), the first frame framelabels-from meets is judged by
// its files: label lines at its scene's end stop it, with their count and the two commands that
// settle it, each of which then merges the frame exactly.
TEST(AppendRecord, AStopWithoutARecordIsSettledByTheUsersWord) {
  struct Case {
    const char* name;
    std::string scene;  // frame 1's scene after the stop
    std::string doubt;  // what the doubt says, in part; empty: no doubt
    std::string cut;    // the scene after --cut-appended
  } cases[] = {
      {"untouched", kScene, "", kScene + kAppended},
      {"two lines in", kScene + "a\r\nb\r\n",
       "FRAME0001.pov ends with 2 of the 4 label lines of FRAME0001_TXT.pov, and no record tells",
       kScene + kAppended},
      {"torn inside a line", kScene + "a\r\nb",
       "ends with 1 of the 4 label lines of FRAME0001_TXT.pov and part of the next",
       kScene + kAppended},
      {"every line in", kScene + kAppended, "ends with 4 of the 4 label lines",
       kScene + kAppended},
      {"the scene's own last line is a label line", kEchoScene, "ends with 1 of the 4",
       kScene + kAppended},
      {"a last line longer than any label line", kScene + std::string(300, 'x') + "\n", "",
       kScene + std::string(300, 'x') + "\n" + kAppended},
      {"a label line inside the scene's last line", kScene + "xa\r\n", "",
       kScene + "xa\r\n" + kAppended},
  };
  // A file system that keeps no records, and a scene that lost its own (written anew).
  for (const bool keeps_records : {false, true}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.name) + (keeps_records ? ", its record lost" : ", no records"));
      for (const EndingWord word :
           {EndingWord::None, EndingWord::CutAppended, EndingWord::KeepEnding}) {
        MemorySystemCalls memory;
        memory.keeps_records = keeps_records;
        make_frames(memory, row.scene);
        memory.reports.clear();
        const int status = run_from(memory, 1, word);
        const bool doubt = !row.doubt.empty();
        if (word == EndingWord::None && doubt) {
          EXPECT_EQ(status, kChanged);
          EXPECT_EQ(memory.file("FRAME0001.pov"), row.scene);
          EXPECT_EQ(memory.file("FRAME0001_TXT.pov"), kLabels);
          EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
          EXPECT_TRUE(said(memory, row.doubt)) << memory.reports;
          EXPECT_TRUE(said(memory, "If a run appended them: framelabels-from 1 --cut-appended "
                                   "(takes them off and merges the frame whole); if they are "
                                   "the scene's own: framelabels-from 1 --keep-ending"))
              << memory.reports;
          continue;
        }
        EXPECT_EQ(status, 0) << memory.reports;
        const std::string expected = word == EndingWord::CutAppended ? row.cut
                                                                     : row.scene + kAppended;
        EXPECT_EQ(memory.file("FRAME0001.pov"), expected);
        EXPECT_EQ(memory.file("FRAME0001_TXT.pov"), std::nullopt);
        EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
        EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
        if (!doubt && word == EndingWord::None) {
          EXPECT_EQ(memory.reports, "");
        }
      }
    }
  }
}

// Fresh scenes that end as their labels begin (an empty line each): framelabels merges them all,
// and framelabels-from doubts at most the first frame it meets, never a later one.
TEST(AppendRecord, FreshScenesEndingAsTheirLabelsBeginAreDoubtedAtTheFirstFrameOnly) {
  const auto make = [](MemorySystemCalls& memory) {
    for (int frame = 1; frame <= 5; ++frame) {
      memory.put_file(record_files::scene_file_name(frame), "scene\r\n\r\n");
      memory.put_file(record_files::label_file_name(frame), kMarker + "\n\nlabel\n");
    }
  };
  const std::string merged = "scene\r\n\r\n\r\nlabel\r\n";
  for (const bool keeps_records : {true, false}) {
    SCOPED_TRACE(keeps_records ? "records kept" : "no records");
    MemorySystemCalls plain;
    plain.keeps_records = keeps_records;
    make(plain);
    EXPECT_EQ(run(plain), 0);
    EXPECT_EQ(plain.file("FRAME0005.pov"), merged);
    EXPECT_EQ(plain.reports, "");

    MemorySystemCalls from;
    from.keeps_records = keeps_records;
    make(from);
    EXPECT_EQ(run_from(from, 3), kChanged);
    EXPECT_TRUE(said(from, "frame 3: FRAME0003.pov ends with 1 of the 2 label lines")) << from.reports;
    EXPECT_EQ(run_from(from, 3, EndingWord::KeepEnding), 0);
    for (int frame = 3; frame <= 5; ++frame) {
      EXPECT_EQ(from.file(record_files::scene_file_name(frame)), merged) << frame;
    }
    EXPECT_EQ(run_continue(from, EndingWord::KeepEnding), 0);
    EXPECT_EQ(from.file("FRAME0002.pov"), merged);
  }
}

// A merged frame whose label file came back, with no record to tell: no run of framelabels-from
// appends it again without the user's word.
TEST(AppendRecord, AMergedFrameWhoseLabelFileCameBackIsNeverAppendedAgainUnasked) {
  for (const bool keeps_records : {true, false}) {
    SCOPED_TRACE(keeps_records ? "records kept" : "no records");
    // Three frames merged, then the label files put back from a copy, frame 1's scene too; the
    // first continue merges frame 1 and stops at frame 2.
    const auto stopped_at_the_second = [&](MemorySystemCalls& memory) {
      memory.keeps_records = keeps_records;
      make_frames(memory, kScene);
      memory.put_file("FRAME0003.pov", "scene 3\n");
      memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\n");
      ASSERT_EQ(run(memory), 0);
      memory.put_file("FRAME0002_TXT.pov", kSecondLabels);
      memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\n");
      memory.put_file("FRAME0001_TXT.pov", kLabels);
      memory.change_file("FRAME0001.pov", kScene);
      memory.reports.clear();
      EXPECT_EQ(run_continue(memory), kChanged);
      EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
      EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
      EXPECT_TRUE(said(memory, "frame 2: FRAME0002.pov already ends with all 1 label line of "
                               "FRAME0002_TXT.pov, and no record tells that a run appended them"))
          << memory.reports;
      EXPECT_TRUE(said(memory, "If it is merged: framelabels-from --continue --cut-appended"));
      memory.reports.clear();
    };
    {
      // The word to keep the ending settles the first frame only: a later one stops again.
      MemorySystemCalls memory;
      stopped_at_the_second(memory);
      EXPECT_EQ(run_continue(memory, EndingWord::KeepEnding), kChanged);
      EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged + "two\r\n");
      EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\n");
      EXPECT_TRUE(memory.file("FRAME0003_TXT.pov").has_value());
    }
    // The word to cut settles every later frame that ends with all its label lines too: label
    // files put back from a backup take one command, and none is appended again.
    MemorySystemCalls memory;
    stopped_at_the_second(memory);
    EXPECT_EQ(run_continue(memory, EndingWord::CutAppended), 0) << memory.reports;
    EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
    EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\n");
    EXPECT_FALSE(memory.file("FRAME0002_TXT.pov").has_value());
    EXPECT_FALSE(memory.file("FRAME0003_TXT.pov").has_value());
    EXPECT_TRUE(said(memory, "frame 3: took the 1 label line of FRAME0003_TXT.pov off the end "
                             "of FRAME0003.pov, as asked; merging the frame whole."))
        << memory.reports;
  }
}

// A later frame that ends with only some of its label lines is no merged frame come back: the
// word to cut leaves its ending as it is and appends behind it.
TEST(AppendRecord, TheWordToCutTakesNothingOffALaterFrameThatEndsWithPartOfItsLabels) {
  MemorySystemCalls memory;
  memory.put_file("FRAME0001.pov", "scene 1\n");
  memory.put_file("FRAME0001_TXT.pov", kMarker + "\none\n");
  memory.put_file("FRAME0002.pov", "scene 2\nfirst\n");
  memory.put_file("FRAME0002_TXT.pov", kMarker + "\nfirst\nsecond\n");
  EXPECT_EQ(run_from(memory, 1, EndingWord::CutAppended), 0) << memory.reports;
  EXPECT_EQ(memory.file("FRAME0002.pov"), "scene 2\nfirst\nfirst\r\nsecond\r\n");
}

// Label files put back into a folder copied without its records after a stop inside frame 2:
// past the merged frame the word to cut settles, frame 2 ends with a part of its labels, which is
// asked about (never appended behind unasked) and settled as the first frame of the next run.
TEST(AppendRecord, APartlyMergedFrameAfterTheWordToCutIsAskedAbout) {
  const auto stopped_in_the_second = [](MemorySystemCalls& memory) {
    memory.keeps_records = false;
    memory.put_file("FRAME0001.pov", kScene + kAppended);
    memory.put_file("FRAME0001_TXT.pov", kLabels);
    memory.put_file("FRAME0002.pov", "scene 2\r\nfirst\r\n");
    memory.put_file("FRAME0002_TXT.pov", kMarker + "\nfirst\nsecond\n");
    memory.put_file("FRAME0003.pov", "scene 3\n");
    memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\n");
    EXPECT_EQ(run_continue(memory, EndingWord::CutAppended), kChanged) << memory.reports;
    EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
    EXPECT_FALSE(memory.file("FRAME0001_TXT.pov").has_value());
    EXPECT_EQ(memory.file("FRAME0002.pov"), "scene 2\r\nfirst\r\n");
    EXPECT_TRUE(memory.file("FRAME0002_TXT.pov").has_value());
    EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\n");
    EXPECT_TRUE(said(memory, "frame 2: FRAME0002.pov ends with 1 of the 2 label lines of "
                             "FRAME0002_TXT.pov, and no record tells whether a run that stopped "
                             "appended them"))
        << memory.reports;
    EXPECT_TRUE(said(memory, "If a run appended them: framelabels-from --continue --cut-appended"));
    memory.reports.clear();
  };
  {
    MemorySystemCalls memory;
    stopped_in_the_second(memory);
    EXPECT_EQ(run_continue(memory, EndingWord::CutAppended), 0) << memory.reports;
    EXPECT_EQ(memory.file("FRAME0002.pov"), "scene 2\r\nfirst\r\nsecond\r\n");
    EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\n");
  }
  MemorySystemCalls memory;
  stopped_in_the_second(memory);
  EXPECT_EQ(run_continue(memory, EndingWord::KeepEnding), 0) << memory.reports;
  EXPECT_EQ(memory.file("FRAME0002.pov"), "scene 2\r\nfirst\r\nfirst\r\nsecond\r\n");
}

// A system that reads records but refuses to set them (an LSM, seccomp, an append-only file):
// said once, and the run goes on without them. A volume that says at the first record it is given
// that it keeps none (a Windows volume without streams) is a volume without records: nothing said.
TEST(AppendRecord, ARefusedRecordIsSaidOnce) {
  {
    MemorySystemCalls memory;
    make_frames(memory, kScene);
    EXPECT_EQ(run(memory, {},
                  [](FaultySystemCalls& calls) {
                    calls.fail(Call::WriteRecord, 1, testing_support::kNotSupported, true);
                  }),
              0);
    EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
    EXPECT_EQ(memory.reports, "");
  }
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  EXPECT_EQ(run(memory, {},
                [](FaultySystemCalls& calls) {
                  calls.fail(Call::WriteRecord, 1, testing_support::kRefused, true);
                }),
            0);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
  EXPECT_EQ(memory.reports,
            "framelabels: frame 1: the system refuses FRAME0001.pov a record of the append in "
            "progress (error 1): should a run stop inside a frame from here on, the next one "
            "judges that frame by its files.\n");
}

// The continue goes past the frames that a run from a later frame merged, to the next label
// file left, and finishes where none is left.
TEST(AppendRecord, TheContinueGoesPastFramesMergedBefore) {
  MemorySystemCalls memory;
  for (int frame = 1; frame <= 6; ++frame) {
    memory.put_file(record_files::scene_file_name(frame), "s\n");
    memory.put_file(record_files::label_file_name(frame), kMarker + "\nl\n");
  }
  ASSERT_EQ(run_from(memory, 3), 0);
  memory.put_file("FRAME0005_TXT.pov", kMarker + "\nl\n");  // back, as if never merged
  memory.change_file("FRAME0005.pov", "s\n");
  memory.reports.clear();
  EXPECT_EQ(run_continue(memory), 0) << memory.reports;
  for (int frame = 1; frame <= 6; ++frame) {
    EXPECT_EQ(memory.file(record_files::scene_file_name(frame)), "s\nl\r\n") << frame;
    EXPECT_FALSE(memory.file(record_files::label_file_name(frame)).has_value()) << frame;
  }
  EXPECT_TRUE(said(memory, "framelabels-from: frames 3 to 4 have no label file left: merged before; "
                           "going on from frame 5, the next label file left (FRAME0005_TXT.pov)\n"))
      << memory.reports;
  EXPECT_TRUE(said(memory, "framelabels-from: frame 6 and those after it have no label file "
                           "left: merged before; nothing left to merge\n"))
      << memory.reports;
}

}  // namespace

// A continue with nothing left to merge still removes the records that a run ended before its
// folder's sync left on merged scenes, and says so rather than "nothing changed".
TEST(AppendRecord, AContinueWithNothingLeftRemovesTheRecordsLeftAndSaysSo) {
  MemorySystemCalls memory;
  memory.put_file("FRAME0001.pov", kScene);
  memory.put_file("FRAME0001_TXT.pov", kLabels);
  memory.put_file("FRAME0002.pov", kSecondScene);  // and no label file: 29
  // No sync of the folder inside the run: frame 1's record stays, as the end removes none.
  failures::Timings no_sync_in_the_run = testing_support::no_end_waits();
  no_sync_in_the_run.deletion_sync = std::chrono::hours(1);
  ASSERT_EQ(run(memory, {}, {}, no_sync_in_the_run), 29);
  ASSERT_TRUE(memory.append_record("FRAME0001.pov").has_value());
  const std::string nothing_left = "framelabels-from: nothing left to merge in ";
  for (const char* said_last :
       {": no label file FRAMEnnnn_TXT.pov; no frame changed, the records left on 1 merged scene "
        "removed\n",
        ": no label file FRAMEnnnn_TXT.pov; nothing changed\n"}) {
    SCOPED_TRACE(said_last);
    memory.reports.clear();
    const platform::ScopedSystemCalls seam(memory);
    int status = -1;
    EXPECT_FALSE(frame_labels::where_to_continue(record_files::LetterCase::Exact, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(memory.reports.find(nothing_left), 0u) << memory.reports;
    EXPECT_TRUE(memory.reports.ends_with(said_last)) << memory.reports;
    EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
    EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  }
}
