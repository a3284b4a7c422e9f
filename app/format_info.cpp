#include "app/format_info.h"

#include "base/strings.h"

namespace app {

std::string FormatNameByExt(const TFormatInfoArray& formats, std::string_view ext) {
    if (ext.starts_with('.')) ext.remove_prefix(1);
    // A name without extension must not pick a format that has none.
    if (ext.empty()) return "?";
    for (const TFormatInfo& format : formats)
        if (base::SameText(format.Ext, ext)) return format.Name;
    return "?";
}

std::vector<TFileTypeEntry> SourceDialogFileTypes(const TFormatInfoArray& formats) {
    std::vector<TFileTypeEntry> entries;
    std::string allMasks;
    for (const TFormatInfo& format : formats) {
        entries.push_back({format.Name, "*." + format.Ext});
        if (!allMasks.empty()) allMasks += ';';
        allMasks += entries.back().Mask;
    }
    if (!entries.empty()) entries.front().Mask = allMasks;
    return entries;
}

}  // namespace app
