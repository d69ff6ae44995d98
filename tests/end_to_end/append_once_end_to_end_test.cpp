// No run appends a frame twice, by every runner (runner.h): a run stopped inside a frame, in
// each way a run stops, leaves a record of that frame on its scene, and the next run (framelabels,
// framelabels-from N or the continue) takes the part appended back, or skips a frame appended
// whole, or stops with status 3 where the scene changed since, wherever the folder went in
// between; without a record, framelabels-from asks for the user's word. A clean run, and any run
// after one continue, leaves no record and no extra file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "long_run.h"
#include "tool_test.h"

namespace {

using testing_support::Event;
using testing_support::exists;
using testing_support::ExpectedFrame;
using testing_support::frame_line;
using testing_support::frame_name;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;
using FrameState = testing_support::FrameState;

const std::string& kBanner = testing_support::kBannerLine;
const std::string& kFinish = testing_support::kFinishLine;
constexpr int kFrames = 3;
// A long frame: lines of one width, so that a scene's length says how many went in.
constexpr int kLongLines = 100000;
constexpr std::size_t kLongLineBytes = 14;  // "label 000001" and CR LF
constexpr std::uintmax_t kStopAfter = 256 << 10;  // appended bytes before a stop

std::string dialogue(int first, int last) {
  std::string out = kBanner;
  for (int index = first; index <= last; ++index) {
    out += frame_line(index, true) + progress_line(index);
  }
  return out + frame_line(last + 1, false) + kFinish;
}

ExpectedFrame frame(int index, int long_frame, const std::string& scene = "") {
  if (index != long_frame) return testing_support::long_run_frame(index);
  ExpectedFrame expected;
  expected.scene = scene.empty() ? "scene " + std::to_string(index) + "\r\n" : scene;
  expected.labels = "// " + testing_support::kMarker + "\n";
  expected.appended.reserve(kLongLines);
  char line[32];
  for (int k = 1; k <= kLongLines; ++k) {
    std::snprintf(line, sizeof line, "label %06d", k);
    expected.appended.push_back(std::string(line) + "\r\n");
    expected.labels += std::string(line) + "\n";
  }
  return expected;
}

// Files of megabytes: equal or not, and their sizes, never a diff of their bytes.
void expect_bytes(const std::string& actual, const std::string& expected,
                  const std::string& what) {
  EXPECT_TRUE(actual == expected) << what << ": " << actual.size() << " bytes, " << expected.size()
                                  << " expected";
}

std::uintmax_t size_of(const std::string& name) {
  std::error_code ignored;
  const std::uintmax_t size = std::filesystem::file_size(name, ignored);
  return ignored ? 0 : size;
}

// Waits (a millisecond at a time, a minute at most) until done says so.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The ways a run stops that a user meets, each as the runner's system gives it.
enum class Stop { Interrupt, Break, Close, Terminate, Kill };
struct StopRow {
  Stop stop;
  const char* name;
};
constexpr StopRow kStops[] = {
    {Stop::Interrupt, "the interrupt key (SIGINT)"},
    {Stop::Break, "the break key (SIGQUIT)"},
    {Stop::Close, "the console closed (SIGHUP)"},
    {Stop::Terminate, "SIGTERM"},
    {Stop::Kill, "SIGKILL"},
};

Event event_of(Stop stop) {
  return stop == Stop::Break ? Event::Break : stop == Stop::Close ? Event::Close : Event::Interrupt;
}

class AppendOnce : public testing_support::ToolTest {
 protected:
  const std::string trigger = dir.path() + "/../go-" + std::to_string(getpid());
  ~AppendOnce() override { std::filesystem::remove(trigger); }

  ToolOptions framelabels() const {
    ToolOptions options = this->options();
    options.permissions_apply = true;
    return options;
  }
  // framelabels-from N: the runner's program with "-from" behind its name.
  ToolOptions from(int first, ToolOptions options) const {
    std::string& program = options.command.back();
    program.insert(program.rfind("framelabels") + std::string("framelabels").size(), "-from");
    options.arguments = {std::to_string(first)};
    return options;
  }
  ToolOptions from(int first) const { return from(first, framelabels()); }
  // framelabels-from --continue, with these words after it.
  ToolOptions continuing(std::vector<std::string> words = {}) const {
    ToolOptions options = from(1);
    options.arguments = {"--continue"};
    for (std::string& word : words) options.arguments.push_back(std::move(word));
    return options;
  }
  ToolOptions stopping(Stop stop) const {
    ToolOptions options = stop == Stop::Terminate || stop == Stop::Kill
                              ? this->options()
                              : runner().options_for(event_of(stop), trigger);
    options.permissions_apply = true;
    return options;
  }
  void stop(RunningTool& tool, Stop how) const {
    if (how == Stop::Terminate) {
      tool.send(SIGTERM);
    } else if (how == Stop::Kill) {
      tool.send(SIGKILL);
    } else {
      runner().raise(tool, event_of(how), trigger);
    }
  }

