/*
 * Keeps a capped list of distinct names in arrival order, with a set of upper-cased keys beside it
 * for quick lookups; both change under one lock, so they stay in step.
 */
#include "app/metadata_output/metadata_info.h"

namespace app {

int IndexOfText(const base::TStringList& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (base::SameText(list[i], name)) return static_cast<int>(i);
    return -1;
}

bool TKnownMetadataNames::Add(std::string_view name) {
    std::scoped_lock lock(m_lock);
    // A nameless line names nothing the settings file could keep.
    if (name.empty() || m_names.size() >= kMaxKnownMetadataNames || !m_keys.insert(base::UpperCase(name)).second)
        return false;
    // The key went in as the last condition above, so an empty name or a full list leaves none
    // behind.
    m_names.emplace_back(name);
    return true;
}

bool TKnownMetadataNames::Contains(std::string_view name) const {
    std::scoped_lock lock(m_lock);
    return m_keys.contains(base::UpperCase(name));
}

base::TStringList TKnownMetadataNames::Names() const {
    std::scoped_lock lock(m_lock);
    return m_names;
}

void TKnownMetadataNames::Clear() {
    std::scoped_lock lock(m_lock);
    m_names.clear();
    m_keys.clear();
}

}  // namespace app
