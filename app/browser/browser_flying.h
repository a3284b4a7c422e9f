#pragma once

// The advanced filter window: the chain of advanced filters of the image
// the browser shows. A tree offers the catalogue's filters by group, the
// parameter area shows the chosen filter's controls, and a list holds the
// applied filters in the order they run, reordered by dragging.

#include <functional>
#include <vector>

#include "app/browser/browser_context.h"
#include "app/common/retranslator.h"
#include "app/engine/image_info.h"
#include "app/filters/filter_records.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// Tag of the controls of the parameter area that are never hidden.
inline constexpr int kTagAlwaysShown = 1;
/// The area is full for further list entries once this close to its end:
/// the largest records (a frame template) need that room.
inline constexpr std::size_t kFilterRecordReserve = 100;

class TfrmBrowserFlying : public platform::ui::TForm {
public:
    TfrmBrowserFlying(platform::ui::UiServices& ui, TTranslateFunc translate, std::string framesFolder = {});

    /// Shows the filters of ps (the record of the image being edited, which
    /// must outlive its use here); does nothing while a preview runs.
    void LoadFilters(PImageInfo ps);
    /// Writes the applied list into ps's filter area (nullptr: the record
    /// last loaded). During a preview the filter being set up is written
    /// too: in place of the entry being edited, or after the list.
    /// Entries stop once the area is within kFilterRecordReserve bytes of
    /// its end, and a record is written only when all of it fits.
    void SaveAllFilters(PImageInfo ps = nullptr);
    /// A new filter from the parameter controls, of the chosen type.
    TCustomFilterData CreateFromForm() const;
    /// Rebuilds the tree in the interface language.
    void Retranslate();

    /// The browser's refresh: stores the settings and shows the image.
    std::function<void()> FUpdateProc;
    /// Shows a message of a filter to the user (the browser's box).
    TMessageFunc MessageBox;

    PImageInfo ImageInfo = nullptr;
    int CurrentFilterID = -1;
    const TCustomFilterType* CurrentFilter = nullptr;
    int CurrentEditFilter = -1;
    bool PreviewInProgress = false;
    /// The applied filters, one per entry of lblAppliedFilters.
    std::vector<TCustomFilterData> AppliedFilters;

    platform::ui::TComponent& tvFilters;
    platform::ui::TComponent& pnlParams;
    platform::ui::TComponent& lbFilterName;
    platform::ui::TComponent& lbIntenzity;
    platform::ui::TComponent& sbIntenzity;
    platform::ui::TComponent& lbIntenzityValue;
    platform::ui::TComponent& rgFrame;
    platform::ui::TComponent& pnlColor;
    platform::ui::TComponent& cbColor;
    platform::ui::TComponent& btColor;
    platform::ui::TComponent& pnlWidth;
    platform::ui::TComponent& edWidth;
    platform::ui::TComponent& pnlTemplate;
    platform::ui::TComponent& cmbTemplate;
    platform::ui::TComponent& sbTolerance;
    platform::ui::TComponent& lbToleranceValue;
    platform::ui::TComponent& chkCenterOnly;
    platform::ui::TComponent& lbMore;
    platform::ui::TComponent& pnlPosition;
    platform::ui::TComponent& sbPosH;
    platform::ui::TComponent& lbPosHValue;
    platform::ui::TComponent& sbPosV;
    platform::ui::TComponent& lbPosVValue;
    platform::ui::TComponent& sbSize;
    platform::ui::TComponent& lbSizeValue;
    platform::ui::TComponent& pnlRotate;
    platform::ui::TComponent& sbAngle;
    platform::ui::TComponent& lbAngleValue;
    platform::ui::TComponent& sbRotNum;
    platform::ui::TComponent& lbRotNumValue;
    platform::ui::TComponent& pnlBottom;
    platform::ui::TComponent& btAdd;
    platform::ui::TComponent& btUpdate;
    platform::ui::TComponent& btDelete;
    platform::ui::TComponent& btPreview;
    platform::ui::TComponent& lblAppliedFilters;

    // What the user does, as the controls report it.
    void tvFiltersClick();
    void btAddClick();
    void btUpdateClick();
    void btDeleteClick();
    void lblAppliedFiltersDblClick();
    void lblAppliedFiltersDragDrop(int from, int to);
    void Preview();

private:
    void BuildTree();
    void HideFilterControls();
    void ShowFilterControls(const TCustomFilterData* Data);
    void ShowPanelAt(platform::ui::TComponent& panel, int left, int top);
    /// The position panel at top, its size bar up to maxSize.
    void ShowPosition(const TCustomFilterData* Data, int top, int maxSize, int size);
    void ShowValues();
    void FillList();
    std::string Describe(TCustomFilterData& data) const;

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    std::string m_framesFolder;
};

}  // namespace app
