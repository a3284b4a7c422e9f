/*
 * Edits the chain of filters stored with one image. LoadFilters decodes the image's record bytes
 * into AppliedFilters and SaveAllFilters encodes them back. A click in the tree starts a new
 * filter and a double click in the list reopens an entry; both set CurrentFilter and call
 * ShowFilterControls, and CreateFromForm later reads the visible controls back into a record.
 * CurrentEditFilter is the index of the entry being edited, or -1. Changes to the list end in
 * Preview, whose PreviewInProgress flag makes SaveAllFilters take in values still in the form and
 * LoadFilters stand aside.
 */
#include "app/browser/browser_flying.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/common/unit_functions.h"
#include "base/strings.h"
#include "platform/files.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TControlDef;

namespace {

using K = platform::ui::TComponentKind;

// Several controls share one place and rely on visibility to keep apart: btAdd with btUpdate, and
// pnlTemplate, pnlPosition and pnlRotate at 24, 35. HideFilterControls spares the children of
// pnlParams tagged kTagAlwaysShown, here lbFilterName.
constexpr TControlDef kControls[] = {
    // name                 kind           parent         L    T    W    H    caption                 hint  items                         tag
    {"tvFilters",           K::TreeView,   "",            8,   8,   170, 238},
    {"pnlParams",           K::Panel,      "",            184, 8,   238, 238},
    {"lbFilterName",        K::Label,      "pnlParams",   8,   8,   13,  13,  "-",                    "",   "",                           kTagAlwaysShown},
    {"lbIntenzity",         K::Label,      "pnlParams",   24,  28,  51,  13,  "Intensity:"},
    {"sbIntenzity",         K::TrackBar,   "pnlParams",   24,  41,  180, 21},
    {"lbIntenzityValue",    K::Label,      "pnlParams",   206, 45,  7,   13,  "0"},
    {"rgFrame",             K::RadioGroup, "pnlParams",   24,  64,  105, 73,  "Frame type",           "",   "Rectangle\nEllipsis\nCircle"},
    {"pnlColor",            K::Panel,      "pnlParams",   135, 66,  100, 26},
    {"cbColor",             K::Panel,      "pnlColor",    0,   2,   62,  22},
    {"btColor",             K::Button,     "pnlColor",    66,  1,   26,  24,  "..."},
    {"pnlWidth",            K::Panel,      "pnlParams",   135, 98,  100, 26},
    {"edWidth",             K::Edit,       "pnlWidth",    0,   2,   50,  21,  "10"},
    {"lbWidthPercent",      K::Label,      "pnlWidth",    54,  6,   11,  13,  "%"},
    {"pnlTemplate",         K::Panel,      "pnlParams",   24,  35,  212, 110},
    {"cmbTemplate",         K::ComboBox,   "pnlTemplate", 0,   0,   208, 21},
    {"lbTolerance",         K::Label,      "pnlTemplate", 0,   28,  52,  13,  "Tolerance:"},
    {"sbTolerance",         K::TrackBar,   "pnlTemplate", 0,   41,  160, 21},
    {"lbToleranceValue",    K::Label,      "pnlTemplate", 164, 45,  7,   13,  "0"},
    {"chkCenterOnly",       K::CheckBox,   "pnlTemplate", 0,   70,  120, 17,  "Center only"},
    {"lbMore",              K::Label,      "pnlTemplate", 150, 72,  26,  13,  "More"},
    {"pnlPosition",         K::Panel,      "pnlParams",   24,  35,  212, 110},
    {"lbPosH",              K::Label,      "pnlPosition", 0,   0,   56,  13,  "Horizontal:"},
    {"sbPosH",              K::TrackBar,   "pnlPosition", 0,   13,  160, 21},
    {"lbPosHValue",         K::Label,      "pnlPosition", 164, 17,  7,   13,  "0"},
    {"lbPosV",              K::Label,      "pnlPosition", 0,   37,  42,  13,  "Vertical:"},
    {"sbPosV",              K::TrackBar,   "pnlPosition", 0,   50,  160, 21},
    {"lbPosVValue",         K::Label,      "pnlPosition", 164, 54,  7,   13,  "0"},
    {"lbSize",              K::Label,      "pnlPosition", 0,   74,  24,  13,  "Size:"},
    {"sbSize",              K::TrackBar,   "pnlPosition", 0,   87,  160, 21},
    {"lbSizeValue",         K::Label,      "pnlPosition", 164, 91,  7,   13,  "0"},
    {"pnlRotate",           K::Panel,      "pnlParams",   24,  35,  212, 75},
    {"lbAngle",             K::Label,      "pnlRotate",   0,   0,   33,  13,  "Angle:"},
    {"sbAngle",             K::TrackBar,   "pnlRotate",   0,   13,  160, 21},
    {"lbAngleValue",        K::Label,      "pnlRotate",   164, 17,  7,   13,  "0"},
    {"lbRotNum",            K::Label,      "pnlRotate",   0,   37,  100, 13,  "Number of rotations:"},
    {"sbRotNum",            K::TrackBar,   "pnlRotate",   0,   50,  160, 21},
    {"lbRotNumValue",       K::Label,      "pnlRotate",   164, 54,  7,   13,  "0"},
    {"pnlBottom",           K::Panel,      "",            0,   250, 430, 142, "",                     "",   "",                           kTagAlwaysShown},
    {"btAdd",               K::Button,     "pnlBottom",   8,   8,   100, 25,  "Add ->"},
    {"btUpdate",            K::Button,     "pnlBottom",   8,   8,   100, 25,  "Update ->"},
    {"btDelete",            K::Button,     "pnlBottom",   8,   40,  100, 25,  "<- Remove"},
    {"btPreview",           K::Button,     "pnlBottom",   8,   72,  100, 25,  "Preview"},
    {"lblAppliedFilters",   K::ListBox,    "pnlBottom",   116, 8,   306, 126},
};

constexpr int kClientWidth = 430;
constexpr int kClientHeight = 392;
constexpr int kIntensityBarWidth = 180;
constexpr std::string_view kDefaultFrameWidth = "10";
// Angles are held on the bar in tenths of a degree, so this is 5.0 degrees.
constexpr int kDefaultAngleTenths = 50;
// Starting value and upper limit of the shared size bar, first for position-and-size filters and
// then for centre focus; ShowPosition sets them.
constexpr int kPositionSize = 100;
constexpr int kPositionSizeMax = 1000;
constexpr int kFocusSize = 20;
constexpr int kFocusSizeMax = 50;
// Where new frame pictures can be found.
constexpr std::string_view kFrameSearchUrl = "https://duckduckgo.com/?q=photo+frame+png&iax=images&ia=images";

// The place of each catalogue row in the tree: rows never offered get 255,
// the others count up in order of priority, ties in catalogue order.
const std::vector<std::uint8_t>& DisplayRanks() {
    // Worked out once, on the first call, and kept for the life of the program.
    static const std::vector<std::uint8_t> ranks = [] {
        const auto rows = FilterCatalogue();
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].skip != 1) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return rows[a].array_prio < rows[b].array_prio; });
        std::vector<std::uint8_t> result(rows.size(), 255);
        // Turns the sorted order round into a rank for each row. Priorities 5, 2, skipped, 2 give
        // the order 1, 3, 0 and so the ranks 2, 0, 255, 1.
        for (std::size_t rank = 0; rank < order.size(); ++rank) result[order[rank]] = static_cast<std::uint8_t>(rank);
        return result;
    }();
    return ranks;
}

