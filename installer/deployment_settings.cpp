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
#include "installer/deployment_checks.h"
#include "installer/install_manager.h"
#include "os/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orva {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

[[noreturn]] void Fail(const std::string& path, int line, const std::string& why) {
  throw Error("Deployment settings " + path + ", line " + std::to_string(line) + ": " + why);
}

// The value of a key line: everything after the first "=", blanks around it
// trimmed. A value that starts with a double quote must end with one; what
// lies between is taken as it is, so that blanks at either end, ";" and "#"
// (a password, say) survive.
std::string Value(const std::string& path, int line, const std::string& afterEquals) {
  const std::string value = Trim(afterEquals);
  if (value.empty() || value.front() != '"') return value;
  if (value.size() < 2 || value.back() != '"')
    Fail(path, line, "a value that starts with a double quote must end with one");
  return value.substr(1, value.size() - 2);
}

long ParseNumber(const std::string& path, int line, const std::string& key,
                 const std::string& value, const std::string& unit) {
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno == ERANGE || n < 0)
    Fail(path, line, key + " must be a number of " + unit + ", not \"" + value + "\"");
  return n;
}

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

long ParseSeconds(const std::string& path, int line, const std::string& key,
                  const std::string& value) {
  return ParseNumber(path, line, key, value, "seconds");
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

// Edit distance with transpositions, letter case aside.
size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = ascii::ToLower(a), y = ascii::ToLower(b);
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i)
    for (size_t j = 1; j <= y.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[x.size()][y.size()];
}

// "; did you mean <open>Name<close>?" for the known name nearest to `name`,
// when one is near enough to be a slip of the keyboard; "" otherwise.
std::string Suggestion(const std::string& name, const std::vector<std::string>& known,
                       const std::string& open, const std::string& close) {
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string& candidate : known) {
    const size_t d = Distance(name, candidate);
    if (best == nullptr || d < bestDistance) best = &candidate, bestDistance = d;
  }
  if (best == nullptr || bestDistance > std::max<size_t>(2, best->size() / 3)) return "";
  return "; did you mean " + open + *best + close + "?";
}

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
  for (size_t i = 0; i < Logins.size(); ++i)
    s << "login " << i + 1 << ": user \"" << Logins[i].UserName << "\", password "
      << Shown(Logins[i].Password) << "\n";
  s << "CA file: " << CAFile << "\n"
    << "connect timeout: " << ConnectTimeoutSeconds << " s, low-speed time " << LowSpeedTimeSeconds
    << " s\n"
    << "retries: " << Retries << ", longest wait before a retry " << RetryDelayMaxSeconds << " s\n"
    << "parallel downloads: " << ParallelDownloads << ", catalogue limit " << MaxCatalogueMiB
    << " MiB\n";
  s << "catalogue key: "
    << (Security.Key ? integrity::FormatPublicKey(*Security.Key) + " (key id " +
                           integrity::KeyIdText(Security.Key->KeyId) + ")"
                     : std::string("none (catalogues are not verified)"))
    << "\n";
  s << "catalogue maximum age: "
    << (Security.MaxAgeDays > 0 ? std::to_string(Security.MaxAgeDays) + " days" : "no limit")
    << "\n";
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

// A deployment file is a few dozen lines; one of this size is a mistake (or
// a device that never ends), refused before it fills the memory.
constexpr uint64_t kDeploymentFileLimit = 1 << 20;

