// `orva-install run`: the wizard's path through the engine without a window.
// The catalogue is fetched, the named modules are resolved, the database is
// checked (and "ORVA.ini" written) unless told not to, then the plan is built
// and run with live progress. SIGINT, SIGTERM and SIGHUP cancel the run through
// the engine, which completes it (services started again, temporary files
// removed) before the command exits. With Quiet, a run that succeeds prints
// nothing at all; the log and the report hold everything either way.
//
// Usage errors end the command before any module is installed and write no
// report; every other ending, catalogue and database failures included,
// writes the report when one is asked for.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orva::cli {

struct TRunOptions {
  std::string Deployment;
  std::string Mirror;
  std::string Main;
  std::vector<std::string> Modules;
  std::string Server;
  std::string Database;
  bool NoDbCheck = false;
  std::string Report;
  std::string Log;
  std::string Metrics;  // a Prometheus text file of the outcome
  bool Quiet = false;
  // Staged: one commit for the whole update; unset by the flag: [Install] Transaction.
  bool Transaction = false;
  // Seconds to wait for another run on the same root; unset: [Install] LockWait.
  std::optional<long> LockWait;
};

// Returns the exit status (exit_codes.h). Progress goes to `out` (a table when
// it is a terminal, else one line per status change), messages to `err`. Once
// `out` cannot be written (a pipe nobody reads), the printing stops and the
// run goes on.
int RunInstall(const TRunOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
