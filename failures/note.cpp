#include "failures/note.h"

#include "failures/ending_latch.h"

namespace failures {

void write_note(std::string_view text) {
  platform::console().write_note(text, deadline_in(end_timings.report));
}

std::string described(const platform::SystemError& error) {
  return std::string(platform::ends().describe(error.code).view());
}

}  // namespace failures
