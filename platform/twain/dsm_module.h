#pragma once

// Where the scanner protocol meets the system: the data-source manager
// library with its entry, and the message pump a source's own window needs
// while the program waits for a page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/twain/twain_types.h"

namespace platform::twain {

/// The data-source manager library.
class TTwainModule {
public:
    virtual ~TTwainModule() = default;
    /// Loads the library and answers its entry; an empty entry when the
    /// library or its entry is missing, and nothing stays loaded then.
    virtual TDsmEntry Load() = 0;
    /// Lets the library go; nothing when none is loaded.
    virtual void Unload() = 0;
};

/// The names the manager library is looked for under, in this order.
std::vector<std::string> ManagerLibraryNames();

/// The system's manager library, searched under names (by the system's
/// library search when a name has no folder) with its entry "DSM_Entry".
std::unique_ptr<TTwainModule> SystemTwainModule(std::vector<std::string> names = ManagerLibraryNames());

/// One message of the program's queue, as a source is offered it.
struct TPumpMessage {
    std::uint32_t Message = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
};

/// The program's message loop, turned inside out for the acquisition loop.
class TMessagePump {
public:
    virtual ~TMessagePump() = default;
    /// Waits for the next message; false when the program is quitting.
    virtual bool NextMessage(TPumpMessage& Msg) = 0;
    /// Handles a message the source did not take as the program would.
    virtual void Dispatch(const TPumpMessage& Msg) = 0;
};

}  // namespace platform::twain
