/*
 * Translates the texts of a form's components and keeps each English original beside its
 * component, so the same texts can be translated again later. TranslateComponent makes the first
 * pass and fills m_items; Execute then walks that list and derives each new text from the
 * remembered English, not from what is on screen. The ignore rules are consulted only while the
 * list is being filled, so they have to be registered before that pass. The list holds plain
 * pointers, so the components must live as long as it is used.
 */
#include "app/common/retranslator.h"

#include <algorithm>

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;

namespace {

bool IsInputText(const TComponent& c) {
    return c.Kind() == TComponentKind::Edit || c.Kind() == TComponentKind::ComboBox ||
           c.Kind() == TComponentKind::Memo;
}

// A name other than "Caption" or "Hint" is taken as Text, so "Items" has to be handled before
// coming here.
const std::string& PropertyValue(const TComponent& c, std::string_view propName) {
    if (propName == "Caption")
        return c.Caption();
    if (propName == "Hint")
        return c.Hint();
    return c.Text();
}

void SetPropertyValue(TComponent& c, std::string_view propName, std::string value) {
    if (propName == "Caption")
        c.SetCaption(std::move(value));
    else if (propName == "Hint")
        c.SetHint(std::move(value));
    else
        c.SetText(std::move(value));
}

}  // namespace

TTP_Retranslator::TTP_Retranslator(TTranslateFunc translate) : m_translate(std::move(translate)) {}

void TTP_Retranslator::GlobalIgnoreClassProperty(std::string_view className, std::string_view propName) {
    m_classIgnores.emplace_back(className, propName);
}

void TTP_Retranslator::Ignore(std::string_view componentName, std::string_view propName) {
    m_componentIgnores.emplace_back(componentName, propName);
}

bool TTP_Retranslator::Ignored(const TComponent& c, std::string_view propName) const {
    auto matches = [&](const auto& list, std::string_view first) {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& entry) { return entry.first == first && entry.second == propName; });
    };
    return matches(m_classIgnores, c.ClassName()) || matches(m_componentIgnores, c.Name());
}

// One line out for each line in, so an item index saved before the translation still points to the
// same entry. Empty lines skip the translator.
base::TStringList TTP_Retranslator::TranslateLines(const base::TStringList& lines) const {
    base::TStringList translated;
    translated.reserve(lines.size());
    for (const std::string& line : lines)
        translated.push_back(line.empty() ? line : m_translate(line));
    return translated;
}

void TTP_Retranslator::Remember(TComponent* obj, std::string PropName, TComponent* KvrParent, std::string OldValue) {
    m_items.push_back({obj, std::move(PropName), std::move(OldValue), KvrParent, {}});
}

void TTP_Retranslator::TranslateOneProperty(TComponent& c, std::string_view propName) {
    if (Ignored(c, propName))
        return;
    if (propName == "Items") {
        if (c.Items().empty())
            return;
        // Replacing a combo box's items drops its selection, so the combo
        // box is remembered as the list's owner and its selection restored.
        TComponent* owner = c.Kind() == TComponentKind::ComboBox ? &c : nullptr;
        const int saved = c.ItemIndex();
        // The English has to be stored before SetItems overwrites it.
        Remember(&c, "Items", owner, c.ItemsText());
        c.SetItems(TranslateLines(c.Items()));
        if (owner)
            owner->SetItemIndex(saved);
        return;
    }
    // A numbers-only edit holds a value, not a text to translate.
    if (propName == "Text" && c.ClassName() == "TEdit" && c.NumbersOnly())
        return;
    // Taken as a copy: PropertyValue answers a reference, and the old text is still needed after
    // the property has been overwritten.
    const std::string old = PropertyValue(c, propName);
    if (old.empty())
        return;
    std::string translated = m_translate(old);
    if (translated != old)
        SetPropertyValue(c, propName, translated);
    // Remembered even when the translation equals the English, since another language may have a
    // different text for it.
    Remember(&c, std::string(propName), nullptr, old);
    // Read back from the component rather than taken from translated, so Execute compares like
    // with like when it looks for typed text.
    m_items.back().LastValue = PropertyValue(c, propName);
}

void TTP_Retranslator::TranslateProperties(TComponent& c) {
    TranslateOneProperty(c, "Caption");
    TranslateOneProperty(c, "Hint");
    // A drop-down list's text is its selected item, translated with the items.
    if (IsInputText(c) && !(c.Kind() == TComponentKind::ComboBox &&
                            c.Style() == platform::ui::TComboStyle::DropDownList))
        TranslateOneProperty(c, "Text");
    TranslateOneProperty(c, "Items");
}

// Meant to run once per form: a second run would add each text again and remember the translation
// on screen as its English.
void TTP_Retranslator::TranslateComponent(platform::ui::TForm& form) {
    TranslateProperties(form);
    for (TComponent* c : form.Components())
        TranslateProperties(*c);
}

void TTP_Retranslator::Execute() {
    for (TTP_RetranslatorItem& item : m_items) {
        TComponent& c = *item.obj;
        if (item.Propname == "Items") {
            // Both a list without a combo box and a combo box without a selection give -1 here,
            // and then no selection is restored.
            const int saved = item.Parent ? item.Parent->ItemIndex() : -1;
            c.SetItems(TranslateLines(platform::ui::SplitLines(item.OldValue)));
            if (item.Parent && saved >= 0)
                item.Parent->SetItemIndex(saved);
            continue;
        }
        // The program writes numbers and markers such as "0", "?" and "-"
        // over these labels; what it wrote stays.
        if (item.OldValue.empty() || item.OldValue == "0" || item.OldValue == "?" || item.OldValue == "-")
            continue;
        // Text the user typed since the last translation is theirs to keep.
        if (item.Propname == "Text" && IsInputText(c) && c.Text() != item.LastValue)
            continue;
        SetPropertyValue(c, item.Propname, m_translate(item.OldValue));
        item.LastValue = PropertyValue(c, item.Propname);
    }
}

}  // namespace app