// Tree nodes carry a filter's id, groups a number below zero.
int GroupData(std::uint8_t idg) { return -1 - static_cast<int>(idg); }

// The sign is written separately because integer division loses it for small angles: -5 would give
// 0 before the point, but must read "-0.5". Likewise -1234 becomes "-123.4".
std::string AngleText(int tenths) {
    const std::string sign = tenths < 0 ? "-" : "";
    const int a = std::abs(tenths);
    return sign + std::to_string(a / 10) + "." + std::to_string(a % 10);
}

}  // namespace

// The control references come from components the TForm base builds out of kControls. translate is
// copied into m_retranslator and then moved into m_translate, which works only while the class
// declares m_retranslator first.
TfrmBrowserFlying::TfrmBrowserFlying(platform::ui::UiServices& ui, TTranslateFunc translate, std::string framesFolder)
    : TForm(ui, {"frmBrowserFlying", "Advanced Filter Setup", kClientWidth, kClientHeight}, kControls),
      tvFilters(Component("tvFilters")),
      pnlParams(Component("pnlParams")),
      lbFilterName(Component("lbFilterName")),
      lbIntenzity(Component("lbIntenzity")),
      sbIntenzity(Component("sbIntenzity")),
      lbIntenzityValue(Component("lbIntenzityValue")),
      rgFrame(Component("rgFrame")),
      pnlColor(Component("pnlColor")),
      cbColor(Component("cbColor")),
      btColor(Component("btColor")),
      pnlWidth(Component("pnlWidth")),
      edWidth(Component("edWidth")),
      pnlTemplate(Component("pnlTemplate")),
      cmbTemplate(Component("cmbTemplate")),
      sbTolerance(Component("sbTolerance")),
      lbToleranceValue(Component("lbToleranceValue")),
      chkCenterOnly(Component("chkCenterOnly")),
      lbMore(Component("lbMore")),
      pnlPosition(Component("pnlPosition")),
      sbPosH(Component("sbPosH")),
      lbPosHValue(Component("lbPosHValue")),
      sbPosV(Component("sbPosV")),
      lbPosVValue(Component("lbPosVValue")),
      sbSize(Component("sbSize")),
      lbSizeValue(Component("lbSizeValue")),
      pnlRotate(Component("pnlRotate")),
      sbAngle(Component("sbAngle")),
      lbAngleValue(Component("lbAngleValue")),
      sbRotNum(Component("sbRotNum")),
      lbRotNumValue(Component("lbRotNumValue")),
      pnlBottom(Component("pnlBottom")),
      btAdd(Component("btAdd")),
      btUpdate(Component("btUpdate")),
      btDelete(Component("btDelete")),
      btPreview(Component("btPreview")),
      lblAppliedFilters(Component("lblAppliedFilters")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_framesFolder(std::move(framesFolder)) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    // No Close button: Escape is the keyboard's way out.
    SetCloseOnEscape(true);
    platform::ui::TFont bold = lbFilterName.Font();
    bold.Bold = true;
    lbFilterName.SetFont(bold);
    platform::ui::TFont link = lbMore.Font();
    link.Color = 0xFF0000;
    link.Underline = true;
    lbMore.SetFont(link);
    cmbTemplate.SetStyle(platform::ui::TComboStyle::DropDownList);
    cbColor.SetColor(platform::ui::kClBlack);
    sbIntenzity.SetRange(-100, 100);
    sbTolerance.SetRange(0, 300);
    sbPosH.SetRange(-100, 100);
    sbPosV.SetRange(-100, 100);
    sbSize.SetRange(1, kPositionSizeMax);
    // Tenths of a degree, so -180.0 to 180.0. CreateFromForm divides by ten and ShowFilterControls
    // multiplies by ten again.
    sbAngle.SetRange(-1800, 1800);
    sbRotNum.SetRange(1, 100);
    for (TComponent* bar : {&sbIntenzity, &sbTolerance, &sbPosH, &sbPosV, &sbSize, &sbAngle, &sbRotNum})
        bar->OnChange = [this](TComponent*) { ShowValues(); };

    tvFilters.OnClick = [this](TComponent*) { tvFiltersClick(); };
    btAdd.OnClick = [this](TComponent*) { btAddClick(); };
    btUpdate.OnClick = [this](TComponent*) { btUpdateClick(); };
    btDelete.OnClick = [this](TComponent*) { btDeleteClick(); };
    btPreview.OnClick = [this](TComponent*) { Preview(); };
    // Remove appears once an entry has been clicked, and btDeleteClick and LoadFilters hide it
    // again.
    lblAppliedFilters.OnClick = [this](TComponent*) { btDelete.SetVisible(true); };
    lblAppliedFilters.OnDblClick = [this](TComponent*) { lblAppliedFiltersDblClick(); };
    lblAppliedFilters.OnDragDrop = [this](TComponent*, int from, int to) { lblAppliedFiltersDragDrop(from, to); };
    // Tidies the width when the box is left: " 12 " becomes "12", and text that is no whole number
    // goes back to the default "10".
    edWidth.OnExit = [this](TComponent*) {
        const std::optional<int> width = base::TryStrToInt(base::Trim(edWidth.Text()));
        edWidth.SetText(width ? std::to_string(*width) : std::string(kDefaultFrameWidth));
    };
    btColor.OnClick = [this](TComponent*) {
        // An empty answer means no colour was chosen, and the present one stays.
        if (auto chosen = Services().ChooseColor(cbColor.Color())) cbColor.SetColor(*chosen);
    };
    lbMore.OnClick = [this](TComponent*) { Services().OpenUrl(kFrameSearchUrl); };

    // The tree and the list are filled in the interface language by the
    // window itself; their texts are no captions to translate.
    m_retranslator.Ignore("lbFilterName", "Caption");
    m_retranslator.Ignore("cmbTemplate", "Items");
    m_retranslator.GlobalIgnoreClassProperty("TRadioGroup", "Items");
    m_retranslator.TranslateComponent(*this);
    // The position in this list is stored as the record's frametype, so the order must not change,
    // and Retranslate must use the same one.
    rgFrame.SetItems({m_translate("Rectangle"), m_translate("Ellipsis"), m_translate("Circle")});
    // These buttons sit in pnlBottom, outside the reach of HideFilterControls, so the code that
    // changes the mode has to hide them itself.
    for (TComponent* c : {&btAdd, &btUpdate, &btDelete}) c->SetVisible(false);
    BuildTree();
    HideFilterControls();
}

