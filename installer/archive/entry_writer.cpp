/*
 * Writes planned zip entries into the install root as hidden temporary files. Several
 * TEntryWriters can share one TExtractionJob, which holds the cancel check, the byte counter and
 * StopAt. Open must come first, since Copy reads from the zip it opens. Write then walks its
 * positions: WriteFile makes a temp file in the entry's folder and records it in Pending, and Copy
 * streams and hashes the bytes. A failure lowers StopAt, so later positions stop on every writer
 * of the job.
 */
#include "installer/archive/entry_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "installer/archive/zip_extractor.h"
#include "os/posix/file_calls.h"
#include "os/posix/file_replacement.h"

namespace orva::archive {
namespace {

using os::posix::UniqueFd;

struct ZipFileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The cap on cached folder descriptors. When it is reached, the whole cache is dropped at once
// rather than one folder at a time.
constexpr size_t kOpenFolders = 32;

}  // namespace

// Joins the first count components with "/"; a count of 0 gives "", the root itself.
std::string JoinRelative(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (!path.empty()) path += '/';
    path += parts[i];
  }
  return path;
}

void FailArchive(const std::string& display, const std::string& why) {
  throw Error("Archive " + display + " " + why);
}

void FailEntry(const std::string& display, const std::string& name, const std::string& why) {
  throw Error("Archive " + display + ": entry \"" + name + "\" " + why);
}

ZipPtr OpenZip(const std::string& zipFile, const std::string& display) {
  int err = 0;
  // On failure, libzip reports only a code in err, which is turned into text through a temporary
  // zip_error_t.
  ZipPtr zip(zip_open(zipFile.c_str(), ZIP_RDONLY, &err));
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, err);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    FailArchive(display, "cannot be opened: " + why);
  }
  return zip;
}

std::shared_ptr<const UniqueFd> TFolderCache::Get(const std::string& relative, bool create) {
  // The shared_ptr keeps a folder open for its caller even after the cache is cleared below.
  if (const auto it = open_.find(relative); it != open_.end()) return it->second;
  auto folder = root_.Folder(relative, create);
  if (open_.size() >= kOpenFolders) open_.clear();
  open_.emplace(relative, folder);
  return folder;
}

TExtractionJob::TExtractionJob(std::string display, const os::TRootFolder& root,
                               std::function<bool()> cancelled)
    : Display(std::move(display)),
      Root(root),
      Cancelled(std::move(cancelled)),
      Umask(os::posix::ProcessUmask()) {}

void TExtractionJob::StopBefore(size_t position) {
  size_t current = StopAt.load();
  // StopAt is only ever lowered, so the earliest failing position wins across threads. When the
  // exchange fails, current is reloaded, and the loop ends once current is already at or below
  // position.
  while (position < current && !StopAt.compare_exchange_weak(current, position)) {
  }
}

void TEntryWriter::Open(const std::string& zipFile, zip_uint64_t entries) {
  zip_ = OpenZip(zipFile, job_.Display);
  // An entry count that differs from the one passed in means the file is no longer the archive the
  // plan was made from.
  if (zip_get_num_entries(zip_.get(), 0) != static_cast<zip_int64_t>(entries))
    FailArchive(job_.Display, "cannot be unpacked: it changed while it was being unpacked");
}

void TEntryWriter::Write(const std::vector<TPlannedEntry>& plan,
                         const std::vector<size_t>& positions) {
  for (const size_t position : positions) {
    // Once a failure at or before this position is recorded by any writer, this writer does no
    // more work.
    if (position >= job_.StopAt.load()) return;
    current_ = position;
    if (job_.Cancelled && job_.Cancelled()) {
      // StopBefore(0) makes every other writer of the job stop at its next check.
      job_.StopBefore(0);
      throw TExtractionCancelled("Archive " + job_.Display +
                                 " was not unpacked: the installation was cancelled");
    }
    WriteFile(plan[position], position);
  }
}

