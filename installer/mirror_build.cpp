/*
 * Turns a folder of module files into a catalogue. Files are listed recursively in sorted order,
 * and each becomes an entry named by its stem, with its url, digest and version taken from the
 * file. Every other member comes from the template entry of that name when there is one. Template
 * entries keep their list and order; files the template lacks are typed from their extension or
 * archive contents and appended. Each file is checked against what an install would do with it,
 * and the first problem throws.
 */
#include "installer/mirror_build.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/archive/zip_extractor.h"
#include "installer/file_digest.h"
#include "installer/module_files.h"
#include "json/json_writer.h"
#include "os/files.h"
#include "os/pe_version.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCatalogueFolder = "download/orvadll";

// A folder of its own in the temporary folder, removed with the object.
class TScratchFolder {
 public:
  // Uses TMPDIR, or "/tmp" when it is unset or empty. mkdtemp replaces the X's and creates the
  // folder, so each object gets a folder of its own.
  TScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orva-mirror-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw Error("Cannot create a temporary folder in " + pattern);
    path_ = pattern;
  }
  // The error_code overload keeps removal from throwing, which matters because this also runs
  // while an extraction error unwinds.
  ~TScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Compares the part before the first dot, lower-cased: "Con.txt" and "lpt3" are reserved. "com0"
// and "com10" are not, since the fourth character must be a digit 1 to 9 and the base exactly four
// long.
bool IsReservedDeviceName(const std::string& name) {
  std::string base = ascii::ToLower(name.substr(0, name.find('.')));
  for (const char* device : {"con", "prn", "aux", "nul"})
    if (base == device) return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// The reason a module name cannot name a file under the install root on every
// platform the installer runs on, or "".
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "the module name is empty";
  if (!IsPlainFileName(name)) return "the module name is no plain file name";
  for (const unsigned char c : name)
    if (c < 32 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos)
      return "the module name holds a character no Windows file name may hold";
  if (name.back() == '.' || name.back() == ' ')
    return "a Windows file name cannot end in a dot or a blank";
  if (IsReservedDeviceName(name)) return "the module name is a Windows device name";
  return "";
}

std::string UrlOf(const std::string& base, const std::string& relative) {
  std::string url = base;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string::npos ? relative.size() : slash;
    url += "/" + PercentEncode(relative.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return url;
}

// A template module with the list it stands in. Used records that some file of the folder matched
// it.
struct TTemplateEntry {
  std::string List;
  TModuleInfo Module;
  bool Used = false;
};

// The template's entries by name, in document order.
std::vector<TTemplateEntry> TemplateEntries(const TMeta& meta) {
  std::vector<TTemplateEntry> entries;
  // The database entry counts only when it has a name. The lists follow in a fixed order, which
  // becomes the catalogue's order for template entries.
  if (!meta.DataBase.name.empty()) entries.push_back({"emptyDB", meta.DataBase});
  const std::pair<const char*, const std::vector<TModuleInfo>*> lists[] = {
      {"installer", &meta.Installer},
      {"services", &meta.Services},
      {"viewers", &meta.Viewers},
      {"modules", &meta.Modules}};
  for (const auto& [list, modules] : lists)
    for (const TModuleInfo& m : *modules) entries.push_back({list, m});
  return entries;
}

// The type of a module the template does not name, from its file.
std::string TypeOf(const std::string& name, const std::string& extension,
                   const std::string& unpacked) {
  if (extension == ".dll") return "dll";
  if (extension == ".exe") return "exe";
  if (extension == ".fdb") return "database";
  // An archive is typed by the program at its top after unpacking, trying ".exe", then ".dll",
  // then ".fdb". Anything else yields "", which RequireType rejects.
  if (extension == ".zip") {
    if (os::FileExists(os::JoinPath(unpacked, name + ".exe"))) return "exe";
    if (os::FileExists(os::JoinPath(unpacked, name + ".dll"))) return "dll";
    if (os::FileExists(os::JoinPath(unpacked, name + ".fdb"))) return "database";
  }
  return "";
}

void RequireType(const TModuleInfo& module, const std::string& relative) {
  if (module.moduleType.empty())
    throw Error(relative + ": cannot tell the module's type from the file; give \"" + module.name +
                "\" an entry in the template");
}

}  // namespace

