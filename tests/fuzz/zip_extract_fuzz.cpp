// Archive bytes in, extraction under a temporary install root. The root sits
// two folders deep inside a scratch folder and already holds a link to a
// folder outside it, a link to a file outside it and an installed file. After
// the extraction, successful or not:
//   - nothing outside the root has changed (compared with a snapshot);
//   - everything under the root is one of the files placed there beforehand or
//     the path of an archive entry (or a folder on the way to one), so no
//     temporary file is left behind;
//   - with TOverwriteMode::omNever the installed file is unchanged.
// Failures must be orva::Error; any other exception escapes and counts as a
// crash.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "core/error.h"
#include "installer/archive/entry_name.h"
#include "installer/archive/zip_extractor.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kInstalled = "installed before";

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ORVA_FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path under `folder` except the subtree `skip`, with what it is: the
// contents of a file, the target of a link, or nothing for a folder.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const fs::path& skip) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    if (p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = p.lexically_relative(folder).string();
    if (it->is_symlink())
      seen[name] = "link:" + fs::read_symlink(p).string();
    else if (it->is_regular_file())
      seen[name] = "file:" + Read(p);
    else
      seen[name] = it->is_directory() ? "folder" : "other";
  }
  return seen;
}

// The relative paths an archive may create under the root: each entry's path
// and the folders leading to it, as the extractor names them.
std::set<std::string> EntryPaths(const std::string& zipFile) {
  std::set<std::string> paths;
  int err = 0;
  zip_t* za = zip_open(zipFile.c_str(), ZIP_RDONLY, &err);
  if (za == nullptr) return paths;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    fs::path p;
    for (const auto& part : orva::archive::SplitEntryName(name).Components) {
      p /= part;
      paths.insert(p.string());
    }
  }
  zip_discard(za);
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path scratch = orva::fuzz::ScratchFolder() / "zip";
  const fs::path outside = scratch / "outside";
  const fs::path root = scratch / "deep" / "root";
  fs::remove_all(scratch);
  fs::create_directories(outside);
  fs::create_directories(root);
  Write(outside / "keep.txt", "outside the root");
  fs::create_directory_symlink("../../outside", root / "link");
  fs::create_symlink("../../outside/keep.txt", root / "filelink");
  Write(root / "installed.txt", kInstalled);
  const fs::path archive = scratch / "module.zip";
  Write(archive, std::string_view(reinterpret_cast<const char*>(data), size));

  const auto mode = size % 2 == 0 ? orva::archive::TOverwriteMode::omNever
                                  : orva::archive::TOverwriteMode::omAlways;
  const auto before = Snapshot(scratch, root);
  try {
    orva::archive::ExtractZip(archive.string(), "module.zip", root.string(), mode);
  } catch (const orva::Error&) {
  }
  ORVA_FUZZ_CHECK(Snapshot(scratch, root) == before, "something changed outside the root");

  std::set<std::string> allowed = EntryPaths(archive.string());
  allowed.insert({"link", "filelink", "installed.txt"});
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    ORVA_FUZZ_CHECK(allowed.count(name) == 1, "unexpected " + name + " under the root");
  }
  if (mode == orva::archive::TOverwriteMode::omNever)
    ORVA_FUZZ_CHECK(Read(root / "installed.txt") == kInstalled, "installed file overwritten");
  return 0;
}
