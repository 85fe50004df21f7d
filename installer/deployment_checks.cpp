/*
 * Validates the deployment settings and assembles the warnings the front ends print.
 * CheckDeploymentSettings throws on the first time limit or install root that cannot be used.
 * InstallRootProblem compares both the lexically normal path and the path as the kernel would walk
 * it against kSystemFolders. MirrorProblem accepts an http or https address or a local layout. The
 * warnings join the loader's with a check of the file's permissions.
 */
#include "installer/deployment_checks.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "api/url_mask.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/catalogue_source.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

// "/usr/", "/usr/." and "//usr" all name /usr.
std::string Normal(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsSystemFolder(const std::string& path) {
  for (const char* folder : kSystemFolders)
    if (path == folder) return true;
  return false;
}

// The folder `path` will be once it exists, as the kernel walks it: each
// existing component with its links followed, ".." taken from the real
// folder reached so far. Lexical normalising would drop "x/.." where x is a
// link, or not yet there below one, and miss where the walk really ends.
fs::path Resolved(const fs::path& path) {
  // The walk starts at "/" because only absolute paths reach here; InstallRootProblem checks that
  // first.
  fs::path resolved = "/";
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The parent of "/" is "/", so any extra ".." stays at the root.
      resolved = resolved.parent_path();
      continue;
    }
    std::error_code ec;
    // canonical follows every link in the prefix; for a missing component it sets ec instead.
    const fs::path real = fs::canonical(resolved / part, ec);
    // Not there yet: created as a plain folder, so "part/.." comes back here.
    resolved = ec ? resolved / part : real;
  }
  return resolved;
}

}  // namespace

std::optional<std::string> MirrorProblem(const std::string& mirror) {
  const std::string shown = "\"" + api::MaskUrlCredentials(mirror) + "\"";
  // Without "://", npos + 3 wraps to 2, and a two-letter prefix never matches either scheme.
  const std::string scheme = ascii::ToLower(mirror.substr(0, mirror.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") {
    if (IsLocalMirror(mirror)) return std::nullopt;
    return "must be an http:// or https:// URL or an offline layout folder, not " + shown;
  }
  // Bytes are taken as unsigned, so UTF-8 above 0x7f passes, while space, tab and the other
  // control bytes fail.
  for (const unsigned char c : mirror)
    if (c <= ' ' || c == 0x7f)
      return "must be an address without blanks or control characters, not " + shown +
             " (a comment belongs on a line of its own)";
  return std::nullopt;
}

std::optional<std::string> InstallRootProblem(const std::string& root) {
  if (root.empty()) return "the install root is empty";
  const fs::path path(root);
  if (!path.is_absolute()) return "the install root " + root + " is not an absolute path";
  const std::string normal = Normal(path);
  // Both forms are checked: "/opt/orva/.." fails lexically, while a link /data that points at /usr
  // fails only once resolved.
  if (IsSystemFolder(normal))
    return "the install root " + root + " is a system folder; choose a folder of its own";
  const std::string real = Normal(Resolved(path));
  if (IsSystemFolder(real))
    return "the install root " + root + " leads to the system folder " + real +
           "; choose a folder of its own";
  return std::nullopt;
}

void CheckDeploymentSettings(const TDeploymentSettings& settings, const std::string& path) {
  const std::string where = "Deployment settings " + path + ": ";
  // Each limit is paired with its key so that a refusal names its own section and key.
  const struct {
    const char* key;
    long value;
  } limits[] = {{"[Database] LoginTimeout", settings.LoginTimeoutSeconds},
                {"[Network] ConnectTimeout", settings.ConnectTimeoutSeconds},
                {"[Network] LowSpeedTime", settings.LowSpeedTimeSeconds}};
  for (const auto& limit : limits) {
    if (limit.value < 1)
      throw Error(where + limit.key + " must be at least 1 second, not " +
                  std::to_string(limit.value));
  }
  if (auto problem = InstallRootProblem(settings.InstallRoot))
    throw Error(where + "[Install] Root: " + *problem);
}

std::optional<std::string> DeploymentFileWarning(const TDeploymentSettings& settings,
                                                 const std::string& path) {
  bool holdsPassword = false;
  for (const auto& login : settings.Logins) holdsPassword |= !login.Password.empty();
  struct stat st {};
  // There is no warning when no login has a password, when stat fails (the file missing, for
  // instance) or when neither the group nor others may read the file.
  if (!holdsPassword || ::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0)
    return std::nullopt;
  return "warning: " + path +
         " holds database passwords and can be read by other users; make it readable by its "
         "owner only (chmod 600 " +
         path + ")";
}

std::vector<std::string> DeploymentWarnings(const TDeploymentSettings& settings,
                                            const std::string& path) {
  std::vector<std::string> warnings = settings.Warnings;
  if (auto warning = DeploymentFileWarning(settings, path)) warnings.push_back(*warning);
  return warnings;
}

}  // namespace orva
