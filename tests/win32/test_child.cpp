// A program for the launch tests. Command lines:
//   exit CODE MS           sleeps MS milliseconds, then ends with exit code CODE
//   report FILE [ARGS...]  writes its working folder and then each of ARGS, one
//                          per line, to FILE as UTF-8, and ends with exit code 0
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"exit" && argc == 4) {
    Sleep(static_cast<DWORD>(_wtoi(argv[3])));
    return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  }
  if (command == L"report" && argc >= 3) {
    FILE* out = _wfopen(argv[2], L"wb");
    if (out == nullptr) return 1;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::string text = Utf8(folder) + "\n";
    for (int i = 3; i < argc; ++i) text += Utf8(argv[i]) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
  }
  return 2;
}
