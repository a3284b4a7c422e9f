/*
 * Builds and runs a modal dialog over a TMetadataInfo that it holds by reference, so that record
 * must outlive the dialog. A constant table describes the controls; the constructor binds them to
 * members, wires their events and translates their texts. Showing the dialog copies the record
 * into the controls, and clicks on the two check boxes or the export choice work out anew what is
 * enabled. Only Ok copies the controls back, so Cancel needs no undo.
 */
#include "app/metadata_output/metadata_settings_form.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

// The names are the keys the constructor passes to Component() and Ignore(), so a renamed row must
// be renamed there as well. The order of the radio items matters too, because the item index is
// what gets stored: in rbFormat, text is 0, HTML is 1 and <TABLE> is 2.
constexpr TControlDef kControls[] = {
    // name              kind            parent  L    T    W    H    caption / hint / items
    {"lbWarning", K::Label, "", 8, 8, 404, 13, "Warning: Metadata is only supported for JPEG format"},
    {"chkExport", K::CheckBox, "", 8, 30, 404, 17, "Export metadata to text file",
     "Check to export metadata to a text file"},
    {"rbExport", K::RadioGroup, "", 8, 52, 140, 64, " Export ", "", "all\nselected"},
    {"rbFormat", K::RadioGroup, "", 8, 122, 140, 82, " Format as ", "Specify format in which the export will be performed",
     "text\nHTML\n<TABLE>"},
    {"clbParamsList", K::CheckListBox, "", 156, 56, 256, 148},
    {"chkKeepMetadata", K::CheckBox, "", 8, 216, 404, 17, "Copy metadata to target file",
     "Check to copy metadata from source to target file"},
    {"lbAuthor", K::Label, "", 24, 244, 80, 13, "Author:"},
    {"edAuthor", K::Edit, "", 108, 240, 304, 21},
    {"lbTitle", K::Label, "", 24, 270, 80, 13, "Title:"},
    {"edTitle", K::Edit, "", 108, 266, 304, 21},
    {"lbSubject", K::Label, "", 24, 296, 80, 13, "Subject:"},
    {"edSubject", K::Edit, "", 108, 292, 304, 21},
    {"lbComments", K::Label, "", 24, 322, 80, 13, "Comments:"},
    {"edComments", K::Edit, "", 108, 318, 304, 21},
    {"chkAppendGPS", K::CheckBox, "", 24, 348, 388, 17, "Append retrieved GPS info",
     "Check to append retrieved GPS info"},
    {"chkKeepThumbnail", K::CheckBox, "", 24, 370, 388, 17, "Keep thumbnail", "Check to keep thumbnails in metadata"},
    {"btOk", K::Button, "", 256, 400, 75, 25, "Ok"},
    {"btCancel", K::Button, "", 337, 400, 75, 25, "Cancel "},
};

// The names list's text while it takes no ticks.
constexpr platform::ui::TColor kGrey = 8421504;
// Has to follow the item order in kControls, where "all" is 0 and "selected" is 1.
constexpr int kSelected = 1;  // the "selected" item of rbExport

}  // namespace

// The member references can be bound here because the TForm base, which receives kControls, is
// constructed before any member.
TfrmMetadataSettings::TfrmMetadataSettings(platform::ui::UiServices& ui, TTranslateFunc translate, TMetadataInfo& Info)
    : TForm(ui, {"frmMetadataSettings", "Settings for metadata", 420, 433}, kControls),
      lbWarning(Component("lbWarning")),
      chkExport(Component("chkExport")),
      rbExport(Component("rbExport")),
      rbFormat(Component("rbFormat")),
      clbParamsList(Component("clbParamsList")),
      chkKeepMetadata(Component("chkKeepMetadata")),
      lbAuthor(Component("lbAuthor")),
      edAuthor(Component("edAuthor")),
      lbTitle(Component("lbTitle")),
      edTitle(Component("edTitle")),
      lbSubject(Component("lbSubject")),
      edSubject(Component("edSubject")),
      lbComments(Component("lbComments")),
      edComments(Component("edComments")),
      chkAppendGPS(Component("chkAppendGPS")),
      chkKeepThumbnail(Component("chkKeepThumbnail")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      m_retranslator(std::move(translate)),
      m_info(Info) {
    // The font is read, changed and set back whole, so the label keeps its other font properties.
    platform::ui::TFont bold = lbWarning.Font();
    bold.Bold = true;
    lbWarning.SetFont(bold);
    // Both buttons carry a fixed modal result, so btOkClick only has to store the values.
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);

    // Filled on showing, not on every activation: coming back to the
    // window must not throw away what was chosen in it.
    OnShow = [this](TComponent*) { FormShow(); };
    // One handler serves the three controls whose state decides what else is enabled; nothing
    // depends on the edits or the name list.
    const auto update = [this](TComponent*) { UpdateMetadataControls(); };
    chkExport.OnClick = update;
    chkKeepMetadata.OnClick = update;
    rbExport.OnClick = update;
    btOk.OnClick = [this](TComponent*) { btOkClick(); };

    // The radio groups' items are set by the main window, the names are data.
    m_retranslator.Ignore("rbExport", "Items");
    m_retranslator.Ignore("rbFormat", "Items");
    m_retranslator.Ignore("clbParamsList", "Items");
    // Has to come after the Ignore calls, which exempt the items from this first translation as
    // well.
    m_retranslator.TranslateComponent(*this);
}

