/*
 * Converts text between UTF-8 and UTF-16 at the Win32 boundary and turns system error codes into
 * words. Each conversion calls the API twice: first with no buffer to learn the length, then to
 * fill a string of exactly that length.
 */
#include "os/win32/wide_text.h"

#include "core/error.h"

namespace orva::os::win32 {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  if (text.find('\0') != std::string_view::npos)
    throw Error("Text with an embedded NUL cannot be passed to the system");
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  // With MB_ERR_INVALID_CHARS, a malformed byte sequence makes this call return 0. The second call
  // uses the same input and flag, so its result is not checked.
  if (length <= 0) throw Error("Text is not valid UTF-8");
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  // A failed conversion gives an empty text rather than an error.
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
  // The buffer FormatMessageW allocated is freed whether or not a message came back.
  LocalFree(buffer);
  // Trailing line breaks, spaces and full stops are trimmed so the message can end a sentence such
  // as "Unable to move a to b: <message>".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  // A code the system has no text for reads, for example, "system error 12345".
  if (message.empty()) return "system error " + std::to_string(code);
  return Narrow(message);
}

}  // namespace orva::os::win32
