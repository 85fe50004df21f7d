// Owners for the Win32 handles the OS layer opens, so that every path,
// failures included, closes them.
#pragma once

#include <utility>

#include "os/win32/windows_api.h"

namespace orva::os::win32 {

template <typename Handle, BOOL(WINAPI* Close)(Handle)>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) Close(std::exchange(handle_, nullptr));
  }

 private:
  Handle handle_ = nullptr;
};

// Service control manager and service handles.
using ServiceHandle = UniqueHandle<SC_HANDLE, &CloseServiceHandle>;
// Process, thread and file handles. INVALID_HANDLE_VALUE is not stored here:
// callers turn it into an empty handle.
using KernelHandle = UniqueHandle<HANDLE, &CloseHandle>;

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as a null handle.
inline KernelHandle OpenFileHandle(HANDLE handle) {
  return KernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace orva::os::win32
