// The product's settings file "ORVA.ini" in the install root, prepared the
// same way by both front ends before the database page reads and writes it.
#pragma once

#include <string>

namespace orva {

// The settings file's path under the current install root.
std::string SettingsFilePath();

// Whether the settings file exists; a symbolic link in its place throws
// orva::Error naming it (it is never read through).
bool SettingsFileExists();

// Creates the settings file empty when it is missing and makes sure the root
// can take its next version (the settings writer replaces it through a new
// file beside it). A symbolic link in its place is never followed: it is an
// error naming it, so neither the reads nor the writes of the database page
// reach a file outside the root. Throws orva::Error with a message naming the
// file and the reason; the install root must exist.
void PrepareSettingsFile();

}  // namespace orva
