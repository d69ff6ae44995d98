// The command line as the process entry receives it, read the platform's way.
#pragma once

#include <string>
#include <vector>

namespace process_end {

// The arguments after the program's name, in UTF-8 (on Windows from the wide command line, so
// that a full-width digit stays one).
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether "/?" asks for help, as it does of the platform's own console tools.
bool slash_asks_for_help();

}  // namespace process_end