// Refills everything the retranslator was told to ignore. Selections are kept by index, which
// holds because the order of the frame types and of the tree does not depend on the language.
void TfrmBrowserFlying::Retranslate() {
    m_retranslator.Execute();
    const int frame = rgFrame.ItemIndex();
    rgFrame.SetItems({m_translate("Rectangle"), m_translate("Ellipsis"), m_translate("Circle")});
    rgFrame.SetItemIndex(frame);
    const int selected = tvFilters.ItemIndex();
    BuildTree();
    tvFilters.SetItemIndex(selected);
    if (CurrentFilter) lbFilterName.SetCaption(m_translate(CurrentFilter->name));
    FillList();
}

std::string TfrmBrowserFlying::Describe(TCustomFilterData& data) const {
    return data.GetFilterDescription(m_translate);
}

// Produces a flat list in which depth is given by the level: a group at 0, followed by its filters
// at 1. A group is listed even if none of its filters is offered.
void TfrmBrowserFlying::BuildTree() {
    const auto rows = FilterCatalogue();
    const std::vector<std::uint8_t>& ranks = DisplayRanks();
    std::vector<platform::ui::TTreeItem> items;
    for (const TCustomFilterGroup& group : FilterGroups()) {
        items.push_back({m_translate(group.name), 0, GroupData(group.idg)});
        std::vector<std::size_t> children;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].skip != 1 && rows[i].idg == group.idg) children.push_back(i);
        // Ranks differ between offered rows, so the plain sort always gives the same order.
        std::sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
        // The id stored here is what tvFiltersClick reads back. It must not be negative, since
        // negative numbers mark groups.
        for (std::size_t i : children) items.push_back({m_translate(rows[i].name), 1, rows[i].id});
    }
    tvFilters.SetTreeItems(std::move(items));
}

