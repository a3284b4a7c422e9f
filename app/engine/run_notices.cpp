#include "app/engine/run_notices.h"

#include "app/common/translatable.h"

namespace app {

namespace {

// The imaging library's words for a damaged source (TImageData::Damage),
// which reach the rows and the end of the run untranslated: here for the
// catalogue.
[[maybe_unused]] constexpr const char* kDamageTexts[] = {N_("data ends early"), N_("corrupt data")};

}  // namespace

void TRunNotices::Add(std::string Name, std::string Text) {
    std::scoped_lock lock(m_lock);
    m_notices.push_back({std::move(Name), std::move(Text)});
}

std::vector<TRunNotice> TRunNotices::Take() {
    std::scoped_lock lock(m_lock);
    return std::exchange(m_notices, {});
}

bool TRunNotices::FirstOfRun(std::string_view Cause) {
    std::scoped_lock lock(m_lock);
    return m_causes.emplace(Cause).second;
}

std::string TranslateNoticeText(std::string_view Text, const TTranslateFunc& Translate) {
    // An empty text stays empty: a catalogue answers "" with its header.
    if (!Translate || Text.empty())
        return std::string(Text);
    const std::size_t colon = Text.find(':');
    if (colon == std::string_view::npos)
        return Translate(Text);
    return Translate(Text.substr(0, colon)) + std::string(Text.substr(colon));
}

std::vector<std::string> RunNoticeLines(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate) {
    std::vector<std::string> lines;
    lines.reserve(Notices.size());
    for (const TRunNotice& notice : Notices) {
        std::string line;
        if (!notice.Name.empty())
            line = notice.Name + ": ";
        line += TranslateNoticeText(notice.Text, Translate);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace app
