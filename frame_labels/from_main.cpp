// Process entry of framelabels-from: the entry of framelabels, with the run starting at the
// frame that the one argument names, or at the lowest label file left. A command line that names
// none is answered before anything starts: no console events, no banner, no file touched.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_labels/from_command_line.h"
#include "platform/tool_conventions.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/append_record.h"
#include "record_files/frame_files.h"

int main(int argc, char** argv) {
  const std::vector<std::string> taken = platform::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(taken.begin(), taken.end());
  const frame_labels::FromCommand command = frame_labels::parse_from_command(
      arguments, {.slash_help = platform::slash_asks_for_help()});
  const record_files::LetterCase letter_case = record_files::platform_letter_case();
  record_files::RunMode mode;
  mode.first_frame = command.first_index;
  mode.judge_by_files = true;
  mode.first_frame_word = command.ending_word;
  if (command.request == frame_labels::FromRequest::Continue) {
    int status = 0;
    const std::optional<std::int32_t> lowest =
        frame_labels::where_to_continue(letter_case, &status);
    if (!lowest) return status;
    mode.first_frame = *lowest;
    mode.continues = true;
  } else if (command.request != frame_labels::FromRequest::Run) {
    return frame_labels::answer_without_running(command, letter_case);
  }
  process_end::start_console_events();
  try {
    // Records that runs ended before their folder's sync left on merged frames go first.
    if (mode.continues) record_files::sweep_records();
    frame_labels::frame_merge_run(mode);
  } catch (const failures::IoFailure& failure) {
    process_end::end_with_report(failure, frame_labels::frame_run_source());
  } catch (const record_files::SceneChanged&) {
    // Said already, and nothing was changed.
    process_end::stop_run(record_files::kSceneChangedStatus);
  } catch (const std::bad_alloc&) {
    process_end::end_out_of_memory(frame_labels::frame_run_source());
  }
  process_end::stop_run();
}