// Puts the selected index back after replacing the texts. Callers that move or remove entries
// therefore set the wanted index before calling this.
void TfrmBrowserFlying::FillList() {
    base::TStringList texts;
    for (TCustomFilterData& data : AppliedFilters) texts.push_back(Describe(data));
    const int selected = lblAppliedFilters.ItemIndex();
    lblAppliedFilters.SetItems(std::move(texts));
    lblAppliedFilters.SetItemIndex(selected);
}

// Replaces the whole state of the window with the filters of ps; null leaves an empty list.
void TfrmBrowserFlying::LoadFilters(PImageInfo ps) {
    // A reload during a preview would clear the list and hide the very controls whose values are
    // being previewed.
    if (PreviewInProgress) return;
    // Only the pointer is kept, and SaveAllFilters falls back on it when given null. The record
    // must therefore stay alive until another one is loaded.
    ImageInfo = ps;
    for (TComponent* c : {&btAdd, &btUpdate, &btDelete}) c->SetVisible(false);
    BuildTree();
    HideFilterControls();
    CurrentEditFilter = -1;
    AppliedFilters.clear();
    if (ps != nullptr) {
        // The stored size is capped at the array's length, so a size that is too large cannot lead
        // to reading past its end.
        const std::span<const std::uint8_t> area(ps->Filters.data(),
                                                 std::min<std::size_t>(ps->FiltersSize, ps->Filters.size()));
        std::size_t pos = 0;
        while (pos < area.size()) {
            // Each call is expected to move pos past the record it read; the loop has no other way
            // forward.
            std::optional<TCustomFilterData> data = TCustomFilterData::CreateFromArray(area, pos);
            if (!data) break;  // a record cut off by the end of the area
            AppliedFilters.push_back(std::move(*data));
        }
    }
    lblAppliedFilters.SetItems({});
    FillList();
}

