// The rules for a file name taken from a FixedLine: trimming, the characters the system must
// never see, and the resolution into a full path of at most 260 characters. The existence probe
// and both openings use them alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/short_text.h"
#include "record_files/fixed_line.h"

namespace record_files {

inline constexpr std::size_t kLongestFullPath = 260;

// The name: leading blanks skipped, trailing blanks and NULs dropped; nothing else is changed.
std::string_view trimmed_name(const FixedLine& name);

// Whether a trimmed name holds what the system must never see: a NUL would cut the path short,
// and "*" and "?" never stand for other files.
bool is_malformed(std::string_view trimmed);

// A name as a report shows it.
using ShownName = platform::ShortText<kLongestFullPath>;

// The trimmed name's full path, resolved lexically against the working directory as it is now
// ("." and ".." resolved, symbolic links not followed); the trimmed name itself when that would
// be 261 characters or longer, or the working directory cannot be named. Takes no memory.
ShownName full_path_of(std::string_view trimmed);

// The same for a name in a FixedLine.
ShownName full_path(const FixedLine& name);

// The path the system is given for a trimmed name: resolved like the full path, but relative to
// the working directory where the name is, so that the files are always those of the directory
// the process is in. A name whose full path is too long goes unchanged. Into path, whose memory
// is reused.
void system_path(std::string_view trimmed, std::string& path);

// Paths compared as the existence probe compares them, without regard to letter case.
bool same_path_ignoring_case(std::string_view a, std::string_view b);

}  // namespace record_files
