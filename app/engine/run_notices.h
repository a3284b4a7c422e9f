#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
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
    /// True the first time the run meets Cause: a cause that lies in the
    /// run rather than in one file is shown once, whichever worker meets it.
    bool FirstOfRun(std::string_view Cause);

private:
    std::mutex m_lock;  // guards m_notices and m_causes
    std::vector<TRunNotice> m_notices;
    std::set<std::string, std::less<>> m_causes;
};

/// The translated text of one notice (the part before its first colon
/// translated), and one line per notice, "name: text", in their order.
std::string TranslateNoticeText(std::string_view Text, const TTranslateFunc& Translate);
std::vector<std::string> RunNoticeLines(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate);

}  // namespace app
