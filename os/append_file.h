// A file that lines are appended to, such as a run's log: opened once,
// created for its owner alone when missing, and never through a symbolic link
// at its name (a link there is an error naming it, so a log cannot be aimed
// at another file). The open never blocks on a FIFO without a reader. Each
// Append is one write, so lines of concurrent writers do not mix. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orva::os {

class TAppendFile {
 public:
  // Throws TFileError "Unable to open <path>: <reason>".
  explicit TAppendFile(const std::string& path, int mode = 0600);
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  // Appends `text`; the system's reason when it could not, else "".
  std::string Append(std::string_view text);

 private:
  int fd_;
};

}  // namespace orva::os
