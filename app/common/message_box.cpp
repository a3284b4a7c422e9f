#include "app/common/message_box.h"

#include <algorithm>

#include "base/strings.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

constexpr platform::ui::TColor kLightBackground = 0xF0F0F0;
// Below the row of buttons, as much as between the panel and the buttons.
constexpr int kButtonMarginBelow = 8;
// Beside its caption, a window's title bar holds the window's icon and its
// buttons; the caption is drawn bold and larger than the box's text.
constexpr int kTitleBarReserve = 190;
constexpr int kTitleFontPercent = 150;

constexpr TControlDef kControls[] = {
    // name             kind                          parent     L    T   W   H  caption
    {"pnlMain", TComponentKind::Panel, "", 8, 8, 481, 200},
    {"stText", TComponentKind::Label, "pnlMain", 56, 16, 0, 0},
    {"imgExclamation", TComponentKind::Image, "pnlMain", 6, 6, 32, 32},
    {"imgInformation", TComponentKind::Image, "pnlMain", 6, 6, 32, 32},
    {"imgQuestion", TComponentKind::Image, "pnlMain", 6, 6, 32, 32},
    {"imgStop", TComponentKind::Image, "pnlMain", 6, 6, 32, 32},
    {"btOk", TComponentKind::Button, "", 16, 224, 75, 25, "Ok"},
    {"btCancel", TComponentKind::Button, "", 96, 224, 75, 25, "Cancel "},
    {"btYes", TComponentKind::Button, "", 176, 224, 75, 25, "Yes"},
    {"btNo", TComponentKind::Button, "", 256, 224, 75, 25, "No"},
    {"btAll", TComponentKind::Button, "", 336, 224, 75, 25, "Always"},
    {"tmrSecs", TComponentKind::Timer, ""},
};

// The box counts characters, not bytes.
bool StartsCodePoint(char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
}

int Scaled(int pixels, double factor) {
    return base::RoundClamp32(pixels * factor);
}

}  // namespace

std::string WrapMessageText(std::string_view Text) {
    std::string wrapped;
    wrapped.reserve(Text.size() + Text.size() / 50);
    int counter = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char ch = Text[i];
        wrapped += ch;
        // The continuation bytes of a character are copied with it.
        if (i + 1 < Text.size() && !StartsCodePoint(Text[i + 1]))
            continue;
        ++counter;
        if (counter >= 100 && ch == ' ') {
            wrapped += "\r\n";
            counter = 0;
        } else if (ch == '\n') {
            counter = 1;
        }
    }
    return wrapped;
}

TfrmQVMessagebox::TfrmQVMessagebox(platform::ui::UiServices& ui, TTranslateFunc translate)
    : TForm(ui, {"frmQVMessagebox", "Quorvane", 497, 260, kLightBackground}, kControls),
      pnlMain(Component("pnlMain")),
      stText(Component("stText")),
      imgExclamation(Component("imgExclamation")),
      imgInformation(Component("imgInformation")),
      imgQuestion(Component("imgQuestion")),
      imgStop(Component("imgStop")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      btYes(Component("btYes")),
      btNo(Component("btNo")),
      btAll(Component("btAll")),
      tmrSecs(Component("tmrSecs")),
      m_retranslator(std::move(translate)) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    pnlMain.SetColor(platform::ui::kClWhite);
    imgExclamation.SetPicture("exclamation");
    imgInformation.SetPicture("information");
    imgQuestion.SetPicture("question");
    imgStop.SetPicture("stop");
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);
    btYes.SetModalResult(platform::ui::kMrYes);
    btNo.SetModalResult(platform::ui::kMrNo);
    btAll.SetModalResult(kMrAlways);
    tmrSecs.SetEnabled(false);
    tmrSecs.SetInterval(1000);
    tmrSecs.OnTimer = [this](TComponent* sender) { tmrSecsTimer(sender); };
}

void TfrmQVMessagebox::ActivateTimer(int secs, int def, std::string s) {
    SecsRemaining = secs;
    tmrSecs.SetInterval(1000);
    tmrSecs.SetEnabled(true);
    SecsResult = def;
    SecsString = std::move(s);
}

void TfrmQVMessagebox::StopCountdown() {
    tmrSecs.SetEnabled(false);
    SecsRemaining = 0;
    SecsString.clear();
}

void TfrmQVMessagebox::tmrSecsTimer(TComponent* Sender) {
    if (SecsRemaining > 0) {
        if (Sender)
            --SecsRemaining;
        const std::size_t tilde = SecsString.find('~');
        // Without "~" the text is shown as it is rather than leaving the
        // previous message on screen.
        if (tilde == std::string::npos)
            stText.SetCaption(WrapMessageText(SecsString));
        else
            stText.SetCaption(WrapMessageText(
                SecsString.substr(0, tilde) + std::to_string(SecsRemaining) +
                std::string(platform::ui::LeadingChars(std::string_view(SecsString).substr(tilde + 1), 1000))));
        return;
    }
    tmrSecs.SetEnabled(false);
    switch (SecsResult) {
    case platform::ui::kMrOk: btOk.Click(); break;
    case platform::ui::kMrCancel: btCancel.Click(); break;
    case platform::ui::kMrYes: btYes.Click(); break;
    case platform::ui::kMrNo: btNo.Click(); break;
    case kMrAlways: btAll.Click(); break;
    default: break;  // no such button: the user answers
    }
}