// Writes the list into ps, or into the image loaded last when ps is null. During a preview the
// stored result differs from AppliedFilters, because values still in the form go in as well, while
// the list itself stays unchanged.
void TfrmBrowserFlying::SaveAllFilters(PImageInfo ps) {
    if (ps == nullptr) ps = ImageInfo;
    if (ps == nullptr) return;
    // Clears what a longer, earlier list may have left behind the new end.
    ps->Filters.fill(0);
    std::size_t size = 0;
    const std::span<std::uint8_t> area(ps->Filters);
    for (std::size_t i = 0; i < AppliedFilters.size(); ++i) {
        // The entry being edited is previewed with the form's present values, before Update has
        // been pressed.
        if (PreviewInProgress && static_cast<int>(i) == CurrentEditFilter)
            CreateFromForm().SaveDataToArray(area, size);
        else
            AppliedFilters[i].SaveDataToArray(area, size);
        // Checked after each record: once less than kFilterRecordReserve bytes remain, the rest of
        // the list is not written, though it stays in AppliedFilters.
        if (size + kFilterRecordReserve > kMaxFiltersSize) break;
    }
    // With no entry being edited, the form's record goes after the list, so a filter can be seen
    // before it is added.
    if (PreviewInProgress && CurrentEditFilter < 0) CreateFromForm().SaveDataToArray(area, size);
    ps->FiltersSize = static_cast<std::uint16_t>(size);
}

