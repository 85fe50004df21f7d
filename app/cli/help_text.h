// The closing part of `orva-install --help`: exit statuses, environment and
// files. The manual page is generated from the help output, so this is also
// where those sections of orva-install(1) come from; keep the layout of a
// heading line ending in ":" and entries whose text starts in column 23.
#pragma once

namespace orva::cli {

inline constexpr const char* kTopLevelHelpFooter =
    "Run orva-install SUBCOMMAND --help for the options of a subcommand.\n"
    "\n"
    "Exit status:\n"
    "  0   installed, or every module already up to date; catalogue read\n"
    "  1   the run finished with errors (see the report, the log or standard error)\n"
    "  2   usage: bad options, an unknown module name, an unreadable deployment file\n"
    "  3   the catalogue could not be fetched or read; catalogue --strict: warnings\n"
    "  4   the database connection check failed\n"
    "  5   cancelled by SIGINT or SIGTERM, after the run was completed\n"
    "\n"
    "Environment:\n"
    "  ORVA_DEPLOYMENT     deployment settings file when --deployment is not\n"
    "                      given; a file named here must exist\n"
    "  http_proxy, https_proxy, no_proxy\n"
    "                      proxies for the mirrors\n"
    "\n"
    "Files:\n"
    "  /etc/orva-installer/deployment.ini\n"
    "                      deployment settings (install root, mirrors, database\n"
    "                      logins, network limits) when neither --deployment nor\n"
    "                      ORVA_DEPLOYMENT names a file; may be missing (all\n"
    "                      defaults)\n"
    "  ROOT/ORVA.ini       the database server and name kept by the connection\n"
    "                      check, under the install root ([Install] Root, default\n"
    "                      /opt/orva)\n"
    "  ROOT/Log.fdb        the product's log database; when it is missing, the\n"
    "                      catalogue's database entry is installed\n";

}  // namespace orva::cli
