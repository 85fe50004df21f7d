// UTF-8 scanning and the UTF-16 conversions, on well-formed and broken input.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::utf8 {
namespace {

// A scan case: the byte count Scan must report at offset 0, and whether those bytes form one
// well-formed character.
struct ScanCase {
  const char* label;
  std::string bytes;
  size_t length;
  bool valid;
};

TEST(Utf8Test, ScanFindsWellFormedSequencesAndTheUnitToReplace) {
  // A bad lead, overlong, surrogate or out-of-range start reports length 1, so only one byte is
  // replaced. A sequence cut short reports its valid prefix instead: 2 for "\xE2\x82", 3 before
  // the "a".
  const ScanCase cases[] = {
      {"ascii", "a", 1, true},
      {"two bytes", "\xC3\xA9", 2, true},
      {"three bytes", "\xE2\x82\xAC", 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 4, true},
      {"highest", "\xF4\x8F\xBF\xBF", 4, true},
      {"stray continuation", "\x80", 1, false},
      {"overlong lead", "\xC0\xAF", 1, false},
      {"overlong three", "\xE0\x80\xAF", 1, false},
      {"surrogate", "\xED\xA0\x80", 1, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1, false},
      {"invalid lead", "\xF5\x80", 1, false},
      {"cut short", "\xE2\x82", 2, false},
      {"broken by ascii",
       "\xF0\x9F\x98"
       "a",
       3, false},
  };
  for (const auto& c : cases) {
    const Sequence s = Scan(c.bytes, 0);
    EXPECT_EQ(s.length, c.length) << c.label;
    EXPECT_EQ(s.valid, c.valid) << c.label;
    // SequenceLength agrees with Scan on valid input and gives 0 for anything ill-formed.
    EXPECT_EQ(SequenceLength(c.bytes, 0), c.valid ? c.length : 0u) << c.label;
  }
  // An offset equal to the size yields 0 rather than reading past the end.
  EXPECT_EQ(SequenceLength("a", 1), 0u);  // past the end
}

TEST(Utf8Test, AppendEncodesAndReplacesWhatIsNoCharacter) {
  std::string out;
  for (const char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) Append(out, cp);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  out.clear();
  // A surrogate and a value above U+10FFFF each append the three bytes of U+FFFD.
  Append(out, 0xD800);
  Append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Test, Utf16RoundTripAndBrokenInput) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = ToUtf16(text);
  // U+1F600 needs two UTF-16 units, the surrogate pair D83D DE00.
  EXPECT_EQ(wide, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(FromUtf16(wide), text);

  // A cut sequence is one replacement, the next character survives.
  EXPECT_EQ(ToUtf16("\xE2\x82"
                    "b"),
            (std::u16string{0xFFFD, u'b'}));
  // Unpaired surrogates, high or low, are replaced one by one.
  EXPECT_EQ(FromUtf16(std::u16string{0xD83D, u'x', 0xDE00}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orva::utf8
