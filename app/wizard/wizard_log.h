// The wizard's log: the lines the command line's --log file gets (app/cli/
// run_log.h), for the steps the wizard takes: its start and notices, the
// catalogue and its retries, the database check, the plan, every status
// change of a row (through the command line's progress table in quiet mode,
// fed by the wizard's own table), each error, and the outcome. It goes to the
// file --log names, else to /var/log/orva/installer.log when the wizard runs
// as root, else to orva/installer.log in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state). GUI thread, except Write, which
// any thread may call.
#pragma once

#include <memory>
#include <string>

#include "app/cli/console_progress.h"
#include "app/cli/run_log.h"

namespace orva::wizard {

// The default log file: `root` for a process running as root; `stateHome`
// and `home` are $XDG_STATE_HOME and $HOME (either may be null or empty).
std::string DefaultLogPath(bool root, const char* stateHome, const char* home);
// DefaultLogPath for this process.
std::string DefaultLogPath();

class TWizardLog {
 public:
  // Opens (appends to) `path`, making its folder when missing. Throws
  // orva::Error when it cannot.
  explicit TWizardLog(const std::string& path);

  const std::string& Path() const { return path_; }
  void Write(const std::string& line) { log_.Write(line); }
  // The table whose status changes go to the log; the wizard's own table
  // passes every write on to it.
  IProgressView& Rows() { return rows_; }

 private:
  std::string path_;
  cli::TRunLog log_;
  cli::TConsoleProgress rows_;
};

}  // namespace orva::wizard
