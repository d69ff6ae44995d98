// The record of an append in progress as bytes: what it says of the scene and of the label file,
// by what the files hold (lengths and hashes of bytes), never by device, inode or birth numbers,
// so that the same frames give the same record wherever the folder has gone. Both platforms
// write and read the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace record_files {

// A 64-bit hash of bytes, the same on every platform and in every run.
class ContentHash {
 public:
  void add(std::string_view bytes);
  std::uint64_t value() const;

 private:
  std::uint64_t state_ = 0x6A09E667F3BCC908u;
  std::uint64_t length_ = 0;
  std::array<unsigned char, 8> pending_{};
  std::size_t pending_size_ = 0;
};

std::uint64_t hash_of(std::string_view bytes);

// How many of the scene's bytes just before its recorded length the record hashes: a scene
// written anew since is told from the one the record was made on by them.
inline constexpr std::int64_t kSceneTailHashed = 4096;

struct AppendRecord {
  // The scene's length when the frame began, and a hash of its kSceneTailHashed bytes before it
  // (all of them when it is shorter).
  std::int64_t scene_length = 0;
  std::uint64_t scene_tail = 0;
  // The label file then: its name's hash, its size and a hash of all its bytes.
  std::uint64_t label_name = 0;
  std::int64_t label_size = 0;
  std::uint64_t label_bytes = 0;
  bool operator==(const AppendRecord&) const = default;
};

inline constexpr std::size_t kRecordSize = 44;
using RecordBytes = std::array<char, kRecordSize>;

std::string_view format_record(const AppendRecord& record, RecordBytes& bytes);

// The record that bytes hold, or none where they are not of this tool's form.
std::optional<AppendRecord> parse_record(std::string_view bytes);

// Whether bytes are a record of this tool's, of this form or an earlier one.
bool is_tool_record(std::string_view bytes);

}  // namespace record_files