// Visibility decides what is read: a field whose control is hidden keeps the default of
// TCustomFilterData. For that reason this must run before HideFilterControls, which also resets
// the id used here.
TCustomFilterData TfrmBrowserFlying::CreateFromForm() const {
    TCustomFilterData d;
    d.id = static_cast<std::int16_t>(CurrentFilterID);
    if (sbIntenzity.Visible()) d.intensity = static_cast<std::int16_t>(sbIntenzity.Position());
    // No selection is -1, which would turn into 255 as a byte, so it is raised to 0.
    if (rgFrame.Visible()) d.frametype = static_cast<std::uint8_t>(std::max(0, rgFrame.ItemIndex()));
    if (pnlColor.Visible()) d.color = cbColor.Color() & 0xFFFFFF;
    // Parses the text again rather than counting on the OnExit handler to have tidied it, and
    // falls back to 10 in the same way.
    if (pnlWidth.Visible()) d.width = base::TryStrToInt(base::Trim(edWidth.Text())).value_or(10);
    if (pnlTemplate.Visible()) {
        d.template_name = ComboText(cmbTemplate);
        d.tolerance = static_cast<std::int16_t>(sbTolerance.Position());
        d.centeronly = chkCenterOnly.Checked();
    }
    if (pnlPosition.Visible()) {
        d.PosH = static_cast<std::int16_t>(sbPosH.Position());
        d.PosV = static_cast<std::int16_t>(sbPosV.Position());
        d.SizHV = static_cast<std::int16_t>(sbSize.Position());
    }
    if (pnlRotate.Visible()) {
        d.angle = static_cast<float>(sbAngle.Position()) / 10.0f;
        d.rotnum = static_cast<std::int16_t>(sbRotNum.Position());
    }
    return d;
}

// Hides the children of pnlParams and forgets the current filter, but leaves CurrentEditFilter and
// the buttons to the caller. Controls inside the panels are never shown one by one, so they must
// not be hidden one by one here either.
void TfrmBrowserFlying::HideFilterControls() {
    for (TComponent* c : pnlParams.Controls())
        if (c->Tag() != kTagAlwaysShown) c->SetVisible(false);
    CurrentFilterID = -1;
    CurrentFilter = nullptr;
    lbFilterName.SetCaption("-");
}

// Changes only the place and keeps the size; pnlPosition needs this, as it appears at two
// different heights.
void TfrmBrowserFlying::ShowPanelAt(TComponent& panel, int left, int top) {
    panel.SetBounds(left, top, panel.Width(), panel.Height());
    panel.SetVisible(true);
}

// Fills the controls from Data, or from the given size and a centred position when Data is null.
void TfrmBrowserFlying::ShowPosition(const TCustomFilterData* Data, int top, int maxSize, int size) {
    ShowPanelAt(pnlPosition, 24, top);
    // The range comes before the position: after a centre focus filter the bar still ends at 50,
    // and a size of 100 would lie outside it.
    sbSize.SetRange(1, maxSize);
    sbSize.SetPosition(Data ? Data->SizHV : size);
    sbPosH.SetPosition(Data ? Data->PosH : 0);
    sbPosV.SetPosition(Data ? Data->PosV : 0);
}

// Refreshes all seven labels whichever bar moved, hidden ones included, so one handler serves
// every bar.
void TfrmBrowserFlying::ShowValues() {
    lbIntenzityValue.SetCaption(std::to_string(sbIntenzity.Position()));
    lbToleranceValue.SetCaption(std::to_string(sbTolerance.Position()));
    lbPosHValue.SetCaption(std::to_string(sbPosH.Position()));
    lbPosVValue.SetCaption(std::to_string(sbPosV.Position()));
    lbSizeValue.SetCaption(std::to_string(sbSize.Position()));
    lbAngleValue.SetCaption(AngleText(sbAngle.Position()));
    lbRotNumValue.SetCaption(std::to_string(sbRotNum.Position()));
}

