#pragma once

#include <string>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext::platform {

/// One entry of a menu as the host will draw it.
struct TMenuItem {
    com::UINT Id = 0;
    com::UINT Type = com::MFT_STRING;
    com::UINT State = com::MFS_ENABLED;
    std::string Text;
    /// Pictures beside the item when it is checked and when it is not.
    com::HBITMAP Checked = nullptr;
    com::HBITMAP Unchecked = nullptr;
};

/// A menu that a host builds and extensions add items to; its handle is a
/// pointer to it. The host owns it.
class TMenu {
public:
    const std::vector<TMenuItem>& Items() const { return m_items; }
    /// Inserts before the item at position; past the end appends.
    void InsertAt(std::size_t position, TMenuItem item);
    /// The position of the item with that command identifier, or -1.
    std::ptrdiff_t PositionOf(com::UINT id) const;

private:
    std::vector<TMenuItem> m_items;
};

/// Inserts an item described by info, before the item at position item
/// (byPosition) or before the item whose identifier is item. Only the parts
/// fMask names are taken; the text is copied. Answers kFalse, inserting
/// nothing, for a null menu or record, a record of another size, or an
/// identifier that no item has.
com::BOOL InsertMenuItem(com::HMENU menu, com::UINT item, com::BOOL byPosition, const com::MENUITEMINFOA* info);

}  // namespace shellext::platform
