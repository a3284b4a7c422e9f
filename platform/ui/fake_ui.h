#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/ui/ui_services.h"

namespace platform::ui {

/// UiServices for tests: no display, a clock that moves only when told,
/// answers scripted in order, and a record of everything shown. A modal
/// form or box first runs the calls waiting for the UI thread, as the
/// nested message loop of a real box does.
class FakeUi : public UiServices {
public:
    /// What the program showed, in order.
    struct TShown {
        std::string Kind;  // "MessageBox", "Form", "OpenDialog", "SaveDialog", "SelectFolder", "PopupMenu",
                           // "ColorDialog" (Text: the starting colour in hex), "FontDialog" (Text: the face)
        std::string Text;  // box text or form name
        std::string Caption;
        unsigned Flags = 0;
    };
    using TModalScript = std::function<void(TForm& form)>;
    /// Runs while a standard box is open and answers it.
    using TBoxScript = std::function<int()>;

    /// The thread that makes the fake is its UI thread.
    FakeUi();
    ~FakeUi() override;

    // Scripted answers, taken in order by whatever asks next.
    /// A standard box answers this code; a modal form gets the visible
    /// button with this modal result clicked; a pop-up menu chooses the
    /// item of this index (-1: closed without a choice); the colour dialog
    /// chooses this colour (-1: cancelled).
    void QueueAnswer(int result);
    /// The font dialog answers this font; nothing = cancelled.
    void QueueFont(std::optional<TFontChoice> font);
    /// A modal form runs the script (it may advance the clock, read the
    /// form, click its buttons).
    void QueueModal(TModalScript script);
    /// A standard box stays open while the script runs (it may serve the
    /// calls for the UI thread, as the nested message loop of a real box
    /// does) and answers what the script returns.
    void QueueBoxScript(TBoxScript script);
    /// A file or folder dialog answers these files; nothing = cancelled.
    void QueueFiles(std::optional<base::TStringList> files);
    std::size_t PendingAnswers() const { return m_script.size(); }

    const std::vector<TShown>& Shown() const { return m_shown; }
    const std::vector<std::string>& OpenedUrls() const { return m_urls; }
    /// Every form made with this fake and not yet gone, in creation order.
    const std::vector<TForm*>& Forms() const { return m_forms; }
    TCursor Cursor() const { return m_cursor; }
    void SetClipboardFiles(base::TStringList files) { m_clipboardFiles = std::move(files); }

    /// Moves the clock on, firing every enabled timer of every live form
    /// each time its interval elapses, in time order.
    void AdvanceTime(std::uint64_t ms);
    /// Runs every queued call for the UI thread, including those queued
    /// meanwhile.
    void DrainPending();
    /// Waits (up to timeoutMs of real time) until at least count calls
    /// wait for the UI thread; true when they do.
    bool WaitForPending(std::size_t count, int timeoutMs = 5000);

    void FormCreated(TForm& form) override;
    void FormDestroyed(TForm& form) override;
    int RunModal(TForm& form) override;
    int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
    std::optional<base::TStringList> OpenFileDialog(const TFileDialogOptions& options) override;
    std::optional<std::string> SaveFileDialog(const TFileDialogOptions& options) override;
    std::optional<std::string> SelectFolder(std::string_view caption, std::string_view initialDir) override;
    /// Shown with the menu's name as Text and the control's as Caption.
    int PopupMenu(const TComponent& menu, const TComponent& At) override;
    std::optional<TColor> ChooseColor(TColor initial) override;
    std::optional<TFontChoice> ChooseFont(const TFontChoice& initial) override;
    void ProcessMessages() override { DrainPending(); }
    /// Serves the calls for the UI thread as they come for ms of real time;
    /// the fake clock stays where it is.
    void ProcessMessagesFor(int ms) override;
    void Synchronize(const std::function<void()>& fn) override;
    void Post(std::function<void()> fn) override;
    std::uint64_t TickCount() override { return m_now; }
    void SetCursor(TCursor cursor) override { m_cursor = cursor; }
    std::string ClipboardText() override { return m_clipboardText; }
    void SetClipboardText(std::string_view text) override { m_clipboardText = text; }
    base::TStringList ClipboardFiles() override { return m_clipboardFiles; }
    void OpenUrl(std::string_view url) override { m_urls.emplace_back(url); }
    /// 7 pixels per character of the longest line, 13 per line.
    TSize MeasureText(const TFont& font, std::string_view text) override;
    TSize ScreenSize() override { return {1920, 1080}; }
    int ScreenPixelsPerInch() override { return 96; }

private:
    struct TPendingCall;
    using TStep = std::variant<int, TModalScript, std::optional<base::TStringList>, std::optional<TFontChoice>,
                               TBoxScript>;
    TStep TakeStep(const std::string& what);
    std::optional<base::TStringList> TakeFiles(const std::string& what);
    bool AnyTimerRunning(const TForm& form) const;

    std::thread::id m_uiThread;
    std::uint64_t m_now = 0;
    std::deque<TStep> m_script;
    std::vector<TShown> m_shown;
    std::vector<std::string> m_urls;
    std::vector<TForm*> m_forms;
    struct TTimerState {
        std::uint64_t Stamp;
        std::uint64_t Due;
    };
    std::map<const TComponent*, TTimerState> m_timers;
    TCursor m_cursor = TCursor::Default;
    std::string m_clipboardText;
    base::TStringList m_clipboardFiles;

    std::mutex m_pendingMutex;  // guards m_pending, read by workers and the UI thread
    std::condition_variable m_pendingChanged;
    std::deque<std::shared_ptr<TPendingCall>> m_pending;
};

}  // namespace platform::ui
