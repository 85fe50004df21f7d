// The checks a run makes on its deployment settings before it touches
// anything. Both front ends load the settings through LoadDeploymentSettings,
// which applies CheckDeploymentSettings, so a new setting gets its rule here
// and both refuse it the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/deployment_settings.h"

namespace orva {

// Folders never accepted as the install root: the filesystem's root and the
// system's own folders, where replacing and removing files as a module's
// archive asks would damage the machine. A root inside one of them
// (/opt/orva, /srv/orva) is fine.
inline constexpr const char* kSystemFolders[] = {
    "/",        "/bin",     "/boot",      "/dev",       "/etc",      "/home",      "/lib",
    "/lib32",   "/lib64",   "/libx32",    "/media",     "/mnt",      "/opt",       "/proc",
    "/root",    "/run",     "/sbin",      "/srv",       "/sys",      "/tmp",       "/usr",
    "/usr/bin", "/usr/lib", "/usr/lib64", "/usr/local", "/usr/sbin", "/usr/share", "/var",
    "/var/lib", "/var/log", "/var/tmp"};

// Why `root` cannot be the install root, or nothing: it must be an absolute
// path and neither be nor lead (through links) to one of kSystemFolders.
std::optional<std::string> InstallRootProblem(const std::string& root);

// Why `mirror` cannot name a download mirror, or nothing. A mirror is an
// http:// or https:// address (the scheme in any letter case) without blanks
// or control characters, or the absolute path of an offline layout folder.
// The reason reads after the mirror's name: "must be an http:// or https://
// URL or an offline layout folder, not \"127.0.0.1:8080\"". The command
// line's --mirror and the deployment file's [Mirrors] keys both answer to it.
std::optional<std::string> MirrorProblem(const std::string& mirror);

// Throws orva::Error naming `path` and the setting for the first setting that
// cannot be used: a time limit below one second (0 would turn it off, so a
// stalled transfer or login would hang the run) or an unusable install root.
void CheckDeploymentSettings(const TDeploymentSettings& settings, const std::string& path);

// A warning when the file `path` holds a database password and can be read
// by its group or by others, as ssh warns about a private key; nothing
// otherwise (the file missing included).
std::optional<std::string> DeploymentFileWarning(const TDeploymentSettings& settings,
                                                 const std::string& path);

// Every warning a front end shows about the deployment file `path` the
// settings came from: the loader's (unknown sections and keys), then
// DeploymentFileWarning's. Both programs print these the same way.
std::vector<std::string> DeploymentWarnings(const TDeploymentSettings& settings,
                                            const std::string& path);

}  // namespace orva
