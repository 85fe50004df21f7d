// The closing part of `orva-install --help` and `orva-installer --help`: exit
// statuses, environment and files. The manual pages are generated from the
// help output, so this is also where those sections of orva-install(1) and
// orva-installer(1) come from; keep the layout of a heading line ending in ":"
// and entries whose text starts in column 23.
#pragma once

#include <string>

namespace orva::cli {

// What both programs read from their environment.
inline constexpr const char* kEnvironmentHelp =
    "Environment:\n"
    "  ORVA_DEPLOYMENT     deployment settings file when --deployment is not\n"
    "                      given; a file named here must exist\n"
    "  http_proxy, https_proxy, no_proxy\n"
    "                      proxies for the mirrors\n";

// The first entry of both programs' "Files:" section.
inline constexpr const char* kDeploymentFileHelp =
    "  /etc/orva-installer/deployment.ini\n"
    "                      deployment settings (install root, mirrors, database\n"
    "                      logins, network limits) when neither --deployment nor\n"
    "                      ORVA_DEPLOYMENT names a file; may be missing (all\n"
    "                      defaults)\n";

// A help footer: `lead` (ending in a blank line), the exit statuses, the
// environment, then the files, the deployment file first.
inline std::string HelpFooter(const char* lead, const char* exitStatuses, const char* otherFiles) {
  return std::string(lead) + "Exit status:\n" + exitStatuses + "\n" + kEnvironmentHelp +
         "\nFiles:\n" + kDeploymentFileHelp + otherFiles;
}

inline std::string TopLevelHelpFooter() {
  return HelpFooter(
      "Run orva-install SUBCOMMAND --help for the options of a subcommand.\n\n",
      "  0   installed, or every module already up to date; catalogue read\n"
      "  1   the run finished with errors (see the report, the log or standard error);\n"
      "      verify: the root differs from its record of installed modules;\n"
      "      recover: the interrupted staged run could not be recovered\n"
      "  2   usage: bad options, an unknown module name, an unreadable deployment file\n"
      "  3   the catalogue could not be fetched or read; catalogue --strict: warnings\n"
      "  4   the database connection check failed\n"
      "  5   cancelled by SIGINT, SIGTERM or SIGHUP, after the run was completed\n"
      "  6   the install root was busy past --lock-wait (recover: held by another\n"
      "      run); nothing was changed\n"
      "  10  plan: a run would install or update something\n",
      "  ROOT/ORVA.ini       the database server and name kept by the connection\n"
      "                      check, under the install root ([Install] Root, default\n"
      "                      /opt/orva)\n"
      "  ROOT/Log.fdb        the product's log database; when it is missing, the\n"
      "                      catalogue's database entry is installed\n"
      "  ROOT/catalogue.state\n"
      "                      signing times of the signed catalogues last accepted,\n"
      "                      by signing key id and channel (rollback protection)\n"
      "  ROOT/.orva-install.record\n"
      "                      the record of installed modules, and the journal of a\n"
      "                      staged run's commit\n"
      "  ROOT/.orva-transaction\n"
      "                      a staged run's staged files and backups; removed at\n"
      "                      its end, or by recovery\n");
}

}  // namespace orva::cli
