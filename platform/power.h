#pragma once

namespace platform {

// What ShutdownWindows is asked to do; force may be combined with each.
inline constexpr unsigned kEwxLogoff = 0;
inline constexpr unsigned kEwxShutdown = 1;
inline constexpr unsigned kEwxReboot = 2;
inline constexpr unsigned kEwxForce = 4;
inline constexpr unsigned kEwxPowerOff = 8;

/// Asks the system to switch the computer off (kEwxShutdown, kEwxPowerOff)
/// or to restart it (kEwxReboot); logging off alone is not offered. With
/// kEwxForce, programs that asked to delay the shutdown are not waited for;
/// services are still stopped in order, so nothing is cut off mid-write.
/// True when the system took the request; when the user may not switch the
/// computer off, nothing happens.
bool ShutdownWindows(unsigned Flags);

}  // namespace platform
