// ShortText: a text of bounded length kept in place, for what an end of the process must hold
// without taking memory: names in a listing, the system's description of an error, a path.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform {

template <std::size_t kCapacity>
class ShortText {
 public:
  constexpr ShortText() = default;
  // Cut after kCapacity bytes.
  // NOLINTNEXTLINE: a text is a text
  constexpr ShortText(std::string_view text) { assign(text); }
  constexpr ShortText(const char* text) : ShortText(std::string_view(text)) {}  // NOLINT

  constexpr void assign(std::string_view text) {
    size_ = std::min(text.size(), kCapacity);
    std::copy_n(text.data(), size_, bytes_.data());
  }
  // Appends what fits; false when text had to be cut.
  constexpr bool append(std::string_view text) {
    const std::size_t taken = std::min(text.size(), kCapacity - size_);
    std::copy_n(text.data(), taken, bytes_.data() + size_);
    size_ += taken;
    return taken == text.size();
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::size_t size() const { return size_; }
  static constexpr std::size_t capacity() { return kCapacity; }
  // For the platform's calls that write into a buffer: the room, then the length they wrote.
  char* data() { return bytes_.data(); }
  void resize(std::size_t size) { size_ = std::min(size, kCapacity); }

  friend constexpr bool operator==(const ShortText& text, std::string_view other) {
    return text.view() == other;
  }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace platform
