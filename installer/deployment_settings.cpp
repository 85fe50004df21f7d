/*
 * Reads the deployment INI file into TDeploymentSettings and summarises the result.
 * LoadDeploymentSettings builds a table of sections and keys, each key bound to a setter that
 * parses its value into one settings field. It then reads the file line by line, handing each
 * value and its line number to the setter. Unknown names become warnings with a hint, and
 * malformed lines or values throw through Fail. Channel keys wait until the whole file is read and
 * are then tied to the mirrors, after which CheckDeploymentSettings judges the settings as a
 * whole.
 */
#include "installer/deployment_settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "api/rest_request.h"
#include "core/ascii.h"
#include "core/error.h"
#include "core/nearest_name.h"
#include "installer/deployment_checks.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "os/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orva {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF files read like LF ones; input
// that is all blanks gives an empty string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Every parse error goes through here, so each message names the file and the 1-based line it came
// from.
[[noreturn]] void Fail(const std::string& path, int line, const std::string& why) {
  throw Error("Deployment settings " + path + ", line " + std::to_string(line) + ": " + why);
}

// The value of a key line: everything after the first "=", blanks around it
// trimmed. A value that starts with a double quote must end with one; what
// lies between is taken as it is, so that blanks at either end, ";" and "#"
// (a password, say) survive.
std::string Value(const std::string& path, int line, const std::string& afterEquals) {
  const std::string value = Trim(afterEquals);
  // An unquoted value is returned trimmed, with any ';' or '#' inside it kept.
  if (value.empty() || value.front() != '"') return value;
  // A lone '"' has size 1 and fails here, as does "abc with no closing quote; `" a;b "` gives `
  // a;b `.
  if (value.size() < 2 || value.back() != '"')
    Fail(path, line, "a value that starts with a double quote must end with one");
  return value.substr(1, value.size() - 2);
}

// A whole number from 0 to `most`: every setting has a range in which its
// arithmetic (days to seconds, say) cannot overflow.
long ParseNumber(const std::string& path, int line, const std::string& key,
                 const std::string& value, const std::string& unit, long most) {
  // strtol reports overflow only through errno, so it is cleared first; ERANGE then refuses a
  // number too large for long.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // The value must be the number and nothing else: "30s" stops at 's' and fails, "-1" fails as
  // below 0, and an empty value fails before strtol's 0 could pass.
  if (value.empty() || *end != '\0' || errno == ERANGE || n < 0 || n > most)
    Fail(path, line,
         key + " must be a number of " + unit + " from 0 to " + std::to_string(most) + ", not \"" +
             value + "\"");
  return n;
}

// Like ParseNumber but for counts, where 0 is refused: the range is 1 to `most`, which is 100000
// unless the key gives less.
long ParseCount(const std::string& path, int line, const std::string& key, const std::string& value,
                long most = 100000) {
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno == ERANGE || n < 1 || n > most)
    Fail(path, line,
         key + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" + value +
             "\"");
  return n;
}

constexpr long kLongestSeconds = 86400;   // a day
constexpr long kLongestAgeDays = 36500;   // a century
constexpr long kLongestSkewHours = 8760;  // a year

long ParseSeconds(const std::string& path, int line, const std::string& key,
                  const std::string& value) {
  return ParseNumber(path, line, key, value, "seconds", kLongestSeconds);
}

// Maps keyed by name without regard to ASCII letter case, keeping the
// spelling the names are declared with for messages.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return ascii::ToLower(a) < ascii::ToLower(b);
  }
};
template <class T>
using TSections = std::map<std::string, T, CaseLess>;

template <class T>
std::vector<std::string> NamesOf(const TSections<T>& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

// "; did you mean <open>Name<close>?" for the known name nearest to `name`,
// when one is near enough to be a slip of the keyboard; "" otherwise.
std::string Suggestion(const std::string& name, const std::vector<std::string>& known,
                       const std::string& open, const std::string& close) {
  const std::string nearest = NearestName(name, known);
  return nearest.empty() ? "" : "; did you mean " + open + nearest + close + "?";
}

// Only whether a secret is set is shown, never its text.
const char* Shown(const std::string& secret) { return secret.empty() ? "<empty>" : "<set>"; }

}  // namespace

TDeploymentSettings::TDeploymentSettings() : InstallRoot(DefaultInstallRoot()) {}

