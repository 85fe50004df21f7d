/*
 * Compares each module of a record with the files on disk and the service manager's view.
 * CheckRecord asks the OS layer twice, once for all services and once for the active ones,
 * lowercasing names so that case differences do not count. It then walks the modules in record
 * order, checking each recorded file with FileProblem and each service against those two sets.
 * FileProblem tests reachability, file type, size and digest, then mode, and reports only the
 * first problem it finds.
 */
#include "installer/record/record_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/ascii.h"
#include "installer/file_digest.h"
#include "os/posix/file_calls.h"

namespace orva::record {
namespace {

// The SHA-256 of the file at `relative`, or "" when it cannot be read.
std::string DigestOf(const os::TRootFolder& root, const std::string& relative) {
  const os::posix::UniqueFd fd = root.OpenRead(relative);
  if (!fd) return {};
  try {
    return DescriptorSha256(fd.get(), relative);
  } catch (const Error&) {
    return {};  // unreadable: the check reports it as a changed digest
  }
}

std::string FileProblem(const os::TRootFolder& root, const TRecordedFile& file) {
  std::optional<struct stat> st;
  try {
    st = root.Stat(file.Path);
  } catch (const std::exception&) {
    // A link on the way: what the record names is not reachable beneath the root.
    return "missing";
  }
  if (!st) return "missing";
  if (!S_ISREG(st->st_mode)) return "not a file";
  // The size is compared first, so a file of another size is reported without being hashed; only a
  // file of the recorded size is read in full.
  if (static_cast<uint64_t>(st->st_size) != file.Size || DigestOf(root, file.Path) != file.Sha256)
    return "changed digest";
  // Only the permission bits are compared, as the record stores them, and only once the content
  // matches.
  if ((st->st_mode & 07777) != file.Mode) return "changed mode";
  return {};
}

}  // namespace

std::vector<TModuleCheck> CheckRecord(const TInstallRecord& record, const os::TRootFolder& root,
                                      os::IOperatingSystem& system) {
  std::vector<std::string> names;
  system.ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_STATE_ALL, names);
  std::set<std::string> installed;
  for (const std::string& name : names) installed.insert(ascii::ToLower(name));
  names.clear();
  system.ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_ACTIVE, names);
  std::set<std::string> running;
  for (const std::string& name : names) running.insert(ascii::ToLower(name));

  std::vector<TModuleCheck> checks;
  for (const auto& [name, module] : record.Modules()) {
    // Module points into `record`, which must outlive the returned checks.
    TModuleCheck check{&module, {}};
    for (const TRecordedFile& file : module.Files)
      if (std::string problem = FileProblem(root, file); !problem.empty())
        check.Drift.push_back({file.Path, "", std::move(problem)});
    for (const std::string& service : module.Services) {
      const std::string key = ascii::ToLower(service);
      // A service missing altogether is reported as missing, never also as not running.
      if (installed.count(key) == 0)
        check.Drift.push_back({"", service, "service missing"});
      else if (running.count(key) == 0)
        check.Drift.push_back({"", service, "not running"});
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

}  // namespace orva::record
