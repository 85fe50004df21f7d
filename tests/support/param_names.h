// Readable names for parameterised cases: "<index>_<label>" with every
// character that GoogleTest does not allow in a name replaced by "_".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orva::test {

inline std::string CaseName(std::size_t index, std::string_view label) {
  std::string name = std::to_string(index) + "_";
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += ok ? c : '_';
  }
  return name;
}

// Names cases by a member holding their label or text.
template <auto Member>
struct ByMember {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return CaseName(info.index, info.param.*Member);
  }
};

}  // namespace orva::test