std::string TDeploymentSettings::Describe() const {
  std::ostringstream s;
  s << "install root: " << InstallRoot << "\n"
    << "working mirror: " << WorkingMirror << "\n"
    << "development mirror: " << DevelopmentMirror << "\n"
    << "database driver: " << DatabaseDriver << " (login timeout " << LoginTimeoutSeconds
    << " s)\n";
  // Logins are numbered from 1, matching the LoginNUser and LoginNPassword keys the loader
  // accepts.
  for (size_t i = 0; i < Logins.size(); ++i)
    s << "login " << i + 1 << ": user \"" << Logins[i].UserName << "\", password "
      << Shown(Logins[i].Password) << "\n";
  s << "CA file: " << CAFile << "\n"
    << "connect timeout: " << ConnectTimeoutSeconds << " s, low-speed time " << LowSpeedTimeSeconds
    << " s\n"
    << "retries: " << Retries << ", longest wait before a retry " << RetryDelayMaxSeconds << " s\n"
    << "parallel downloads: " << ParallelDownloads << ", catalogue limit " << MaxCatalogueMiB
    << " MiB\n";
  // Without a key, the summary says plainly that catalogues go unverified instead of showing an
  // empty value.
  s << "catalogue key: "
    << (Security.Key ? integrity::FormatPublicKey(*Security.Key) + " (key id " +
                           integrity::KeyIdText(Security.Key->KeyId) + ")"
                     : std::string("none (catalogues are not verified)"))
    << "\n";
  s << "catalogue maximum age: "
    << (Security.MaxAgeDays > 0 ? std::to_string(Security.MaxAgeDays) + " days" : "no limit")
    << ", clock skew allowed " << Security.ClockSkewHours << " hours\n";
  for (const integrity::TChannelRule& rule : Security.Channels)
    s << "channel required of " << rule.Mirror << ": " << rule.Channel << "\n";
  std::string patterns;
  for (const std::string& p : Security.Services.Patterns())
    patterns += (patterns.empty() ? "" : ", ") + p;
  s << "allowed services: " << (patterns.empty() ? std::string("any") : patterns) << "\n";
  return s.str();
}

std::string DefaultInstallRoot() {
#ifdef _WIN32
  return "C:\\ORVA";
#else
  return "/opt/orva";
#endif
}