void TEntryWriter::WriteFile(const TPlannedEntry& entry, size_t position) {
  const auto& parts = entry.Path.Components;
  // The entry's folder is every component but the last; for a top-level file that is "", the root.
  const std::string folderName = JoinRelative(parts, parts.size() - 1);
  std::shared_ptr<const UniqueFd> folder;
  try {
    folder = folders_.Get(folderName, true);
  } catch (const std::exception& e) {
    FailEntry(job_.Display, entry.Name, std::string("cannot be unpacked: ") + e.what());
  }
  const std::string target = job_.Root.FullPath(JoinRelative(parts, parts.size()));
  std::string temp;
  UniqueFd fd;
  try {
    // Mode 0600 keeps the half-written file private until the final mode is set below.
    fd = os::posix::CreateHiddenTemp(folder->get(), parts.back(), 0600, target, temp);
  } catch (const std::exception& e) {
    FailEntry(job_.Display, entry.Name, std::string("cannot be unpacked: ") + e.what());
  }
  // The temp file is listed before copying, so it stays in Pending even when the copy stops. Size,
  // Mode and Sha256 stay zero or empty until the copy is complete.
  Pending.push_back({position, folderName, temp, parts.back(), entry.Name, 0, 0, {}});
  if (!Copy(entry, position, fd.get(), target, digest_)) return;
  // Stored modes get the same umask as every other file the installer writes:
  // a 0777 entry must not become a world-writable program.
  const mode_t mode = entry.Mode.value_or(0666) & ~job_.Umask;
  // The mode is read back after fchmod, so Pending records the mode the file really has.
  struct stat written {};
  if (os::posix::sys::Fchmod(fd.get(), mode) != 0 || os::posix::sys::Fstat(fd.get(), &written) != 0)
    FailEntry(job_.Display, entry.Name,
              "cannot be unpacked: " + target + ": " + std::strerror(errno));
  Pending.back().Size = entry.Size;
  Pending.back().Mode = written.st_mode & 07777;
  Pending.back().Sha256 = digest_.Finish();
  // One duplicated descriptor is kept for each device the files land on. It stays open after the
  // file's own descriptor is closed.
  if (Filesystems.count(written.st_dev) == 0) {
    UniqueFd keep(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!keep)
      FailEntry(job_.Display, entry.Name,
                "cannot be unpacked: " + target + ": " + std::strerror(errno));
    Filesystems.emplace(written.st_dev, std::move(keep));
  }
  // Closing here rather than at scope exit lets a failed close fail the entry.
  if (!fd.Reset())
    FailEntry(job_.Display, entry.Name,
              "cannot be unpacked: " + target + ": " + std::strerror(errno));
}

bool TEntryWriter::Copy(const TPlannedEntry& entry, size_t position, int fd,
                        const std::string& target, TSha256Stream& digest) {
  digest.Finish();  // whatever an earlier, abandoned entry left in it
  ZipFilePtr file(zip_fopen_index(zip_.get(), entry.Index, 0));
  if (!file)
    FailEntry(job_.Display, entry.Name, std::string("cannot be read: ") + zip_strerror(zip_.get()));
  zip_uint64_t total = 0;
  for (;;) {
    // A large file is not finished when an earlier one has already failed.
    if (position >= job_.StopAt.load()) return false;
    // Reading to the end (0) is what makes libzip check the CRC.
    const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
    if (n == 0) break;
    if (n < 0)
      FailEntry(job_.Display, entry.Name,
                std::string("cannot be read: ") + zip_file_strerror(file.get()));
    // The free-space check trusted the declared size: never write past it.
    total += static_cast<zip_uint64_t>(n);
    // Example: an entry declared as 1000 bytes that yields 600 and then 600 reaches 1200 and is
    // refused before the second chunk is written.
    if (total > entry.Size)
      FailEntry(job_.Display, entry.Name,
                "is refused: it holds more than its declared size of " +
                    std::to_string(entry.Size) + " bytes");
    if (!os::posix::WriteAll(fd, buffer_.data(), static_cast<size_t>(n)))
      FailEntry(job_.Display, entry.Name,
                "cannot be unpacked: " + target + ": " + std::strerror(errno));
    digest.Update(buffer_.data(), static_cast<size_t>(n));
    // Relaxed ordering is enough, because the counter is only a running total of bytes.
    job_.Written.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  }
  // A short entry is refused too, so the Size recorded in Pending always matches the bytes
  // written.
  if (total != entry.Size)
    FailEntry(job_.Display, entry.Name,
              "is refused: it holds " + std::to_string(total) +
                  " bytes, not its declared size of " + std::to_string(entry.Size));
  return true;
}

}  // namespace orva::archive
