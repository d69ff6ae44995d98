// Console events, run by every runner: while the tool waits for Enter, while an operation never
// ends, anywhere in a long run, and in a pipeline that the interrupt cuts. Every run ends with
// the event's report and status, and every frame is merged, untouched, or (the one in progress)
// holds whole records with its label file still there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "long_run.h"
#include "tool_test.h"

namespace {

using testing_support::Event;
using testing_support::EventRow;
using testing_support::expect_no_frame_lost;
using testing_support::first_unmerged;
using testing_support::kEvents;
using testing_support::kLastFrameToEndAt;
using testing_support::kLongRunFrames;
using testing_support::kMarker;
using testing_support::kOnePage;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::RunningTool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string& kBanner = testing_support::kBannerLine;
const std::string& kFinish = testing_support::kFinishLine;
const std::string kAborting = "framelabels: error (200): program aborting due to ";

class Interrupts : public testing_support::ToolTest {
 protected:
  // Where the test raises an event that a file raises, outside the frames.
  const std::string trigger = dir.path() + "/go";
  const std::string run_dir = dir.path() + "/run";
};

INSTANTIATE_TEST_SUITE_P(Runners, Interrupts, ::testing::ValuesIn(testing_support::runners()),
                         testing_support::runner_name);

TEST_P(Interrupts, ConsoleEventsWhileWaitingForEnter) {
  for (const EventRow& event : kEvents) {
    SCOPED_TRACE(event.text);
    std::filesystem::remove(trigger);
    RunningTool tool(dir.path(), runner().options_for(event.event, trigger));
    ASSERT_TRUE(tool.wait_for_output(kFinish));
    runner().raise(tool, event.event, trigger);
    // Standard input stays open: its end would be a second way to end.
    const ToolResult result = tool.finish(true);
    EXPECT_EQ(result.out, kBanner + testing_support::frame_line(1, false) + kFinish);
    const Report report = report_of(result);
    EXPECT_TRUE(report.system_lines.empty()) << result.err;
    EXPECT_EQ(report.condition, kAborting + event.text + " event");
    EXPECT_EQ(report.header, testing_support::kListingHeader);
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_TRUE(report.named.empty()) << result.err;
    testing_support::expect_images_only(report, "framelabels");
    EXPECT_EQ(result.status, event.status);
  }
}

// An event ends the tool even while an operation never ends (within a second: the event waits
// half a second for the operation). Each case in a directory of its own, ending while the next
// one starts.
TEST_P(Interrupts, AConsoleEventEndsABlockedOperation) {
  struct Case {
    const char* name;
    const char* label_file;  // a link to a file, or the labels
    bool output_blocked;
  } cases[] = {
      {"label file an endless line", "/dev/zero", false},
      {"standard output a full pipe", nullptr, true},
  };
  struct Blocked {
    std::string directory;
    std::unique_ptr<RunningTool> tool;
    int output = -1;  // the read end of the full pipe
  };
  std::vector<Blocked> runs;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Blocked& run = runs.emplace_back();
    run.directory = dir.path() + "/" + std::to_string(runs.size());
    std::filesystem::create_directory(run.directory);
    write_file(run.directory + "/FRAME0001.pov", "s\n");
    if (row.label_file != nullptr) {
      std::filesystem::create_symlink(row.label_file, run.directory + "/FRAME0001_TXT.pov");
    } else {
      write_file(run.directory + "/FRAME0001_TXT.pov", kMarker + "\n");
    }
    int output[2] = {-1, -1};
    ToolOptions options = this->options();
    if (row.output_blocked) {
      // Nobody reads this pipe: the banner fills it and the next line blocks.
      ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
      run.output = output[0];
      ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, kOnePage), 0);
      const std::string filler(kOnePage - 20, 'f');
      ASSERT_EQ(write(output[1], filler.data(), filler.size()), kOnePage - 20);
      options.stdout_fd = output[1];
    }
    run.tool = std::make_unique<RunningTool>(run.directory, options);
    if (row.output_blocked) {
      close(output[1]);
      ASSERT_TRUE(run.tool->wait_until_waiting_in("pipe_write"));
    } else {
      // The label file is one record without an end: the tool is inside its read once it has
      // read more than anything else of the run holds.
      ASSERT_TRUE(run.tool->wait_until_read(row.label_file, 64 << 20));
    }
    runner().raise(*run.tool, Event::Interrupt, trigger);
  }
  for (std::size_t at = 0; at < runs.size(); ++at) {
    SCOPED_TRACE(cases[at].name);
    const ToolResult result = runs[at].tool->finish(true);
    const Report report = report_of(result);
    EXPECT_EQ(report.condition, kAborting + "control-C event");
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(runs[at].directory + "/FRAME0001.pov"), "s\n");
    if (runs[at].output >= 0) close(runs[at].output);
  }
}

