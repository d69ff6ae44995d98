// The record of an append in progress, on the memory seam: a run stopped inside a frame in each
// way the seam can stop it, what the scene and the label file became afterwards, and what the
// next run does with them. The record itself is always the one the stopped run left.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console_lines/console.h"
#include "faulty_system_calls.h"
#include "frame_labels/frame_run.h"
#include "memory_system_calls.h"
#include "record_files/append_record.h"
#include "record_files/unit_table.h"
#include "record_fixture.h"

namespace {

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

// How a run ended: 0 for the finish, a condition's number, or kSceneChangedStatus.
int run(MemorySystemCalls& memory, const std::function<void(FaultySystemCalls&)>& inject = {},
        int first = 1) {
  const testing_support::ScopedNoEndWaits no_waits;
  FaultySystemCalls calls(memory);
  if (inject) inject(calls);
  const platform::ScopedSystemCalls seam(calls);
  console_lines::forget_console_binding();
  memory.set_console_input("\n");
  int status = 0;
  try {
    frame_labels::frame_merge_run(first);
  } catch (const failures::IoFailure& failure) {
    status = static_cast<int>(failure.condition);
  } catch (const record_files::SceneChanged&) {
    status = record_files::kSceneChangedStatus;
  }
  record_files::disconnect_all_units();  // as the end does, the folder synced
  return status;
}

void make_frames(MemorySystemCalls& memory, const std::string& scene) {
  memory.put_file("FRAME0001.pov", scene);
  memory.put_file("FRAME0001_TXT.pov", kLabels);
  memory.put_file("FRAME0002.pov", kSecondScene);
  memory.put_file("FRAME0002_TXT.pov", kSecondLabels);
}

const auto kNoSpace = testing_support::kNoSpace;

// A run stopped inside frame 1, a change made by hand, then the next run.
TEST(AppendRecord, TheNextRunActsOnWhatTheStoppedRunLeft) {
  struct Case {
    const char* name;
    std::string scene;  // frame 1's scene before the first run
    std::function<void(FaultySystemCalls&)> stop;
    int stopped_status;
    std::function<void(MemorySystemCalls&)> change;  // by hand, between the runs
    int status;             // of the next run
    std::string scene_after;
    bool labels_kept;       // frame 1's label file after the next run
    std::string said;       // what the next run says on standard error, in part
  } cases[] = {
      {"part appended: a full disk after two lines", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38, {}, 0,
       kScene + kAppended, false,
       "framelabels: frame 1: FRAME0001.pov held 2 of the 4 label lines of FRAME0001_TXT.pov "
       "from a run that stopped; took them off, merging the frame whole.\n"},
      {"nothing appended: a full disk at the first line", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 1, kNoSpace); }, 38, {}, 0,
       kScene + kAppended, false, ""},
      {"all appended, the deletion refused", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Remove, 1, testing_support::kAccessRefused); },
       28, {}, 0, kScene + kAppended, false,
       "framelabels: frame 1: FRAME0001.pov already held all 4 label lines of FRAME0001_TXT.pov "
       "from a run that stopped; appended nothing and deleted FRAME0001_TXT.pov.\n"},
      {"part appended, the last line torn (a kill inside its write, a power cut)", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", kScene + "a\r\nb"); },
       0, kScene + kAppended, false,
       "FRAME0001.pov held 1 of the 4 label lines of FRAME0001_TXT.pov and part of the next from "
       "a run that stopped; took them off, merging the frame whole.\n"},
      {"all appended but the last line end", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Remove, 1, testing_support::kAccessRefused); },
       28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + "a\r\nb\r\n\r\nd\r");
       },
       0, kScene + kAppended, false, "held 3 of the 4 label lines of FRAME0001_TXT.pov and part"},
      {"part appended, then the scene put back by hand", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", kScene); }, 0,
       kScene + kAppended, false, ""},
      {"part appended, then a line added by hand", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + "a\r\nb\r\nmine\r\n");
       },
       record_files::kSceneChangedStatus, kScene + "a\r\nb\r\nmine\r\n", true,
       "framelabels: frame 1: FRAME0001.pov changed since a run that stopped began appending "
       "FRAME0001_TXT.pov to it: its bytes from 15 on are not the label lines that follow its "
       "first 9 bytes.\n"
       "framelabels: frame 1: nothing was changed. To merge the frame, make FRAME0001.pov what "
       "it was before its labels and run again; if it holds all of them, delete "
       "FRAME0001_TXT.pov and go on from frame 2.\n"},
      {"part appended, then the scene cut shorter than it was", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001.pov", "scene"); },
       record_files::kSceneChangedStatus, "scene", true,
       "FRAME0001.pov changed since a run that stopped began appending FRAME0001_TXT.pov to "
       "it: it is 5 bytes long, shorter than the 9 it had before the labels.\n"},
      {"part appended, then the label file changed", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }, 38,
       [](MemorySystemCalls& memory) { memory.change_file("FRAME0001_TXT.pov", kLabels + "e\n"); },
       record_files::kSceneChangedStatus, kScene + "a\r\nb\r\n", true,
       "it: FRAME0001_TXT.pov is " + std::to_string(kLabels.size() + 2) + " bytes long, not the " +
           std::to_string(kLabels.size()) + " it was then.\n"},
      {"all appended, then a line added by hand", kScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Remove, 1, testing_support::kAccessRefused); },
       28,
       [](MemorySystemCalls& memory) {
         memory.change_file("FRAME0001.pov", kScene + kAppended + "mine\r\n");
       },
       record_files::kSceneChangedStatus, kScene + kAppended + "mine\r\n", true,
       "its bytes from 20 on are not the label lines"},
      {"a scene ending as its labels begin, part appended", kEchoScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 2, kNoSpace); }, 38, {}, 0,
       kEchoScene + kAppended, false, "held 1 of the 4 label lines"},
      {"a scene ending as its labels begin, nothing appended", kEchoScene,
       [](FaultySystemCalls& calls) { calls.fail(Call::Write, 1, kNoSpace); }, 38, {}, 0,
       kEchoScene + kAppended, false, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    MemorySystemCalls memory;
    make_frames(memory, row.scene);
    ASSERT_EQ(run(memory, row.stop), row.stopped_status);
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
      EXPECT_NE(memory.reports.find(row.said), std::string::npos) << memory.reports;
    }
  }
}