std::string DeploymentSettingsPath() {
  if (const char* env = std::getenv("ORVA_DEPLOYMENT"); env != nullptr && *env != '\0') return env;
#ifdef _WIN32
  std::wstring exe(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  exe.resize(n);
  return (std::filesystem::path(exe).parent_path() / "deployment.ini").string();
#else
  return "/etc/orva-installer/deployment.ini";
#endif
}

// A deployment file is a few dozen lines; one of this size is a mistake,
// refused before it fills the memory. The limit leaves room for the longest
// address the HTTP client itself refuses, so that refusal names the address.
constexpr uint64_t kDeploymentFileLimit = 16 << 20;

TDeploymentSettings LoadDeploymentSettings(const std::string& path) {
  TDeploymentSettings settings;
  std::optional<std::string> bytes;
  try {
    bytes = os::ReadWholeFileIfPresent(path, kDeploymentFileLimit);
  } catch (const os::TFileError& e) {
    throw Error("Deployment settings " + path + " cannot be read: " + e.Reason());
  }
  // No file means the defaults: this return comes before CheckDeploymentSettings, so they are not
  // checked.
  if (!bytes) return settings;
  std::istringstream in(std::move(*bytes));

  using Setter = std::function<void(const std::string& value, int line)>;
  // Each setter holds references to its field in `settings` and to `path`; both outlive every
  // call, because the setters are used only within this function.
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string& v, int) { field = v; };
  };
  auto seconds = [&path](std::string key, long& field) -> Setter {
    return [&path, key, &field](const std::string& v, int line) {
      field = ParseSeconds(path, line, key, v);
    };
  };
  // Maps section to key to setter, with both levels case-blind; the same table supplies the
  // candidate names for unknown-name hints.
  TSections<TSections<Setter>> sections;
  sections["Install"]["Root"] = text(settings.InstallRoot);
  sections["Install"]["LockWait"] = seconds("LockWait", settings.LockWaitSeconds);
  // Checked where the line is known, by the rule --mirror answers to.
  auto mirror = [&path](std::string key, std::string& field) -> Setter {
    return [&path, key, &field](const std::string& v, int line) {
      // An empty value is accepted and clears the mirror; any other value must pass MirrorProblem.
      if (auto problem = MirrorProblem(v); problem && !v.empty())
        Fail(path, line, "[Mirrors] " + key + " " + *problem);
      field = v;
    };
  };
  sections["Mirrors"]["Working"] = mirror("Working", settings.WorkingMirror);
  sections["Mirrors"]["Development"] = mirror("Development", settings.DevelopmentMirror);
  auto& db = sections["Database"];
  db["Driver"] = text(settings.DatabaseDriver);
  db["LoginTimeout"] = seconds("LoginTimeout", settings.LoginTimeoutSeconds);
  // There is one User key and one Password key for each entry of the default Logins, so
  // "Login1User" sets the first login.
  for (size_t i = 0; i < settings.Logins.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    db["Login" + n + "User"] = text(settings.Logins[i].UserName);
    db["Login" + n + "Password"] = text(settings.Logins[i].Password);
  }
  auto& net = sections["Network"];
  net["CAFile"] = text(settings.CAFile);
  net["ConnectTimeout"] = seconds("ConnectTimeout", settings.ConnectTimeoutSeconds);
  net["LowSpeedTime"] = seconds("LowSpeedTime", settings.LowSpeedTimeSeconds);
  // Retries may be 0, meaning one attempt only, so it uses ParseNumber with a range of 0 to 100
  // rather than ParseCount.
  net["Retries"] = [&path, &settings](const std::string& v, int line) {
    settings.Retries = ParseNumber(path, line, "Retries", v, "retries", 100);
  };
  net["RetryDelayMax"] = seconds("RetryDelayMax", settings.RetryDelayMaxSeconds);
  net["ParallelDownloads"] = [&path, &settings](const std::string& v, int line) {
    settings.ParallelDownloads = ParseCount(path, line, "ParallelDownloads", v);
  };
  net["MaxCatalogueMiB"] = [&path, &settings](const std::string& v, int line) {
    settings.MaxCatalogueMiB = ParseCount(path, line, "MaxCatalogueMiB", v, 4096);
  };
  auto& security = sections["Security"];
  security["CatalogueKey"] = [&path, &settings](const std::string& v, int line) {
    // An empty CatalogueKey removes any key set earlier in the file, leaving catalogues
    // unverified.
    if (v.empty()) {
      settings.Security.Key.reset();
      return;
    }
    try {
      settings.Security.Key = integrity::ParsePublicKey(v);
    } catch (const std::exception&) {
      Fail(path, line,
           "CatalogueKey must be a minisign public key (the base64 line of the .pub file)");
    }
  };
  security["CatalogueMaxAgeDays"] = [&path, &settings](const std::string& v, int line) {
    settings.Security.MaxAgeDays =
        ParseNumber(path, line, "CatalogueMaxAgeDays", v, "days", kLongestAgeDays);
  };
  security["ClockSkewHours"] = [&path, &settings](const std::string& v, int line) {
    settings.Security.ClockSkewHours =
        ParseNumber(path, line, "ClockSkewHours", v, "hours", kLongestSkewHours);
  };
  // Which channel each mirror's catalogues must be signed for; tied to the
  // mirrors once the whole file is read.
  std::string channels[2];
  const char* channelKeys[2] = {"WorkingChannel", "DevelopmentChannel"};
  // Each setter keeps its index `i` and key name by value. The channel goes into `channels` rather
  // than the settings, because its mirror may be set later in the file.
  for (int i = 0; i < 2; ++i)
    security[channelKeys[i]] = [&path, &channels, i, key = channelKeys[i]](const std::string& v,
                                                                           int line) {
      // An empty channel is allowed and drops the requirement for that mirror.
      if (!v.empty() && !integrity::IsChannelName(v))
        Fail(path, line,
             std::string(key) +
                 " must be a channel name: 1 to 64 letters, digits, \".\", \"_\" or \"-\"");
      channels[i] = v;
    };
  security["Services"] = [&path, &settings](const std::string& v, int line) {
    try {
      settings.Security.Services = integrity::TServicePatterns::Parse(v);
    } catch (const Error& e) {
      Fail(path, line, std::string("Services: ") + e.what());
    }
  };

  // `section` is null both before any header and under an unknown one, so `inSection` tells the
  // two cases apart.
  std::string raw;
  int lineNo = 0;
  const TSections<Setter>* section = nullptr;
  std::string sectionName;
  bool inSection = false;
  // Reads lineNo by reference, so a warning names the line being parsed when it is raised.
  auto warn = [&](const std::string& what) {
    settings.Warnings.push_back("warning: deployment settings " + path + ", line " +
                                std::to_string(lineNo) + ": " + what);
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // Three particular leading bytes are erased from the first line only, before it is trimmed.
    if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    const std::string line = Trim(raw);
    // A comment must start the trimmed line; a ';' or '#' later in a line belongs to the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The brackets must hold at least one character, so "[]" fails. "[ ]" passes here but trims
      // to an empty name, which matches no section and is warned about.
      if (line.size() < 3 || line.back() != ']')
        Fail(path, lineNo, "malformed section header \"" + line + "\"");
      sectionName = Trim(line.substr(1, line.size() - 2));
      const auto found = sections.find(sectionName);
      section = found == sections.end() ? nullptr : &found->second;
      inSection = true;
      // Not ours, or misspelt: its keys would be ignored without a word.
      if (section == nullptr)
        warn("unknown section [" + sectionName + "], its keys are ignored" +
             Suggestion(sectionName, NamesOf(sections), "[", "]"));
      continue;
    }
    const auto eq = line.find('=');
    // A line without '=', or one that starts with it such as "=5", has no key.
    if (eq == std::string::npos || eq == 0)
      Fail(path, lineNo, "expected Key=Value, a [Section] or a comment");
    if (!inSection) Fail(path, lineNo, "a key before the first [Section]");
    const std::string key = Trim(line.substr(0, eq));
    // This parse comes before the unknown-section skip below, so an unclosed quote fails even in a
    // section that is ignored.
    const std::string value = Value(path, lineNo, line.substr(eq + 1));
    if (section == nullptr) continue;  // unknown section: said once, at its header
    const auto setter = section->find(key);
    if (setter != section->end()) {
      setter->second(value, lineNo);
      continue;
    }
    // A near spelling in the same section is tried first. Otherwise, when some section has this
    // exact key, the hint names it; of several such sections, the last in name order wins.
    std::string hint = Suggestion(key, NamesOf(*section), "", "");
    if (hint.empty())
      for (const auto& [name, keys] : sections)
        if (keys.count(key) > 0) hint = "; it belongs in [" + name + "]";
    warn("unknown key " + key + " in [" + sectionName + "], ignored" + hint);
  }
  // Channels are paired with the mirrors' final values. A rule is added only for a non-empty
  // channel, and it carries its key name for messages.
  const std::string* mirrors[2] = {&settings.WorkingMirror, &settings.DevelopmentMirror};
  for (int i = 0; i < 2; ++i)
    if (!channels[i].empty())
      settings.Security.Channels.push_back({*mirrors[i], channels[i], channelKeys[i]});
  // Settings that parse but cannot be used together are refused here, naming the file and the key.
  CheckDeploymentSettings(settings, path);
  return settings;
}

TDeploymentSettings LoadDeploymentSettings() {
  return LoadDeploymentSettings(DeploymentSettingsPath());
}

TDeploymentSettings LoadChosenDeploymentSettings(const std::string& chosenPath) {
  const char* env = std::getenv("ORVA_DEPLOYMENT");
  // The file counts as named when it comes from the option or from a non-empty $ORVA_DEPLOYMENT;
  // with no option, DeploymentSettingsPath returns the variable's path.
  const bool named = !chosenPath.empty() || (env != nullptr && *env != '\0');
  const std::string path = chosenPath.empty() ? DeploymentSettingsPath() : chosenPath;
  std::error_code ec;
  // This overload of exists never throws, and a failed check reads as false, so an unreachable
  // named path is reported as missing. An unnamed default file may be missing and then loads as
  // defaults.
  if (named && !std::filesystem::exists(path, ec))
    throw Error("The deployment settings file " + path + " does not exist");
  return LoadDeploymentSettings(path);
}

void ApplyDeploymentSettings(const TDeploymentSettings& settings, const std::string& userAgent) {
  TInstallManager::Session().Configure(settings, userAgent);
}

}  // namespace orva
