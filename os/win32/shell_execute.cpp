// Program launch through the shell, optionally waiting for the program's end.

#include "os/win32/handles.h"
#include "os/win32/wide_text.h"
#include "os/win32/win32_os.h"

namespace orva::os::win32 {
namespace {

constexpr DWORD kWaitSliceMs = 100;

// An empty text is passed as "not given", which the shell documents for
// every field used here (default verb, no parameters, current folder).
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

int32_t Win32Os::ShellExecute_AndWait(const std::string& Operation, const std::string& FileName,
                                      const std::string& Parameter, const std::string& Directory,
                                      uint16_t Show, bool bWait, std::string& Error,
                                      std::stop_token Stop) {
  try {
    const std::wstring verb = Widen(Operation);
    const std::wstring file = Widen(FileName);
    const std::wstring parameters = Widen(Parameter);
    const std::wstring directory = Widen(Directory);

    SHELLEXECUTEINFOW Info{};
    Info.cbSize = sizeof(Info);
    // No SEE_MASK_FLAG_NO_UI: the shell may show its own error dialogs.
    Info.fMask = SEE_MASK_NOCLOSEPROCESS;
    Info.hwnd = nullptr;
    Info.lpVerb = OrNull(verb);
    Info.lpFile = file.c_str();
    Info.lpParameters = OrNull(parameters);
    Info.lpDirectory = OrNull(directory);
    Info.nShow = Show;
    if (!ShellExecuteExW(&Info)) return -1;

    // May stay empty (a document handed to a program that was already
    // running); the wait and the exit-code query then fail and give -1.
    const KernelHandle process(Info.hProcess);
    if (bWait) {
      while (WaitForSingleObject(process.get(), kWaitSliceMs) == WAIT_TIMEOUT) {
        // Left running: its exit code reads STILL_ACTIVE.
        if (Stop.stop_requested()) break;
      }
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode)) return -1;
    return static_cast<int32_t>(exitCode);
  } catch (...) {
    Error = "EXCEPTION: Problem shell executing " + FileName;
    return -1;
  }
}

}  // namespace orva::os::win32
