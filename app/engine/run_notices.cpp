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

std::string TranslateNoticeText(std::string_view Text, const TTranslateFunc& Translate) {
    // An empty text stays empty: a catalogue answers "" with its header.
    if (!Translate || Text.empty())
        return std::string(Text);
    const std::size_t colon = Text.find(':');
    if (colon == std::string_view::npos)
        return Translate(Text);
    return Translate(Text.substr(0, colon)) + std::string(Text.substr(colon));
}

std::string RunNoticesText(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate) {
    if (Notices.empty())
        return {};
    const auto tr = [&](std::string_view text) { return Translate ? Translate(text) : std::string(text); };
    std::string text = tr(N_("The run has ended, but not everything is as asked:"));
    text += "\r\n";
    for (const TRunNotice& notice : Notices) {
        text += "\r\n";
        if (!notice.Name.empty())
            text += notice.Name + ": ";
        text += TranslateNoticeText(notice.Text, Translate);
    }
    return text;
}

}  // namespace app
