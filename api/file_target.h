// The file a stream download writes into: a descriptor its caller created and
// owns (the caller flushes, renames and closes it), so the client never opens
// a path of its own and a link swapped in over the file's name cannot
// redirect the bytes. Pieces are gathered and written in large blocks, since
// libcurl hands a body over 16 KiB at a time. An observer (a digest) may hear
// every byte in order as it arrives, and when the file starts over, so nothing
// has to read the file again afterwards. Before the body, the transfer tells
// the target how long the file will be once complete, when its answer says
// so; a hook (the space account of a staged run) may refuse that length.
// Used by one transfer at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orva::api {

class TFileTarget {
 public:
  struct TObserver {
    std::function<void(std::string_view)> Bytes;
    std::function<void()> Restart;  // what it heard is dropped
  };

  // `Fd` is open for writing at its start; `Name` is for messages.
  TFileTarget(int Fd, std::string Name);
  TFileTarget(const TFileTarget&) = delete;
  TFileTarget& operator=(const TFileTarget&) = delete;

  void Observe(TObserver Observer) { FObserver = std::move(Observer); }
  // Hears each length the transfer announces; it may throw orva::Error to
  // refuse it, which ends the transfer for good with that message.
  void OnExpect(std::function<void(uint64_t)> Hook) { FExpect = std::move(Hook); }

  // The transfer's answer says the complete file holds `Total` bytes (for a
  // resumed transfer: the bytes on disk and the rest together).
  void Expect(uint64_t Total) {
    if (FExpect) FExpect(Total);
  }

  // Each throws orva::Error "Cannot write to file \"<name>\". <reason>".
  void Write(std::string_view Piece);
  // Back to an empty file, for a download that has to start over.
  void Restart();
  // Writes what is gathered; the client calls it at the end of every
  // attempt, also after a failure, so the file holds every byte received.
  void Flush();

  const std::string& Name() const { return FName; }
  // Bytes received since the file was (last) empty.
  uint64_t Size() const { return FSize; }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  [[noreturn]] void Fail(int Code) const;
  void WriteOut(std::string_view Piece);

  int FFd;
  std::string FName;
  std::string FPending;
  uint64_t FSize = 0;
  TObserver FObserver;
  std::function<void(uint64_t)> FExpect;
};

}  // namespace orva::api
