/*
 * Converts between a dropped-files block and a list of names. ParseDropFiles checks the head and
 * lets fWide choose the eight-bit or the UTF-16 reader; MakeDropFiles builds the same layout. A
 * bad head gives an empty list.
 */
#include "shellext/platform/drop_files.h"

#include <cstring>

#include "base/text_encoding.h"
#include "shellext/platform/global_memory.h"

namespace shellext::platform {

namespace {

std::vector<std::string> ParseEightBitNames(std::span<const std::uint8_t> names) {
    std::vector<std::string> result;
    std::size_t pos = 0;
    while (pos < names.size()) {
        const void* end = std::memchr(names.data() + pos, 0, names.size() - pos);
        // A last name without its closing zero is dropped; the names before it are kept.
        if (end == nullptr) break;
        std::size_t length = static_cast<const std::uint8_t*>(end) - (names.data() + pos);
        if (length == 0) break;
        result.emplace_back(reinterpret_cast<const char*>(names.data() + pos), length);
        pos += length + 1;
    }
    return result;
}

std::vector<std::string> ParseWideNames(std::span<const std::uint8_t> names) {
    std::vector<std::string> result;
    std::u16string name;
    // A trailing odd byte cannot hold a character and is not looked at.
    for (std::size_t pos = 0; pos + 2 <= names.size(); pos += 2) {
        // Units are stored low byte first: 0x34 0x12 becomes 0x1234.
        auto unit = static_cast<char16_t>(names[pos] | (names[pos + 1] << 8));
        if (unit != 0) {
            name.push_back(unit);
            continue;
        }
        // A zero with nothing collected before it is the empty name that ends the list.
        if (name.empty()) break;
        result.push_back(base::Utf16ToUtf8(name));
        name.clear();
    }
    return result;
}

}  // namespace

std::vector<std::string> ParseDropFiles(std::span<const std::uint8_t> block) {
    com::DROPFILES head;
    if (block.size() < sizeof head) return {};
    // Copied out because the bytes need not be aligned for a DROPFILES.
    std::memcpy(&head, block.data(), sizeof head);
    // Names inside the head would be read from its own fields.
    if (head.pFiles < sizeof head || head.pFiles > block.size()) return {};
    // An offset equal to the block's size passes the check and leaves no names to read.
    std::span<const std::uint8_t> names = block.subspan(head.pFiles);
    return head.fWide != 0 ? ParseWideNames(names) : ParseEightBitNames(names);
}

std::vector<std::string> DragQueryFiles(com::HDROP drop) { return ParseDropFiles(GlobalBytes(drop)); }

std::vector<std::uint8_t> MakeDropFiles(const std::vector<std::string>& names, bool wide) {
    com::DROPFILES head{};
    head.pFiles = sizeof head;
    head.fWide = wide ? com::kTrue : com::kFalse;
    std::vector<std::uint8_t> block(sizeof head);
    std::memcpy(block.data(), &head, sizeof head);
    auto terminate = [&] { block.insert(block.end(), wide ? 2 : 1, 0); };
    for (const std::string& name : names) {
        if (wide) {
            for (char16_t unit : base::Utf8ToUtf16(name)) {
                block.push_back(static_cast<std::uint8_t>(unit & 0xFF));
                block.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
        } else {
            block.insert(block.end(), name.begin(), name.end());
        }
        terminate();
    }
    // The extra zero is the empty name ending the list: "a" and "b" in eight-bit form give a 0 b 0
    // 0, 25 bytes with the head. An empty entry in names would read back as this end.
    terminate();
    return block;
}

}  // namespace shellext::platform