  // In folder, or in the test's folder where it is empty.
  static std::string in(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }
  void make_frames(int long_frame, const std::string& long_scene = "",
                   const std::string& folder = "") const {
    for (int index = 1; index <= kFrames; ++index) {
      const ExpectedFrame expected = frame(index, long_frame, long_scene);
      write_file(in(folder, frame_name(index, ".pov")), expected.scene);
      write_file(in(folder, frame_name(index, "_TXT.pov")), expected.labels);
    }
  }
  FrameState state(int index, int long_frame, const std::string& long_scene = "") const {
    const std::string labels = frame_name(index, "_TXT.pov");
    return testing_support::frame_state(
        frame(index, long_frame, long_scene), read_file(frame_name(index, ".pov")),
        exists(labels) ? std::optional(read_file(labels)) : std::nullopt);
  }
  void expect_all_merged(int long_frame, const std::string& long_scene = "") const {
    for (int index = 1; index <= kFrames; ++index) {
      EXPECT_EQ(state(index, long_frame, long_scene), FrameState::Merged) << "frame " << index;
    }
  }
  // Stopped inside the long frame: whole lines of it appended, or a byte prefix of them where
  // SIGKILL cut a write that crossed a page (the kernel gives up a write between pages for a
  // fatal signal), which a rerun mends all the same.
  void expect_inside(int long_frame, const std::string& long_scene = "") const {
    if (state(long_frame, long_frame, long_scene) == FrameState::InProgress) return;
    const ExpectedFrame expected = frame(long_frame, long_frame, long_scene);
    std::string merged = expected.scene;
    for (const std::string& line : expected.appended) merged += line;
    const std::string scene = read_file(frame_name(long_frame, ".pov"));
    EXPECT_TRUE(scene.size() > expected.scene.size() && scene.size() < merged.size() &&
                merged.compare(0, scene.size(), scene) == 0)
        << "frame " << long_frame << " is neither whole lines nor a cut one";
  }
  // Runs options until the long frame's scene has grown by kStopAfter bytes, then stops it.
  ToolResult stopped_inside(int long_frame, const ToolOptions& options, Stop how,
                            const std::string& folder = "") const {
    const std::string scene = in(folder, frame_name(long_frame, ".pov"));
    const std::uintmax_t from = size_of(scene);
    RunningTool tool(folder.empty() ? dir.path() : folder, options);
    EXPECT_TRUE(wait_until([&] { return size_of(scene) >= from + kStopAfter; }));
    stop(tool, how);
    return tool.finish(true);
  }
  // What the continue says first, going on from frame.
  static std::string going_on(int frame) {
    return "framelabels-from: going on from frame " + std::to_string(frame) +
           ", the lowest label file left (" + frame_name(frame, "_TXT.pov") + ")\n";
  }
  // What the rerun says of a frame it found partly merged.
  static std::string took_back(int long_frame, std::uintmax_t appended_bytes) {
    return "framelabels: frame " + std::to_string(long_frame) + ": " +
           frame_name(long_frame, ".pov") + " held " +
           std::to_string(appended_bytes / kLongLineBytes) + " of the " +
           std::to_string(kLongLines) + " label lines of " + frame_name(long_frame, "_TXT.pov") +
           (appended_bytes % kLongLineBytes != 0 ? " and part of the next" : "") +
           " from a run that stopped; took them off, merging the frame whole.\n";
  }
  // No scene from frame first on keeps a record, and no file is there beside the frames' own.
  // A frame below it, merged by a run that ended before its folder's sync, may keep its own
  // until a continue: it names a label file that is gone, and no run acts on it.
  void expect_no_records(int first = 1, const std::string& folder = "") const {
    const std::string where = folder.empty() ? dir.path() : folder;
    for (const std::string& name : testing_support::names_in(where)) {
      if (name.size() >= 9 && name.starts_with("FRAME") && std::stoi(name.substr(5, 4)) < first) {
        continue;
      }
      EXPECT_EQ(name.find(':'), std::string::npos) << name;
      char record[64];
      const std::string path = where + "/" + name;
      if (getxattr(path.c_str(), "user.framelabels.append", record, sizeof record) >= 0) {
        ADD_FAILURE() << name << " keeps a record";
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Runners, AppendOnce, ::testing::ValuesIn(testing_support::runners()),
                         testing_support::runner_name);

// Each way of stopping inside a long frame, then framelabels (the frame was frame 1) or the
// continue: the part appended is taken back and the frame merged once, and after the continue
// no record is left anywhere; a second rerun finds the label file gone and changes nothing.
TEST_P(AppendOnce, AStopInsideAFrameIsHealedByTheNextRun) {
  for (const StopRow& row : kStops) {
    for (const int long_frame : {1, 2}) {
      SCOPED_TRACE(std::string(row.name) + (long_frame == 1 ? ", then framelabels"
                                                             : ", then the continue"));
      testing_support::clear_directory(dir.path());
      std::filesystem::remove(trigger);
      make_frames(long_frame);
      const ToolResult stopped = stopped_inside(long_frame, stopping(row.stop), row.stop);
      const std::uintmax_t appended =
          size_of(frame_name(long_frame, ".pov")) - frame(long_frame, long_frame).scene.size();
      if (row.stop == Stop::Kill) {
        expect_inside(long_frame);
      } else {
        ASSERT_EQ(state(long_frame, long_frame), FrameState::InProgress) << stopped.err;
      }
      const ToolOptions rerun = long_frame == 1 ? framelabels() : continuing();
      const ToolResult result = run(runner().enter(), rerun);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, dialogue(long_frame, kFrames));
      EXPECT_EQ(runner().lines(result.err),
                (long_frame == 1 ? "" : going_on(2)) + took_back(long_frame, appended));
      expect_all_merged(long_frame);
      expect_no_records(1);

      const auto before = testing_support::names_in(dir.path());
      const std::string scene = read_file(frame_name(long_frame, ".pov"));
      const ToolResult again = run(runner().enter(), long_frame == 1 ? rerun : from(2));
      EXPECT_EQ(again.status, 29) << again.err;
      expect_bytes(read_file(frame_name(long_frame, ".pov")), scene, "the scene");
      EXPECT_EQ(testing_support::names_in(dir.path()), before);
    }
  }
}

// The rerun stopped in turn inside the same frame, after it took the part back: the run after
// it heals the frame all the same.
TEST_P(AppendOnce, ARerunStoppedInsideTheFrameIsHealedByTheNext) {
  make_frames(2);
  stopped_inside(2, framelabels(), Stop::Kill);
  expect_inside(2);
  {
    const std::string scene = frame_name(2, ".pov");
    const std::uintmax_t left = size_of(scene);
    const std::uintmax_t before_labels = frame(2, 2).scene.size();
    RunningTool tool(dir.path(), from(2));
    // The part taken back, then the frame appended again past where the first run stopped.
    EXPECT_TRUE(wait_until([&] { return size_of(scene) < left; }));
    EXPECT_TRUE(wait_until([&] { return size_of(scene) >= before_labels + kStopAfter; }));
    tool.send(SIGKILL);
    tool.finish(true);
  }
  expect_inside(2);
  const ToolResult result = run(runner().enter(), from(2));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, dialogue(2, kFrames));
  expect_all_merged(2);
  expect_no_records(2);
}

// SIGKILL at chosen moments of frame 2 of three, each where a stop leaves the most to heal,
// then one continue: every frame merged exactly once, no record left. The moments are made with
// strace, which kills the tool as it makes the chosen system call on the chosen file; natively.
TEST_P(AppendOnce, AKillAtEachChosenMomentIsHealedByOneContinue) {
  if (runner().name() != "native" || std::getenv("FRAMELABELS_TOOL") != nullptr) {
    GTEST_SKIP() << "the moments are the native tool's system calls";
  }
  struct Moment {
    const char* name;
    const char* path;    // the file whose call is the moment
    const char* call;    // strace's name of the call, or class
    FrameState frame_2;  // what the kill leaves of frame 2, beside its record
  } moments[] = {
      // The record is set, no label line is in.
      {"at frame 2's first label line's write", "FRAME0002.pov", "write", FrameState::Untouched},
      // Every label line is in, none synced.
      {"at frame 2's sync before its label file goes", "FRAME0002.pov", "fdatasync",
       FrameState::MergedLabelKept},
      // Frame 2's label file is deleted, its record waits for the folder's sync.
      {"at frame 3's probe, frame 2 merged", "FRAME0003.pov", "%file", FrameState::Merged},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    testing_support::clear_directory(dir.path());
    testing_support::make_long_run(dir.path(), kFrames);
    ToolOptions killed = framelabels();
    killed.command.insert(killed.command.begin(),
                          {"strace", "-f", "-o", "/dev/null", "-P", moment.path, "-e",
                           std::string("inject=") + moment.call + ":signal=SIGKILL:when=1"});
    const ToolResult stopped = run("", killed);
    ASSERT_NE(stopped.status, 0) << "the tool was not stopped " << moment.name;
    EXPECT_EQ(testing_support::long_run_state(dir.path(), 1), FrameState::Merged);
    EXPECT_EQ(testing_support::long_run_state(dir.path(), 2), moment.frame_2);
    char record[64];
    EXPECT_GE(getxattr(frame_name(2, ".pov").c_str(), "user.framelabels.append", record,
                       sizeof record),
              0)
        << "no record on frame 2";
    EXPECT_EQ(testing_support::long_run_state(dir.path(), 3), FrameState::Untouched);
    const ToolResult result = run(runner().enter(), continuing());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_support::first_unmerged(dir.path(), kFrames), kFrames + 1);
    expect_no_records(1);
  }
}

// SIGTERM and SIGKILL at random moments of a long run of short frames, each run then followed
// by one continue: every frame ends merged exactly once, and no record or stream is left.
TEST_P(AppendOnce, StopsAtRandomMomentsOfALongRun) {
  constexpr int kRunFrames = 300;
  constexpr int kLastShown = kRunFrames - 2 * testing_support::kOnePage / 56 - 2;
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> shown_frame(1, kLastShown);
  const std::string folder = dir.path() + "/run";
  for (int attempt = 0; attempt < 6; ++attempt) {
    const int shown = shown_frame(random);
    const bool kill = attempt % 2 == 1;
    SCOPED_TRACE(std::string(kill ? "SIGKILL" : "SIGTERM") + " after frame " +
                 std::to_string(shown) + " was shown");
    std::filesystem::remove_all(folder);
    testing_support::make_long_run(folder, kRunFrames);
    {
      ToolOptions options = framelabels();
      options.stdout_pipe_size = testing_support::kOnePage;
      RunningTool tool(folder, options);
      ASSERT_TRUE(tool.wait_for_output(progress_line(shown)));
      tool.send(kill ? SIGKILL : SIGTERM);
      tool.finish(true);
    }
    testing_support::expect_no_frame_lost(folder, kRunFrames);
    const int first = testing_support::first_unmerged(folder, kRunFrames);
    ASSERT_LE(first, kRunFrames) << "the run ended before the signal";
    const ToolResult result = testing_support::run_tool(folder, runner().enter(), continuing());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_support::first_unmerged(folder, kRunFrames), kRunFrames + 1);
    expect_no_records(1, folder);
  }
}

