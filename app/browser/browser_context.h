#pragma once

// What the image browser and its windows take from the main window. The
// browser is written against this record, not against the main window, so
// that it needs no more of it than this.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "base/strings.h"
#include "imaging/format_registry.h"
#include "imaging/resample.h"

namespace app {

/// Shows Text under Caption in the program's message box with the buttons
/// and icon of Flags; answers the button pressed. Texts come translated.
using TMessageFunc = std::function<int(const std::string& Text, std::string_view Caption, unsigned Flags)>;

struct TBrowserContext {
    TTranslateFunc Translate = [](std::string_view text) { return std::string(text); };
    TMessageFunc MessageBox;
    /// The file formats images are loaded with.
    std::function<const imaging::TFormatRegistry&()> Registry = []() -> const imaging::TFormatRegistry& {
        return imaging::FormatRegistry();
    };
    /// The main window's "Autorotate".
    std::function<bool()> Autorotate = [] { return false; };
    /// The main window's resampling filter.
    std::function<imaging::TResizeFilter()> ResampleFilter = [] { return imaging::rfBicubic; };
    /// The items of the main window's "Filter to apply", translated.
    std::function<base::TStringList()> QuickFilterItems;
    /// The quick filter a new record takes (the main window's choice).
    std::function<std::int32_t()> NewFilterIndex = [] { return 0; };
    /// Adds the GPS position lines of an image to its information list,
    /// when GPS retrieval is on and points are loaded; empty: none.
    std::function<void(base::TStringList& List)> AddGPSLines;
    /// The folder of the frame templates; empty: the "frames" folder
    /// beside the program.
    std::string FramesFolder;
    /// Brings the main window to the front when the browser closes.
    std::function<void()> ShowMainWindow;
};

}  // namespace app
