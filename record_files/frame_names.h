// The names of a frame's two files, FRAMEnnnn.pov and FRAMEnnnn_TXT.pov, and the marker line
// that opens a label file's labels, as the record layer needs them for the frames it keeps track
// of after their units are closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace record_files {

inline constexpr std::string_view kMarker = "This povray file contains only the labels";

// The frames whose files have names: four digits.
inline constexpr std::int32_t kLastNamedFrame = 9999;

// Frame from 1 to kLastNamedFrame.
std::string scene_file_name(std::int32_t frame);
std::string label_file_name(std::int32_t frame);

// Whether a label file's name must be FRAMEnnnn_TXT.pov in that letter case, or may have any,
// where the system finds a file by that name whatever the letter case of its own.
enum class LetterCase { Exact, Any };

// The frame number of a label file's name (four digits), when it is from 1 to 9999.
std::optional<std::int32_t> label_file_frame(std::string_view name,
                                             LetterCase letter_case = LetterCase::Exact);

// The same for a scene file's name, FRAMEnnnn.pov.
std::optional<std::int32_t> scene_file_frame(std::string_view name,
                                             LetterCase letter_case = LetterCase::Exact);

}  // namespace record_files
