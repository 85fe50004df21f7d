// Windows-style service control over systemd's D-Bus API (sd-bus). A service
// name "x" is the unit "x.service". As root the manager is reached through its
// private socket when present (no D-Bus daemon needed), otherwise through the
// system bus. Every call opens and closes its own connection, so the functions
// hold no state and may run on several threads at once. None of them throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace orva::os::posix {

// True when "<service>.service" is a valid unit name that can be started (a
// plain name or a template instance, not a bare template).
bool IsValidServiceName(const std::string& service);

// Starts the unit and waits until it is active (true) or its start has ended
// otherwise (false). A unit that is not inactive or failed when asked (already
// running, starting, reloading or stopping) gives false without waiting. A stop
// requested on `stop` ends the wait (the start goes on): false unless active.
bool StartService(const std::string& service, std::stop_token stop = {});

// Stops the unit and waits until it is inactive or failed (true). A unit that
// is already inactive or failed gives true at once. A stop requested on `stop`
// ends the wait as for a start.
bool StopService(const std::string& service, std::stop_token stop = {});

// Appends the lower-cased names (without ".service") of the service units that
// match `stateMask` (SERVICE_ACTIVE: any state but inactive and failed;
// SERVICE_INACTIVE: inactive or failed), loaded units and installed unit files
// alike, sorted and without repeats. A type mask without the Win32 service bits
// matches nothing. False when the manager cannot be reached.
bool ListServices(uint32_t typeMask, uint32_t stateMask, std::vector<std::string>& names);

// How long a start or stop waits for a unit whose own time-out is `timeoutUsec`
// microseconds (0 or infinity: none): that time-out plus a margin, or a default.
std::chrono::milliseconds ServiceWaitBound(uint64_t timeoutUsec);

}  // namespace orva::os::posix
