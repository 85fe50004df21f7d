/*
 * Holds the deployment file's keys as a fixed table of section, key names, default and meaning,
 * and hands it out as a read-only span. The rows run section by section: Install, Mirrors,
 * Database, Network and Security. Keys that share a row, such as a login's user and password, sit
 * together in one Keys string separated by a comma. Defaults and meanings are Markdown text with
 * backquoted code spans and in-page links, and several meanings state the range a key accepts,
 * such as Retries from 0 to 100.
 */
#include "installer/deployment_keys.h"

namespace orva {
namespace {

// The table is constexpr with static storage, so the span DeploymentKeys returns stays valid for
// the whole run. A new key is a new row, placed among its own section's rows so that the order by
// section holds.
constexpr TDeploymentKey kKeys[] = {
    {"Install", "Root", "`/opt/orva` (`C:\\ORVA` on Windows)",
     "the install root: every module, `ORVA.ini` and `Log.fdb` live here"},
    {"Install", "LockWait", "`0`",
     "seconds a run waits for another run on the same install root to end (`--lock-wait` "
     "overrides it); a root still busy after the wait ends the run with exit status 6"},
    {"Install", "ModuleNames", "`/var/lib/orva/module-names` with the default file, else none",
     "the file `list`, `plan` and `run` keep the catalogue's module names in, for the shell's "
     "completion of `--main` and `--module`; empty: none"},
    {"Install", "Transaction", "`direct`",
     "`staged`: every run stages the whole update and puts it in place in one commit, or changes "
     "nothing (see [Transactions](#transactions)); `direct`: each module is installed in place as "
     "it arrives"},
    {"Mirrors", "Working", "—",
     "base URL of the working mirror (\"Working Mirror\" in the wizard): an http:// or https:// "
     "address, or an offline layout folder by its absolute path, checked as `--mirror` is"},
    {"Mirrors", "Development", "—", "base URL of the development mirror, checked the same way"},
    {"Database", "Driver", "`FreeTDS`",
     "ODBC driver for the connection check: a registered name or the driver library's path"},
    {"Database", "LoginTimeout", "`10`", "seconds per login attempt"},
    {"Database", "Login1User, Login1Password", "empty",
     "first login tried (its success writes `Enc=0`)"},
    {"Database", "Login2User, Login2Password", "empty", "second login"},
    {"Database", "Login3User, Login3Password", "empty",
     "third login (a login whose user name is empty is skipped, not tried)"},
    {"Network", "CAFile", "empty",
     "extra trusted CA bundle (PEM) for a mirror with a private CA; the system's roots stay "
     "trusted"},
    {"Network", "ConnectTimeout", "`30`", "seconds to establish a connection"},
    {"Network", "LowSpeedTime", "`60`",
     "seconds a transfer may stall (below 1 byte/s) before it is abandoned"},
    {"Network", "Retries", "`3`",
     "how often a transfer that failed in passing is tried again (0 to 100; `0`: one attempt, "
     "the first failure counts)"},
    {"Network", "RetryDelayMax", "`30`", "the longest wait, in seconds, before a retry"},
    {"Network", "ParallelDownloads", "`8`",
     "modules downloading at once; the other rows stay \"queued\" until one ends"},
    {"Network", "MaxCatalogueMiB", "`64`",
     "largest catalogue read from a mirror or a file, in MiB; a larger one is refused"},
    {"Security", "CatalogueKey", "empty",
     "the mirror's minisign public key (the base64 line of its `.pub` file): catalogues must be "
     "signed with it (see [Signed catalogues](#signed-catalogues-for-administrators))"},
    {"Security", "CatalogueMaxAgeDays", "`0` (no limit)",
     "refuse a catalogue signed more days ago than this (at most 36500)"},
    {"Security", "ClockSkewHours", "`24`",
     "refuse a catalogue signed later than now by more than this many hours (at most 8760)"},
    {"Security", "WorkingChannel, DevelopmentChannel", "empty (any)",
     "the channel the working (development) mirror's catalogues must be signed for (`mirror "
     "sign --channel NAME`)"},
    {"Security", "Services", "empty (any)",
     "**recommended**: the services a catalogue may name, as shell-style patterns separated by "
     "commas or blanks, e.g. `orva*`"},
};

}  // namespace

// The array converts to a span over its 23 rows; the span is a view, so no copy is made.
std::span<const TDeploymentKey> DeploymentKeys() { return kKeys; }

}  // namespace orva
