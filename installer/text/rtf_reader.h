// A small reader for the rich text the engine writes into description cells and
// error entries: the description template filled with module texts. It
// understands font and colour tables, bold, colour, font size, paragraph marks,
// hex escapes in the document's code page (1252 and 1254), Unicode escapes with
// their fallback skipping, and skips destinations it does not show.
//
// Cells may also come from elsewhere than the engine's escaping template, so
// unbalanced braces and stray backslashes are ordinary input: the reader accepts
// any byte sequence, never throws, reads nothing outside its input, works in one pass and keeps its
// nesting bounded. Output text is always valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::text {

struct TRgb {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;

  bool operator==(const TRgb&) const = default;
};

// A stretch of text with one formatting. Paragraph marks and line breaks are
// "\n" inside Text; the document's final paragraph mark is dropped.
struct TRtfRun {
  std::string Text;  // UTF-8
  bool Bold = false;
  std::optional<TRgb> Color;  // empty: the default text colour
  int32_t HalfPoints = 24;    // font size in half points (RTF's \fs)

  bool operator==(const TRtfRun&) const = default;
};

// The visible text of `rtf` as runs; adjacent text of equal formatting is one run
// and no run is empty.
std::vector<TRtfRun> ParseRtf(std::string_view rtf);

// The visible text of `rtf` with formatting dropped and trailing white space
// removed: what a console shows for a description cell or an error entry.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace orva::text
