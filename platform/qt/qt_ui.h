#pragma once

#include <chrono>
#include <map>
#include <memory>

#include "platform/ui/ui_services.h"

class QObject;
class QTranslator;
class QWidget;

namespace platform::qt {

/// The form model shown as Qt 6 widgets, and the platform services on top
/// of Qt. Every form gets a top-level window whose controls stand at their
/// designed geometry; changes to the model move the widgets, and what the
/// user does reaches the model through its User... calls. Make it after the
/// QApplication, on the thread that runs it, and keep it until every form
/// made with it is gone.
class QtUi : public ui::UiServices {
public:
    /// pixelsPerInch is what ScreenPixelsPerInch reports: Qt scales for
    /// high-DPI screens itself, so the application sees 96.
    explicit QtUi(int pixelsPerInch = 96);
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    /// Qt's own texts (the buttons of the standard box, the file dialogs)
    /// in the interface language: "de", "cs", ... ("en" needs none).
    void UseLanguage(std::string_view code);

    /// The widget showing a component (the window for a form); nullptr for
    /// components without one (timers, dialogs, menus).
    QWidget* WidgetOf(const ui::TComponent& component) const;

    void FormCreated(ui::TForm& form) override;
    void FormDestroyed(ui::TForm& form) override;
    int RunModal(ui::TForm& form) override;
    int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
    std::optional<base::TStringList> OpenFileDialog(const ui::TFileDialogOptions& options) override;
    std::optional<std::string> SaveFileDialog(const ui::TFileDialogOptions& options) override;
    std::optional<std::string> SelectFolder(std::string_view caption, std::string_view initialDir) override;
    int PopupMenu(const ui::TComponent& menu, const ui::TComponent& At) override;
    std::optional<ui::TColor> ChooseColor(ui::TColor initial) override;
    std::optional<ui::TFontChoice> ChooseFont(const ui::TFontChoice& initial) override;
    void ProcessMessages() override;
    void ProcessMessagesFor(int ms) override;
    void Synchronize(const std::function<void()>& fn) override;
    void Post(std::function<void()> fn) override;
    std::uint64_t TickCount() override;
    void SetCursor(ui::TCursor cursor) override;
    std::string ClipboardText() override;
    void SetClipboardText(std::string_view text) override;
    base::TStringList ClipboardFiles() override;
    void OpenUrl(std::string_view url) override;
    ui::TSize MeasureText(const ui::TFont& font, std::string_view text) override;
    ui::TSize ScreenSize() override;
    int ScreenPixelsPerInch() override { return m_pixelsPerInch; }

    class TFormView;

private:
    int m_pixelsPerInch;
    std::chrono::steady_clock::time_point m_start;
    std::unique_ptr<QObject> m_context;  // lives on the UI thread; receives queued calls
    std::map<const ui::TForm*, std::unique_ptr<TFormView>> m_views;
    std::unique_ptr<QTranslator> m_qtTexts;
};

/// The width a window needs for its title bar to show its caption whole
/// beside the window's icon and buttons (the caption drawn bold and larger
/// than the window's text); 0 without a caption. Windows narrower than
/// that are widened when shown.
int TitleBarWidth(const QWidget& window);

}  // namespace platform::qt