void TfrmMetadataSettings::FormShow() {
    chkExport.SetChecked(m_info.Export2Text);
    // LoadAll is used as an item index, not as a yes or no: 0 picks "all" and 1 picks "selected".
    rbExport.SetItemIndex(m_info.LoadAll);
    rbFormat.SetItemIndex(m_info.Format);
    clbParamsList.SetItems(m_info.AllPars->Names());
    // Ticks go by index, so the list must be filled first. With Brand, Model and Flash listed and
    // only Flash in Params, just index 2 is ticked. A name in Params that the list lacks gets no
    // tick and drops out at the next Ok.
    for (std::size_t i = 0; i < clbParamsList.Items().size(); ++i)
        clbParamsList.SetItemChecked(static_cast<int>(i), IndexOfText(m_info.Params, clbParamsList.Items()[i]) >= 0);
    chkKeepMetadata.SetChecked(m_info.CopyToTarget);
    edAuthor.SetText(m_info.NewAuthor);
    edTitle.SetText(m_info.NewTitle);
    edSubject.SetText(m_info.NewSubject);
    edComments.SetText(m_info.NewComments);
    chkKeepThumbnail.SetChecked(m_info.KeepThumbnail);
    chkAppendGPS.SetChecked(m_info.AppendGPS);
    // Called directly so that the enabled states fit the loaded values whether or not setting them
    // raises a click.
    UpdateMetadataControls();
}

void TfrmMetadataSettings::UpdateMetadataControls() {
    const bool exporting = chkExport.Checked();
    rbExport.SetEnabled(exporting);
    rbFormat.SetEnabled(exporting);
    // Both conditions count: with the export off the list stays disabled even while "selected" is
    // chosen.
    const bool choosing = exporting && rbExport.ItemIndex() == kSelected;
    clbParamsList.SetEnabled(choosing);
    platform::ui::TFont font = clbParamsList.Font();
    font.Color = choosing ? platform::ui::kClBlack : kGrey;
    clbParamsList.SetFont(font);
    // The copy settings hang on their own check box and are independent of the export half above.
    const bool copying = chkKeepMetadata.Checked();
    for (TComponent* c : {&lbAuthor, &edAuthor, &lbTitle, &edTitle, &lbSubject, &edSubject, &lbComments, &edComments,
                          &chkAppendGPS, &chkKeepThumbnail})
        c->SetEnabled(copying);
}

void TfrmMetadataSettings::btOkClick() {
    m_info.Export2Text = chkExport.Checked();
    m_info.LoadAll = rbExport.ItemIndex();
    m_info.Format = rbFormat.ItemIndex();
    // Params is rebuilt in list order; without the clear, each Ok would add the ticked names
    // again. Ticks are stored even while the list is disabled, so a choice survives a switch to
    // "all".
    m_info.Params.clear();
    for (std::size_t i = 0; i < clbParamsList.Items().size(); ++i)
        if (clbParamsList.ItemChecked(static_cast<int>(i))) m_info.Params.push_back(clbParamsList.Items()[i]);
    m_info.CopyToTarget = chkKeepMetadata.Checked();
    m_info.NewAuthor = edAuthor.Text();
    m_info.NewTitle = edTitle.Text();
    m_info.NewSubject = edSubject.Text();
    m_info.NewComments = edComments.Text();
    m_info.KeepThumbnail = chkKeepThumbnail.Checked();
    m_info.AppendGPS = chkAppendGPS.Checked();
}

void TfrmMetadataSettings::Retranslate() { m_retranslator.Execute(); }

}  // namespace app
