// What a console tool does its platform's way, beyond the seam of the record and console layer:
// how it gets its arguments, which option asks for help, and how the system matches names.
// Implemented in linux/ and windows/.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, in UTF-8. On Windows taken from the system's wide
// command line: the narrow arguments hold each character outside the code page as its nearest
// one in it, so that a full-width digit would arrive as an ASCII digit.
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether "/?" asks for help, as it does of the system's own console tools.
bool slash_asks_for_help();

// Whether a name finds a file whose name differs from it in letter case only.
bool names_ignore_case();

}  // namespace platform