// A run that ended with a failure inside a frame, the cause mended (or not), and the rerun.
TEST_P(AppendOnce, AFailureInsideAFrameMendedThenTheRerun) {
  const std::string labels_2 = frame_name(2, "_TXT.pov");
  const std::string scene_2 = frame_name(2, ".pov");
  // The scene's own last line is the first label line.
  const std::string long_echo_scene =
      "scene 2, with room for its record beside it\r\nlabel 000001\r\n";
  // Wine leaves the limit's signal (SIGXFSZ) to end the process, perhaps inside a write.
  const int limit_status = runner().name() == "wine" ? 128 + SIGXFSZ : 38;
  struct Case {
    const char* name;
    std::string long_scene;
    std::function<void()> spoil;
    std::function<ToolOptions()> first;  // the run that fails
    int status;
    std::function<void()> mend;
    std::function<void(const ToolResult&)> rerun_says;
  } cases[] = {
      {"46: the label file read-only, run again read-only, then made writable", "",
       [&] { chmod(labels_2.c_str(), 0444); }, [&] { return framelabels(); }, 46,
       [&] {
         // Still read-only: the frame is not appended again, and the run ends as before.
         const std::string scene = read_file(scene_2);
         const ToolResult again = run(runner().enter(), from(2));
         EXPECT_EQ(again.status, 46) << again.err;
         expect_bytes(read_file(scene_2), scene, scene_2);
         chmod(labels_2.c_str(), 0644);
       },
       [&](const ToolResult& result) {
         EXPECT_EQ(runner().lines(result.err),
                   "framelabels: frame 2: FRAME0002.pov already held all 100000 label lines of "
                   "FRAME0002_TXT.pov from a run that stopped; appended nothing and deleted "
                   "FRAME0002_TXT.pov.\n");
       }},
      {"47: the scene read-only", "", [&] { chmod(scene_2.c_str(), 0444); },
       [&] { return framelabels(); }, 47, [&] { chmod(scene_2.c_str(), 0644); },
       [&](const ToolResult& result) { EXPECT_EQ(result.err, ""); }},
      {"a limit on the file size inside the frame", "", [] {},
       [&] {
         ToolOptions limited = framelabels();
         limited.limits = {{RLIMIT_FSIZE, 512 << 10}};
         return limited;
       },
       limit_status, [] {},
       [&](const ToolResult& result) {
         EXPECT_NE(runner().lines(result.err).find(" from a run that stopped; took them off"),
                   std::string::npos)
             << result.err;
       }},
      {"a limit on the file size at the scene's end, the scene ending as its labels begin",
       long_echo_scene, [] {},
       [&] {
         ToolOptions limited = framelabels();
         // The scene cannot grow at all: the record is made (wine keeps it as a file, which the
         // limit holds too: the scene is longer than the record), no label line goes in.
         limited.limits = {{RLIMIT_FSIZE, long_echo_scene.size()}};
         return limited;
       },
       limit_status, [] {}, [&](const ToolResult& result) { EXPECT_EQ(result.err, ""); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing_support::clear_directory(dir.path());
    make_frames(2, row.long_scene);
    // Frame 1 is merged by the run that fails: its scene may grow.
    write_file(frame_name(1, ".pov"), "");
    write_file(frame_name(1, "_TXT.pov"), "// " + testing_support::kMarker + "\n");
    row.spoil();
    const ToolResult failed = run(runner().enter(), row.first());
    EXPECT_EQ(failed.status, row.status) << failed.err;
    row.mend();
    const ToolResult result = run(runner().enter(), from(2));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, dialogue(2, kFrames));
    row.rerun_says(result);
    for (int index = 2; index <= kFrames; ++index) {
      EXPECT_EQ(state(index, 2, row.long_scene), FrameState::Merged) << "frame " << index;
    }
    expect_no_records(2);
  }
}

// What the scene holds after a stop inside its frame decides the rerun: put back by hand it is
// merged as ever; with a line added by hand nothing is changed and the rerun stops with status
// 3, naming the scene and the frame, until the scene is put back; cut shorter than it was, the
// record no longer describes it, and it is merged as a scene without one.
TEST_P(AppendOnce, WhatTheSceneHoldsDecidesTheRerun) {
  const std::string scene_2 = frame_name(2, ".pov");
  const std::string echo_scene = "scene 2\r\nlabel 000001\r\n";
  struct Case {
    const char* name;
    std::string long_scene;
    std::function<void()> change;  // by hand, after the stop
    bool stops;                    // the rerun stops with status 3, changing nothing
    std::string says;              // in part
    std::string merged_onto = {};  // the scene the labels end behind, where not the first one
  } cases[] = {
      {"put back by hand in place", "", [&] { write_file(scene_2, frame(2, 2).scene); }, false,
       ""},
      {"put back by hand as a new file", "",
       [&] {
         std::filesystem::remove(scene_2);
         write_file(scene_2, frame(2, 2).scene);
       },
       false, ""},
      {"a line added by hand", "",
       [&] { write_file(scene_2, read_file(scene_2) + "// mine\r\n"); }, true,
       "framelabels: frame 2: FRAME0002.pov changed since a run that stopped began appending "
       "FRAME0002_TXT.pov to it: its bytes from "},
      {"cut shorter than it was before the labels", "", [&] { write_file(scene_2, "sc"); }, false,
       "", "sc"},
      {"the scene ending as its labels begin, partly merged", echo_scene, [] {}, false,
       " from a run that stopped; took them off, merging the frame whole.\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing_support::clear_directory(dir.path());
    make_frames(2, row.long_scene);
    stopped_inside(2, framelabels(), Stop::Kill);
    expect_inside(2, row.long_scene);
    row.change();
    const std::string changed = read_file(scene_2);
    const std::string labels = read_file(frame_name(2, "_TXT.pov"));
    const ToolResult result = run(runner().enter(), from(2));
    const std::string err = runner().lines(result.err);
    if (row.says.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(row.says), std::string::npos) << err;
    }
    if (row.stops) {
      EXPECT_EQ(result.status, 3) << result.err;
      EXPECT_EQ(result.out, kBanner + frame_line(2, true) + progress_line(2));
      expect_bytes(read_file(scene_2), changed, scene_2);
      expect_bytes(read_file(frame_name(2, "_TXT.pov")), labels, frame_name(2, "_TXT.pov"));
      EXPECT_EQ(state(3, 2), FrameState::Untouched);
      // What the message says to do: the scene as it was before its labels, and run again.
      write_file(scene_2, frame(2, 2).scene);
      const ToolResult mended = run(runner().enter(), from(2));
      EXPECT_EQ(mended.status, 0) << mended.err;
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, dialogue(2, kFrames));
    }
    for (int index = 2; index <= kFrames; ++index) {
      EXPECT_EQ(state(index, 2, row.merged_onto.empty() ? row.long_scene : row.merged_onto),
                FrameState::Merged)
          << "frame " << index;
    }
    expect_no_records(2);
  }
}