// 46: the label file read-only after all its lines went in. A run with it still read-only
// appends nothing again and ends as before; once it may be deleted, the run deletes it.
TEST(AppendRecord, AReadOnlyLabelFileIsNeverAppendedTwice) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  const auto label_read_only = [](FaultySystemCalls& calls) { calls.open_read_only(2); };
  ASSERT_EQ(run(memory, label_read_only), 46);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  memory.reports.clear();
  EXPECT_EQ(run(memory, label_read_only), 46);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  EXPECT_EQ(memory.reports, "");
  EXPECT_TRUE(memory.append_record("FRAME0001.pov").has_value());
  EXPECT_EQ(run(memory), 0);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + kAppended);
  EXPECT_FALSE(memory.file("FRAME0001_TXT.pov").has_value());
  EXPECT_EQ(memory.file("FRAME0002.pov"), kSecondMerged);
  EXPECT_NE(memory.reports.find("already held all 4 label lines"), std::string::npos)
      << memory.reports;
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
}

// A clean run leaves no record; a run stopped inside a frame leaves the record of that frame
// only, until the rerun is done.
TEST(AppendRecord, OnlyTheFrameInProgressKeepsItsRecord) {
  MemorySystemCalls memory;
  make_frames(memory, kScene);
  memory.put_file("FRAME0003.pov", "scene 3\n");
  memory.put_file("FRAME0003_TXT.pov", kMarker + "\nthree\nmore\n");
  // Frame 1 has 4 lines and frame 2 one: the 7th write is frame 3's second.
  ASSERT_EQ(run(memory, [](FaultySystemCalls& calls) { calls.fail(Call::Write, 7, kNoSpace); }),
            38);
  EXPECT_FALSE(memory.append_record("FRAME0001.pov").has_value());
  EXPECT_FALSE(memory.append_record("FRAME0002.pov").has_value());
  EXPECT_TRUE(memory.append_record("FRAME0003.pov").has_value());
  EXPECT_EQ(run(memory, {}, 3), 0);
  EXPECT_EQ(memory.file("FRAME0003.pov"), "scene 3\nthree\r\nmore\r\n");
  for (const char* scene : {"FRAME0001.pov", "FRAME0002.pov", "FRAME0003.pov"}) {
    EXPECT_FALSE(memory.append_record(scene).has_value()) << scene;
  }
}

