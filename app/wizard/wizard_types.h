// The wizard's page tags, button operations and page titles. A page action is
// registered under Op | Page (bitwise OR) of the button operation and the tag
// of the page it belongs to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace orva::wizard {

inline constexpr int32_t PAGE_MIRROR = 1;
inline constexpr int32_t PAGE_SELECT_MODULE = 2;
inline constexpr int32_t PAGE_DATABASE = 4;
inline constexpr int32_t PAGE_DOWN_AND_INST = 8;
inline constexpr int32_t PAGE_COMPLETE = 16;

enum TButtonOperation : uint8_t {
  boNext = 4,    // active page index + 1
  boBack = 8,    // active page index - 1
  boDone = 16,   // close the window
  boCancel = 32  // close the window
};

// Indexed by the active page index.
inline constexpr std::array<std::string_view, 5> PAGE_TITLES = {
    "Select a download server.", "Select to downlaod.", "Database connection settings.",
    "Please wait.", ""};

// A page action or the completion callback.
using TRefNotifyHandle = std::function<void()>;

constexpr int32_t ActionKey(TButtonOperation Op, int32_t Page) {
  return static_cast<int32_t>(Op) | Page;
}

}  // namespace orva::wizard
