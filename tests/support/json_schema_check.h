// Checks a JSON document that orva-install wrote against the schema the
// package ships for it (packaging/schema), with tests/support/validate_json.py
// and python3-jsonschema. The test target defines ORVA_SOURCE_DIR.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace orva::test {

// The validator's findings for `document` against packaging/schema/`schema`;
// empty when the document is valid. A validator that cannot run is a finding.
inline std::string SchemaProblems(const std::string& schema, const std::string& document,
                                  const std::filesystem::path& scratch) {
  const std::filesystem::path file = scratch / ("schema-check-" + schema);
  {
    std::ofstream out(file, std::ios::binary);
    out << document;
    if (!out) return "cannot write " + file.string();
  }
  const std::string source = ORVA_SOURCE_DIR;
  const std::string command = "python3 '" + source + "/tests/support/validate_json.py' '" + source +
                              "/packaging/schema/" + schema + "' '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start the validator";
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(file);
  if (status != 0 && output.empty())
    output = "the validator failed with status " + std::to_string(status);
  return status == 0 ? std::string() : output;
}

}  // namespace orva::test
