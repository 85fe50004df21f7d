// Exit statuses of orva-install, for scripts and fleet tools.
#pragma once

namespace orva::cli {

inline constexpr int kExitSuccess = 0;    // installed, or everything up to date
inline constexpr int kExitFailed = 1;     // the run finished with errors
inline constexpr int kExitUsage = 2;      // bad options, unknown module, bad settings file
inline constexpr int kExitCatalogue = 3;  // the catalogue could not be fetched or read
inline constexpr int kExitDatabase = 4;   // the database connection check failed
inline constexpr int kExitCancelled = 5;  // cancelled (SIGINT, SIGTERM)

}  // namespace orva::cli
