/*
 * Runs a dialog that edits a GPX folder and an hour shift kept by its owner, and can list the time
 * span each file covers. Showing it copies the settings into the edits; StoreEdits is the way
 * back, taken by Ok and by a confirmed Analysis. Analysis then has LoadGPXFiles read the stored
 * settings and call back twice per file, first to add a line, then to complete it. The settings
 * are held by reference, so they must outlive the form.
 */
#include "app/gps/gps_coordinates_form.h"

#include <algorithm>

#include "app/common/unit_functions.h"
#include "base/strings.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

constexpr std::string_view kQuorvane = "Quorvane";

// The constructor fetches each control by the name given here, so a rename has to be made in both
// places. The rows from 226 down belong to the analysis and lie just below the collapsed form,
// which ends at 192 + 25 + 8 = 225.
constexpr TControlDef kControls[] = {
    // name              kind         parent L    T    W    H    caption / hint
    {"lbHelpText", K::Label, "", 8, 8, 450, 98, ""},
    {"lbDirectory", K::Label, "", 8, 114, 300, 13, "Directory with GPX files:"},
    {"edDirectory", K::Edit, "", 8, 130, 414, 21, ""},
    {"btDirectory", K::Button, "", 428, 129, 30, 23, "...", "Select directory"},
    {"lbTimeShift", K::Label, "", 8, 163, 200, 13, "Time shift (hours):"},
    {"edTimeShift", K::Edit, "", 212, 159, 80, 21, ""},
    {"btAnalysis", K::Button, "", 8, 192, 100, 25, "Analysis", "Show which times the GPX files cover"},
    {"btOk", K::Button, "", 302, 192, 75, 25, "Ok"},
    {"btCancel", K::Button, "", 383, 192, 75, 25, "Cancel "},
    {"lbFileNameTitle", K::Label, "", 10, 226, 190, 13, "GPX filename"},
    {"lbFirstTitle", K::Label, "", 208, 226, 114, 13, "First waypoint"},
    {"lbLastTitle", K::Label, "", 328, 226, 128, 13, "Last waypoint"},
    {"lbAnalysis", K::ListBox, "", 8, 242, 450, 170, ""},
};

// Where the columns of an analysis line start in the list.
const std::vector<int> kAnalysisColumns{2, 200, 320};

// The hour-glass while a long piece of work runs on the UI thread.
class TBusyCursor {
public:
    explicit TBusyCursor(platform::ui::UiServices& ui) : m_ui(ui) { m_ui.SetCursor(platform::ui::TCursor::HourGlass); }
    // Runs on every way out of the scope, an exception included, so the hour-glass cannot stay
    // behind. It sets the default cursor, not the previous one: a nested instance would end the
    // outer one's hour-glass early.
    ~TBusyCursor() { m_ui.SetCursor(platform::ui::TCursor::Default); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    platform::ui::UiServices& m_ui;
};

}  // namespace

std::string TimeShiftText(double Hours) { return FloatToTrimmed(6, 1, Hours); }

std::optional<double> ParseTimeShift(std::string_view Text) {
    // Typed with the decimal comma of many languages as readily as with a point.
    std::string text = base::Trim(Text);
    // A comma is always a decimal mark, never a thousands separator: "1,000" becomes "1.000", one
    // hour.
    std::replace(text.begin(), text.end(), ',', '.');
    return base::TryStrToFloat(text);
}

