// Exit statuses of orva-install, for scripts and fleet tools.
#pragma once

namespace orva::cli {

inline constexpr int kExitSuccess = 0;    // installed, or everything up to date
inline constexpr int kExitFailed = 1;     // the run finished with errors
inline constexpr int kExitUsage = 2;      // bad options, unknown module, bad settings file
inline constexpr int kExitCatalogue = 3;  // the catalogue could not be fetched or read
inline constexpr int kExitDatabase = 4;   // the database connection check failed
inline constexpr int kExitCancelled = 5;  // cancelled (SIGINT, SIGTERM, SIGHUP)
// Another installation held the install root past --lock-wait: nothing was
// fetched or changed, so a later attempt may simply succeed.
inline constexpr int kExitRootBusy = 6;
// `plan` only: a run would install or update something. Far from the others
// so that scripts can tell "changes pending" from any failure.
inline constexpr int kExitPlanChanges = 10;

}  // namespace orva::cli
