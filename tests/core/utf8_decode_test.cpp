#include <gtest/gtest.h>

#include "core/utf8.h"

namespace orva::utf8 {
namespace {

TEST(Decode, KeepsWellFormedTextAndReplacesEachIllFormedSubpart) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // a byte-order mark stays text
      {"caf\xE9", "caf" + R},                // Latin-1 byte
      {"\xE2\x82"
       "x",
       R + "x"},                            // truncated sequence: one replacement
      {"\xC0\xAF", R + R},                  // overlong form
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xF0\x9F\x98", R},                  // truncated at the end
      {"\x80\xBF", R + R},                  // stray continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orva::utf8
