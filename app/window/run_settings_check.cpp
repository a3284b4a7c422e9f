// The numbers of the main window a run reads, checked once when Start is
// clicked: a box no file could be processed with stops the run before it
// begins, instead of failing every file on its own.

#include <climits>
#include <optional>

#include "app/engine/target_size.h"
#include "app/window/main_form.h"
#include "base/format.h"
#include "base/strings.h"

namespace app {

namespace {

using platform::ui::TComponent;

struct TNumberBox {
    TComponent* Box;
    /// How the box is named to the person: its label, behind the caption
    /// of its group when the label alone is not clear.
    std::string Name;
    int Min;
    int Max;
    /// A lone "0" the run itself replaces (and shows) with a usable value.
    bool ZeroCorrected = false;
};

std::string Label(const TTranslateFunc& tr, const TComponent& label) {
    std::string text = tr ? tr(label.Caption()) : label.Caption();
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
    return text;
}

// The boxes the run will read as numbers: those of the chosen size mode,
// and the quality boxes, which every run passes to the writers.
std::vector<TNumberBox> NumberBoxesOfTheRun(TfrmMain& f) {
    const TTranslateFunc& t = f.Translate;
    std::vector<TNumberBox> boxes;
    switch (static_cast<TResampleTo>(f.cmbResampleTo.ItemIndex())) {
    case TResampleTo::PercentOfOriginal:
        boxes.push_back({&f.edPercent, Label(t, f.lbPercent), 1, INT_MAX, true});
        break;
    case TResampleTo::ExactWidthHeight:
    case TResampleTo::MaxWidthOrHeight:
        boxes.push_back({&f.edWidth, Label(t, f.lbWidth), 1, INT_MAX});
        boxes.push_back({&f.edHeight, Label(t, f.lbHeight), 1, INT_MAX});
        break;
    case TResampleTo::LongerSide:
        boxes.push_back({&f.edLength, Label(t, f.lbLength), 1, INT_MAX, true});
        break;
    case TResampleTo::FileSize:
        // Kilobytes, made bytes in 64 bits by the run.
        boxes.push_back({&f.edFileSize, Label(t, f.lbFileSize), 1, INT_MAX});
        break;
    default: break;
    }
    // A JPEG quality below the arrows' 30 is typed on purpose and written
    // as typed; 0 and anything above 100 the writers would not use.
    boxes.push_back({&f.edJpegQuality, Label(t, f.gbJpeg) + " " + Label(t, f.lbJpegQuality), 1,
                     f.udJpegQuality.Max()});
    boxes.push_back({&f.edPNGCompressLevel, Label(t, f.gbPNG) + " " + Label(t, f.lbPNGCompressLevel),
                     f.udPNGCompressLevel.Min(), f.udPNGCompressLevel.Max()});
    return boxes;
}

}  // namespace

std::optional<TfrmMain::TUnusableSetting> TfrmMain::FindUnusableSetting() {
    TfrmMain& form = *this;
    if (static_cast<TResampleTo>(form.cmbResampleTo.ItemIndex()) == TResampleTo::Resolution &&
        form.cmbResolution.ItemIndex() < 0)
        return TUnusableSetting{&form.cmbResolution, form.Tr("No resolution is selected.")};
    for (const TNumberBox& b : NumberBoxesOfTheRun(form)) {
        const std::string text = base::Trim(b.Box->Text());
        if (b.ZeroCorrected && text == "0") continue;
        const std::optional<std::int32_t> value = base::TryStrToInt(text);
        if (value && *value >= b.Min && *value <= b.Max) continue;
        const std::string range =
            b.Max == INT_MAX ? base::Format(form.Tr("Enter a whole number of at least %d."), {b.Min})
                             : base::Format(form.Tr("Enter a whole number from %d to %d."), {b.Min, b.Max});
        return TUnusableSetting{
            b.Box, base::Format(form.Tr("%s: \"%s\" cannot be used."), {b.Name, b.Box->Text()}) + "\r\n\r\n" + range};
    }
    return std::nullopt;
}

bool TfrmMain::RefuseUnusableSetting() {
    const std::optional<TUnusableSetting> unusable = FindUnusableSetting();
    if (!unusable) return false;
    // The box is brought into view, on its settings page, for the person
    // to mend it right away.
    for (TComponent* page = unusable->Box->Parent(); page; page = page->Parent())
        if (page->Kind() == platform::ui::TComponentKind::TabSheet && page->Parent()) {
            const std::vector<TComponent*> pages = page->Parent()->Controls();
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (pages[i] == page) page->Parent()->SetItemIndex(static_cast<int>(i));
        }
    QvBox(unusable->Text, "Error", platform::ui::kMbOk | platform::ui::kMbIconExclamation);
    unusable->Box->SetFocus();
    return true;
}

}  // namespace app
