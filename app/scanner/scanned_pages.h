#pragma once

#include <string>

#include "base/strings.h"

namespace app {

/// The page files a run from the scanner wrote. They are deleted at the
/// run's end, and at the latest when the list goes (a window closed while
/// a run was being ended), so no page outlives the program.
class TScannedPages {
public:
    TScannedPages() = default;
    ~TScannedPages() { DeleteAll(); }
    TScannedPages(const TScannedPages&) = delete;
    TScannedPages& operator=(const TScannedPages&) = delete;

    void Add(std::string FileName) { m_names.push_back(std::move(FileName)); }
    const base::TStringList& Names() const { return m_names; }
    /// Deletes every page listed and forgets them; answers their names.
    base::TStringList DeleteAll();

private:
    base::TStringList m_names;
};

}  // namespace app
