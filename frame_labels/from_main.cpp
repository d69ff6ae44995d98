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

int main(int argc, char** argv) {
  const std::vector<std::string> taken = platform::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(taken.begin(), taken.end());
  const frame_labels::FromCommand command = frame_labels::parse_from_command(
      arguments, {.slash_help = platform::slash_asks_for_help()});
  const frame_labels::LetterCase letter_case = platform::names_ignore_case()
                                                   ? frame_labels::LetterCase::Any
                                                   : frame_labels::LetterCase::Exact;
  std::int32_t first_index = command.first_index;
  if (command.request == frame_labels::FromRequest::Continue) {
    int status = 0;
    const std::optional<std::int32_t> lowest =
        frame_labels::where_to_continue(letter_case, &status);
    if (!lowest) return status;
    first_index = *lowest;
    // The continue never appends a frame twice, even where no record can say what was appended.
    record_files::judge_without_records = true;
  } else if (command.request != frame_labels::FromRequest::Run) {
    return frame_labels::answer_without_running(command, letter_case);
  }
  process_end::start_console_events();
  try {
    frame_labels::frame_merge_run(first_index);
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
