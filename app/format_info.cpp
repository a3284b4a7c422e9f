/*
 * Finds a format's name by its extension and builds the filter text of a file dialog, both from
 * the caller's list of formats.
 */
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
    // With entries A (a) and B (b) this gives "A|*.a;*.b|B|*.b": the first entry's name carries
    // all masks, and its own mask gets no separate line.
    return formats.front().Name + '|' + allMasks + rest;
}

}  // namespace app
