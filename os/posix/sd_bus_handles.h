// Owning handles for sd-bus objects, so every connection, message and error is
// released on every path.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>

namespace orva::os::posix {

struct SdBusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SdBusMessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

using SdBus = std::unique_ptr<sd_bus, SdBusUnref>;
using SdBusMessage = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;

// An sd_bus_error that frees itself.
class SdBusError {
 public:
  SdBusError() = default;
  SdBusError(const SdBusError&) = delete;
  SdBusError& operator=(const SdBusError&) = delete;
  ~SdBusError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }
  void reset() { sd_bus_error_free(&error_); }

 private:
  sd_bus_error error_{nullptr, nullptr, 0};  // SD_BUS_ERROR_NULL, without the C99 literal
};

// A malloc'ed string handed out by sd-bus.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using SdString = std::unique_ptr<char, FreeDeleter>;

// A NULL-terminated, malloc'ed array of malloc'ed strings handed out by sd-bus.
struct StrvDeleter {
  void operator()(char** strv) const {
    for (char** p = strv; p != nullptr && *p != nullptr; ++p) std::free(*p);
    std::free(strv);
  }
};
using SdStrv = std::unique_ptr<char*, StrvDeleter>;

}  // namespace orva::os::posix
