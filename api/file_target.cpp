/*
 * Buffers body pieces for a descriptor the caller owns. Write gathers small pieces into one block
 * and sends large ones straight out. Flush writes the gathered bytes, and Restart truncates the
 * file back to empty.
 */
#include "api/file_target.h"

#include <unistd.h>

#include <cerrno>

#include "core/error.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::api {

namespace sys = os::posix::sys;

TFileTarget::TFileTarget(int Fd, std::string Name) : FFd(Fd), FName(std::move(Name)) {}

void TFileTarget::Fail(int Code) const {
  throw Error("Cannot write to file \"" + FName + "\". " + os::posix::Reason(Code));
}

void TFileTarget::Write(std::string_view Piece) {
  if (FObserver.Bytes) FObserver.Bytes(Piece);
  FSize += Piece.size();
  // Flushing first keeps bytes in arrival order: with 200 KiB pending and a 100 KiB piece, the 200
  // KiB go out before the new piece is gathered.
  if (FPending.size() + Piece.size() > kBlock) Flush();
  // By now the buffer is empty, so a piece of a whole block or more is written directly.
  if (Piece.size() >= kBlock) {
    WriteOut(Piece);
  } else {
    if (FPending.capacity() < kBlock) FPending.reserve(kBlock);
    FPending.append(Piece);
  }
}

void TFileTarget::Restart() {
  FPending.clear();
  FSize = 0;
  if (FObserver.Restart) FObserver.Restart();
  if (sys::Ftruncate(FFd, 0) != 0 || sys::Lseek(FFd, 0, SEEK_SET) != 0) Fail(errno);
}

void TFileTarget::Flush() {
  struct Emptied {
    std::string& buffer;
    ~Emptied() { buffer.clear(); }  // also when the write fails: no second try
  } emptied{FPending};
  WriteOut(FPending);
}

void TFileTarget::WriteOut(std::string_view Piece) {
  if (!os::posix::WriteAll(FFd, Piece.data(), Piece.size())) Fail(errno);
}

}  // namespace orva::api