// A folder of its own file system, mounted for the test as root.
class MountedFolder {
 public:
  MountedFolder(const std::string& path, const char* type, const char* options)
      : path_(path) {
    std::filesystem::create_directory(path_);
    mounted_ = geteuid() == 0 && mount("none", path_.c_str(), type, 0, options) == 0;
    if (mounted_) chmod(path_.c_str(), 0777);
  }
  ~MountedFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  bool mounted() const { return mounted_; }
  bool remount(const char* options) const {
    return mount("none", path_.c_str(), nullptr, MS_REMOUNT, options) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A full disk inside a frame (a small tmpfs), the disk given room, and the rerun.
TEST_P(AppendOnce, AFullDiskInsideAFrameThenTheRerun) {
  const std::string folder = dir.path() + "/small";
  // Room for the label files, and for about half of the long frame's lines.
  const MountedFolder disk(folder, "tmpfs", "size=2m");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs of its own needs root";
  for (int index = 1; index <= kFrames; ++index) {
    const ExpectedFrame expected = frame(index, 2);
    write_file(folder + "/" + frame_name(index, ".pov"), expected.scene);
    write_file(folder + "/" + frame_name(index, "_TXT.pov"), expected.labels);
  }
  const ToolResult full = testing_support::run_tool(folder, runner().enter(), framelabels());
  EXPECT_EQ(full.status, 38) << full.err;
  const std::string scene = folder + "/" + frame_name(2, ".pov");
  const std::uintmax_t appended = size_of(scene) - frame(2, 2).scene.size();
  ASSERT_GT(appended, 0u);
  ASSERT_TRUE(disk.remount("size=16m"));
  const ToolResult result = testing_support::run_tool(folder, runner().enter(), from(2));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(runner().lines(result.err), took_back(2, appended));
  for (int index = 1; index <= kFrames; ++index) {
    std::string merged = frame(index, 2).scene;
    for (const std::string& line : frame(index, 2).appended) merged += line;
    const std::string scene = folder + "/" + frame_name(index, ".pov");
    expect_bytes(read_file(scene), merged, scene);
  }
}

// ramfs keeps no extended attributes: a run there is what it always was, and leaves nothing
// beside the frames.
TEST_P(AppendOnce, AFileSystemWithoutRecordsRunsAsEver) {
  const std::string folder = dir.path() + "/ramfs";
  const MountedFolder ramfs(folder, "ramfs", "");
  if (!ramfs.mounted()) GTEST_SKIP() << "a ramfs of its own needs root";
  for (int index = 1; index <= kFrames; ++index) {
    write_file(folder + "/" + frame_name(index, ".pov"), testing_support::long_run_frame(index).scene);
    write_file(folder + "/" + frame_name(index, "_TXT.pov"),
               testing_support::long_run_frame(index).labels);
  }
  const ToolResult result = testing_support::run_tool(folder, runner().enter(), framelabels());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, dialogue(1, kFrames));
  std::vector<std::string> scenes;
  for (int index = 1; index <= kFrames; ++index) scenes.push_back(frame_name(index, ".pov"));
  EXPECT_EQ(testing_support::names_in(folder), scenes);
  EXPECT_EQ(testing_support::first_unmerged(folder, kFrames), kFrames + 1);
}

// Without records (ramfs) framelabels-from cannot tell the labels a stopped run appended from the
// scene's own lines: it stops with their count and the two commands that settle it, changing
// nothing, and each command then merges the frame exactly.
TEST_P(AppendOnce, WithoutRecordsTheUsersWordSettlesAStop) {
  // wine keeps a scene's stream as a file of its own beside it, on any file system.
  if (runner().name() == "wine") GTEST_SKIP() << "wine keeps records on every file system";
  const std::string folder = dir.path() + "/ramfs";
  const MountedFolder ramfs(folder, "ramfs", "");
  if (!ramfs.mounted()) GTEST_SKIP() << "a ramfs of its own needs root";
  const std::string scene = folder + "/" + frame_name(2, ".pov");
  for (const char* word : {"--cut-appended", "--keep-ending"}) {
    SCOPED_TRACE(word);
    testing_support::clear_directory(folder);
    for (int index = 1; index <= kFrames; ++index) {
      write_file(folder + "/" + frame_name(index, ".pov"), frame(index, 2).scene);
      write_file(folder + "/" + frame_name(index, "_TXT.pov"), frame(index, 2).labels);
    }
    const std::uintmax_t from_size = size_of(scene);
    {
      RunningTool tool(folder, stopping(Stop::Kill));
      EXPECT_TRUE(wait_until([&] { return size_of(scene) >= from_size + kStopAfter; }));
      tool.send(SIGKILL);
      tool.finish(true);
    }
    const std::string partly = read_file(scene);
    const std::string appended = partly.substr(frame(2, 2).scene.size());
    const ToolResult result = testing_support::run_tool(folder, runner().enter(), from(2));
    EXPECT_EQ(result.status, 3) << result.err;
    const std::int64_t lines = static_cast<std::int64_t>(appended.size() / kLongLineBytes);
    const std::string count = "framelabels: frame 2: FRAME0002.pov ends with " +
                              std::to_string(lines) + " of the 100000 label lines of "
                              "FRAME0002_TXT.pov" +
                              (appended.size() % kLongLineBytes != 0 ? " and part of the next"
                                                                     : "") +
                              ", and no record tells whether a run that stopped appended them "
                              "or they are the scene's own.\n";
    EXPECT_EQ(runner().lines(result.err),
              count +
                  "framelabels: frame 2: nothing was changed. If a run appended them: "
                  "framelabels-from 2 --cut-appended (takes them off and merges the frame "
                  "whole); if they are the scene's own: framelabels-from 2 --keep-ending "
                  "(appends the labels behind them).\n");
    expect_bytes(read_file(scene), partly, "the scene");
    EXPECT_TRUE(exists(folder + "/" + frame_name(2, "_TXT.pov")));

    ToolOptions settled = from(2);
    settled.arguments.push_back(word);
    const ToolResult done = testing_support::run_tool(folder, runner().enter(), settled);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, dialogue(2, kFrames));
    const ExpectedFrame expected = frame(2, 2);
    std::string merged = word == std::string("--cut-appended") ? expected.scene : partly;
    for (const std::string& line : expected.appended) merged += line;
    expect_bytes(read_file(scene), merged, "the scene");
    std::string third = frame(3, 2).scene;
    for (const std::string& line : frame(3, 2).appended) third += line;
    expect_bytes(read_file(folder + "/" + frame_name(3, ".pov")), third, "frame 3");
    EXPECT_EQ(testing_support::names_in(folder),
              (std::vector<std::string>{frame_name(1, ".pov"), frame_name(2, ".pov"),
                                        frame_name(3, ".pov")}));
  }
}

