#include "os/pe_version.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"
#include "os/posix/whole_file.h"
#endif

namespace orva::os {

namespace {

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr size_t kFixedFileInfoSize = 52;

// Bounds-checked little-endian reads over a window [base, base+size) of a byte
// source; any read outside the window or past the end of the source yields
// nullopt.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `length` bytes at `offset` (already checked against Size()).
  virtual bool Read(uint64_t offset, uint8_t* into, size_t length) const = 0;
};

class SpanSource final : public Source {
 public:
  explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  bool Read(uint64_t offset, uint8_t* into, size_t length) const override {
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset), length, into);
    return true;
  }

 private:
  std::span<const uint8_t> data_;
};

// The version lookup reads a few bytes at a time, so small reads are served
// from one cached block instead of costing a system call each.
// The file's bytes at an offset, as the platform reads them; false on a
// short or failed read.
using TReadAt = std::function<bool(uint64_t offset, uint8_t* into, size_t length)>;

class FileSource final : public Source {
 public:
  FileSource(TReadAt readAt, uint64_t size) : readAt_(std::move(readAt)), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, uint8_t* into, size_t length) const override {
    if (length > kBlockSize / 2) return readAt_(offset, into, length);
    if (offset < blockStart_ || offset + length > blockStart_ + block_.size()) {
      // Aligned down to 4 KiB, a block of kBlockSize always holds the read.
      const uint64_t start = offset & ~uint64_t{4095};
      block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlockSize, size_ - start)));
      blockStart_ = start;
      if (!readAt_(start, block_.data(), block_.size())) {
        block_.clear();
        return false;
      }
    }
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(offset - blockStart_), length, into);
    return true;
  }

 private:
  static constexpr uint64_t kBlockSize = 64 * 1024;

  TReadAt readAt_;
  uint64_t size_;
  mutable std::vector<uint8_t> block_;  // the bytes at [blockStart_, blockStart_ + size)
  mutable uint64_t blockStart_ = 0;
};

class Reader {
 public:
  explicit Reader(const Source& source) : source_(source), base_(0), size_(source.Size()) {}
  // A window of `size` bytes at `offset` of `parent`; empty when it does not fit.
  Reader(const Reader& parent, uint64_t offset, uint64_t size)
      : source_(parent.source_),
        base_(parent.base_ + offset),
        size_(parent.Has(offset, size) ? size : 0) {}

  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  std::optional<uint16_t> U16(uint64_t offset) const {
    std::array<uint8_t, 2> b{};
    if (!Get(offset, b.data(), b.size())) return std::nullopt;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  std::optional<uint32_t> U32(uint64_t offset) const {
    std::array<uint8_t, 4> b{};
    if (!Get(offset, b.data(), b.size())) return std::nullopt;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }

 private:
  bool Get(uint64_t offset, uint8_t* into, size_t length) const {
    return Has(offset, length) && source_.Read(base_ + offset, into, length);
  }

  const Source& source_;
  uint64_t base_;
  uint64_t size_;
};

struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// Maps [rva, rva+length) to a file offset when the whole range lies in the raw
// data of one section.
std::optional<uint64_t> RvaToOffset(const std::vector<Section>& sections, uint32_t rva,
                                    uint64_t length) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    const uint64_t delta = rva - s.virtualAddress;
    const uint64_t extent = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
    if (delta < extent && length <= extent - delta) return uint64_t{s.rawOffset} + delta;
  }
  return std::nullopt;
}

// One resource directory entry: its name or id and its target offset (relative
// to the start of the resource directory).
struct DirEntry {
  uint32_t name;
  uint32_t target;
};

std::optional<DirEntry> FindEntry(const Reader& r, uint64_t dirOffset, bool wantId, uint32_t id) {
  const auto named = r.U16(dirOffset + 12);
  const auto ids = r.U16(dirOffset + 14);
  if (!named || !ids) return std::nullopt;
  const uint32_t count = uint32_t{*named} + *ids;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = dirOffset + 16 + uint64_t{i} * 8;
    const auto name = r.U32(at);
    const auto target = r.U32(at + 4);
    if (!name || !target) return std::nullopt;
    if (!wantId) return DirEntry{*name, *target};
    if ((*name & kHighBit) == 0 && *name == id) return DirEntry{*name, *target};
  }
  return std::nullopt;
}

std::string Format(uint32_t ms, uint32_t ls) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16,
                ls & 0xFFFFu);
  return text.data();
}

