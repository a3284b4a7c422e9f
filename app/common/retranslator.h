#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/form.h"

namespace app {

/// Turns an English text into the interface language.
using TTranslateFunc = std::function<std::string(std::string_view)>;

/// One translated property, remembered with its English text.
struct TTP_RetranslatorItem {
    platform::ui::TComponent* obj = nullptr;
    std::string Propname;  // "Caption", "Hint", "Text" or "Items"
    std::string OldValue;  // the untranslated text (items: one per line)
    platform::ui::TComponent* Parent = nullptr;  // owning combo box of an item list
    std::string LastValue;  // what the last translation wrote (input texts)
};

/// Translates the texts of one window and translates them again, from the
/// remembered English, whenever the language changes.
class TTP_Retranslator {
public:
    explicit TTP_Retranslator(TTranslateFunc translate);

    std::string TextDomain = "default";

    /// Leaves a property of every control of a class alone (e.g. the items
    /// of every "TRadioGroup", which the program fills itself).
    void GlobalIgnoreClassProperty(std::string_view className, std::string_view propName);
    /// Leaves one property of one control alone (e.g. "cmbLNGP", "Items").
    void Ignore(std::string_view componentName, std::string_view propName);

    /// Translates the form and every component of it, remembering each
    /// English text for Execute.
    void TranslateComponent(platform::ui::TForm& form);
    /// Translates the text properties of one component.
    void TranslateProperties(platform::ui::TComponent& component);

    void Remember(platform::ui::TComponent* obj, std::string PropName, platform::ui::TComponent* KvrParent,
                  std::string OldValue);
    /// Translates every remembered text again, in the order remembered.
    void Execute();

    const std::vector<TTP_RetranslatorItem>& Items() const { return m_items; }

private:
    bool Ignored(const platform::ui::TComponent& c, std::string_view propName) const;
    void TranslateOneProperty(platform::ui::TComponent& c, std::string_view propName);
    base::TStringList TranslateLines(const base::TStringList& lines) const;

    TTranslateFunc m_translate;
    std::vector<std::pair<std::string, std::string>> m_classIgnores;
    std::vector<std::pair<std::string, std::string>> m_componentIgnores;
    std::vector<TTP_RetranslatorItem> m_items;
};

}  // namespace app
