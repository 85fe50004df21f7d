// Launching a program the way the engine asks the Windows shell to: the file
// is spawned directly (no shell), its parameter string split into arguments by
// the Windows command-line rules, in the given working folder, with standard
// input from /dev/null.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "os/os_layer.h"
#include "os/posix/child_reaper.h"

namespace orva::os::posix {

// The result of ShellExecute_AndWait (see os_layer.h):
// - the verb must be "open" (or empty); any other verb is refused (-1);
// - FileName is a path, a relative one taken from the working folder when one
//   is given (PATH is not searched); a file that cannot be started (missing,
//   not executable, no interpreter, bad working folder) gives -1 and leaves
//   Error untouched;
// - with bWait, waits until the process ends (the wait sleeps on the process
//   and on the stop; it does not poll) and gives its exit code; a process ended by a signal gives
//   128 + the signal's number; a stop requested on `Stop` ends the wait at once and gives
//   STILL_ACTIVE (259), the process left running (and reaped in the background when it ends);
// - without bWait, gives STILL_ACTIVE (259) for a process that still runs (it
//   is handed to `Reaper`, never left as a zombie) or the exit code of one
//   that has already ended;
// - any other failure during launch or wait sets Error to "EXCEPTION: Problem
//   shell executing <FileName>" and gives -1.
// The window show command has no meaning here and is not taken.
// With `OutputFd` (not -1), the program's standard output and error go to
// that descriptor instead of the caller's.
int32_t LaunchProgram(const std::string& Operation, const std::string& FileName,
                      const std::string& Parameter, const std::string& Directory, bool bWait,
                      std::string& Error, TChildReaper& Reaper, std::stop_token Stop = {},
                      int OutputFd = -1);

// LaunchProgram with waiting, its output going to a new unnamed file in the
// temporary folder, of which `Output` receives the bounded text
// (TProgramOutput) when the wait has ended. A capture file that cannot be
// made is a failure during launch.
int32_t LaunchCaptured(const std::string& Operation, const std::string& FileName,
                       const std::string& Parameter, const std::string& Directory,
                       std::string& Error, TProgramOutput& Output, TChildReaper& Reaper,
                       std::stop_token Stop = {});

}  // namespace orva::os::posix
