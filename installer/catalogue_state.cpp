/*
 * Keeps the install root's catalogue state: a map from state key to the last accepted signing
 * time, read whole, parsed strictly and written back whole. Reads go through ReadStates and
 * ParseStates, which turn unreadable or malformed content into an Error telling the user to remove
 * the file. A record reads the current map, raises one entry and replaces the file. Keys are
 * checked before any file access, so a bad key fails even when no file exists.
 */
#include "installer/catalogue_state.h"

#include <charconv>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "installer/text/printable.h"
#include "integrity/catalogue_trust.h"
#include "os/files.h"

namespace orva {
namespace {

using TStates = std::map<std::string, int64_t>;

constexpr std::string_view kHeader = "orva-catalogue-state 2";
// The first line of the earlier form, keyed by catalogue address.
constexpr std::string_view kEarlierHeader =
    "# Signing times of the catalogues last accepted for this install root, one per mirror.\n";
// Far more than any number of keys a root sees; a bigger file is no state.
constexpr size_t kLargestFile = 1 << 20;

// Control characters are stripped from the key in the message so it cannot break the output line.
void CheckStateKey(const std::string& key) {
  if (!integrity::IsStateKey(key))
    throw Error("\"" + text::WithoutControlCharacters(key) +
                "\" is no catalogue state key (a key id, then \" channel:NAME\" at most)");
}

// A Unix time as written: decimal digits, no sign, no leading zero.
std::optional<int64_t> TimeOf(std::string_view digits) {
  // Leading zeros are refused so each time has one spelling: "007" fails, "0" passes.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int64_t time = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // The whole text must parse: "12a" stops before the end, an int64 overflow gives an error, and
  // "-5" is refused as negative.
  if (ec != std::errc() || end != digits.data() + digits.size() || time < 0) return std::nullopt;
  return time;
}

TStates ParseStates(const std::string& file, std::string_view text) {
  TStates states;
  // An earlier-form file yields no entries; the next record replaces it with the current form.
  if (text.starts_with(kEarlierHeader)) return states;
  int lineNo = 0;
  auto damaged = [&] {
    return Error("The catalogue state file " + file + " is damaged (line " +
                 std::to_string(lineNo) + "); remove it to accept the mirror's current catalogue");
  };
  // The lineNo == 0 test forces one pass on empty text, where the missing line feed throws: an
  // empty file is damaged, not empty state.
  while (!text.empty() || lineNo == 0) {
    ++lineNo;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) throw damaged();  // a line without its end
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (lineNo == 1) {
      if (line != kHeader) throw damaged();
      continue;
    }
    // The first blank splits the line, so the key keeps any later blank, such as the one before
    // "channel:".
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) throw damaged();
    const std::optional<int64_t> time = TimeOf(line.substr(0, blank));
    const std::string key(line.substr(blank + 1));
    // A missing time, an invalid key or a key seen before all count as damage.
    if (!time || !integrity::IsStateKey(key) || !states.emplace(key, *time).second) throw damaged();
  }
  return states;
}

TStates ReadStates(const std::string& file) {
  std::optional<std::string> text;
  try {
    // Never blocks on a FIFO in its place, never reads through a link.
    text = os::ReadWholeFileIfPresent(file, kLargestFile, os::TLinks::Refuse);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read " + file + ": " + e.Reason() +
                "; remove it to accept the mirror's current catalogue");
  }
  // A missing file is empty state, unlike an unreadable or damaged one.
  return text ? ParseStates(file, *text) : TStates();
}

void WriteStates(const std::string& file, const TStates& states) {
  // Lines come out in key order from the map, after the header, each ending in a line feed as
  // ParseStates requires.
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [key, time] : states) text += std::to_string(time) + " " + key + "\n";
  // Through a hidden temporary beside it that a killed run's sweep removes.
  os::WriteFileReplacing(file, text, 0644, os::TModeRule::Exact);
}

}  // namespace

std::string CatalogueStateFile(const std::string& root) {
  return os::JoinPath(root, "catalogue.state");
}

std::optional<int64_t> LastAcceptedCatalogue(const std::string& root, const std::string& stateKey) {
  CheckStateKey(stateKey);
  const TStates states = ReadStates(CatalogueStateFile(root));
  const auto found = states.find(stateKey);
  if (found == states.end()) return std::nullopt;
  return found->second;
}

void RecordAcceptedCatalogue(const std::string& root, const std::string& stateKey,
                             int64_t signedAt) {
  CheckStateKey(stateKey);
  const std::string file = CatalogueStateFile(root);
  TStates states = ReadStates(file);
  const auto [entry, added] = states.try_emplace(stateKey, signedAt);
  // A recorded time never goes down: an equal or earlier signing time leaves the file unwritten.
  if (!added && entry->second >= signedAt) return;
  entry->second = signedAt;
  WriteStates(file, states);
}

integrity::TLastAccepted LastAcceptedUnder(const std::string& root) {
  if (root.empty()) return {};
  // The lambda holds its own copy of root and reads the file afresh on each call.
  return [root](const std::string& stateKey) { return LastAcceptedCatalogue(root, stateKey); };
}

void RememberAcceptedCatalogue(const integrity::TAcceptedCatalogue& catalogue,
                               const std::string& root) {
  // A catalogue without a signing time records nothing.
  if (catalogue.SignedAt) RecordAcceptedCatalogue(root, catalogue.StateKey, *catalogue.SignedAt);
}

}  // namespace orva