// Shows the controls that fit CurrentFilter, which the caller sets after HideFilterControls, so
// nothing of the previous filter remains visible. Null Data means a new filter with default values
// and the Add button; otherwise the entry's values are loaded and Update is shown.
void TfrmBrowserFlying::ShowFilterControls(const TCustomFilterData* Data) {
    const TCustomFilterType* row = CurrentFilter;
    if (row == nullptr) return;
    btAdd.SetVisible(Data == nullptr);
    btUpdate.SetVisible(Data != nullptr);
    lbFilterName.SetCaption(m_translate(row->name));

    // Intensity is decided separately from the kind below, so a filter can have this bar together
    // with a panel.
    if (HasIntensity(*row)) {
        lbIntenzity.SetVisible(true);
        sbIntenzity.SetWidth(kIntensityBarWidth);
        sbIntenzity.SetVisible(true);
        lbIntenzityValue.SetVisible(true);
        sbIntenzity.SetPosition(Data ? Data->intensity : 0);
    }
    switch (row->tp) {
        case TFilterKind::SimpleFrame:
            rgFrame.SetBounds(24, 64, rgFrame.Width(), 73);
            rgFrame.SetVisible(true);
            rgFrame.SetItemIndex(Data ? static_cast<int>(Data->frametype) : static_cast<int>(ftRectangle));
            ShowPanelAt(pnlColor, 135, 66);
            cbColor.SetColor(Data ? static_cast<platform::ui::TColor>(Data->color & 0xFFFFFF) : platform::ui::kClBlack);
            ShowPanelAt(pnlWidth, 135, 98);
            edWidth.SetText(Data ? std::to_string(Data->width) : std::string(kDefaultFrameWidth));
            break;
        case TFilterKind::TemplateFrame: {
            ShowPanelAt(pnlTemplate, 24, 35);
            // The folder is read only while the list is empty; once filled, the same names are
            // offered again.
            if (cmbTemplate.Items().empty())
                cmbTemplate.SetItems(
                    platform::ListPlainFiles(m_framesFolder.empty() ? FramesFolder() : m_framesFolder));
            // Defaults go in first and are then overwritten from Data.
            cmbTemplate.SetItemIndex(0);
            sbTolerance.SetPosition(0);
            chkCenterOnly.SetChecked(true);
            if (Data) {
                SelectComboItem(cmbTemplate, Data->template_name);  // a name no longer there leaves the first
                sbTolerance.SetPosition(Data->tolerance);
                chkCenterOnly.SetChecked(Data->centeronly);
            }
            break;
        }
        case TFilterKind::PositionAndSize: ShowPosition(Data, 35, kPositionSizeMax, kPositionSize); break;
        case TFilterKind::Rotate:
            ShowPanelAt(pnlRotate, 24, 35);
            // Rounded because a float seldom holds a tenth exactly: 0.7 is stored as about
            // 0.69999999, and cutting off 6.9999999 would give 6 instead of 7.
            sbAngle.SetPosition(Data ? static_cast<int>(base::Round(Data->angle * 10.0)) : kDefaultAngleTenths);
            sbRotNum.SetPosition(Data ? Data->rotnum : 1);
            break;
        // Placed at 75 to stay below the intensity bar, which ends at 41 + 21 = 62.
        case TFilterKind::CenterFocus: ShowPosition(Data, 75, kFocusSizeMax, kFocusSize); break;
        default: break;
    }
    ShowValues();
}

// Starts a new filter from the chosen tree row. Any edit in progress is dropped first, and its
// entry in the list keeps its old values.
void TfrmBrowserFlying::tvFiltersClick() {
    CurrentEditFilter = -1;
    HideFilterControls();
    sbIntenzity.SetPosition(0);
    sbTolerance.SetPosition(0);
    chkCenterOnly.SetChecked(true);
    btAdd.SetVisible(false);
    btUpdate.SetVisible(false);
    const int index = tvFilters.ItemIndex();
    // Without a valid row the form simply stays empty.
    if (index < 0 || static_cast<std::size_t>(index) >= tvFilters.TreeItems().size()) return;
    const int data = tvFilters.TreeItems()[static_cast<std::size_t>(index)].Data;
    if (data < 0) return;  // a group
    CurrentFilterID = data;
    CurrentFilter = FindFilterType(data);
    ShowFilterControls(nullptr);
}

void TfrmBrowserFlying::btAddClick() {
    if (CurrentFilterID < 0) return;
    // Read from the form before HideFilterControls, which would clear both the id and the
    // visibility CreateFromForm depends on.
    AppliedFilters.push_back(CreateFromForm());
    CurrentEditFilter = -1;
    FillList();
    HideFilterControls();
    tvFilters.SetItemIndex(-1);
    Preview();
    btAdd.SetVisible(false);
}

