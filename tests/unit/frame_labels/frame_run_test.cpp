#include <cerrno>
#include <filesystem>
#include <map>
#include <vector>

#include "frame_labels/frame_run.h"
#include "dialogue.h"
#include "record_fixture.h"

namespace {

using failures::Condition;
using testing_support::Call;
using testing_support::exists;
using testing_support::expect_failure;
using testing_support::read_file;
using testing_support::write_file;

const std::string kMarker(frame_labels::kMarker);
using testing_support::kBannerLine;

void merge_from_frame_1() { frame_labels::frame_merge_run(); }

// The frame line, and the progress line where the frame exists.
std::string frame_lines(int index, bool exists) {
  return testing_support::frame_line(index, exists) +
         (exists ? testing_support::progress_line(index) : std::string());
}

class FrameRunTest : public testing_support::RecordTest {
 protected:
  FrameRunTest() { console.set_input("\n"); }

  // Frame 1 with these labels, on a fresh console.
  void start_frame(const std::string& labels) {
    console.set_input("\n");
    console.output.clear();
    console_lines::forget_console_binding();
    write_file("FRAME0001.pov", "scene\r\n");
    write_file("FRAME0001_TXT.pov", labels);
  }
};

TEST_F(FrameRunTest, MergesTheLinesBehindTheFirstMarkerLine) {
  const std::string wide(250, 'w');
  struct Case {
    const char* name;
    std::string labels;
    std::string appended;
  } cases[] = {
      {"marker as a comment on line 1", "// " + kMarker + "\r\ntext{A}\r\ntext{B}\r\n",
       "text{A}\r\ntext{B}\r\n"},
      {"lines before the marker are dropped", "junk\n#declare X=1;\n" + kMarker + "\nlabel\n",
       "label\r\n"},
      {"a second marker is copied", kMarker + "\nx\n" + kMarker + "  \n",
       "x\r\n" + kMarker + "\r\n"},
      {"marker last: nothing appended", "a\n" + kMarker + "\n", ""},
      {"marker last without line end", "a\n" + kMarker, ""},
      {"marker starting in column 160", std::string(159, '.') + kMarker + "\nz\n", "z\r\n"},
      {"long, blank and tabbed lines", kMarker + "\n" + wide + "\n     \n\tx \t  \n",
       wide.substr(0, 200) + "\r\n\r\n\tx \t\r\n"},
      {"a Ctrl-Z line ends the copy", kMarker + "\na\n\x1a\r\nb\n", "a\r\n"},
      {"a last label without line end", kMarker + "\nend", "end\r\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    start_frame(row.labels);
    frame_labels::frame_merge_run();
    EXPECT_EQ(read_file("FRAME0001.pov"), "scene\r\n" + row.appended);
    EXPECT_FALSE(exists("FRAME0001_TXT.pov"));
    EXPECT_EQ(console.output, kBannerLine + frame_lines(1, true) + frame_lines(2, false) +
                                  testing_support::kFinishLine);
  }
}

TEST_F(FrameRunTest, AMarkerThatDoesNotFitTheColumnsIsNotFound) {
  struct Case {
    const char* name;
    std::string labels;
  } cases[] = {
      {"starting in column 161", std::string(160, '.') + kMarker + "\nz\n"},
      {"other case", "this povray file contains only the labels\nz\n"},
      {"no marker at all", "a\nb\n"},
      {"empty label file", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    start_frame(row.labels);
    expect_failure(merge_from_frame_1, Condition::EndOfFileDuringRead, 11,
                   path("FRAME0001_TXT.pov"));
    record_files::disconnect_all_units();
    EXPECT_EQ(read_file("FRAME0001.pov"), "scene\r\n");
    EXPECT_EQ(read_file("FRAME0001_TXT.pov"), row.labels);
    EXPECT_EQ(console.output, kBannerLine + frame_lines(1, true) + " Error in finding " +
                                  kMarker + "\r\n");
  }
}

TEST_F(FrameRunTest, ACtrlZMarkBeforeTheMarkerDoesNotLetTheCopyGoOn) {
  const std::string labels = "\x1a\r\nnot a label\r\n" + kMarker + "\r\nlabel\r\n";
  write_file("FRAME0001.pov", "scene\r\n");
  write_file("FRAME0001_TXT.pov", labels);
  expect_failure(merge_from_frame_1, Condition::EndOfFileDuringRead, 11,
                 path("FRAME0001_TXT.pov"));
  EXPECT_EQ(read_file("FRAME0001.pov"), "scene\r\n");
  EXPECT_EQ(read_file("FRAME0001_TXT.pov"), labels);
  EXPECT_EQ(calls.count(Call::ConsoleRead), 1);
}

TEST_F(FrameRunTest, AReadFailureInTheSearchIsNoMissingMarker) {
  start_frame(kMarker + "\nlabel\n");
  calls.fail(Call::Read, 1, testing_support::kIoError);
  expect_failure(merge_from_frame_1, Condition::ReadError, 11,
                 path("FRAME0001_TXT.pov"), testing_support::kIoError);
  EXPECT_EQ(calls.count(Call::ConsoleRead), 0);
  EXPECT_EQ(console.output.find("Error in finding"), std::string::npos);
  record_files::disconnect_all_units();
  EXPECT_EQ(read_file("FRAME0001.pov"), "scene\r\n");
  EXPECT_EQ(read_file("FRAME0001_TXT.pov"), kMarker + "\nlabel\n");
}

// What a power cut cannot undo: a frame's appended lines are on the disk before its label file
// goes, and a frame with nothing appended costs no sync.
TEST_F(FrameRunTest, TheLabelsAreOnTheDiskBeforeTheirFileIsDeleted) {
  write_file("FRAME0001.pov", "s\n");
  write_file("FRAME0001_TXT.pov", kMarker + "\nlabel\n");
  write_file("FRAME0002.pov", "s\n");
  write_file("FRAME0002_TXT.pov", kMarker + "\n");
  frame_labels::frame_merge_run();
  std::vector<std::string> order;
  for (const auto& call : calls.log()) {
    if (call.call == Call::Write || call.call == Call::Sync || call.call == Call::Remove) {
      order.push_back(std::string(testing_support::call_name(call.call)) + " " + call.target);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"write FRAME0001.pov", "sync FRAME0001.pov",
                                             "remove FRAME0001_TXT.pov",
                                             "remove FRAME0002_TXT.pov"}));
  // A sync refused: the labels may not be on the disk, so their file stays.
  start_frame(kMarker + "\nlabel\n");
  calls.fail(Call::Sync, calls.count(Call::Sync) + 1, testing_support::kIoError);
  expect_failure(merge_from_frame_1, Condition::WriteError, 10,
                 path("FRAME0001.pov"), testing_support::kIoError);
  record_files::disconnect_all_units();
  EXPECT_TRUE(exists("FRAME0001_TXT.pov"));
}

TEST_F(FrameRunTest, AReadFailureInTheCopyKeepsTheLabelFile) {
  std::string labels = kMarker + "\n";
  std::string appended;
  for (int i = 0; labels.size() < 3 * record_files::kReadBlock; ++i) {
    const std::string line = "text{\"label " + std::to_string(i) + "\"}";
    labels += line + "\n";
    if (labels.size() <= record_files::kReadBlock) appended += line + "\r\n";
  }
  // A line that straddles the first block is not complete when the second block's read fails:
  // the fourth, after the first block and the two that stream the rest for the record.
  write_file("FRAME0001.pov", "");
  write_file("FRAME0001_TXT.pov", labels);
  calls.fail(Call::Read, 4, testing_support::kIoError);
  expect_failure(merge_from_frame_1, Condition::ReadError, 11,
                 path("FRAME0001_TXT.pov"), testing_support::kIoError);
  EXPECT_EQ(read_file("FRAME0001.pov"), appended);
  EXPECT_EQ(read_file("FRAME0001_TXT.pov"), labels);
}

TEST_F(FrameRunTest, StopsAtTheFirstMissingSceneFile) {
  for (const char* frame : {"FRAME0001", "FRAME0003"}) {
    write_file(std::string(frame) + ".pov", "s\n");
    write_file(std::string(frame) + "_TXT.pov", kMarker + "\nl\n");
  }
  frame_labels::frame_merge_run();
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\nl\r\n");
  EXPECT_EQ(read_file("FRAME0003.pov"), "s\n");
  EXPECT_TRUE(exists("FRAME0003_TXT.pov"));
  EXPECT_EQ(console.output, kBannerLine + frame_lines(1, true) + frame_lines(2, false) +
                                testing_support::kFinishLine);
}

// Frames below the first index are not looked at, merged or not; the dialogue starts at it.
TEST_F(FrameRunTest, StartsAtTheFirstIndexGiven) {
  for (const char* frame : {"FRAME0001", "FRAME0003", "FRAME0004"}) {
    write_file(std::string(frame) + ".pov", "s\n");
    write_file(std::string(frame) + "_TXT.pov", kMarker + "\nl\n");
  }
  frame_labels::frame_merge_run({.first_frame = 3});
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\n");
  EXPECT_TRUE(exists("FRAME0001_TXT.pov"));
  EXPECT_EQ(read_file("FRAME0003.pov"), "s\nl\r\n");
  EXPECT_EQ(read_file("FRAME0004.pov"), "s\nl\r\n");
  EXPECT_EQ(console.output, kBannerLine + frame_lines(3, true) + frame_lines(4, true) +
                                frame_lines(5, false) + testing_support::kFinishLine);
  for (const auto& call : calls.log()) {
    SCOPED_TRACE(testing_support::call_name(call.call));
    EXPECT_EQ(call.target.find("FRAME0001"), std::string::npos);
    EXPECT_EQ(call.target.find("FRAME0002"), std::string::npos);
  }
}

// The seam calls of a run, kind by kind, each from where it comes. What a seam call costs the
// system is the platform's (an opening is the open, what it is and its lock on Linux; asking for
// the directory's sync is made at most once a second): the benchmark counts those system calls
// per frame, under strace against the least work the record rules allow.
TEST_F(FrameRunTest, SystemCallsPerFrameStayWithinTheBudget) {
  // A run shorter than the interval syncs its deletions once, before it waits at the finish.
  const failures::TimingsForTests hourly(testing_support::syncs_every(std::chrono::hours(1)));
  struct Frame {
    int lines;
    int line_length;
  } frames[] = {{100, 60}, {0, 10}, {300, 90}};
  std::map<Call, std::int64_t> budget;
  int index = 0;
  for (const Frame& frame : frames) {
    std::string labels = kMarker + "\n";
    for (int i = 0; i < frame.lines; ++i) labels += std::string(frame.line_length, 'x') + "\n";
    const std::string base = "FRAME000" + std::to_string(++index);
    write_file(base + ".pov", "");
    write_file(base + "_TXT.pov", labels);
    const auto blocks = static_cast<std::int64_t>(
        (labels.size() + record_files::kReadBlock - 1) / record_files::kReadBlock);
    budget[Call::KindOf] += 1;        // the probe of its scene
    budget[Call::ConsoleWrite] += 2;  // its frame line and its progress line
    budget[Call::Open] += 2;          // the scene, then the label file
    budget[Call::Read] += blocks + 1;  // the label file's blocks, and the read that meets the end
    budget[Call::Write] += frame.lines;  // one a record
    budget[Call::Sync] += frame.lines > 0 ? 1 : 0;  // the scene, before the label file goes
    budget[Call::Remove] += 1;
    budget[Call::ConfirmRemoved] += 1;  // that its name is gone
    budget[Call::Close] += 2;
    // The label file's bytes for the record, in the read-ahead where one block holds them, else
    // streamed through in larger reads and the file put back behind the read-ahead.
    if (blocks > 1) {
      budget[Call::Read] += 2;
      budget[Call::Seek] += 1;
    }
    // The record of the frame: the scene's record looked at and set as the frame begins (the
    // sizes are the openings'; its scene is empty: no bytes before its length to read); once
    // the folder is synced (here before the finish waits), looked at by its name and removed.
    budget[Call::ReadRecord] += 2;
    budget[Call::WriteRecord] += 1;
    budget[Call::RemoveRecord] += 1;
  }
  // Outside the frames: the banner, the probe that finds no scene with its frame line, the
  // finish, the console read of the one byte typed, binding both standard streams and asking
  // what the input is.
  budget[Call::ConsoleWrite] += 3;
  budget[Call::KindOf] += 1;
  budget[Call::ConsoleRead] += 1;
  budget[Call::SyncDirectory] += 1;
  budget[Call::StandardStream] += 2;
  budget[Call::StreamKind] += 1;
  // The read-ahead once: a unit's memory stays with its slot from frame to frame.
  budget[Call::Allocate] += 1;
  // Nothing else: the marker is found in the read-ahead (no seek), both openings hold their
  // files (no identify), the working directory is asked only for a report (no full path).
  frame_labels::frame_merge_run();
  std::int64_t total = 0;
  for (int kind = 0; kind < static_cast<int>(Call::Count); ++kind) {
    const auto call = static_cast<Call>(kind);
    EXPECT_EQ(calls.count(call), budget[call]) << testing_support::call_name(call);
    total += budget[call];
  }
  EXPECT_EQ(calls.total(), total);
}

}  // namespace

namespace {

TEST_F(FrameRunTest, TheSceneStaysHeldUntilItsLabelFileIsGone) {
  write_file("FRAME0001.pov", "s\n");
  write_file("FRAME0001_TXT.pov", kMarker + "\nlabel\n");
  // A second run opening the scene as the label file goes must find it held against writers.
  bool held = false;
  calls.before(Call::Remove, 1, [&] {
    platform::OpenedFile other;
    platform::SystemCalls& real = platform::platform_system_calls();
    held = real.open_existing("FRAME0001.pov", platform::Use::Appending, platform::Hold::Take, &other).ok() && other.read_only;
    real.close(other.handle);
  });
  frame_labels::frame_merge_run();
  EXPECT_TRUE(held);
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\nlabel\r\n");
}

#if !defined(_WIN32)
// Windows does not let a process's working directory be renamed.
using testing_support::frame_name;

TEST_F(FrameRunTest, FilesAreThoseOfTheDirectoryTheRunIsIn) {
  // The directory is renamed while frame 5 is being deleted, and another directory takes its
  // old name with frames of its own.
  for (int index = 1; index <= 10; ++index) {
    write_file(frame_name(index, ".pov"), "s\n");
    write_file(frame_name(index, "_TXT.pov"), kMarker + "\n" + std::to_string(index) + "\n");
  }
  const std::string moved = scratch.path() + "-moved";
  calls.before(Call::Remove, 5, [&] {
    std::filesystem::rename(scratch.path(), moved);
    std::filesystem::create_directory(scratch.path());
    write_file(scratch.path() + "/FRAME0006.pov", "other\n");
    write_file(scratch.path() + "/FRAME0006_TXT.pov", kMarker + "\nother\n");
  });
  calls.before(Call::Remove, 8, [] { std::filesystem::remove("FRAME0009_TXT.pov"); });
  testing_support::expect_failure_kind(merge_from_frame_1, Condition::FileNotFound, 11,
                                      moved + "/FRAME0009_TXT.pov",
                                      platform::FailureKind::NotFound);
  record_files::disconnect_all_units();
  for (int index = 1; index <= 8; ++index) {
    EXPECT_EQ(read_file(moved + "/" + frame_name(index, ".pov")),
              "s\n" + std::to_string(index) + "\r\n");
  }
  EXPECT_EQ(read_file(scratch.path() + "/FRAME0006.pov"), "other\n");
  EXPECT_TRUE(exists(scratch.path() + "/FRAME0006_TXT.pov"));
  std::filesystem::remove_all(moved);
}
#endif

}  // namespace