// A scene written anew after a stop (sed -i, an editor that saves a new file) is no longer the
// scene its record describes: framelabels-from judges it by its files and asks for the user's
// word rather than append twice.
TEST_P(AppendOnce, AStoppedSceneWrittenAnewIsNeverAppendedTwice) {
  // wine keeps the record as a file of its own beside the scene, which a rename leaves there.
  if (runner().name() == "wine") GTEST_SKIP() << "wine's record outlives the scene's file";
  make_frames(1);
  stopped_inside(1, stopping(Stop::Kill), Stop::Kill);
  expect_inside(1);
  const std::string scene = frame_name(1, ".pov");
  std::string edited = read_file(scene);
  edited.erase(edited.rfind('\n', edited.size() - 2) + 1);  // its last line cut, as sed -i '$d'
  edited.replace(0, 5, "SCENE");                            // and a word changed
  write_file(scene + ".new", edited);
  std::filesystem::rename(scene + ".new", scene);
  const ToolResult result = run(runner().enter(), continuing());
  EXPECT_EQ(result.status, 3) << result.err;  // the status of a scene it cannot be sure of
  EXPECT_NE(result.err.find("--cut-appended"), std::string::npos) << result.err;
  expect_bytes(read_file(scene), edited, "the scene");
  EXPECT_TRUE(exists(frame_name(1, "_TXT.pov")));
  const ToolResult cut = run(runner().enter(), continuing({"--cut-appended"}));
  EXPECT_EQ(cut.status, 0) << cut.err;
  expect_all_merged(1, "SCENE 1\r\n");
  expect_no_records(1);
}

