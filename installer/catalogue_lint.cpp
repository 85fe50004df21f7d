/*
 * Checks a catalogue's modules and collects a warning for each setting that would make a run fail,
 * reinstall a module every time, or never install it. LintCatalogue passes each module to one
 * Linter, list by list. The Linter keeps the current module's location for its messages, and a map
 * of installed files shared by all the lists, so a file used again is reported against the first
 * module that claimed it. Warnings come out in the order they were found.
 */
#include "installer/catalogue_lint.h"

#include <map>

#include "core/ascii.h"
#include "installer/module_files.h"
#include "os/files.h"

namespace orva {
namespace {

// The moduleType texts KnownType accepts, compared with ModuleTypeText(m) rather than the raw
// field; each one, with its NUL, fits the 10 chars.
constexpr char kTypes[][10] = {"database", "installer", "service", "viewer",
                               "dll",      "exe",       "module"};

bool KnownType(const TModuleInfo& m) {
  const std::string type = ModuleTypeText(m);
  for (const char* known : kTypes)
    if (type == known) return true;
  return false;
}

bool IsHttpUrl(const std::string& url) {
  const std::string lower = ascii::ToLower(TrimText(url));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Exactly 64 hex digits of either case once trimmed: a 63-digit value fails the size test before
// any character is looked at.
bool IsDigest(const std::string& text) {
  const std::string digest = TrimText(text);
  return digest.size() == 64 &&
         digest.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Compared in lower case, so "SETUP.ZIP" is an archive; every other extension counts as a plain
// file.
bool IsArchive(const std::string& saved) {
  return ascii::ToLower(os::ExtractFileExt(saved)) == ".zip";
}

class Linter {
 public:
  std::vector<TCatalogueWarning> warnings;

  void Module(const std::string& list, int index, const TModuleInfo& m, bool selectable) {
    // E.g. list "services", index 2, name "db" gives `services[2] "db"`; index -1, used for the
    // database entry, leaves out the brackets.
    where_ = list + (index >= 0 ? "[" + std::to_string(index) + "]" : "") + " \"" + m.name + "\"";
    const std::string url = TrimText(m.url);
    const std::string saved = SavedFileNameOf(m.url);
    const bool plain = !IsArchive(saved);

    // An else-if chain: only the first url problem found is reported.
    if (url.empty())
      Warn("has no url: a run cannot download it");
    else if (!IsHttpUrl(url))
      Warn("url \"" + url + "\" is not an http:// or https:// address: its download fails");
    else if (!IsPlainFileName(saved) || TrimText(saved).empty())
      Warn("url \"" + url + "\" names no file to save: its download fails");

    if (!TrimText(m.sha256).empty() && !IsDigest(m.sha256))
      Warn("sha256 \"" + m.sha256 +
           "\" is not 64 hexadecimal digits: no download can match it, so the run fails");

    if (m.name.empty())
      Warn("has no name: no installed file can be found for it, so it is installed on every run");
    else if (!IsPlainFileName(m.name))
      Warn("name \"" + m.name +
           "\" holds a path separator (\\, / or :) or is . or ..: it names no file under the "
           "install root, so it is installed on every run");

    if (!KnownType(m))
      Warn("moduleType \"" + m.moduleType +
           "\" is none of database, installer, service, viewer, dll, exe, module: its file is "
           "looked for as \"" +
           m.name + ".unknown\", so it is installed on every run");

    const std::string checked = ModuleFileRelative(m);
    // Checked only for a plain http(s) download with a usable saved name and a non-empty checked
    // path; the names are compared case by case here.
    if (IsHttpUrl(url) && plain && !checked.empty() && IsPlainFileName(saved) && saved != checked)
      Warn("is saved as \"" + saved + "\" but the version check looks for \"" + checked +
           "\": it is downloaded again on every run and never up to date");

    // selectable is true only for the modules list, so hidden services and viewers are not warned
    // about.
    if (selectable && m.hidden && m.required && !m.isMain)
      Warn(
          "is both hidden and required: hidden modules are never listed, so it is never "
          "installed");
    if (selectable && m.hidden && m.isMain)
      Warn("is both hidden and isMain: it can never be chosen as the main module");

    const bool exe = ascii::ToLower(m.moduleType) == "exe";
    // One chain again: an autorun module gets at most one of these three warnings.
    if (m.autorun && !exe)
      Warn("has autorun, but only a module whose moduleType is exactly \"exe\" is run");
    else if (m.autorun && !plain)
      Warn("has autorun, but an archive is never run; only a plain file is");
    else if (m.autorun && !m.overwrite)
      Warn("has autorun with overwrite false: a plain file already there is kept and not run");
    if (m.autoremove && !plain)
      Warn("has autoremove, which acts on plain files only; an archive's files stay");

    if (ModuleTypeText(m) == "service" && TrimText(m.winservicename).empty())
      Warn("is a service without winservicename: its installation cannot be checked, so it fails");

    // The key is lower-cased, so "A.dll" and "a.dll" collide; emplace keeps the first module's
    // location, and every later one is warned against it.
    if (!checked.empty() && !m.name.empty()) {
      const std::string key = ascii::ToLower(checked);
      const auto [found, added] = files_.emplace(key, where_);
      if (!added)
        Warn("installs the same file \"" + checked + "\" as " + found->second +
             ": the later one overwrites or keeps the earlier one's file");
    }
  }

 private:
  void Warn(const std::string& problem) { warnings.push_back({where_, problem}); }

  std::string where_;
  std::map<std::string, std::string> files_;  // installed file (lower case) -> first module
};

}  // namespace

// Lists are linted as emptyDB, services, viewers, then modules; this order decides which module a
// duplicate file is reported against.
std::vector<TCatalogueWarning> LintCatalogue(const TMeta& meta) {
  Linter lint;
  // A database entry without url is passed over by runs: the catalogue ships
  // no log database.
  if (!TrimText(meta.DataBase.url).empty()) lint.Module("emptyDB", -1, meta.DataBase, false);
  // `installer` is read and kept, never installed: nothing of it can trip a run.
  for (size_t i = 0; i < meta.Services.size(); ++i)
    lint.Module("services", static_cast<int>(i), meta.Services[i], false);
  for (size_t i = 0; i < meta.Viewers.size(); ++i)
    lint.Module("viewers", static_cast<int>(i), meta.Viewers[i], false);
  for (size_t i = 0; i < meta.Modules.size(); ++i)
    lint.Module("modules", static_cast<int>(i), meta.Modules[i], true);
  return lint.warnings;
}

}  // namespace orva
