/*
 * Copies the format registry into an array, from which the other functions derive a format's name,
 * a searchable list of extensions and a dialog filter. The overloads without an array read the
 * registry again on every call. Array order matters: the name lookup takes the first match, and
 * the filter treats its first entry differently.
 */
#include "app/common/format_info.h"

#include <algorithm>

#include "base/strings.h"
#include "imaging/format_registry.h"

namespace app {

TFormatInfoArray GetFormatInfoArray(const imaging::TFormatRegistry& registry) {
    TFormatInfoArray formats;
    // Nothing here increments index, so the loop relies on Enum to advance it and to return false
    // at the end.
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

std::string SeparatedListOfSourceExtensions(const TFormatInfoArray& formats) {
    // The opening ";" lets a search for ";ext;" match whole entries only: "jpe" is not found in
    // ";jpeg;".
    std::string list = ";";
    for (const TFormatInfo& format : formats) {
        std::string_view masks = format.Masks;
        while (!masks.empty()) {
            const std::size_t end = std::min(masks.find(';'), masks.size());
            const std::string_view mask = masks.substr(0, end);
            // After the last mask end equals the size, so end + 1 is cut back to stay within the
            // view.
            masks.remove_prefix(std::min(end + 1, masks.size()));
            if (!mask.starts_with("*.") || mask.size() < 3 || mask.find_first_of("*?", 2) != std::string_view::npos)
                continue;
            const std::string ext = base::LowerCase(mask.substr(2));
            if (list.find(";" + ext + ";") == std::string::npos) list += ext + ";";
        }
    }
    return list;
}

std::string SourceDialogFilter(const TFormatInfoArray& formats) {
    if (formats.empty()) return {};
    std::string allMasks;
    std::string rest;
    for (const TFormatInfo& format : formats) {
        const std::string mask = "*." + format.Ext;
        if (!allMasks.empty()) allMasks += ';';
        allMasks += mask;
        // Formats A (ext "a") and B (ext "b") give "A|*.a;*.b|B|*.b".
        if (&format != &formats.front()) rest += '|' + format.Name + '|' + mask;
    }
    return formats.front().Name + '|' + allMasks + rest;
}

}  // namespace app