std::string PercentEncode(const std::string& segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Each byte is handled alone, so a multi-byte character becomes one "%XX" per byte; a blank,
  // 0x20, becomes "%20".
  for (const unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TMirrorBuild BuildMirrorCatalogue(const std::string& folder, const std::string& baseUrl,
                                  const std::string& templateFile) {
  std::string base = baseUrl;
  // Only http and https bases pass, compared case-sensitively. Trailing slashes are then removed
  // so UrlOf joins with one slash.
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
    throw Error("The base address must be an http:// or https:// URL, not \"" + baseUrl + "\"");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!os::DirectoryExists(folder)) throw Error("The folder " + folder + " does not exist");

  std::vector<TTemplateEntry> templates;
  if (!templateFile.empty())
    templates = TemplateEntries(TMetaManager::GetMetaFromFile(templateFile));
  // Each file looks its name up here: a search of the whole template per
  // file made large mirrors take minutes. The first entry of a name wins.
  std::map<std::string, TTemplateEntry*> templateOf;
  // emplace keeps the first entry of a name. A later entry of the same name is never marked used,
  // so it fails the check after the loop.
  for (TTemplateEntry& t : templates) templateOf.emplace(t.Module.name, &t);

  // Every file, in a stable order, so the same folder gives the same catalogue.
  std::vector<std::string> files;
  const fs::path root(folder);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Hidden entries and the catalogue folder are skipped and not descended into, so an earlier
    // catalogue never becomes a module.
    if (it->path().filename().string().front() == '.' || relative == kCatalogueFolder) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());

  TMirrorBuild build;
  build.CatalogueFile = (root / kCatalogueFolder / "meta.json").string();
  std::vector<TMirrorBuildEntry> added;  // files the template does not name
  std::map<std::string, std::string> fileOf;
  for (const std::string& relative : files) {
    const fs::path path = root / relative;
    // The stem drops only the last extension: "a.b.dll" is module "a.b".
    const std::string name = path.stem().string();
    const std::string extension = ascii::ToLower(path.extension().string());
    if (const std::string problem = NameProblem(name); !problem.empty())
      throw Error(relative + ": " + problem + " (\"" + name + "\")");
    // Names collide across folders and extensions too: "x.dll" and "sub/x.exe" are both module
    // "x".
    if (const auto [other, added_] = fileOf.emplace(name, relative); !added_)
      throw Error(relative + " and " + other->second + " are both module \"" + name + "\"");

    TMirrorBuildEntry entry;
    entry.File = relative;
    const auto named = templateOf.find(name);
    TTemplateEntry* const found = named == templateOf.end() ? nullptr : named->second;
    if (found != nullptr) {
      found->Used = true;
      entry.List = found->List;
      entry.Module = found->Module;
    }
    // The template's members are copied first; name, url and digest then always come from the
    // file.
    entry.Module.name = name;
    entry.Module.url = UrlOf(base, relative);
    entry.Module.sha256 = FileSha256(path.string());

    if (extension == ".zip") {
      // Unpacked exactly as an install would: an archive it would refuse is
      // refused here, and the main program is where it would look for it.
      TScratchFolder scratch;
      archive::ExtractZip(path.string(), relative, scratch.Path(),
                          archive::TOverwriteMode::omAlways);
      if (found == nullptr) entry.Module.moduleType = TypeOf(name, extension, scratch.Path());
      RequireType(entry.Module, relative);
      // The program is looked for at the top of the unpacked folder, as name plus the type's
      // extension.
      const std::string program = ModuleFileName(scratch.Path(), entry.Module);
      if (!os::FileExists(program))
        throw Error(relative + " holds no \"" + os::ExtractFileName(program) +
                    "\" at its top, the file an install checks for module \"" + name + "\"");
      entry.Module.version = os::ReadPeFileVersion(program);
    } else {
      if (found == nullptr) entry.Module.moduleType = TypeOf(name, extension, "");
      RequireType(entry.Module, relative);
      // The names are compared exactly. "Tools/Foo.DLL" typed dll is saved as "Foo.DLL" but
      // checked as "Foo.dll", and "a b.dll" is saved as "a%20b.dll", so both are refused.
      const std::string saved = SavedFileNameOf(entry.Module.url);
      const std::string checked = name + ModuleFileExtension(entry.Module);
      if (saved != checked)
        throw Error(relative + ": an install would save it as \"" + saved +
                    "\" but look for the module's file as \"" + checked + "\"");
      entry.Module.version = os::ReadPeFileVersion(path.string());
    }
    if (found == nullptr) {
      entry.Module.description = name;
      entry.List = entry.Module.moduleType == "database" ? "emptyDB" : "modules";
      added.push_back(std::move(entry));
    } else {
      // The template entry itself takes the finished module, so it keeps its list and its place.
      found->Module = entry.Module;
    }
  }
  // Runs only after every file is seen, so the first unmatched entry in template order is the one
  // reported.
  for (const TTemplateEntry& t : templates)
    if (!t.Used)
      throw Error("The template names module \"" + t.Module.name + "\" but " + folder +
                  " has no file for it");

  // Template entries keep their places; new files follow in "modules".
  for (const TTemplateEntry& t : templates)
    build.Entries.push_back({t.List, fileOf[t.Module.name], t.Module});
  for (TMirrorBuildEntry& e : added) build.Entries.push_back(std::move(e));
  bool database = false;
  // Entries are dealt into lists by name, with any other list name landing in Modules. Only one
  // database fits, so a second one, whether from the template or added, is refused.
  for (const TMirrorBuildEntry& e : build.Entries) {
    if (e.List == "emptyDB") {
      if (database) throw Error(e.File + ": a second database module (only one is possible)");
      database = true;
      build.Meta.DataBase = e.Module;
    } else if (e.List == "installer") {
      build.Meta.Installer.push_back(e.Module);
    } else if (e.List == "services") {
      build.Meta.Services.push_back(e.Module);
    } else if (e.List == "viewers") {
      build.Meta.Viewers.push_back(e.Module);
    } else {
      build.Meta.Modules.push_back(e.Module);
    }
  }
  return build;
}

void WriteMirrorCatalogue(const TMirrorBuild& build) {
  os::ForceDirectories(os::ExtractFilePath(build.CatalogueFile));
  os::WriteFileReplacing(build.CatalogueFile, json::Write(AsJSONObject(build.Meta), true), 0644,
                         os::TModeRule::Exact);
}

}  // namespace orva