// The folder copied or moved with its attributes after a stop inside a frame, to the same file
// system or another: the record goes with the scene, and the continue there heals the frame.
TEST_P(AppendOnce, AStoppedFolderCopiedOrMovedIsHealedWhereItWent) {
  const std::string other = dir.path() + "/other";
  const MountedFolder tmpfs(other, "tmpfs", "size=64m");
  struct Case {
    const char* name;
    std::string to;
    std::vector<std::string> command;
  } cases[] = {
      {"cp -a within the file system", dir.path() + "/copy", {"cp", "-a"}},
      {"cp -a to another file system", other + "/copy", {"cp", "-a"}},
      {"mv to another file system", other + "/moved", {"mv"}},
  };
  const std::string stopped = dir.path() + "/stopped";
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.to.starts_with(other) && !tmpfs.mounted()) {
      std::printf("skipped: %s needs a tmpfs of its own (root)\n", row.name);
      continue;
    }
    std::filesystem::remove_all(stopped);
    std::filesystem::remove_all(row.to);
    std::filesystem::create_directory(stopped);
    make_frames(2, "", stopped);
    stopped_inside(2, stopping(Stop::Kill), Stop::Kill, stopped);
    const std::uintmax_t appended =
        size_of(stopped + "/" + frame_name(2, ".pov")) - frame(2, 2).scene.size();
    std::vector<std::string> command = row.command;
    command.push_back(stopped);
    command.push_back(row.to);
    ASSERT_EQ(testing_support::run_command(command), 0) << row.name;
    const ToolResult result = testing_support::run_tool(row.to, runner().enter(), continuing());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(runner().lines(result.err), going_on(2) + took_back(2, appended));
    for (int index = 1; index <= kFrames; ++index) {
      std::string merged = frame(index, 2).scene;
      for (const std::string& line : frame(index, 2).appended) merged += line;
      expect_bytes(read_file(row.to + "/" + frame_name(index, ".pov")), merged,
                   frame_name(index, ".pov"));
    }
    expect_no_records(1, row.to);
    std::filesystem::remove_all(row.to);
  }
}

