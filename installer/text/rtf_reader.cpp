#include "installer/text/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/utf8.h"
#include "installer/text/code_page.h"

namespace orva::text {
namespace {

// Groups nested deeper than this are still balanced but share the state of the
// deepest tracked group, so memory stays bounded whatever the input.
constexpr size_t kMaxDepth = 256;
// Numeric parameters are clamped to this magnitude; their digits are still read.
constexpr int64_t kMaxParam = 1'000'000'000;
// Names are kept to at most one letter beyond this; every known word is shorter, so a cut name
// matches none.
constexpr size_t kMaxWordLength = 32;
// Sizes are in half points, as \fs counts them: 24 is a 12-point size.
constexpr int32_t kDefaultHalfPoints = 24;

// Where characters go at present: into runs, into the colour table, or nowhere.
enum class Destination { Text, ColorTable, Skip };

// Everything a group restores at its close brace; a copy goes onto the stack at each open brace.
struct GroupState {
  Destination dest = Destination::Text;
  bool bold = false;
  int32_t color = 0;
  int32_t halfPoints = kDefaultHalfPoints;
  int32_t unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

// Destinations whose contents are never shown. Fixed-width names keep the
// table in read-only data, with no pointers to relocate at start-up.
constexpr char kSkippedDestinations[][18] = {
    "fonttbl",      "stylesheet",       "info",       "pict",
    "object",       "header",           "headerl",    "headerr",
    "headerf",      "footer",           "footerl",    "footerr",
    "footerf",      "footnote",         "fldinst",    "xe",
    "tc",           "themedata",        "generator",  "listtable",
    "filetbl",      "revtbl",           "annotation", "atnid",
    "author",       "operator",         "title",      "subject",
    "comment",      "keywords",         "doccomm",    "datastore",
    "latentstyles", "listoverridetable"};

// A control word's letters, as a view into the input, and its optional signed number.
struct ControlWord {
  std::string_view name;
  bool hasParam = false;
  int32_t param = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view input) : in_(input) {}

