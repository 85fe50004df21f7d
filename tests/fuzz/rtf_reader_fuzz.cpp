// Rich text in, runs and plain text out. The reader accepts any bytes, so the
// input goes in both as a whole document and, as the engine produces it, into
// the description template, escaped. The output must be valid UTF-8, and the
// runs must be non-empty with no two neighbours of equal formatting. Escaped
// text without control characters must read back exactly as written.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/description.h"
#include "installer/text/rtf_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void Check(std::string_view rtf) {
  const auto runs = orva::text::ParseRtf(rtf);
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    ORVA_FUZZ_CHECK(!run.Text.empty(), "empty run " + std::to_string(i));
    ORVA_FUZZ_CHECK(orva::fuzz::IsValidUtf8(run.Text),
                    "run " + std::to_string(i) + ": " + run.Text);
    if (i > 0) {
      const auto& before = runs[i - 1];
      ORVA_FUZZ_CHECK(
          before.Bold != run.Bold || before.Color != run.Color ||
              before.HalfPoints != run.HalfPoints,
          "runs " + std::to_string(i - 1) + " and " + std::to_string(i) + " have equal formatting");
    }
  }
  const std::string plain = orva::text::RtfToPlainText(rtf);
  ORVA_FUZZ_CHECK(orva::fuzz::IsValidUtf8(plain), plain);
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Whatever RTF specials a message or description holds, the template shows it
// as written (the plain text drops only trailing white space).
void CheckRoundTrip(std::string_view text, std::string_view suffix) {
  if (!orva::fuzz::IsValidUtf8(text) || !orva::fuzz::IsValidUtf8(suffix) ||
      HasControlCharacter(text) || HasControlCharacter(suffix))
    return;
  std::string expected = std::string(text) + " " + std::string(suffix);
  expected.erase(expected.find_last_not_of(' ') + 1);
  const std::string shown = orva::text::RtfToPlainText(orva::FormatDescription(text, suffix));
  ORVA_FUZZ_CHECK(shown == expected, "\"" + shown + "\" instead of \"" + expected + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  // The template's two insertions: split the input at its first NUL byte.
  const size_t cut = bytes.find('\0');
  const std::string_view text = bytes.substr(0, cut);
  const std::string_view suffix = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
  Check(orva::FormatDescription(text, suffix));
  CheckRoundTrip(text, suffix);
  return 0;
}
