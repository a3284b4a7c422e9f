#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace shellext {

/// 1 switches the debug log on. Set by a class factory when the registry's
/// "Debugging" value is "1"; never switched off while the library is loaded.
extern std::atomic<std::int32_t> Debugging;

/// Appends Msg and CR LF to "Halvine64.log" in the folder of the registered
/// library (the current folder when the registry names none), working the
/// path out on the first call. Never raises: a line that cannot be written
/// is dropped, so the log can never break a call of the file manager. Each
/// line goes out in one append, so lines of several threads do not mix.
void ExportDebugInfo(std::string_view Msg) noexcept;

/// ExportDebugInfo of the parts (texts and integers) joined, while
/// Debugging is 1. The line is put together here, so that nothing is built
/// (and nothing can fail) at the caller while the log is off.
template <typename... Parts>
void DebugLog(const Parts&... parts) noexcept {
    if (Debugging.load() != 1) return;
    try {
        std::string line;
        auto append = [&line](const auto& part) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>)
                line += std::to_string(part);
            else
                line += std::string_view(part);
        };
        (append(parts), ...);
        ExportDebugInfo(line);
    } catch (...) {
        // A line that cannot be made is dropped like one that cannot be written.
    }
}

/// The log's path in use; empty before the first line.
std::string DebugFileName();

/// Forgets the log's path and switches the log off, as a fresh load of the
/// library would be; a harness that plays several loads in one process
/// starts each from here.
void ResetDebugLog();

}  // namespace shellext
