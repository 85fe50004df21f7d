// POSIX implementation of TIniFile: the file is parsed as lines each time, and
// a write replaces exactly one line (or inserts one, or appends a section),
// then swaps the whole file in atomically.
#include "os/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/error.h"
#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::os {

namespace {

struct Line {
  size_t begin;  // first byte
  size_t end;    // one past the last byte before the line break
  size_t next;   // first byte of the following line
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const size_t next = nl == std::string::npos ? text.size() : nl + 1;
    size_t end = nl == std::string::npos ? text.size() : nl;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The name of a section header line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// A "key=value" line; comments (";") and lines without "=" are none.
std::optional<KeyLine> ParseKey(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1))};
}

// Where a section's lines lie: its header line and the lines up to the next
// header.
struct SectionSpan {
  size_t header;
  size_t first;
  size_t last;  // one past
};

std::optional<SectionSpan> FindSection(const std::string& text, const std::vector<Line>& lines,
                                       std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name =
        SectionName(std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (!name || !ascii::EqualsIgnoreCase(*name, section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && !SectionName(std::string_view(text).substr(
                                   lines[j].begin, lines[j].end - lines[j].begin)))
      ++j;
    return SectionSpan{i, i + 1, j};
  }
  return std::nullopt;
}

// A settings file is a few kilobytes; one far larger is no settings file.
constexpr uint64_t kSettingsFileLimit = 16 << 20;

// The file's bytes; a missing file is empty. nullopt when it cannot be read,
// is no regular file or is over the limit: its values then read as missing
// and a write fails.
std::optional<std::string> ReadAll(const std::string& fileName) {
  try {
    return ReadWholeFileIfPresent(fileName, kSettingsFileLimit).value_or(std::string());
  } catch (const TFileError&) {
    return std::nullopt;
  }
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Ends the last line of `text` when it has no line break yet. A lone "\r" at
// the very end is the first half of one: completing it keeps it out of that
// line's value, which the reader takes up to the "\r\n" or "\n".
void EndLastLine(std::string& text, const std::string& eol) {
  if (text.empty() || text.back() == '\n') return;
  text += text.back() == '\r' ? "\n" : eol;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const auto text = ReadAll(FFileName);
  if (!text) return Default;
  const auto lines = SplitLines(*text);
  const auto span = FindSection(*text, lines, Section);
  if (!span) return Default;
  for (size_t i = span->first; i < span->last; ++i) {
    const auto entry =
        ParseKey(std::string_view(*text).substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (!entry || !ascii::EqualsIgnoreCase(entry->key, Key)) continue;
    std::string_view value = entry->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  const Error failure("Unable to write to " + FFileName);
  // A line break in any part, "=" in the key, "]" in the section, a key that
  // starts a comment or a section header, or blanks around a name (names are
  // read trimmed) would make the written line mean something else when read
  // back.
  if (HasLineBreak(Section) || HasLineBreak(Key) || HasLineBreak(Value) || Trim(Key).empty() ||
      Trim(Key) != Key || Trim(Section) != Section || Key.front() == ';' || Key.front() == '[' ||
      Key.find('=') != std::string::npos || Section.find(']') != std::string::npos)
    throw failure;

  const auto current = ReadAll(FFileName);
  if (!current) throw failure;
  const std::string& text = *current;
  const auto lines = SplitLines(text);
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string entry = Key + "=" + Value;

  std::string updated;
  const auto span = FindSection(text, lines, Section);
  if (!span) {
    updated = text;
    EndLastLine(updated, eol);
    updated += "[" + Section + "]" + eol + entry + eol;
  } else {
    std::optional<size_t> match;
    size_t lastContent = span->header;
    for (size_t i = span->first; i < span->last; ++i) {
      const std::string_view line(text.data() + lines[i].begin, lines[i].end - lines[i].begin);
      if (!Trim(line).empty()) lastContent = i;
      const auto parsed = ParseKey(line);
      if (parsed && ascii::EqualsIgnoreCase(parsed->key, Key)) {
        match = i;
        break;
      }
    }
    if (match) {
      const Line& l = lines[*match];
      const auto parsed = ParseKey(std::string_view(text).substr(l.begin, l.end - l.begin));
      // The key keeps its spelling in the file.
      updated =
          text.substr(0, l.begin) + std::string(parsed->key) + "=" + Value + text.substr(l.end);
    } else {
      const Line& l = lines[lastContent];
      updated = text.substr(0, l.next);
      EndLastLine(updated, eol);
      updated += entry + eol + text.substr(l.next);
    }
  }

  try {
    WriteFileReplacing(FFileName, updated, 0644);
  } catch (const Error&) {
    throw failure;
  }
}

}  // namespace orva::os
