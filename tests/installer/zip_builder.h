// Builds zip archives at test time, hostile ones included.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::test {

struct ZipEntry {
  std::string Name;
  std::string Data;
  uint32_t UnixMode = 0;  // 0: no Unix attributes; S_IFLNK | 0777 for a link
  bool Stored = false;    // no compression: the data appears as is in the file
};

inline void BuildZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.Data.data(), e.Data.size(), 0);
    const bool folder = !e.Name.empty() && e.Name.back() == '/';
    const zip_int64_t index =
        folder && e.Data.empty()
            ? zip_dir_add(za, e.Name.substr(0, e.Name.size() - 1).c_str(), ZIP_FL_ENC_RAW)
            : zip_file_add(za, e.Name.c_str(), src, ZIP_FL_ENC_RAW);
    if (folder && e.Data.empty()) zip_source_free(src);
    if (index < 0) {
      zip_discard(za);
      throw std::runtime_error(std::string("cannot add ") + e.Name);
    }
    if (e.UnixMode != 0)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       e.UnixMode << 16);
    if (e.Stored) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
}

// Rewrites the uncompressed size that `path` declares for the entry `name`, in
// its central-directory record and its local header (no ZIP64 sizes).
inline void SetDeclaredSize(const std::string& path, const std::string& name, uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::string central("PK\x01\x02", 4);
  for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4)) {
    const size_t nameLength = static_cast<unsigned char>(bytes[at + 28]) |
                              static_cast<size_t>(static_cast<unsigned char>(bytes[at + 29])) << 8;
    if (bytes.compare(at + 46, nameLength, name) != 0) continue;
    put32(at + 24, size);
    put32(le32(at + 42) + 22, size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  throw std::runtime_error("no entry " + name);
}

// The bytes of an archive built in `folder` (the file is removed again).
inline std::string ZipBytes(const std::string& folder, const std::vector<ZipEntry>& entries) {
  const std::string path = folder + "/built.zip";
  BuildZip(path, entries);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(path.c_str());
  return bytes;
}

}  // namespace orva::test
