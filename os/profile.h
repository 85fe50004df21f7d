// Settings (INI) files with the profile-function semantics: every write updates
// the file at once; other sections, keys, comments and blank lines stay exactly
// as they were; section and key names match without regard to case; a missing
// section is appended. Bytes are kept as they are (no re-encoding).
#pragma once

#include <string>

namespace orva::os {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // The value of Key in Section, or Default when either is missing.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;

  // Writes Key=Value into Section. Throws orva::Error("Unable to write to <file>")
  // when the file cannot be written; the file then keeps its old content.
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);

 private:
  std::string FFileName;
};

}  // namespace orva::os
