#pragma once

// A walk over every window the program makes, without a display: the main
// window is made and activated as at the first start, then every button of
// it a person can reach is clicked. Dialogs that open are read and closed
// with Cancel, boxes are read and answered with their escape button, file
// dialogs and menus are closed. What the person would have seen is kept as
// texts by place ("frmMain.lbResampleTo.Caption"), so that two walks (in two
// languages) can be laid side by side. A window added to the program is
// walked as soon as it is made at start-up or opened from a button.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/main_form.h"
#include "platform/ui/fake_ui.h"
#include "platform/ui/ui_services.h"

namespace formwalk {

/// Place -> the lines shown there.
using TTexts = std::map<std::string, base::TStringList>;

/// Adds the texts of every component of form under "<prefix><form>.<control>.<property>".
inline void CollectTexts(const platform::ui::TForm& form, TTexts& texts, const std::string& prefix = {}) {
    using platform::ui::TComponent;
    using platform::ui::TComponentKind;
    const auto add = [&](const TComponent& c, const std::string& prop, const std::string& value) {
        base::TStringList lines = platform::ui::SplitLines(value);
        if (lines.empty()) return;
        const std::string where = prefix + form.Name() + (&c == &form ? "" : "." + c.Name()) + "." + prop;
        texts[where] = std::move(lines);
    };
    const auto collect = [&](const TComponent& c) {
        add(c, "Caption", c.Caption());
        add(c, "Hint", c.Hint());
        const bool input = c.Kind() == TComponentKind::Edit || c.Kind() == TComponentKind::Memo ||
                           (c.Kind() == TComponentKind::ComboBox && c.Style() == platform::ui::TComboStyle::DropDown);
        if (input) add(c, "Text", c.Text());
        if (!c.Items().empty()) add(c, "Items", c.ItemsText());
    };
    collect(form);
    for (const TComponent* c : form.Components()) collect(*c);
}

/// The services of the walk: no display, every question closed the way a
/// person closes it without choosing, and every window and box read as it
/// is shown.
class TWalkUi : public platform::ui::FakeUi {
public:
    /// What modal windows and boxes showed, numbered in the order shown.
    TTexts Seen;
    int Shown = 0;

    int RunModal(platform::ui::TForm& form) override {
        CollectTexts(form, Seen, Next());
        return platform::ui::kMrCancel;
    }
    int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
        const std::string at = Next();
        Seen[at + "box.Caption"] = platform::ui::SplitLines(caption);
        Seen[at + "box.Text"] = platform::ui::SplitLines(text);
        const int escape = platform::ui::StandardBoxEscape(flags);
        if (escape != 0) return escape;
        for (const platform::ui::TBoxButton& b : platform::ui::StandardBoxButtons(flags))
            if (b.Result == platform::ui::kIdNo) return b.Result;
        return platform::ui::StandardBoxButtons(flags).front().Result;
    }
    std::optional<base::TStringList> OpenFileDialog(const platform::ui::TFileDialogOptions& options) override {
        Seen[Next() + "file dialog.Title"] = {options.Title};
        return std::nullopt;
    }
    std::optional<std::string> SaveFileDialog(const platform::ui::TFileDialogOptions& options) override {
        Seen[Next() + "save dialog.Title"] = {options.Title};
        return std::nullopt;
    }
    std::optional<std::string> SelectFolder(std::string_view caption, std::string_view) override {
        Seen[Next() + "folder dialog.Title"] = {std::string(caption)};
        return std::nullopt;
    }
    int PopupMenu(const platform::ui::TComponent& menu, const platform::ui::TComponent&) override {
        Seen[Next() + menu.Form().Name() + "." + menu.Name() + ".Items"] = menu.Items();
        return -1;
    }

private:
    std::string Next() {
        const std::string n = std::to_string(++Shown);
        return "shown " + std::string(3 - std::min<std::size_t>(3, n.size()), '0') + n + ": ";
    }
};

/// True when the person can reach the control: it and every parent shown
/// and enabled.
inline bool Reachable(const platform::ui::TComponent& c) {
    for (const platform::ui::TComponent* p = &c; p; p = p->Parent())
        if (!p->Visible() || !p->Enabled()) return false;
    return true;
}

/// The main window at its first start: made, laid out and activated (the
/// welcome window appears), with that settings file. Configure plugs the
/// platform in before the window is created.
inline std::unique_ptr<app::TfrmMain> StartProgram(TWalkUi& ui, const std::string& settingsFile,
                                                   const app::TMainFormStart& start,
                                                   const std::function<void(app::TfrmMain&)>& configure = {}) {
    auto main = std::make_unique<app::TfrmMain>(ui);
    main->SettingsFileName = settingsFile;
    if (configure) configure(*main);
    main->FormCreate(start);
    main->Show();
    main->Activate();
    main->WaitForThreadToStop();
    return main;
}

/// Clicks every button of the main window a person can reach, except the
/// two that change its layout, and answers what was shown meanwhile plus
/// the texts of every window that exists afterwards.
inline TTexts Walk(TWalkUi& ui, app::TfrmMain& main) {
    ui.Seen.clear();
    ui.Shown = 0;
    for (platform::ui::TComponent* c : main.Components()) {
        if (!platform::ui::IsButtonKind(c->Kind()) || c == &main.btCompactMode || c == &main.btAdvanced) continue;
        if (!Reachable(*c)) continue;
        c->Click();
        main.WaitForThreadToStop();
    }
    TTexts texts = ui.Seen;
    for (const platform::ui::TForm* form : ui.Forms()) CollectTexts(*form, texts);
    return texts;
}

}  // namespace formwalk