// Where the file system keeps no records, a run is what it always was: a rerun after a stop
// inside a frame appends the frame whole again, as the documents warn.
TEST(AppendRecord, WithoutRecordsARunIsAsItWas) {
  MemorySystemCalls memory;
  memory.keeps_records = false;
  make_frames(memory, kScene);
  ASSERT_EQ(run(memory, [](FaultySystemCalls& calls) { calls.fail(Call::Write, 3, kNoSpace); }),
            38);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + "a\r\nb\r\n");
  EXPECT_EQ(run(memory), 0);
  EXPECT_EQ(memory.file("FRAME0001.pov"), kScene + "a\r\nb\r\n" + kAppended);
  EXPECT_EQ(memory.reports, "");
}

// The continue, where no record tells (the file system keeps none, or the scene lost its own),
// judges by the files alone: it merges a
// frame whose scene ends with none of the label lines, and stops before changing anything where
// the scene's last line (whole, or the part a stop left) is one of them, its own or appended.
TEST(AppendRecord, WithoutRecordsTheContinueMergesOnlyWhereTheFilesAreCertain) {
  struct Case {
    const char* name;
    std::string scene;
    int status;
  } cases[] = {
      {"untouched", kScene, 0},
      {"partly merged", kScene + "a\r\nb\r\n", record_files::kSceneChangedStatus},
      {"torn inside a line", kScene + "a\r\nb", record_files::kSceneChangedStatus},
      {"the scene's own last line is a label line", kEchoScene, record_files::kSceneChangedStatus},
      {"a last line longer than any label line", kScene + std::string(300, 'x') + "\n", 0},
  };
  record_files::judge_without_records = true;
  // A file system that keeps no records, and a scene that lost its own (written anew by sed -i).
  for (const bool keeps_records : {false, true}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.name) + (keeps_records ? ", its record lost" : ", no records"));
      MemorySystemCalls memory;
      memory.keeps_records = keeps_records;
      make_frames(memory, row.scene);
      EXPECT_EQ(run(memory), row.status);
      if (row.status == 0) {
        EXPECT_EQ(memory.file("FRAME0001.pov"), row.scene + kAppended);
        EXPECT_EQ(memory.file("FRAME0001_TXT.pov"), std::nullopt);
        EXPECT_EQ(memory.reports, "");
      } else {
        EXPECT_EQ(memory.file("FRAME0001.pov"), row.scene);
        EXPECT_EQ(memory.file("FRAME0001_TXT.pov"), kLabels);
        EXPECT_NE(memory.reports.find("framelabels: frame 1: FRAME0001.pov ends with a line of "
                                      "FRAME0001_TXT.pov"),
                  std::string::npos)
            << memory.reports;
        EXPECT_NE(memory.reports.find("go on with framelabels-from 1"), std::string::npos);
      }
    }
  }
  record_files::judge_without_records = false;
}

}  // namespace
