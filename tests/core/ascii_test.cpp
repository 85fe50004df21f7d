#include "core/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::ascii {
namespace {

// Only A-Z and a-z change; every other byte, UTF-8 sequences included, passes
// through, whatever the C locale says about bytes above 0x7F.
TEST(Ascii, ChangesOnlyAsciiLetters) {
  const std::string mixed =
      "Gr\xC3\x9C\xC3\x9F"
      "e-@[`{Z_a.EXE\xC0\xDF\xFF";
  EXPECT_EQ(ToLower(mixed),
            "gr\xC3\x9C\xC3\x9F"
            "e-@[`{z_a.exe\xC0\xDF\xFF");
  EXPECT_EQ(ToUpper(mixed),
            "GR\xC3\x9C\xC3\x9F"
            "E-@[`{Z_A.EXE\xC0\xDF\xFF");
  EXPECT_EQ(ToLower(std::string()), "");
}

TEST(Ascii, EqualsIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"", "", true},
      {"open", "OPEN", true},
      {"open", "opens", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},
      {"\xC3\x9C", "\xC3\xBC", false},  // U+00DC and U+00FC: not ASCII, compared as bytes
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace orva::ascii
