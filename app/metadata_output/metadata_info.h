#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/strings.h"

namespace app {

/// The most names remembered. Real files bring a few hundred; a crafted
/// settings file or EXIF block could bring any number.
inline constexpr std::size_t kMaxKnownMetadataNames = 4096;

/// Every parameter name the export has met, in the order met, compared
/// without regard to case. Workers of a run add to it while the dialog and
/// the settings file read it between runs: every access takes the lock.
class TKnownMetadataNames {
public:
    /// Appends the name unless it is empty, there already or the list is
    /// full; answers whether it was added.
    bool Add(std::string_view name);
    bool Contains(std::string_view name) const;
    /// A copy of the names in their order.
    base::TStringList Names() const;
    void Clear();

private:
    mutable std::mutex m_lock;  // guards m_names and m_keys
    base::TStringList m_names;
    std::unordered_set<std::string> m_keys;  // the names upper-cased, for the lookups
};

/// The metadata settings of a run: what the export writes and how, and what
/// the write-back puts into each written JPEG.
struct TMetadataInfo {
    /// Export the metadata of each output image to a file.
    bool Export2Text = false;
    /// 0: all parameters; 1: only the chosen ones.
    std::int32_t LoadAll = 0;
    /// 0 text lines, 1 HTML font lines, 2 HTML table rows.
    std::int32_t Format = 0;
    /// The chosen parameter names (compared without regard to case).
    base::TStringList Params;
    /// Every name known so far. Shared: a copy of the record taken for a
    /// run adds to the same list as the record the dialog shows.
    std::shared_ptr<TKnownMetadataNames> AllPars = std::make_shared<TKnownMetadataNames>();
    /// Copy the source's metadata into the written JPEG.
    bool CopyToTarget = false;
    std::string NewAuthor;
    std::string NewTitle;
    std::string NewSubject;
    std::string NewComments;
    /// Add the GPS position found for the image.
    bool AppendGPS = true;
    /// Keep the EXIF thumbnail.
    bool KeepThumbnail = false;
};

/// The index of name in list compared without regard to case; -1 when absent.
int IndexOfText(const base::TStringList& list, std::string_view name);

}  // namespace app
