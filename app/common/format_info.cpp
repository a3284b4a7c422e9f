#include "app/common/format_info.h"

#include "base/strings.h"
#include "imaging/format_registry.h"

namespace app {

TFormatInfoArray GetFormatInfoArray(const imaging::TFormatRegistry& registry) {
    TFormatInfoArray formats;
    std::int32_t index = 0;
    TFormatInfo info;
    while (registry.Enum(index, info.Name, info.Ext, info.Masks, info.CanSave, info.IsMulti)) formats.push_back(info);
    return formats;
}

TFormatInfoArray GetFormatInfoArray() { return GetFormatInfoArray(imaging::FormatRegistry()); }

std::string FormatNameByExt(const TFormatInfoArray& formats, std::string_view ext) {
    if (ext.starts_with('.')) ext.remove_prefix(1);
    // A name without extension must not pick a format that has none.
    if (ext.empty()) return "?";
    for (const TFormatInfo& format : formats)
        if (base::SameText(format.Ext, ext)) return format.Name;
    return "?";
}

std::string FormatNameByExt(std::string_view ext) { return FormatNameByExt(GetFormatInfoArray(), ext); }

std::string SourceDialogFilter(const TFormatInfoArray& formats) {
    if (formats.empty()) return {};
    std::string allMasks;
    std::string rest;
    for (const TFormatInfo& format : formats) {
        const std::string mask = "*." + format.Ext;
        if (!allMasks.empty()) allMasks += ';';
        allMasks += mask;
        if (&format != &formats.front()) rest += '|' + format.Name + '|' + mask;
    }
    return formats.front().Name + '|' + allMasks + rest;
}

}  // namespace app