// Each event once the run has shown a frame chosen at random. Standard output is a pipe of one
// page and is not read again before the end, so that the run gets no further than two pages of
// dialogue past the frame shown: the event meets the run mid-way however fast the disk is. Each
// run ends while the next one starts, in a directory of its own.
TEST_P(Interrupts, NeverLoseAFrame) {
  const std::string dialogue = testing_support::finished_dialogue(kLongRunFrames);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> shown_frame(1, kLastFrameToEndAt);
  struct Interrupted {
    std::string trace;
    std::string directory;
    const EventRow* event;
    int frame;
    std::unique_ptr<RunningTool> tool;
  };
  std::vector<Interrupted> runs;
  for (int run = 0; run < 24; ++run) {
    Interrupted& interrupted = runs.emplace_back();
    interrupted.event = &kEvents[run % 3];
    interrupted.frame = shown_frame(random);
    interrupted.trace = "run " + std::to_string(run) + ", " + interrupted.event->text +
                        " at frame " + std::to_string(interrupted.frame);
    SCOPED_TRACE(interrupted.trace);
    interrupted.directory = run_dir + std::to_string(run);
    testing_support::make_long_run(interrupted.directory);
    const std::string raised_by = trigger + std::to_string(run);
    ToolOptions options = runner().options_for(interrupted.event->event, raised_by);
    options.stdout_pipe_size = kOnePage;
    interrupted.tool = std::make_unique<RunningTool>(interrupted.directory, options);
    ASSERT_TRUE(interrupted.tool->wait_for_output(progress_line(interrupted.frame)));
    runner().raise(*interrupted.tool, interrupted.event->event, raised_by);
  }
  for (Interrupted& interrupted : runs) {
    SCOPED_TRACE(interrupted.trace);
    const EventRow& event = *interrupted.event;
    const ToolResult result = interrupted.tool->finish(true);
    EXPECT_EQ(result.status, event.status) << result.err;
    const Report report = report_of(result);
    EXPECT_TRUE(report.system_lines.empty()) << result.err;
    EXPECT_EQ(report.condition, kAborting + event.text + " event");
    EXPECT_TRUE(report.well_formed) << result.err;
    EXPECT_TRUE(report.named.empty()) << result.err;
    // Whole lines of the dialogue, nothing after the event.
    EXPECT_EQ(dialogue.compare(0, result.out.size(), result.out), 0);
    EXPECT_TRUE(result.out.ends_with("\r\n"));

    // The frames before the one shown are merged, and the run had not finished.
    const int first = first_unmerged(interrupted.directory);
    EXPECT_GE(first, interrupted.frame);
    EXPECT_LE(first, kLongRunFrames);
    expect_no_frame_lost(interrupted.directory);
  }
}

// The interrupt key for a pipeline reaches every program of it: the reader of the tool's
// standard output ends at the same moment, or standard input closes just after. The interrupt
// came first, so it is what ends the tool, never the closed pipe (38) or the ended input (24).
// Each run ends while the next one starts, in a directory of its own.
TEST_P(Interrupts, AnInterruptedPipelineEndsAsTheInterrupt) {
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> shown_frame(1, kLastFrameToEndAt);
  struct Cut {
    std::string trace;
    std::string directory;
    bool at_the_prompt;
    int frame;
    std::unique_ptr<RunningTool> tool;
    int output = -1;  // the pipe's read end, kept open at the prompt
  };
  std::vector<Cut> runs;
  for (int run = 0; run < 20; ++run) {
    Cut& cut = runs.emplace_back();
    cut.at_the_prompt = run % 2 == 1;
    cut.frame = shown_frame(random);
    cut.trace = "run " + std::to_string(run) +
                (cut.at_the_prompt ? ", at the prompt" : ", at frame " + std::to_string(cut.frame));
    SCOPED_TRACE(cut.trace);
    cut.directory = run_dir + std::to_string(run);
    if (cut.at_the_prompt) {
      std::filesystem::create_directory(cut.directory);
    } else {
      testing_support::make_long_run(cut.directory);
    }
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // The run gets no further than two pages of dialogue past what was read.
    ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, kOnePage), 0);
    ToolOptions options = this->options();
    options.stdout_fd = out[1];
    cut.tool = std::make_unique<RunningTool>(cut.directory, options);
    close(out[1]);
    std::string shown;
    const bool read = testing_support::read_until(
        out[0], cut.at_the_prompt ? kFinish : progress_line(cut.frame), shown);
    if (read) runner().raise(*cut.tool, Event::Interrupt, trigger);
    if (cut.at_the_prompt) {
      cut.tool->close_input();
      cut.output = out[0];
    } else {
      close(out[0]);  // the reader of the pipe ends at the same interrupt
    }
    ASSERT_TRUE(read);
  }
  for (Cut& cut : runs) {
    SCOPED_TRACE(cut.trace);
    const ToolResult result = cut.tool->finish(true);
    if (cut.output >= 0) close(cut.output);
    EXPECT_EQ(report_of(result).condition, kAborting + "control-C event") << result.err;
    EXPECT_EQ(result.status, 0);
    if (!cut.at_the_prompt) {
      const int first = first_unmerged(cut.directory);
      EXPECT_GE(first, cut.frame);
      EXPECT_LE(first, kLongRunFrames);
      expect_no_frame_lost(cut.directory);
    }
  }
}

}  // namespace
