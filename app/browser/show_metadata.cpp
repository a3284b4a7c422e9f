/*
 * Puts a list of lines into a read-only memo as one text, shows it in a modal dialog and empties
 * the memo when the dialog ends, normally or by an exception.
 */
#include "app/browser/show_metadata.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

constexpr TControlDef kControls[] = {
    // name          kind                     parent  L    T    W    H    caption
    {"mmMetadata", TComponentKind::Memo,      "",     8,   8,   464, 364},
    {"btClose",    TComponentKind::Button,    "",     397, 380, 75,  25,  "Close"},
};

}  // namespace

TfrmShowMetadata::TfrmShowMetadata(platform::ui::UiServices& ui, TTranslateFunc translate)
    : TForm(ui, {"frmShowMetadata", "Metadata", 480, 413}, kControls),
      mmMetadata(Component("mmMetadata")),
      btClose(Component("btClose")),
      m_retranslator(std::move(translate)) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    mmMetadata.SetReadOnly(true);
    // Names and values line up in columns of a fixed-pitch face.
    platform::ui::TFont font = mmMetadata.Font();
    font.Name = "Courier New";
    font.Size = 9;
    mmMetadata.SetFont(font);
    btClose.SetModalResult(platform::ui::kMrCancel);
    btClose.SetCancel(true);
    btClose.SetDefault(true);
    // This must come before the translation below, since the memo holds the caller's data, not
    // wording of the window.
    m_retranslator.Ignore("mmMetadata", "Text");
    m_retranslator.TranslateComponent(*this);
}

void TfrmShowMetadata::SetStrings(const base::TStringList& Lines) {
    std::string text;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        // The break goes between lines only: "A" and "B" give "A\r\nB" with no blank last line,
        // and an empty list gives an empty text.
        if (i > 0) text += "\r\n";
        text += Lines[i];
    }
    mmMetadata.SetText(text);
}

void TfrmShowMetadata::ShowLines(const base::TStringList& Lines) {
    SetStrings(Lines);
    try {
        ShowModal();
    } catch (...) {
        mmMetadata.SetText("");
        throw;
    }
    mmMetadata.SetText("");
}

}  // namespace app
