/*
 * Lets the user edit a target-name pattern and see at once what it makes of an example file.
 * Showing the form copies the owner's pattern into the combo box, and each change there runs
 * ExpandFileNamePattern again to refresh the example and to enable or disable Ok. The owner's
 * string is held by reference and written only when Ok is clicked, so it must outlive the form.
 */
#include "app/file_names/file_name_sets_form.h"

#include "app/common/unit_functions.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

// The last field of cmbFormat holds its ready-made patterns, separated by line breaks.
constexpr TControlDef kControls[] = {
    // name            kind                     parent  L    T    W    H   caption
    {"lbFormat", TComponentKind::Label, "", 8, 12, 41, 13, "Format:"},
    {"cmbFormat", TComponentKind::ComboBox, "", 56, 8, 297, 21, "", "",
     "Image%ID%\nHoliday_%Y%%M%%D%_%N%\n%O!%\n%C!%%ID%\n%MYMD%-%MT%"},
    {"lbInternetHelp", TComponentKind::Label, "", 56, 34, 260, 13, "Click here for more info (Internet access needed)"},
    {"lbExample", TComponentKind::Label, "", 8, 60, 45, 13, "Example:"},
    {"lbShowExample", TComponentKind::Label, "", 56, 60, 297, 13},
    {"btOk", TComponentKind::Button, "", 197, 88, 75, 25, "Ok"},
    {"btCancel", TComponentKind::Button, "", 278, 88, 75, 25, "Cancel "},
};

// The example a user sees before any source file is chosen.
constexpr std::string_view kPlaceholderExample = "DSC 0192.jpg";

constexpr std::string_view kHelpPage = "https://www.quorvane.org/help/filename_shortcuts.php?lng=";

constexpr platform::ui::TColor kLinkBlue = 0xFF0000;

}  // namespace

// m_retranslator is declared before m_translate, so it takes its copy of translate before the
// move; swapping the two declarations would hand it a moved-from function.
TfrmFileNameSets::TfrmFileNameSets(platform::ui::UiServices& ui, TTranslateFunc translate,
                                   TLanguageCodeFunc languageCode, std::string& FileNamePattern)
    : TForm(ui, {"frmFileNameSets", "Define file names conversion", 361, 121}, kControls),
      lbFormat(Component("lbFormat")),
      cmbFormat(Component("cmbFormat")),
      lbInternetHelp(Component("lbInternetHelp")),
      lbExample(Component("lbExample")),
      lbShowExample(Component("lbShowExample")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_languageCode(std::move(languageCode)),
      m_fileNamePattern(FileNamePattern) {
    // The example keeps its designed size: a long name is shortened.
    lbShowExample.SetAutoSize(false);
    for (const TControlDef& d : kControls)
        if (d.Name == lbShowExample.Name())
            lbShowExample.SetBounds(d.Left, d.Top, d.Width, d.Height);
    platform::ui::TFont link = lbInternetHelp.Font();
    link.Color = kLinkBlue;
    link.Underline = true;
    lbInternetHelp.SetFont(link);
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);

    // The work of opening is done on showing rather than on activation: a
    // window is activated again whenever the user comes back to it (from
    // the help page, say), and that must not throw away what was typed.
    OnShow = [this](TComponent*) { FormShow(); };
    cmbFormat.OnChange = [this](TComponent*) { UpdateExample(); };
    btOk.OnClick = [this](TComponent*) { btOkClick(); };
    lbInternetHelp.OnClick = [this](TComponent*) { lbInternetHelpClick(); };

    m_retranslator.TranslateComponent(*this);
}

// Only stores the values; the example changes at the next FormShow or UpdateExample.
void TfrmFileNameSets::SetExampleName(std::string aFileName, std::string aExtension) {
    fExampleName = std::move(aFileName);
    fExtension = std::move(aExtension);
}

void TfrmFileNameSets::FormShow() {
    cmbFormat.SetText(m_fileNamePattern);
    // A run adds 1 before each name, so its first number is 1 too. Nothing here advances the
    // counter, so %ID% previews as 0001 however often the text changes.
    m_exampleState.FileNameCounter = 1;
    if (fExampleName.empty())
        fExampleName = kPlaceholderExample;
    UpdateExample();
}

// An empty result is the sole sign of an invalid pattern: empty text, an unknown code or a lone
// "%". With the placeholder file and no extension set, "Image%ID%" shows "DSC 0192.jpg ->
// Image0001.jpg".
void TfrmFileNameSets::UpdateExample() {
    const std::string result = ExpandFileNamePattern(fExampleName, cmbFormat.Text(), fExtension, true, m_exampleState);
    platform::ui::TFont font = lbShowExample.Font();
    if (!result.empty()) {
        lbShowExample.SetCaption(platform::ExtractFileName(fExampleName) + " -> " + platform::ExtractFileName(result));
        font.Color = platform::ui::kClBlack;
        btOk.SetEnabled(true);
    } else {
        lbShowExample.SetCaption(m_translate("? Invalid format ?"));
        font.Color = platform::ui::kClRed;
        // Keeps an invalid pattern from reaching the owner through btOkClick.
        btOk.SetEnabled(false);
    }
    lbShowExample.SetFont(font);
}

// A hidden form can skip the example, because FormShow rebuilds it.
void TfrmFileNameSets::Retranslate() {
    m_retranslator.Execute();
    if (Visible())
        UpdateExample();
}

void TfrmFileNameSets::btOkClick() { m_fileNamePattern = cmbFormat.Text(); }

// The language code is asked for at each click, so the page follows a later change of language.
void TfrmFileNameSets::lbInternetHelpClick() {
    Services().OpenUrl(std::string(kHelpPage) + UrlQueryValue(m_languageCode()));
}

}  // namespace app
