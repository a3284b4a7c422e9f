/*
 * Stores the items of a menu in drawing order and adds new ones from the records that extensions
 * pass in. An insertion first checks the record, then settles the position, fills a fresh item
 * from the parts named by the mask, and only then touches the menu, so a refused call leaves it as
 * it was.
 */
#include "shellext/platform/menu.h"

#include <algorithm>

namespace shellext::platform {

void TMenu::InsertAt(std::size_t position, TMenuItem item) {
    // Clamped because an iterator beyond the end is undefined: position 9 in a menu of 3 items
    // becomes 3, an append.
    position = std::min(position, m_items.size());
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
}

std::ptrdiff_t TMenu::PositionOf(com::UINT id) const {
    auto found = std::find_if(m_items.begin(), m_items.end(), [id](const TMenuItem& item) { return item.Id == id; });
    return found == m_items.end() ? -1 : found - m_items.begin();
}

com::BOOL InsertMenuItem(com::HMENU menu, com::UINT item, com::BOOL byPosition, const com::MENUITEMINFOA* info) {
    // A record of another size is not ours to read: its fields may lie elsewhere.
    if (menu == nullptr || info == nullptr || info->cbSize != sizeof(com::MENUITEMINFOA)) return com::kFalse;
    std::size_t position = item;
    if (byPosition == com::kFalse) {
        std::ptrdiff_t found = menu->PositionOf(item);
        if (found < 0) return com::kFalse;
        position = static_cast<std::size_t>(found);
    }
    TMenuItem entry;
    if (info->fMask & com::MIIM_ID) entry.Id = info->wID;
    if (info->fMask & com::MIIM_STATE) entry.State = info->fState;
    if (info->fMask & (com::MIIM_TYPE | com::MIIM_FTYPE)) entry.Type = info->fType;
    if (info->fMask & com::MIIM_CHECKMARKS) {
        entry.Checked = info->hbmpChecked;
        entry.Unchecked = info->hbmpUnchecked;
    }
    // Reads entry.Type, so the type must be taken first; with MIIM_STRING alone it is still the
    // default MFT_STRING.
    if ((info->fMask & (com::MIIM_TYPE | com::MIIM_STRING)) && entry.Type == com::MFT_STRING &&
        info->dwTypeData != nullptr)
        entry.Text = info->dwTypeData;
    menu->InsertAt(position, std::move(entry));
    return com::kTrue;
}

}  // namespace shellext::platform
