/*
 * Sends notes through the platform's console, each with a fresh deadline counted from the moment
 * of its call.
 */
#include "failures/note.h"

#include "failures/ending_latch.h"
#include "failures/timings.h"

namespace failures {

void write_note(std::string_view text) {
  platform::console().write_note(text, deadline_in(timings().report));
}

std::string described(const platform::SystemError& error) {
  return std::string(platform::ends().describe(error.code).view());
}

}  // namespace failures