TDeploymentSettings LoadDeploymentSettings(const std::string& path) {
  TDeploymentSettings settings;
  std::optional<std::string> bytes;
  try {
    bytes = os::ReadWholeFileIfPresent(path, kDeploymentFileLimit);
  } catch (const os::TFileError& e) {
    throw Error("Deployment settings " + path + " cannot be read: " + e.Reason());
  }
  if (!bytes) return settings;
  std::istringstream in(std::move(*bytes));

  using Setter = std::function<void(const std::string& value, int line)>;
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string& v, int) { field = v; };
  };
  auto seconds = [&path](std::string key, long& field) -> Setter {
    return [&path, key, &field](const std::string& v, int line) {
      field = ParseSeconds(path, line, key, v);
    };
  };
  TSections<TSections<Setter>> sections;
  sections["Install"]["Root"] = text(settings.InstallRoot);
  sections["Mirrors"]["Working"] = text(settings.WorkingMirror);
  sections["Mirrors"]["Development"] = text(settings.DevelopmentMirror);
  auto& db = sections["Database"];
  db["Driver"] = text(settings.DatabaseDriver);
  db["LoginTimeout"] = seconds("LoginTimeout", settings.LoginTimeoutSeconds);
  for (size_t i = 0; i < settings.Logins.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    db["Login" + n + "User"] = text(settings.Logins[i].UserName);
    db["Login" + n + "Password"] = text(settings.Logins[i].Password);
  }
  auto& net = sections["Network"];
  net["CAFile"] = text(settings.CAFile);
  net["ConnectTimeout"] = seconds("ConnectTimeout", settings.ConnectTimeoutSeconds);
  net["LowSpeedTime"] = seconds("LowSpeedTime", settings.LowSpeedTimeSeconds);
  net["Retries"] = [&path, &settings](const std::string& v, int line) {
    settings.Retries = ParseNumber(path, line, "Retries", v, "retries");
    if (settings.Retries > 100) Fail(path, line, "Retries must be 100 at most, not \"" + v + "\"");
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
    settings.Security.MaxAgeDays = ParseNumber(path, line, "CatalogueMaxAgeDays", v, "days");
  };
  security["Services"] = [&path, &settings](const std::string& v, int line) {
    try {
      settings.Security.Services = integrity::TServicePatterns::Parse(v);
    } catch (const Error& e) {
      Fail(path, line, std::string("Services: ") + e.what());
    }
  };

  std::string raw;
  int lineNo = 0;
  const TSections<Setter>* section = nullptr;
  std::string sectionName;
  bool inSection = false;
  auto warn = [&](const std::string& what) {
    settings.Warnings.push_back("warning: deployment settings " + path + ", line " +
                                std::to_string(lineNo) + ": " + what);
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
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
    if (eq == std::string::npos || eq == 0)
      Fail(path, lineNo, "expected Key=Value, a [Section] or a comment");
    if (!inSection) Fail(path, lineNo, "a key before the first [Section]");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Value(path, lineNo, line.substr(eq + 1));
    if (section == nullptr) continue;  // unknown section: said once, at its header
    const auto setter = section->find(key);
    if (setter != section->end()) {
      setter->second(value, lineNo);
      continue;
    }
    std::string hint = Suggestion(key, NamesOf(*section), "", "");
    if (hint.empty())
      for (const auto& [name, keys] : sections)
        if (keys.count(key) > 0) hint = "; it belongs in [" + name + "]";
    warn("unknown key " + key + " in [" + sectionName + "], ignored" + hint);
  }
  CheckDeploymentSettings(settings, path);
  return settings;
}

TDeploymentSettings LoadDeploymentSettings() {
  return LoadDeploymentSettings(DeploymentSettingsPath());
}

TDeploymentSettings LoadChosenDeploymentSettings(const std::string& chosenPath) {
  const char* env = std::getenv("ORVA_DEPLOYMENT");
  const bool named = !chosenPath.empty() || (env != nullptr && *env != '\0');
  const std::string path = chosenPath.empty() ? DeploymentSettingsPath() : chosenPath;
  std::error_code ec;
  if (named && !std::filesystem::exists(path, ec))
    throw Error("The deployment settings file " + path + " does not exist");
  return LoadDeploymentSettings(path);
}

void ApplyDeploymentSettings(const TDeploymentSettings& settings) {
  TInstallManager::SetInstallRoot(settings.InstallRoot);
  api::TClientSettings client = api::ClientSettings();
  client.CAFile = settings.CAFile;
  client.ConnectTimeoutSeconds = settings.ConnectTimeoutSeconds;
  client.LowSpeedTimeSeconds = settings.LowSpeedTimeSeconds;
  client.Retries = static_cast<int>(settings.Retries);
  client.RetryDelayMaxSeconds = settings.RetryDelayMaxSeconds;
  api::SetClientSettings(client);
  SetParallelDownloads(static_cast<int>(settings.ParallelDownloads));
  TMetaManager::SetSizeLimit(static_cast<std::uint64_t>(settings.MaxCatalogueMiB) << 20);
}

}  // namespace orva
