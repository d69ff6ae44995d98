/*
 * Gives the append record its byte form and the hash that its fields are compared by. ContentHash
 * takes bytes in pieces of whatever size and mixes them as eight-byte words, holding an incomplete
 * word back until more bytes come or the value is asked for. Formatting and parsing go through the
 * fields in one order, low byte first, so a stored record does not depend on the machine's byte
 * order.
 */
#include "record_files/record_form.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace record_files {
namespace {

// The tag opens every record and says its form: "fLa1" recorded the label file by its numbers
// on the disk, "fLa2" by its bytes.
constexpr std::string_view kRecordTag = "fLa2";
// Only is_tool_record knows this tag: parse_record refuses such a record, so it is never acted on
// but can still be swept away.
constexpr std::string_view kEarlierTag = "fLa1";

// These two shape hash values that stored records hold; with other numbers, records already stored
// under the same tag would no longer match their files.
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kMixer = 0xBF58476D1CE4E5B9u;

// Eight bytes as a little-endian number, whatever the machine's order.
std::uint64_t word_of(const unsigned char* bytes) {
  std::uint64_t word = 0;
  // Copied rather than read through a pointer cast, as the bytes may lie at an address not aligned
  // for a 64-bit number.
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t mixed(std::uint64_t state, std::uint64_t word) {
  // The rotation and the multiplication after each word make the order of the words count, not
  // just their set.
  return std::rotl(state ^ (word * kMultiplier), 31) * kMixer;
}

template <typename Number>
char* put_number(char* at, Number number) {
  for (std::size_t k = 0; k < sizeof number; ++k) {
    *at++ = static_cast<char>((static_cast<std::uint64_t>(number) >> (8 * k)) & 0xFF);
  }
  return at;
}

template <typename Number>
const char* get_number(const char* at, Number* number) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < sizeof *number; ++k) {
    value |= std::uint64_t{static_cast<unsigned char>(*at++)} << (8 * k);
  }
  *number = static_cast<Number>(value);
  return at;
}

}  // namespace

void ContentHash::add(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  length_ += left;
  std::uint64_t state = state_;
  // First completes the word an earlier call left open, so that the pieces do not affect the
  // value: after 5 bytes, a call with 6 takes 3 to fill the word and leaves 3 pending.
  if (pending_size_ != 0) {
    const std::size_t taken = std::min(left, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, at, taken);
    pending_size_ += taken;
    at += taken;
    left -= taken;
    if (pending_size_ < pending_.size()) {
      state_ = state;
      return;
    }
    state = mixed(state, word_of(pending_.data()));
    pending_size_ = 0;
  }
  // Words in a fixed byte order, so that every platform gives the same value.
  for (; left >= 8; at += 8, left -= 8) state = mixed(state, word_of(at));
  std::memcpy(pending_.data(), at, left);
  pending_size_ = left;
  state_ = state;
}

std::uint64_t ContentHash::value() const {
  std::uint64_t state = state_;
  // The rest is padded with zeros in a copy, so the hash itself is unchanged and more bytes can
  // still be added.
  std::array<unsigned char, 8> last{};
  std::memcpy(last.data(), pending_.data(), pending_size_);
  state = mixed(state, word_of(last.data()));
  // The length tells apart inputs that pad to the same word, such as "a" and "a" followed by a
  // NUL.
  state ^= length_;
  state ^= state >> 30;
  state *= kMixer;
  state ^= state >> 27;
  state *= kMultiplier;
  return state ^ (state >> 31);
}

std::uint64_t hash_of(std::string_view bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash.value();
}

std::string_view format_record(const AppendRecord& record, RecordBytes& bytes) {
  char* at = bytes.data();
  std::memcpy(at, kRecordTag.data(), kRecordTag.size());
  at += kRecordTag.size();
  // The order and width of these fields are the stored layout; parse_record must read them in the
  // same way, and a change to either needs a new tag.
  at = put_number(at, record.scene_length);
  at = put_number(at, record.scene_tail);
  at = put_number(at, record.label_name);
  at = put_number(at, record.label_size);
  put_number(at, record.label_bytes);
  return {bytes.data(), bytes.size()};
}

std::optional<AppendRecord> parse_record(std::string_view bytes) {
  if (bytes.size() != kRecordSize || !bytes.starts_with(kRecordTag)) return std::nullopt;
  AppendRecord record;
  const char* at = bytes.data() + kRecordTag.size();
  at = get_number(at, &record.scene_length);
  at = get_number(at, &record.scene_tail);
  at = get_number(at, &record.label_name);
  at = get_number(at, &record.label_size);
  get_number(at, &record.label_bytes);
  // A length or size below zero cannot describe a file, so such bytes count as no record.
  if (record.scene_length < 0 || record.label_size < 0) return std::nullopt;
  return record;
}

bool is_tool_record(std::string_view bytes) {
  return bytes.size() == kRecordSize &&
         (bytes.starts_with(kRecordTag) || bytes.starts_with(kEarlierTag));
}

}  // namespace record_files