  // Example: "{\b Hi}\par" gives one bold run "Hi". The newline from \par forms a plain run of its
  // own, which DropFinalParagraphMark then removes.
  std::vector<TRtfRun> Read() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        OpenGroup();
      } else if (c == '}') {
        ++pos_;
        CloseGroup();
      } else if (c == '\\') {
        ++pos_;
        ReadControl();
      } else if (c == '\r' || c == '\n') {
        // Bare line breaks in the source are layout only; a shown line break comes from \par,
        // \line or an escaped break.
        ++pos_;
      } else {
        ReadLiteral();
      }
    }
    // A high surrogate still waiting at the end becomes a replacement character.
    FlushSurrogate();
    DropFinalParagraphMark();
    return std::move(runs_);
  }

 private:
  void OpenGroup() {
    EndGroupToken();
    // Past the depth limit only a count is kept, so the matching close brace pops nothing and the
    // deepest tracked state stays in force.
    if (stack_.size() >= kMaxDepth) {
      ++untracked_;
      return;
    }
    stack_.push_back(state_);
  }

  void CloseGroup() {
    EndGroupToken();
    if (untracked_ > 0) {
      --untracked_;
    } else if (!stack_.empty()) {
      // Restoring the saved state ends a skipped destination, or a \b, together with its group.
      state_ = stack_.back();
      stack_.pop_back();
    }
    // A close brace with no open group is dropped: the text around it stays.
  }

  // Group boundaries end \u fallback skipping and any half surrogate pair.
  void EndGroupToken() {
    skipChars_ = 0;
    FlushSurrogate();
  }

  void ReadLiteral() {
    const auto byte = static_cast<unsigned char>(in_[pos_]);
    size_t length = byte < 0x80 ? 1 : utf8::SequenceLength(in_, pos_);
    if (length == 0) {
      // Not UTF-8: a byte of the document's code page.
      ++pos_;
      EmitChar(DecodeAnsiByte(codePage_, byte));
      return;
    }
    const std::string_view seq = in_.substr(pos_, length);
    pos_ += length;
    // A semicolon in the colour table closes the current entry; it is checked before fallback
    // skipping, so a skip count never swallows it.
    if (state_.dest == Destination::ColorTable && byte == ';') {
      EndColorEntry();
      return;
    }
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    // A tab stays, other C0 bytes are dropped; EmitText drops anything outside a text destination.
    if (byte < 0x20 && byte != '\t') return;  // stray control characters
    EmitText(seq);
  }

  void ReadControl() {
    if (pos_ >= in_.size()) {
      EmitChar('\\');  // a lone backslash at the very end
      return;
    }
    const char c = in_[pos_];
    if (c >= 'a' && c <= 'z') {
      const ControlWord word = ReadWord();
      if (skipChars_ > 0) {
        --skipChars_;  // a fallback character written as a control word
        return;
      }
      Dispatch(word);
      return;
    }
    // The symbol character is consumed here; the default case steps back over it.
    ++pos_;
    switch (c) {
      case '\'':
        ReadHexByte();
        return;
      case '\\':
      case '{':
      case '}':
        EmitChar(static_cast<unsigned char>(c));
        return;
      case '*':
        // \* marks the group as a destination to ignore, unless it is taken as a fallback
        // character.
        if (skipChars_ > 0) {
          --skipChars_;
        } else {
          state_.dest = Destination::Skip;
        }
        return;
      case '~':
        EmitChar(0x00A0);
        return;
      case '_':
        EmitChar(0x2011);
        return;
      case '-':
        // An optional hyphen shows nothing but still counts as a fallback character.
        if (skipChars_ > 0) --skipChars_;
        return;
      case '\r':
      case '\n':
        EmitChar('\n');
        return;
      default:
        // Not an RTF symbol: inserted texts are not escaped, so keep the
        // backslash and let the character that follows be read as text
        // ("C:\ORVA" stays readable).
        --pos_;
        EmitChar('\\');
        return;
    }
  }

  ControlWord ReadWord() {
    // Example: "\fs-20 x" reads name "fs" and parameter -20 and eats the space, leaving "x" to be
    // read as text.
    const size_t start = pos_;
    while (pos_ < in_.size() && in_[pos_] >= 'a' && in_[pos_] <= 'z') ++pos_;
    ControlWord word;
    word.name = in_.substr(start, std::min(pos_ - start, kMaxWordLength + 1));
    const bool negative = pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1]);
    if (negative) ++pos_;
    int64_t value = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      word.hasParam = true;
      // Clamping at each digit keeps the value from overflowing however many digits follow, and
      // the result always fits int32_t.
      value = std::min<int64_t>(value * 10 + (in_[pos_] - '0'), kMaxParam);
      ++pos_;
    }
    word.param = static_cast<int32_t>(negative ? -value : value);
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    return word;
  }

  void ReadHexByte() {
    int value = 0;
    int digits = 0;
    // At most two hex digits are read: "\'4x" reads byte 4 and leaves "x" as text, and "\'" with
    // no digit emits nothing.
    while (digits < 2 && pos_ < in_.size() && HexValue(in_[pos_]) >= 0) {
      value = value * 16 + HexValue(in_[pos_]);
      ++pos_;
      ++digits;
    }
    if (digits == 0) return;
    EmitChar(DecodeAnsiByte(codePage_, static_cast<uint8_t>(value)));
  }

  void Dispatch(const ControlWord& w) {
    const std::string_view n = w.name;
    // A new colour table starts empty, so a second \colortbl replaces the first.
    if (n == "colortbl") {
      state_.dest = Destination::ColorTable;
      colors_.clear();
      pendingColor_.reset();
    } else if (std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), n) !=
               std::end(kSkippedDestinations)) {
      state_.dest = Destination::Skip;
    } else if (n == "red" || n == "green" || n == "blue") {
      SetColorComponent(n, w.param);
    } else if (n == "b") {
      // \b and \b1 turn bold on; \b0 turns it off.
      state_.bold = !w.hasParam || w.param != 0;
    } else if (n == "cf") {
      state_.color = w.param;
    } else if (n == "fs") {
      // \fs without a positive number falls back to the default size.
      state_.halfPoints = w.hasParam && w.param > 0 ? w.param : kDefaultHalfPoints;
    } else if (n == "plain") {
      state_.bold = false;
      state_.color = 0;
      state_.halfPoints = kDefaultHalfPoints;
    } else if (n == "par" || n == "line") {
      EmitChar('\n');
    } else if (n == "tab") {
      EmitChar('\t');
    } else if (n == "u") {
      EmitUnicode(w.param);
    } else if (n == "uc") {
      state_.unicodeSkip = std::clamp(w.param, 0, 8);
    } else if (n == "ansicpg") {
      codePage_ = w.param;
    } else if (n == "bin") {
      // \binN jumps over N raw bytes, never past the end of the input; a missing or negative N
      // skips none.
      const size_t count = w.param > 0 ? static_cast<size_t>(w.param) : 0;
      pos_ += std::min(count, in_.size() - pos_);
    } else if (n == "emdash") {
      EmitChar(0x2014);
    } else if (n == "endash") {
      EmitChar(0x2013);
    } else if (n == "lquote") {
      EmitChar(0x2018);
    } else if (n == "rquote") {
      EmitChar(0x2019);
    } else if (n == "ldblquote") {
      EmitChar(0x201C);
    } else if (n == "rdblquote") {
      EmitChar(0x201D);
    } else if (n == "bullet") {
      EmitChar(0x2022);
    }
    // Every other word (paragraph layout, languages, font selection) does not
    // change the text or the formatting kept in runs.
  }

  void SetColorComponent(std::string_view name, int32_t value) {
    // Colour words outside the colour table are ignored.
    if (state_.dest != Destination::ColorTable) return;
    // The first component of an entry creates it; components not given keep TRgb's defaults.
    if (!pendingColor_) pendingColor_ = TRgb{};
    const auto v = static_cast<uint8_t>(std::clamp(value, 0, 255));
    if (name == "red") pendingColor_->Red = v;
    if (name == "green") pendingColor_->Green = v;
    if (name == "blue") pendingColor_->Blue = v;
  }

  void EndColorEntry() {
    // An entry with no components is stored empty: "{\colortbl ;\red255\green0\blue0;}" gives
    // index 0 no colour and makes index 1 red.
    colors_.push_back(pendingColor_);
    pendingColor_.reset();
  }

  // \uN: N is a signed 16-bit code unit; pairs of surrogates are joined.
  void EmitUnicode(int32_t param) {
    EmitUnicodeUnit(param < 0 ? param + 65536 : param);
    // The skip count is set only after the unit is emitted, so the unit itself is never consumed
    // by it.
    skipChars_ = static_cast<size_t>(state_.unicodeSkip);
  }

  void EmitUnicodeUnit(int32_t unit) {
    if (unit < 0 || unit > 0xFFFF) {
      EmitChar(utf8::kReplacement);
      return;
    }
    // A high surrogate waits for its low half; an earlier one still waiting becomes a replacement
    // character first.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FlushSurrogate();
      highSurrogate_ = static_cast<char16_t>(unit);
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ == 0) {
        EmitChar(utf8::kReplacement);
        return;
      }
      const char32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
      highSurrogate_ = 0;
      EmitChar(cp);
      return;
    }
    EmitChar(static_cast<char32_t>(unit));
  }

  void FlushSurrogate() {
    if (highSurrogate_ == 0) return;
    highSurrogate_ = 0;
    EmitChar(utf8::kReplacement);
  }

  // One character from an escape; counts as one fallback character after \uN.
  void EmitChar(char32_t cp) {
    // Nothing outside a text destination is shown or counted against the fallback skip.
    if (state_.dest != Destination::Text) return;
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    // Line breaks and tabs from \par, \line and \tab pass; other control characters are dropped.
    if (cp < 0x20 && cp != '\n' && cp != '\t') return;  // control characters are not text
    std::string encoded;
    utf8::Append(encoded, cp);
    EmitText(encoded);
  }

  void EmitText(std::string_view utf8) {
    if (state_.dest != Destination::Text || utf8.empty()) return;
    // Text arriving while a high surrogate waits clears it first, so the lone half is marked once,
    // ahead of the text.
    if (highSurrogate_ != 0) {
      highSurrogate_ = 0;
      EmitText("\xEF\xBF\xBD");
    }
    TRtfRun format;
    format.Bold = state_.bold;
    // A \cf index outside the table, a negative one included, leaves the run without a colour.
    if (state_.color >= 0 && static_cast<size_t>(state_.color) < colors_.size()) {
      format.Color = colors_[static_cast<size_t>(state_.color)];
    }
    format.HalfPoints = state_.halfPoints;
    // Text with the same formatting as the last run extends it, so no two neighbouring runs share
    // a format.
    if (!runs_.empty() && runs_.back().Bold == format.Bold && runs_.back().Color == format.Color &&
        runs_.back().HalfPoints == format.HalfPoints) {
      runs_.back().Text += utf8;
      return;
    }
    format.Text = std::string(utf8);
    runs_.push_back(std::move(format));
  }

  void DropFinalParagraphMark() {
    // Only one trailing newline is removed, and a run it leaves empty is removed too.
    if (runs_.empty() || runs_.back().Text.empty() || runs_.back().Text.back() != '\n') return;
    runs_.back().Text.pop_back();
    if (runs_.back().Text.empty()) runs_.pop_back();
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view in_;
  size_t pos_ = 0;
  GroupState state_;
  std::vector<GroupState> stack_;
  size_t untracked_ = 0;
  int32_t codePage_ = 1252;
  std::vector<std::optional<TRgb>> colors_;
  std::optional<TRgb> pendingColor_;
  size_t skipChars_ = 0;
  char16_t highSurrogate_ = 0;
  std::vector<TRtfRun> runs_;
};

}  // namespace

std::vector<TRtfRun> ParseRtf(std::string_view rtf) { return Reader(rtf).Read(); }

std::string RtfToPlainText(std::string_view rtf) {
  std::string text;
  for (const TRtfRun& run : ParseRtf(rtf)) text += run.Text;
  // Trailing spaces, tabs and line breaks are trimmed; text holding nothing else becomes empty.
  const size_t end = text.find_last_not_of(" \t\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace orva::text
