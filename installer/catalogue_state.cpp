#include "installer/catalogue_state.h"

#include <charconv>
#include <ctime>
#include <map>
#include <sstream>

#include "core/error.h"
#include "installer/catalogue_source.h"
#include "os/files.h"

namespace orva {
namespace {

using TStates = std::map<std::string, int64_t>;

// The address without "user:password@": no secret is written to the file.
std::string KeyOf(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  const size_t hostStart = scheme + 3;
  const size_t end = address.find_first_of("/?#", hostStart);
  const size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
  if (at == std::string::npos || at < hostStart) return address;
  return address.substr(0, hostStart) + address.substr(at + 1);
}

// The file holds one short line per mirror; anything near this size is no
// state file of ours.
constexpr uint64_t kStateFileLimit = 1 << 20;

TStates ReadStates(const std::string& file) {
  TStates states;
  std::optional<std::string> bytes;
  try {
    bytes = os::ReadWholeFileIfPresent(file, kStateFileLimit, os::TLinks::Refuse);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read " + file + ": " + e.Reason());
  }
  if (!bytes) return states;
  const std::string& text = *bytes;

  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    int64_t time = 0;
    const auto [end, ec] =
        std::from_chars(line.data(), line.data() + std::min(blank, line.size()), time);
    if (blank == std::string::npos || blank == 0 || ec != std::errc() ||
        end != line.data() + blank || blank + 1 == line.size())
      throw Error("The catalogue state file " + file + " is damaged (line " +
                  std::to_string(lineNo) + "); remove it to accept the mirror's current catalogue");
    states[line.substr(blank + 1)] = time;
  }
  return states;
}

void WriteStates(const std::string& file, const TStates& states) {
  std::string text =
      "# Signing times of the catalogues last accepted for this install root, one per mirror.\n";
  for (const auto& [address, time] : states) text += std::to_string(time) + " " + address + "\n";
  // Through a hidden temporary beside it that a killed run's sweep removes.
  os::WriteFileReplacing(file, text, 0644, os::TModeRule::Exact);
}

}  // namespace

std::string CatalogueStateFile(const std::string& root) {
  return os::JoinPath(root, "catalogue.state");
}

std::optional<int64_t> LastAcceptedCatalogue(const std::string& root, const std::string& address) {
  const TStates states = ReadStates(CatalogueStateFile(root));
  const auto found = states.find(KeyOf(address));
  if (found == states.end()) return std::nullopt;
  return found->second;
}

void RecordAcceptedCatalogue(const std::string& root, const std::string& address,
                             int64_t signedAt) {
  const std::string file = CatalogueStateFile(root);
  TStates states = ReadStates(file);
  const auto [entry, added] = states.try_emplace(KeyOf(address), signedAt);
  if (!added && entry->second >= signedAt) return;
  entry->second = signedAt;
  WriteStates(file, states);
}

integrity::TAcceptedCatalogue LoadMirrorCatalogue(const std::string& mirror,
                                                  const integrity::TCatalogueTrust& trust,
                                                  const std::string& root, std::stop_token stop) {
  if (IsLocalMirror(mirror)) return LoadLayoutCatalogue(mirror, trust, root);
  std::optional<int64_t> last;
  if (trust.Key) last = LastAcceptedCatalogue(root, integrity::CatalogueAddress(mirror));
  integrity::TAcceptedCatalogue accepted = integrity::FetchCatalogue(
      mirror, trust, last, static_cast<int64_t>(std::time(nullptr)), stop);
  UseMirrorDownloads();
  return accepted;
}

void RememberAcceptedCatalogue(const integrity::TAcceptedCatalogue& catalogue,
                               const std::string& root) {
  if (catalogue.SignedAt) RecordAcceptedCatalogue(root, catalogue.Source, *catalogue.SignedAt);
}

}  // namespace orva