// Members are initialised in the order the header declares them, so m_retranslator copies
// translate before m_translate moves it away. Swapping those two declarations would hand the
// retranslator an emptied function.
TfrmGPSCoordinates::TfrmGPSCoordinates(platform::ui::UiServices& ui, TTranslateFunc translate,
                                       TGPSSettings& Settings, std::function<std::string()> SourceDirectory)
    : TForm(ui, {"frmGPSCoordinates", "GPS Coordinates", 466, 420}, kControls),
      lbHelpText(Component("lbHelpText")),
      lbDirectory(Component("lbDirectory")),
      edDirectory(Component("edDirectory")),
      btDirectory(Component("btDirectory")),
      lbTimeShift(Component("lbTimeShift")),
      edTimeShift(Component("edTimeShift")),
      btAnalysis(Component("btAnalysis")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      lbFileNameTitle(Component("lbFileNameTitle")),
      lbFirstTitle(Component("lbFirstTitle")),
      lbLastTitle(Component("lbLastTitle")),
      lbAnalysis(Component("lbAnalysis")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_settings(Settings),
      m_sourceDirectory(std::move(SourceDirectory)) {
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);
    // Lines broken at the width the table gives the label, within its height.
    lbHelpText.SetWordWrap(true);
    for (const TControlDef& d : kControls)
        if (d.Name == lbHelpText.Name()) lbHelpText.SetBounds(d.Left, d.Top, d.Width, d.Height);
    lbAnalysis.SetTabStops(kAnalysisColumns);
    lbAnalysis.SetColor(platform::ui::kClWhite);
    lbAnalysis.SetFont({.Color = platform::ui::kClBlack});

    // btCancel gets no handler: leaving by it writes nothing, though edits already stored by
    // Analysis stay stored.
    OnShow = [this](TComponent*) { FormShow(); };
    btDirectory.OnClick = [this](TComponent*) { btDirectoryClick(); };
    edTimeShift.OnExit = [this](TComponent*) { edTimeShiftExit(); };
    btOk.OnClick = [this](TComponent*) { StoreEdits(); };
    btAnalysis.OnClick = [this](TComponent*) { btAnalysisClick(); };

    m_retranslator.TranslateComponent(*this);
    ShowAnalysisList(false);
}

// Without a translation function the text comes back unchanged.
std::string TfrmGPSCoordinates::Tr(std::string_view text) const {
    return m_translate ? m_translate(text) : std::string(text);
}

// Refills the edits from the settings, so text typed before an earlier Cancel does not reappear.
void TfrmGPSCoordinates::FormShow() {
    edDirectory.SetText(m_settings.Dir);
    edTimeShift.SetText(TimeShiftText(m_settings.ShiftR));
    const std::string help = Tr("This feature allows you to add GPS coordinates to image metadata based on GPX file(s).") +
                             " " + Tr("The coordinates should refer to the place where the picture was taken.") + " " +
                             Tr("If you provide a GPX file of your track, Quorvane will try to get the coordinates "
                                "based on the date and time from it.") +
                             " " + Tr("In certain cases you may want to set time shift in hours, normally it should be zero.");
    lbHelpText.SetCaption(help);
    // An analysis belongs to the folder it was made for: a new opening
    // starts without one.
    lbAnalysis.SetItems({});
    ShowAnalysisList(false);
}

void TfrmGPSCoordinates::ShowAnalysisList(bool Visible) {
    for (TComponent* c : {&lbFileNameTitle, &lbFirstTitle, &lbLastTitle, &lbAnalysis}) c->SetVisible(Visible);
    // The height follows the lowest visible control plus a margin of 8: 242 + 170 + 8 = 420 with
    // the list, 225 without.
    SetHeight(Visible ? lbAnalysis.Top() + lbAnalysis.Height() + 8 : btOk.Top() + btOk.Height() + 8);
}

void TfrmGPSCoordinates::btDirectoryClick() {
    std::string start = m_pickedFolder;
    if (start.empty()) {
        // A temporary record carries the typed text, so GPXFolder can resolve a relative folder
        // while m_settings stays untouched.
        TGPSSettings typed;
        typed.Dir = edDirectory.Text();
        start = typed.Dir.empty() ? std::string() : GPXFolder(typed, m_sourceDirectory ? m_sourceDirectory() : "");
    }
    // No folder comes back when the picker is cancelled; the edit and the remembered folder then
    // stay as they are.
    if (const auto folder = Services().SelectFolder(Tr("Select directory"), start)) {
        m_pickedFolder = *folder;
        edDirectory.SetText(*folder);
    }
}

void TfrmGPSCoordinates::edTimeShiftExit() {
    if (ParseTimeShift(edTimeShift.Text())) return;
    Services().MessageBox(Tr("Number expected"), kQuorvane, platform::ui::kMbOk | platform::ui::kMbIconExclamation);
    edTimeShift.SetText("0");
}

void TfrmGPSCoordinates::StoreEdits() {
    m_settings.Dir = edDirectory.Text();
    // Text that is no number counts as no shift, so storing does not depend on edTimeShiftExit
    // having run first.
    m_settings.ShiftR = ParseTimeShift(edTimeShift.Text()).value_or(0.0);
}

void TfrmGPSCoordinates::btAnalysisClick() {
    if (Services().MessageBox(Tr("Your changes have to be saved first. Continue?"), kQuorvane,
                              platform::ui::kMbYesNo | platform::ui::kMbIconQuestion) != platform::ui::kIdYes)
        return;
    // LoadGPXFiles takes its folder and shift from m_settings, not from the controls, so the edits
    // must be stored before it runs.
    StoreEdits();
    lbAnalysis.SetItems({});
    ShowAnalysisList(true);
    const std::string source = m_sourceDirectory ? m_sourceDirectory() : std::string();
    {
        const TBusyCursor busy(Services());
        // Each file is told about on its own; its points are not needed
        // once its line is written.
        TGPSPointList TempListCoords;
        // The callback empties the very list being filled, so this relies on LoadGPXFiles keeping
        // no reference into it across a call. No status label is passed, as the list itself shows
        // the progress.
        LoadGPXFiles(TempListCoords, m_settings, source, nullptr, m_translate,
                     [&](bool processed, const TGPXFileReport& file) {
                         GPXFileCallBackFunction(processed, file);
                         TempListCoords.clear();
                     });
    }
    // Each file adds a line before it is read, so an empty list means none was found. An empty Dir
    // reads nothing and has no folder to name.
    if (lbAnalysis.Items().empty() && !m_settings.Dir.empty())
        lbAnalysis.AddItem(Tr("No GPX files in") + " " + GPXFolder(m_settings, source));
}

// The second call overwrites the last line, which is right only while calls come in pairs: "a.gpx"
// is added, then becomes "a.gpx" with its two times.
void TfrmGPSCoordinates::GPXFileCallBackFunction(bool Processed, const TGPXFileReport& File) {
    if (!Processed) {
        lbAnalysis.AddItem(File.FileName);
        return;
    }
    base::TStringList items = lbAnalysis.Items();
    // back() on an empty list would be undefined, so a report without its earlier line gets one
    // here.
    if (items.empty()) items.emplace_back();
    items.back() = AnalysisLine(File);
    lbAnalysis.SetItems(std::move(items));
}

std::string TfrmGPSCoordinates::AnalysisLine(const TGPXFileReport& File) const {
    std::string line = File.FileName + "\t";
    switch (File.State) {
        case TGPXFileState::Read:
            // First and Last are still 0 here and would show as a real date.
            if (File.Points == 0) return line + "?\t?";
            return line + DateTimeToText(File.First) + "\t" + DateTimeToText(File.Last);
        case TGPXFileState::Unreadable: return line + Tr("cannot be read");
        case TGPXFileState::TooLarge: return line + Tr("too large");
        case TGPXFileState::NotGPX: return line + Tr("not a GPX file");
        case TGPXFileState::TooManyPoints: return line + Tr("too many points");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new state is not handled.
    return line;
}

void TfrmGPSCoordinates::Retranslate() { m_retranslator.Execute(); }

}  // namespace app
