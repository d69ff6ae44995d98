// Process entry of framelabels-from: the entry of framelabels, with the run starting at the
// frame that the one argument names, or at the lowest label file left. A command line that names
// none is answered before anything starts: no console events, no banner, no file touched.
#include <string>
#include <string_view>
#include <vector>

#include "frame_labels/frame_run.h"
#include "frame_labels/from_command_line.h"
#include "process_end/command_line.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/append_record.h"
#include "record_files/frame_files.h"

int main(int argc, char** argv) {
  const std::vector<std::string> taken = process_end::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(taken.begin(), taken.end());
  const frame_labels::FromCommand command = frame_labels::parse_from_command(
      arguments, {.slash_help = process_end::slash_asks_for_help()});
  const record_files::LetterCase letter_case = record_files::platform_letter_case();
  record_files::RunMode mode;
  mode.first_frame = command.first_index;
  mode.judge_by_files = true;
  mode.ending_word = command.ending_word;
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
  process_end::run_to_its_end(
      [](const void* context) {
        const auto& run_mode = *static_cast<const record_files::RunMode*>(context);
        // Records that runs ended before their folder's sync left on merged frames go first.
        if (run_mode.continues) record_files::sweep_records();
        frame_labels::frame_merge_run(run_mode);
      },
      &mode, frame_labels::frame_run_source());
}
