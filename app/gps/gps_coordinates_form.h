#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "app/gps/gps_coordinates.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The dialog of GPS tagging: the folder of the GPX files and the time
/// shift, with an analysis of what the folder's files cover. It edits the
/// record its owner keeps: Ok stores the controls there, Cancel leaves it
/// alone, Analysis stores them after asking.
class TfrmGPSCoordinates : public platform::ui::TForm {
public:
    /// SourceDirectory gives the folder a relative GPX folder starts from.
    TfrmGPSCoordinates(platform::ui::UiServices& ui, TTranslateFunc translate, TGPSSettings& Settings,
                       std::function<std::string()> SourceDirectory);

    /// Translates the texts again after a change of interface language.
    void Retranslate();
    /// The analysis line of one file: its name, then the time of its
    /// earliest and of its latest point ("?" without points) or why it gave
    /// none, separated by tabs (the list's columns).
    std::string AnalysisLine(const TGPXFileReport& File) const;

    platform::ui::TComponent& lbHelpText;
    platform::ui::TComponent& lbDirectory;
    platform::ui::TComponent& edDirectory;
    platform::ui::TComponent& btDirectory;
    platform::ui::TComponent& lbTimeShift;
    platform::ui::TComponent& edTimeShift;
    platform::ui::TComponent& btAnalysis;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;
    platform::ui::TComponent& lbFileNameTitle;
    platform::ui::TComponent& lbFirstTitle;
    platform::ui::TComponent& lbLastTitle;
    platform::ui::TComponent& lbAnalysis;

private:
    void FormShow();
    void ShowAnalysisList(bool Visible);
    void btDirectoryClick();
    void edTimeShiftExit();
    void StoreEdits();
    void btAnalysisClick();
    void GPXFileCallBackFunction(bool Processed, const TGPXFileReport& File);
    std::string Tr(std::string_view text) const;

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    TGPSSettings& m_settings;
    std::function<std::string()> m_sourceDirectory;
    /// The folder last picked with the folder button, where the picker
    /// opens next time.
    std::string m_pickedFolder;
};

/// The time shift as the dialog shows it: up to six decimals, without
/// trailing zeros ("1.5", "-2", "0").
std::string TimeShiftText(double Hours);
/// The hours a user typed ("1.5", "1,5", "-2"); nothing when the text is no
/// finite number.
std::optional<double> ParseTimeShift(std::string_view Text);

}  // namespace app
