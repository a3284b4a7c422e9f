#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "platform/ui/form.h"

namespace platform::ui {

// Flags of the standard message box, as the application passes them.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbAbortRetryIgnore = 0x2;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbCancelTryContinue = 0x6;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconExclamation = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbDefButton2 = 0x100;
inline constexpr unsigned kMbDefButton3 = 0x200;

// Answers of the standard message box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

enum class TBoxIcon { None, Stop, Question, Exclamation, Information };

struct TBoxButton {
    std::string_view Caption;  // English; the view may use its own words
    int Result;
};

/// The buttons of the standard box for the flags, left to right. Button
/// codes the platform does not define show OK alone, so a box can always
/// be closed.
std::vector<TBoxButton> StandardBoxButtons(unsigned flags);
TBoxIcon StandardBoxIcon(unsigned flags);
/// The 0-based index of the default button (cut to the buttons shown).
int StandardBoxDefault(unsigned flags);
/// What closing the box without a button answers: Cancel when offered,
/// OK when it is the only button, else nothing (0: the box stays).
int StandardBoxEscape(unsigned flags);

enum class TCursor { Default, HourGlass };

/// A font as the font dialog offers and answers it: face, character set,
/// size in points, style and colour.
struct TFontChoice {
    std::string Name;
    int Charset = 1;
    int Size = 12;
    bool Bold = false;
    bool Italic = false;
    TColor Color = kClBlack;
    bool operator==(const TFontChoice&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
};

/// The platform services the application calls besides its forms. Every
/// method except Synchronize, Post and TickCount belongs to the UI thread.
class UiServices {
public:
    virtual ~UiServices() = default;

    /// A form was built or is going away; the view makes or drops its
    /// widgets.
    virtual void FormCreated(TForm& form) = 0;
    virtual void FormDestroyed(TForm& form) = 0;
    /// Runs a nested message loop until the form's ModalResult is set.
    virtual int RunModal(TForm& form) = 0;

    /// The platform's standard message box; answers one of the kId codes.
    virtual int MessageBox(std::string_view text, std::string_view caption, unsigned flags) = 0;
    /// Chosen files, or nothing when the user cancelled.
    virtual std::optional<base::TStringList> OpenFileDialog(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> SaveFileDialog(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> SelectFolder(std::string_view caption, std::string_view initialDir) = 0;
    /// The colour dialog, fully open, starting at initial; the chosen
    /// colour, or nothing when the user cancelled.
    virtual std::optional<TColor> ChooseColor(TColor initial) = 0;
    /// The font dialog (scalable faces that exist), starting at initial;
    /// the chosen font, or nothing when the user cancelled. What the dialog
    /// cannot choose (a colour, a character set) comes back as given.
    virtual std::optional<TFontChoice> ChooseFont(const TFontChoice& initial) = 0;
    /// Shows the items of a pop-up menu below the control At and waits;
    /// answers the chosen item's index, -1 for none.
    virtual int PopupMenu(const TComponent& menu, const TComponent& At) = 0;

    /// Handles whatever is waiting: input, paints, posted and synchronised
    /// calls.
    virtual void ProcessMessages() = 0;
    /// Handles whatever is waiting or arrives until ms milliseconds have
    /// passed, then returns: a pause of the UI thread during which the
    /// window and the threads waiting in Synchronize go on.
    virtual void ProcessMessagesFor(int ms) = 0;
    /// Runs fn on the UI thread and waits for it; an exception it raises
    /// is raised again in the caller. Called on the UI thread it runs at
    /// once.
    virtual void Synchronize(const std::function<void()>& fn) = 0;
    /// Queues fn for the UI thread and returns.
    virtual void Post(std::function<void()> fn) = 0;
    /// Milliseconds from an arbitrary start; never goes back.
    virtual std::uint64_t TickCount() = 0;

    virtual void SetCursor(TCursor cursor) = 0;
    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(std::string_view text) = 0;
    /// The files on the clipboard (copied in a file manager).
    virtual base::TStringList ClipboardFiles() = 0;
    /// Opens a web page in the default browser.
    virtual void OpenUrl(std::string_view url) = 0;

    /// Size in 96-DPI pixels of the text in that font; lines split at
    /// line feeds.
    virtual TSize MeasureText(const TFont& font, std::string_view text) = 0;
    /// The screen in 96-DPI pixels.
    virtual TSize ScreenSize() = 0;
    /// Pixels per inch the application should scale for; the platform
    /// scales for high-DPI screens itself, so this is 96.
    virtual int ScreenPixelsPerInch() = 0;
};

}  // namespace platform::ui
