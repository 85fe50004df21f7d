/*
 * Runs the minisign binary through RunCommand to generate key pairs, sign files and verify
 * signatures in tests. Generation writes <stem>.pub and <stem>.sec into a folder and reads the
 * public key text back from the .pub file. Signing and verification take those paths from the
 * MinisignKeyPair and return minisign's exit code and output for the test to judge.
 */
#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orva::test {
namespace {

// Gives the second line of the file, the key line in minisign's .pub format. A missing or one-line
// file gives an empty string, because a failed getline clears line.
std::string SecondLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  return line;
}

// Single quotes for sh: the password travels through a pipe, never argv.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  // Each quote inside the text closes the quoted string, adds an escaped quote and reopens it, so
  // it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool MinisignAvailable() { return RunCommand({"minisign", "-v"}).exitCode == 0; }

MinisignKeyPair MinisignGenerate(const std::filesystem::path& dir, const std::string& stem,
                                 const std::string& password) {
  MinisignKeyPair key{dir / (stem + ".pub"), dir / (stem + ".sec"), {}};
  CommandResult r;
  // With a password, minisign reads it twice from standard input, once to enter and once to
  // confirm. It is therefore piped in through printf, since RunCommand gives the child /dev/null
  // as input.
  if (password.empty()) {
    r = RunCommand({"minisign", "-G", "-f", "-W", "-p", key.PublicKeyFile.string(), "-s",
                    key.SecretKeyFile.string()});
  } else {
    r = RunCommand({"sh", "-c",
                    "printf '%s\\n%s\\n' " + Quoted(password) + " " + Quoted(password) +
                        " | minisign -G -f -p " + Quoted(key.PublicKeyFile.string()) + " -s " +
                        Quoted(key.SecretKeyFile.string())});
  }
  // A failure is recorded but does not stop the function: the pair is still returned, and
  // PublicKey may then be empty.
  if (r.exitCode != 0) ADD_FAILURE() << "minisign -G failed: " << r.output;
  key.PublicKey = SecondLine(key.PublicKeyFile);
  return key;
}

CommandResult MinisignSign(const MinisignKeyPair& key, const std::filesystem::path& file,
                           bool legacy, const std::string& trustedComment) {
  std::vector<std::string> argv = {"minisign", "-S",         "-W", "-s", key.SecretKeyFile.string(),
                                   "-m",       file.string()};
  if (legacy) argv.push_back("-l");
  if (!trustedComment.empty()) {
    argv.push_back("-t");
    argv.push_back(trustedComment);
  }
  return RunCommand(argv);
}

CommandResult MinisignVerify(const MinisignKeyPair& key, const std::filesystem::path& file) {
  return RunCommand({"minisign", "-V", "-p", key.PublicKeyFile.string(), "-m", file.string()});
}

}  // namespace orva::test
