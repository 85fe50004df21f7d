// TMetaManager::GetMetaFromFile.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"

#ifdef _WIN32
#include <share.h>
#include <windows.h>
#endif

namespace orva {

namespace {

// Deleter for FileHandle. unique_ptr never calls it on a null pointer, so fclose only ever sees a
// file that actually opened.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Turns an errno value into the system's text, which is appended to the open and read failures.
std::string Reason(int err) { return std::generic_category().message(err); }

#ifdef _WIN32
// Two-pass conversion: the first call only measures the wide length, and the second fills a string
// of exactly that size.
std::wstring Widen(const std::string& utf8, UINT codePage) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}
#endif

// Other processes may read the file meanwhile but not write it (Windows; POSIX
// has no such share mode).
FileHandle OpenForReading(const std::string& fileName) {
#ifdef _WIN32
  // The path is widened from UTF-8 so that non-ASCII file names open. _SH_DENYWR lets other
  // processes read the file but not write it while it is open.
  return FileHandle(_wfsopen(Widen(fileName, CP_UTF8).c_str(), L"rb", _SH_DENYWR));
#else
  return FileHandle(std::fopen(fileName.c_str(), "rb"));
#endif
}

}  // namespace

// Whole mebibytes print as MiB, anything else as bytes. For example, 67108864 gives "64 MiB" and
// 1000000 gives "1000000 bytes".
std::string TMetaManager::TooLargeMessage(const std::string& what, std::uint64_t limit) {
  const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                  : std::to_string(limit) + " bytes";
  return "The catalogue " + what + " is larger than the limit of " + size +
         " (MaxCatalogueMiB in the deployment file's [Network] section)";
}

std::string TMetaManager::ReadCatalogueFile(const std::string& FileName, std::uint64_t Limit) {
  // Cleared so that Reason reports this open's failure rather than an older errno value.
  errno = 0;
  FileHandle file = OpenForReading(FileName);
  if (!file) throw Error("Cannot open file \"" + FileName + "\". " + Reason(errno));

  std::string bytes;
  char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // Checked before appending, so the total never passes Limit. A file of exactly Limit bytes is
    // accepted; one more byte is refused. Limit 0 skips the check.
    if (Limit != 0 && bytes.size() + n > Limit)
      throw Error(TooLargeMessage("file \"" + FileName + "\"", Limit));
    bytes.append(buffer, n);
  }
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  if (std::ferror(file.get())) {
    throw Error("Cannot read file \"" + FileName + "\". " + Reason(errno));
  }
  return bytes;
}

TMeta TMetaManager::GetMetaFromFile(const std::string& FileName, std::uint64_t Limit) {
  std::string bytes = ReadCatalogueFile(FileName, Limit);
  // Checked here because FromJSON would read empty text as "{}" and silently return an empty
  // catalogue.
  if (bytes.empty()) throw Error("The catalogue file \"" + FileName + "\" is empty");
#ifdef _WIN32
  // On Windows the bytes are taken in the ANSI code page and re-encoded as UTF-8 before JSON
  // reading.
  bytes = Narrow(Widen(bytes, CP_ACP));
#endif
  return FromJSON(bytes);
}

}  // namespace orva