// A stop inside frame 2, the folder copied without its attributes (its records lost where they
// are attributes), then the label files put back from a copy taken before the run: the continues
// the messages ask for end with every frame merged once, frame 2's part never appended twice.
TEST_P(AppendOnce, LabelFilesPutBackIntoAStoppedFolderCopiedWithoutAttributes) {
  const std::string stopped = dir.path() + "/stopped";
  const std::string copy = dir.path() + "/copy";
  std::filesystem::create_directory(stopped);
  make_frames(2, "", stopped);
  stopped_inside(2, stopping(Stop::Kill), Stop::Kill, stopped);
  ASSERT_EQ(testing_support::run_command({"cp", "-r", stopped, copy}), 0);
  for (int index = 1; index <= kFrames; ++index) {
    write_file(copy + "/" + frame_name(index, "_TXT.pov"), frame(index, 2).labels);
  }
  // The continue asks about frame 1, whose label file came back; each word to cut settles what
  // it can and asks about the next doubt, at most frame 2's part. (Under wine the records are
  // files beside the scenes, which cp -r copies: the first continue heals it all.)
  ToolResult result = testing_support::run_tool(copy, runner().enter(), continuing());
  EXPECT_TRUE(result.status == 0 || result.status == 3) << result.err;
  for (int run = 0; run < 2 && result.status == 3; ++run) {
    result = testing_support::run_tool(copy, runner().enter(), continuing({"--cut-appended"}));
    EXPECT_TRUE(result.status == 0 || result.status == 3) << result.err;
  }
  EXPECT_EQ(result.status, 0) << result.err;
  for (int index = 1; index <= kFrames; ++index) {
    std::string merged = frame(index, 2).scene;
    for (const std::string& line : frame(index, 2).appended) merged += line;
    expect_bytes(read_file(copy + "/" + frame_name(index, ".pov")), merged,
                 frame_name(index, ".pov"));
    EXPECT_FALSE(exists(copy + "/" + frame_name(index, "_TXT.pov"))) << index;
  }
  expect_no_records(1, copy);
}

// A stop at a missing marker leaves the frame's record, made before the search: mended, the
// continue merges scenes that end as their labels begin (an empty line) without a doubt.
TEST_P(AppendOnce, AMissingMarkerMendedInScenesEndingInAnEmptyLine) {
  for (int index = 1; index <= kFrames; ++index) {
    write_file(frame_name(index, ".pov"), "scene\r\n\r\n");
    write_file(frame_name(index, "_TXT.pov"),
               std::string(index == 2 ? "" : "// " + testing_support::kMarker + "\n") +
                   "\nlabel " + std::to_string(index) + "\n");
  }
  const ToolResult stopped = run(runner().enter(), framelabels());
  EXPECT_EQ(stopped.status, 24) << stopped.err;
  write_file(frame_name(2, "_TXT.pov"),
             "// " + testing_support::kMarker + "\n\nlabel 2\n");
  const ToolResult result = run(runner().enter(), continuing());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(runner().lines(result.err), going_on(2));
  for (int index = 1; index <= kFrames; ++index) {
    EXPECT_EQ(read_file(frame_name(index, ".pov")),
              "scene\r\n\r\n\r\nlabel " + std::to_string(index) + "\r\n");
  }
  expect_no_records(1);
}

}  // namespace