std::string VersionOf(const Source& source) {
  const Reader r(source);
  if (r.U16(0) != uint16_t{0x5A4D}) return "";  // "MZ"
  const auto peOffset = r.U32(0x3C);
  if (!peOffset || r.U32(*peOffset) != uint32_t{0x00004550}) return "";  // "PE\0\0"

  const uint64_t coff = uint64_t{*peOffset} + 4;
  const auto sectionCount = r.U16(coff + 2);
  const auto optionalSize = r.U16(coff + 16);
  if (!sectionCount || !optionalSize) return "";

  const uint64_t optional = coff + 20;
  const auto magic = r.U16(optional);
  if (!magic) return "";
  uint64_t rvaCountAt = 0;
  if (*magic == 0x10B) {
    rvaCountAt = 92;  // PE32
  } else if (*magic == 0x20B) {
    rvaCountAt = 108;  // PE32+
  } else {
    return "";
  }
  const auto rvaCount = r.U32(optional + rvaCountAt);
  if (!rvaCount || *rvaCount <= kResourceDirectoryIndex) return "";
  const uint64_t resourceEntry = optional + rvaCountAt + 4 + kResourceDirectoryIndex * 8;
  if (resourceEntry + 8 > optional + *optionalSize) return "";
  const auto resourceRva = r.U32(resourceEntry);
  const auto resourceSize = r.U32(resourceEntry + 4);
  if (!resourceRva || !resourceSize || *resourceRva == 0 || *resourceSize == 0) return "";

  std::vector<Section> sections;
  const uint64_t table = optional + *optionalSize;
  for (uint32_t i = 0; i < *sectionCount; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    const auto vsize = r.U32(at + 8);
    const auto vaddr = r.U32(at + 12);
    const auto rawSize = r.U32(at + 16);
    const auto rawOffset = r.U32(at + 20);
    if (!vsize || !vaddr || !rawSize || !rawOffset) return "";
    sections.push_back({*vaddr, *vsize, *rawSize, *rawOffset});
  }

  // The whole resource directory must be present in the file; every offset
  // inside it is then checked against it and against the file.
  const auto resourceBase = RvaToOffset(sections, *resourceRva, *resourceSize);
  if (!resourceBase || !r.Has(*resourceBase, *resourceSize)) return "";
  const Reader res(r, *resourceBase, *resourceSize);

  // Type RT_VERSION, then its first name, then that name's first language.
  const auto type = FindEntry(res, 0, true, kRtVersion);
  if (!type || (type->target & kHighBit) == 0) return "";
  const auto name = FindEntry(res, type->target & ~kHighBit, false, 0);
  if (!name || (name->target & kHighBit) == 0) return "";
  const auto language = FindEntry(res, name->target & ~kHighBit, false, 0);
  if (!language || (language->target & kHighBit) != 0) return "";

  const auto dataRva = res.U32(language->target);
  const auto dataSize = res.U32(uint64_t{language->target} + 4);
  if (!dataRva || !dataSize) return "";
  const auto dataOffset = RvaToOffset(sections, *dataRva, *dataSize);
  if (!dataOffset || !r.Has(*dataOffset, *dataSize)) return "";
  const Reader block(r, *dataOffset, *dataSize);

  // VS_VERSIONINFO: wLength, wValueLength, wType, the key L"VS_VERSION_INFO",
  // padding to a 32-bit boundary, then VS_FIXEDFILEINFO.
  const auto length = block.U16(0);
  const auto valueLength = block.U16(2);
  if (!length || !valueLength || *length > *dataSize) return "";
  static constexpr char kKey[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof kKey; ++i) {  // the terminating zero included
    if (block.U16(6 + i * 2) != uint16_t{static_cast<uint8_t>(kKey[i])}) return "";
  }
  const uint64_t fixed = (6 + sizeof kKey * 2 + 3) & ~uint64_t{3};
  if (*valueLength < kFixedFileInfoSize || fixed + kFixedFileInfoSize > *length) return "";
  if (block.U32(fixed) != kFixedFileInfoSignature) return "";
  const auto ms = block.U32(fixed + 8);
  const auto ls = block.U32(fixed + 12);
  if (!ms || !ls) return "";
  return Format(*ms, *ls);
}

}  // namespace

std::string PeFileVersion(std::span<const uint8_t> image) {
  const SpanSource source(image);
  return VersionOf(source);
}

#ifdef _WIN32
std::string ReadPeFileVersion(const std::string& fileName) {
  try {
    const std::filesystem::path path(
        std::u8string(reinterpret_cast<const char8_t*>(fileName.data()), fileName.size()));
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return "";
    const FileSource source(
        [&in](uint64_t offset, uint8_t* into, size_t length) {
          in.clear();
          in.seekg(static_cast<std::streamoff>(offset));
          return static_cast<bool>(
              in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(length)));
        },
        static_cast<uint64_t>(size));
    return VersionOf(source);
  } catch (...) {
    return "";
  }
}
#else
std::string ReadPeFileVersion(const std::string& fileName) {
  try {
    // Opened without blocking and read only when it is a regular file: a FIFO
    // in a program's place has no version and never holds the caller.
    const posix::UniqueFd fd(posix::sys::OpenAt(AT_FDCWD, fileName.c_str(), posix::ReadFlags()));
    struct stat st {};
    if (!fd || posix::sys::Fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
      return "";
    const FileSource source(
        [descriptor = fd.get()](uint64_t offset, uint8_t* into, size_t length) {
          if (posix::sys::Lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
          while (length > 0) {
            const ssize_t n = posix::sys::Read(descriptor, into, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            into += n;
            length -= static_cast<size_t>(n);
          }
          return true;
        },
        static_cast<uint64_t>(st.st_size));
    return VersionOf(source);
  } catch (...) {
    return "";
  }
}
#endif

}  // namespace orva::os
