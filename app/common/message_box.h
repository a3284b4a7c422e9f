#pragma once

#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// Flag bit that adds Cancel to the Yes/No/Always buttons (code 11).
inline constexpr unsigned kMbWithCancel = 0x10000000;
/// Button code of Yes, No and Always.
inline constexpr unsigned kMbYesNoAlways = 0xB;
/// Result of the "Always" button.
inline constexpr int kMrAlways = 12;

/// The program's own message box: the standard button and icon flags, an
/// "Always" button, a size that follows the text, and a countdown that
/// answers by itself. Made once and reused for every message.
class TfrmQVMessagebox : public platform::ui::TForm {
public:
    TfrmQVMessagebox(platform::ui::UiServices& ui, TTranslateFunc translate);

    /// Shows Text under Caption with the buttons and icon of Flags and
    /// answers the modal result (1, 2, 6, 7 or 12).
    int Execute(std::string_view Text, std::string_view Caption, unsigned Flags);
    /// The same box without waiting for it: the caller goes on, and any
    /// button hides the box. For a notice that must not hold up work; use a
    /// box of its own, not the one that asks questions.
    void ShowModeless(std::string_view Text, std::string_view Caption, unsigned Flags);
    /// Arms the countdown for the next message: s holds "~" where the
    /// seconds left are shown; def is the result given when time is up.
    void ActivateTimer(int secs, int def, std::string s);
    /// The countdown step; with no sender it only draws the text.
    void tmrSecsTimer(platform::ui::TComponent* Sender);

    /// The main window's interface scale factors.
    double ScaleX = 1.0;
    double ScaleY = 1.0;

    int SecsRemaining = 0;
    int SecsResult = 0;
    std::string SecsString;

    platform::ui::TComponent& pnlMain;
    platform::ui::TComponent& stText;
    platform::ui::TComponent& imgExclamation;
    platform::ui::TComponent& imgInformation;
    platform::ui::TComponent& imgQuestion;
    platform::ui::TComponent& imgStop;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;
    platform::ui::TComponent& btYes;
    platform::ui::TComponent& btNo;
    platform::ui::TComponent& btAll;
    platform::ui::TComponent& tmrSecs;

private:
    void StopCountdown();
    /// Texts, buttons, icon, size and place of a message.
    void Prepare(std::string_view Text, std::string_view Caption, unsigned Flags);

    TTP_Retranslator m_retranslator;
    bool m_translated = false;  // the form's own texts went through the catalogue once
};

/// The box's answer to Text under Caption with the buttons and icon of
/// Flags (callers translate Text and Caption).
int ShowMessageBox(TfrmQVMessagebox& box, std::string_view Text, std::string_view Caption, unsigned Flags);
/// The same with a countdown of Seconds, after which DefaultResult is
/// pressed; "~" in Text shows the seconds left.
int ShowTimedMessageBox(TfrmQVMessagebox& box, std::string_view Text, std::string_view Caption, unsigned Flags,
                        int DefaultResult, int Seconds);
/// Text with a line break (CR LF) after the first blank from the 100th
/// character of each line on; lines without blanks stay whole.
std::string WrapMessageText(std::string_view Text);

}  // namespace app