void TfrmQVMessagebox::Prepare(std::string_view Text, std::string_view Caption, unsigned Flags) {
    if (!m_translated) {
        m_retranslator.TranslateComponent(*this);
        m_translated = true;
    }
    // Again on every message, so that a language switch shows at once.
    m_retranslator.Execute();

    // A countdown of no seconds must not answer before the box is shown:
    // its first tick does.
    if (tmrSecs.Enabled() && SecsRemaining > 0)
        tmrSecsTimer(nullptr);
    else
        stText.SetCaption(WrapMessageText(Text));

    SetCaption(std::string(Caption));
    for (TComponent* b : {&btOk, &btCancel, &btYes, &btNo, &btAll})
        b->SetVisible(false);
    for (TComponent* i : {&imgExclamation, &imgInformation, &imgQuestion, &imgStop})
        i->SetVisible(false);

    const unsigned b = Flags & 15;
    std::vector<TComponent*> buttons;
    if (b == 0 || b == 1)
        buttons.push_back(&btOk);
    if (b == 3 || b == 4 || b == 11) {
        buttons.push_back(&btYes);
        buttons.push_back(&btNo);
    }
    if (b == 11)
        buttons.push_back(&btAll);
    if (b == 1 || b == 3 || (Flags & 0x1000000B) == 0x1000000B)
        buttons.push_back(&btCancel);
    // Any other button code would leave a box that cannot be answered.
    if (buttons.empty())
        buttons.push_back(&btOk);
    // A note answered by Ok alone is closed by Escape too, as by Enter.
    btOk.SetCancel(buttons.size() == 1);

    unsigned icon = Flags & 0xF0;
    if (icon == 0)
        icon = !Text.empty() && Text.back() == '?' ? 0x20 : 0x40;
    TComponent* shownIcon = nullptr;
    switch (icon) {
    case 0x30: shownIcon = &imgExclamation; break;
    case 0x40: shownIcon = &imgInformation; break;
    case 0x20: shownIcon = &imgQuestion; break;
    case 0x10: shownIcon = &imgStop; break;
    default: break;
    }
    if (shownIcon) {
        shownIcon->SetLeft(Scaled(6, ScaleX));
        shownIcon->SetTop(Scaled(6, ScaleY));
        shownIcon->SetVisible(true);
    }

    const int k = static_cast<int>(buttons.size());
    const int row = k * 80 - 5;
    // Wide enough for the whole caption as well: a short message under the
    // program's name must not show it cut.
    platform::ui::TFont titleFont = Font();
    titleFont.Bold = true;
    titleFont.Size = (titleFont.Size * kTitleFontPercent + 99) / 100;
    const int captionWidth = Services().MeasureText(titleFont, Caption).cx + Scaled(kTitleBarReserve, ScaleX);
    const int panelWidth = std::max({stText.Left() + stText.Width() + 18, row, 200, captionWidth - 20});
    pnlMain.SetWidth(panelWidth);
    pnlMain.SetHeight(std::min(500, Scaled(22, ScaleY) + stText.Top() + stText.Height()));
    const int formWidth = panelWidth + 20;
    const int buttonTop = pnlMain.Top() + pnlMain.Height() + 8;
    int left = (formWidth - row) / 2;
    for (TComponent* button : buttons) {
        button->SetBounds(left, buttonTop, button->Width(), button->Height());
        button->SetVisible(true);
        left += 80;
    }
    // The form's height is its client area here; a window frame's title
    // bar is not part of it, so the buttons need only their own margin.
    const int formHeight = buttonTop + btOk.Height() + Scaled(kButtonMarginBelow, ScaleY);
    const platform::ui::TSize screen = Services().ScreenSize();
    SetBounds((screen.cx - formWidth) / 2, (screen.cy - formHeight) / 2, formWidth, formHeight);
}

int TfrmQVMessagebox::Execute(std::string_view Text, std::string_view Caption, unsigned Flags) {
    Prepare(Text, Caption, Flags);
    if (Visible())
        SetVisible(false);
    int result = platform::ui::kMrCancel;
    try {
        result = ShowModal();
    } catch (...) {
        StopCountdown();
        throw;
    }
    // An early answer leaves the countdown armed; the next box must not
    // show its text or be answered by it.
    StopCountdown();
    return result;
}

void TfrmQVMessagebox::ShowModeless(std::string_view Text, std::string_view Caption, unsigned Flags) {
    StopCountdown();
    Prepare(Text, Caption, Flags);
    // Nobody waits for the answer: whichever button is pressed, the box goes.
    for (TComponent* b : {&btOk, &btCancel, &btYes, &btNo, &btAll})
        b->OnClick = [this](TComponent*) { SetVisible(false); };
    Show();
}

int ShowMessageBox(TfrmQVMessagebox& box, std::string_view Text, std::string_view Caption, unsigned Flags) {
    return box.Execute(Text, Caption, Flags);
}

int ShowTimedMessageBox(TfrmQVMessagebox& box, std::string_view Text, std::string_view Caption, unsigned Flags,
                        int DefaultResult, int Seconds) {
    box.ActivateTimer(Seconds, DefaultResult, std::string(Text));
    return ShowMessageBox(box, Text, Caption, Flags);
}

}  // namespace app
