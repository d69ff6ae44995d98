// Process entry of framelabels-from: the entry of framelabels, with the run starting at the
// frame that the one argument names. A command line that names none is answered before anything
// starts: no console events, no banner, no file touched.
#include <string_view>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_labels/from_command_line.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/append_record.h"

int main(int argc, char** argv) {
  // A program started with no arguments at all, not even its name, has none after it either.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const frame_labels::FromCommand command = frame_labels::parse_from_command(arguments);
  if (command.request != frame_labels::FromRequest::Run) {
    return frame_labels::answer_without_running(command);
  }
  process_end::start_console_events();
  try {
    frame_labels::frame_merge_run(command.first_index);
  } catch (const failures::IoFailure& failure) {
    process_end::end_with_report(failure, frame_labels::frame_run_source());
  } catch (const record_files::SceneChanged&) {
    // Said already, and nothing was changed.
    process_end::finish(nullptr, process_end::Exit{record_files::kSceneChangedStatus}, true);
  }
  process_end::stop_run();
}
