/*
 * Builds a small modal window from a table of controls and turns the way it was closed into a
 * one-letter answer. The constructor gives each button a modal result and ReplaceOrAppend maps
 * that result back to a letter, so the two must stay in step.
 */
#include "app/dropped_files/drag_drop_question.h"

namespace app {

using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

// The constructor looks the controls up by these names, so a renamed row must be renamed there
// too. List and right button share a right edge: 8 + 728 = 596 + 140 = 736.
constexpr TControlDef kControls[] = {
    // name             kind         parent  L    T    W    H    caption           hint
    {"lbDroppedFiles",  K::ListBox,  "",     8,   8,   728, 362},
    {"btReplace",       K::Button,   "",     448, 380, 140, 25,  "Replace source", "Replace source with these files"},
    {"btAdd",           K::Button,   "",     596, 380, 140, 25,  "Add to source",  "Add these files to source"},
};

}  // namespace

TfrmDragDropFilesQuestion::TfrmDragDropFilesQuestion(platform::ui::UiServices& ui, TTranslateFunc translate)
    : TForm(ui, {"frmDragDropFilesQuestion", "Dropped files", 744, 416}, kControls),
      lbDroppedFiles(Component("lbDroppedFiles")),
      btReplace(Component("btReplace")),
      btAdd(Component("btAdd")),
      m_retranslator(std::move(translate)) {
    btReplace.SetModalResult(platform::ui::kMrYes);
    btReplace.SetDefault(true);
    // "No" means add here, not refuse; ReplaceOrAppend reads it as "A".
    btAdd.SetModalResult(platform::ui::kMrNo);
    // The dropped names are data.
    m_retranslator.Ignore("lbDroppedFiles", "Items");
    // Comes after Ignore so that the exclusion already holds in this first pass.
    m_retranslator.TranslateComponent(*this);
}

std::string TfrmDragDropFilesQuestion::ReplaceOrAppend(const base::TStringList& Files) {
    lbDroppedFiles.SetItems(Files);
    const int answer = ShowModal();
    lbDroppedFiles.SetItems({});
    if (answer == platform::ui::kMrYes) return "R";
    if (answer == platform::ui::kMrNo) return "A";
    return " ";
}

void TfrmDragDropFilesQuestion::Retranslate() { m_retranslator.Execute(); }

}  // namespace app
