#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace imaging {
class TFormatRegistry;
}

namespace app {

/// One image file format as the application offers it.
struct TFormatInfo {
    std::string Name;
    /// The format's masks joined by ";".
    std::string Masks;
    /// Default extension without the dot.
    std::string Ext;
    bool CanSave = false;
    /// The format holds several images.
    bool IsMulti = false;

    friend bool operator==(const TFormatInfo&, const TFormatInfo&) = default;
};
/// The formats in the imaging library's registration order.
using TFormatInfoArray = std::vector<TFormatInfo>;

/// One row per format of the registry, in its order.
TFormatInfoArray GetFormatInfoArray(const imaging::TFormatRegistry& registry);
/// GetFormatInfoArray of the imaging library's own registry.
TFormatInfoArray GetFormatInfoArray();

/// The Name of the first format whose default extension equals ext (a
/// leading "." dropped) without regard to case; "?" when none does, so an
/// extension that is only a format's second one (".jpeg") answers "?".
std::string FormatNameByExt(const TFormatInfoArray& formats, std::string_view ext);
/// FormatNameByExt over the imaging library's registered formats.
std::string FormatNameByExt(std::string_view ext);

/// ";ext;ext;...;": every extension (lower case, no dot) of every format's
/// masks, each once. The source list takes every file a format can load,
/// not only the formats that can also save: the source dialog offers them
/// all, and a chosen picture that the run then skipped would be lost work.
std::string SeparatedListOfSourceExtensions(const TFormatInfoArray& formats);

/// The file-type list of the source dialogs as a dialog filter
/// ("Name|Mask|Name|Mask"): per format its name and "*." + its default
/// extension, except that the first entry's mask is every entry's mask
/// joined by ";", so the dialog opens showing all images.
std::string SourceDialogFilter(const TFormatInfoArray& formats);

}  // namespace app
