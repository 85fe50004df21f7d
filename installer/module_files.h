// Where a module lives under the install root: the extension of its installed
// file, the installed file's name, and the name under which a download is
// saved. Pure text functions, safe on any thread.
#pragma once

#include <string>

#include "catalogue/module_info.h"

namespace orva {

// ".dll", ".exe", ".fdb" or ".unknown" for the module's type (lower-cased,
// then trimmed, compared exactly).
std::string ModuleFileExtension(const TModuleInfo& module);

// `moduleType` trimmed and then lower-cased: the text of a row's type cell.
std::string ModuleTypeText(const TModuleInfo& module);

// True for a name that names a file directly inside a folder: no "\", "/" or
// ":", and neither "." nor "..".
bool IsPlainFileName(const std::string& name);

// root + separator + name + extension, or "" when `name` is not a plain file
// name (such a module has no installed file).
std::string ModuleFileName(const std::string& root, const TModuleInfo& module);

// name + extension: the installed file's path relative to the root, or ""
// when `name` is not a plain file name.
std::string ModuleFileRelative(const TModuleInfo& module);

// The saved-name rule for a download URL: drop its 2nd to 9th characters, turn
// "/" into "\", keep what follows the last "\" or ":". For
// "http://host/dir/setup.exe" this is "setup.exe" (query text included).
std::string SavedFileNameOf(const std::string& url);

// "exe", "service", "viewer" and "installer" modules are programs: their
// installed file is made executable on POSIX.
bool IsProgramModule(const TModuleInfo& module);

// Leading and trailing spaces and controls removed, as the catalogue reads
// its texts.
std::string TrimText(const std::string& s);

}  // namespace orva