// Writes the form back over the entry being edited, which keeps its place in the list.
void TfrmBrowserFlying::btUpdateClick() {
    if (CurrentFilterID < 0 || CurrentEditFilter < 0 ||
        static_cast<std::size_t>(CurrentEditFilter) >= AppliedFilters.size())
        return;
    AppliedFilters[static_cast<std::size_t>(CurrentEditFilter)] = CreateFromForm();
    FillList();
    HideFilterControls();
    tvFilters.SetItemIndex(-1);
    // Must be reset before Preview. Otherwise SaveAllFilters would take this entry from the form,
    // which has just been emptied, instead of from the list.
    CurrentEditFilter = -1;
    Preview();
    btUpdate.SetVisible(false);
}

// Removing an entry ends any edit, because the indexes after it move down by one and
// CurrentEditFilter could point to a different filter.
void TfrmBrowserFlying::btDeleteClick() {
    const int index = lblAppliedFilters.ItemIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= AppliedFilters.size()) return;
    // The entry being edited may be the one removed: its controls go too.
    if (CurrentEditFilter >= 0) {
        HideFilterControls();
        btUpdate.SetVisible(false);
    }
    AppliedFilters.erase(AppliedFilters.begin() + index);
    CurrentEditFilter = -1;
    // Comes before FillList, which would otherwise put the selection back on whatever entry has
    // moved into the gap.
    lblAppliedFilters.SetItemIndex(-1);
    FillList();
    btDelete.SetVisible(false);
    Preview();
}

// Opens an entry for editing. The controls are cleared first, so an entry that cannot be set up
// leaves an empty form rather than the previous filter's values.
void TfrmBrowserFlying::lblAppliedFiltersDblClick() {
    HideFilterControls();
    btAdd.SetVisible(false);
    btUpdate.SetVisible(false);
    const int index = lblAppliedFilters.ItemIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= AppliedFilters.size()) return;
    const TCustomFilterData& data = AppliedFilters[static_cast<std::size_t>(index)];
    // Such an entry stays in the list and can still be moved or removed.
    if (data.FilterType() == nullptr) return;  // a filter this version does not know: nothing to set up
    CurrentEditFilter = index;
    CurrentFilterID = data.id;
    CurrentFilter = data.FilterType();
    ShowFilterControls(&data);
}

// Moves an entry so that it ends up at index to; a drop outside the list counts as the last place.
// The index being edited follows its filter: moving 0 to 2 turns an edited 1 into 0, and moving 3
// to 1 turns it into 2.
void TfrmBrowserFlying::lblAppliedFiltersDragDrop(int from, int to) {
    const int count = static_cast<int>(AppliedFilters.size());
    if (from < 0 || from >= count) return;
    const int target = to < 0 || to >= count ? count - 1 : to;
    if (target == from) return;
    TCustomFilterData moved = std::move(AppliedFilters[static_cast<std::size_t>(from)]);
    AppliedFilters.erase(AppliedFilters.begin() + from);
    // target is the final index in both directions, as the entry has already been taken out: A B C
    // D with 0 to 2 gives B C A D, and 3 to 1 gives A D B C. For the last place it equals the
    // shortened size, which inserts at the end.
    AppliedFilters.insert(AppliedFilters.begin() + target, std::move(moved));
    // The entry being edited keeps its controls on the same filter.
    if (CurrentEditFilter == from)
        CurrentEditFilter = target;
    else if (from < CurrentEditFilter && CurrentEditFilter <= target)
        --CurrentEditFilter;
    else if (target <= CurrentEditFilter && CurrentEditFilter < from)
        ++CurrentEditFilter;
    lblAppliedFilters.SetItemIndex(target);
    FillList();
    Preview();
}

// Raises the flag just while FUpdateProc runs, and does nothing more if no procedure is set.
void TfrmBrowserFlying::Preview() {
    PreviewInProgress = true;
    try {
        if (FUpdateProc) FUpdateProc();
    } catch (...) {
        // Cleared on failure too, since a flag left up would make LoadFilters ignore every later
        // image.
        PreviewInProgress = false;
        throw;
    }
    PreviewInProgress = false;
}

}  // namespace app
