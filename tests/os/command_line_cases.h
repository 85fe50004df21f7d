// Windows command-line parameter strings and the arguments a Windows program's
// C runtime makes of them. Plain C++, shared by the splitter's own test and the
// launch tests (which check that the arguments reach the started program).
#pragma once

#include <string>
#include <vector>

namespace orva::test {

struct CommandLineCase {
  std::string line;
  std::vector<std::string> args;
};

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {"", {}},
      {"a b c", {"a", "b", "c"}},
      {"  lots \t of   blanks  ", {"lots", "of", "blanks"}},
      {R"("C:\Program Files\ORVA\svc.exe" /install)",
       {R"(C:\Program Files\ORVA\svc.exe)", "/install"}},
      {R"(--name="ORVA Service" /S)", {"--name=ORVA Service", "/S"}},
      {R"("" x "")", {"", "x", ""}},
      {R"("abc" d e)", {"abc", "d", "e"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {R"(ab" c d)"}},
      {R"(say \"hi\")", {"say", R"("hi")"}},
      {R"(C:\dir\ "x")", {R"(C:\dir\)", "x"}},
      {R"("ends in backslash\\")", {R"(ends in backslash\)"}},
      {R"("not closed   at all)", {"not closed   at all"}},
      {"caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80", {"caf\xC3\xA9", "\xD0\xBC\xD0\xB8\xD1\x80"}},
  };
  return cases;
}

}  // namespace orva::test
