// Notes for the user on standard error, outside the dialogue and the reports: what a run says of
// a frame it heals or cannot merge, and what framelabels-from says of where it goes on.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace failures {

// Writes text to standard error, given up as a report is when standard error takes nothing;
// a stream that refuses it changes nothing.
void write_note(std::string_view text);

// The system's own words for error, for a note.
std::string described(const platform::SystemError& error);

}  // namespace failures
