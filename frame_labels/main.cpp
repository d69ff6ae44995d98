// Process entry: takes console events, runs the frame merge once and turns its end into the
// process's end. The command line is ignored.
#include <new>

#include "frame_labels/frame_run.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/append_record.h"

int main() {
  process_end::start_console_events();
  try {
    frame_labels::frame_merge_run();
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
