#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/common/retranslator.h"

namespace app {

/// One thing the end of a run tells the user: a file's name (empty for the
/// run as a whole) and what happened, untranslated. The text's part before
/// a colon is one sentence of the catalogue, as with worker messages.
struct TRunNotice {
    std::string Name;
    std::string Text;
    bool operator==(const TRunNotice&) const = default;
};

/// What a run has to say at its end besides its rows: damaged sources
/// written as far as they could be read, a gallery page not written.
/// Workers add to it; the UI thread takes it all at the end of the run.
class TRunNotices {
public:
    void Add(std::string Name, std::string Text);
    /// The notices in the order they came, leaving none.
    std::vector<TRunNotice> Take();

private:
    std::mutex m_lock;  // guards m_notices
    std::vector<TRunNotice> m_notices;
};

/// The translated text of one notice (the part before its first colon
/// translated) and the box text of a run's notices; empty for none.
std::string TranslateNoticeText(std::string_view Text, const TTranslateFunc& Translate);
std::string RunNoticesText(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate);

}  // namespace app
