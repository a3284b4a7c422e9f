/*
 * Stands in for the user, the clock and the message loop. Dialogs record themselves in m_shown and
 * then take the next step from the single queue m_script, so steps must be queued in the order the
 * program will ask; a missing or unfitting step throws. Worker threads hand calls over through
 * m_pending, which DrainPending runs on the thread that calls it. Timers fire only inside
 * AdvanceTime, which modal forms also use to let a timer close them.
 */
#include "platform/ui/fake_ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "base/exception.h"
#include "platform/ui/form.h"

namespace platform::ui {

// One call on its way to the UI thread, shared by the queue and a waiting Synchronize so that it
// outlives its removal from the queue. Done and Error are written under m_pendingMutex, and Error
// reaches the waiting caller.
struct FakeUi::TPendingCall {
    std::function<void()> Fn;
    bool Waited = false;  // a Synchronize: the caller waits for Done
    bool Done = false;
    std::exception_ptr Error;
};

FakeUi::FakeUi() : m_uiThread(std::this_thread::get_id()) {}

FakeUi::~FakeUi() {
    // Release workers still waiting, so a failing test does not hang.
    std::scoped_lock lock(m_pendingMutex);
    for (auto& call : m_pending) {
        call->Done = true;
        // Synchronize rethrows this in the worker, which so learns that its call never ran. Posted
        // calls still queued are dropped without running.
        call->Error = std::make_exception_ptr(base::Exception("the UI went away"));
    }
    m_pending.clear();
    m_pendingChanged.notify_all();
}

void FakeUi::QueueAnswer(int result) { m_script.emplace_back(result); }
void FakeUi::QueueModal(TModalScript script) { m_script.emplace_back(std::move(script)); }
void FakeUi::QueueBoxScript(TBoxScript script) { m_script.emplace_back(std::move(script)); }
void FakeUi::QueueFiles(std::optional<base::TStringList> files) { m_script.emplace_back(std::move(files)); }
void FakeUi::QueueFont(std::optional<TFontChoice> font) { m_script.emplace_back(std::move(font)); }

// Removes the step before it is used, so a script that opens further dialogs while it runs takes
// the steps behind its own. A step of the wrong kind is used up too, as the callers check the kind
// only afterwards.
FakeUi::TStep FakeUi::TakeStep(const std::string& what) {
    if (m_script.empty())
        throw base::Exception("FakeUi: no scripted answer for " + what);
    TStep step = std::move(m_script.front());
    m_script.pop_front();
    return step;
}

std::optional<base::TStringList> FakeUi::TakeFiles(const std::string& what) {
    TStep step = TakeStep(what);
    if (auto* files = std::get_if<std::optional<base::TStringList>>(&step))
        return *files;
    throw base::Exception("FakeUi: the next scripted answer is not a file list, but " + what + " asks");
}

void FakeUi::FormCreated(TForm& form) { m_forms.push_back(&form); }

void FakeUi::FormDestroyed(TForm& form) {
    std::erase(m_forms, &form);
    // Each key is followed to its form, so the form's components must still exist when this is
    // called.
    std::erase_if(m_timers, [&](const auto& entry) { return &entry.first->Form() == &form; });
}

bool FakeUi::AnyTimerRunning(const TForm& form) const {
    for (const TComponent* c : form.Components())
        if (c->Kind() == TComponentKind::Timer && c->Enabled() && c->Interval() > 0)
            return true;
    return false;
}

// Fires one timer per round, the earliest due, and then looks at all forms afresh, because a tick
// may start, stop or remove timers and forms. For example, a 400 ms timer first seen at 0 with ms
// = 1000 ticks at 400 and 800; the clock ends at 1000 and the next tick stays due at 1200.
void FakeUi::AdvanceTime(std::uint64_t ms) {
    const std::uint64_t target = m_now + ms;
    for (;;) {
        TComponent* next = nullptr;
        std::uint64_t nextDue = 0;
        for (TForm* form : m_forms) {
            for (TComponent* c : form->Components()) {
                if (c->Kind() != TComponentKind::Timer || !c->Enabled() || c->Interval() <= 0) {
                    // Forgetting a stopped timer makes it wait a full interval once it is enabled
                    // again.
                    m_timers.erase(c);
                    continue;
                }
                // A timer enabled or re-timed since we last looked starts
                // its interval now: the clock moves only in here.
                auto [it, added] = m_timers.try_emplace(c, TTimerState{c->TimerStamp(), m_now + c->Interval()});
                if (!added && it->second.Stamp != c->TimerStamp())
                    it->second = {c->TimerStamp(), m_now + c->Interval()};
                // The strict comparison settles a tie for the timer met first: older form, then
                // earlier component.
                if (!next || it->second.Due < nextDue) {
                    next = c;
                    nextDue = it->second.Due;
                }
            }
        }
        if (!next || nextDue > target)
            break;
        m_now = nextDue;
        // The next due time is set before the tick, so a handler that advances the clock itself
        // does not find this tick still due. Nothing touches next afterwards, since the handler
        // may have removed it.
        m_timers[next].Due = m_now + next->Interval();
        next->Tick();
    }
    m_now = target;
}

void FakeUi::DrainPending() {
    for (;;) {
        std::shared_ptr<TPendingCall> call;
        {
            std::scoped_lock lock(m_pendingMutex);
            if (m_pending.empty())
                return;
            // The lock covers only the taking of the call. Held during Fn, it would deadlock as
            // soon as the call posts another one.
            call = m_pending.front();
            m_pending.pop_front();
        }
        std::exception_ptr error;
        try {
            call->Fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::scoped_lock lock(m_pendingMutex);
        call->Done = true;
        call->Error = error;
        m_pendingChanged.notify_all();
        // Nobody waits for a posted call, so its exception leaves through here, with later calls
        // still queued. A waited call's exception goes to its worker instead.
        if (error && !call->Waited)
            std::rethrow_exception(error);
    }
}

// Counts calls queued and not yet taken, and runs none of them: a worker inside Synchronize stays
// blocked until DrainPending is called.
bool FakeUi::WaitForPending(std::size_t count, int timeoutMs) {
    std::unique_lock lock(m_pendingMutex);
    return m_pendingChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_pending.size() >= count; });
}

void FakeUi::ProcessMessagesFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        // Runs before the mutex is taken, because DrainPending locks it itself. With ms zero or
        // negative, the queue is still served once.
        DrainPending();
        std::unique_lock lock(m_pendingMutex);
        if (!m_pendingChanged.wait_until(lock, end, [&] { return !m_pending.empty(); }))
            return;
    }
}

void FakeUi::Synchronize(const std::function<void()>& fn) {
    // On the UI thread the call runs directly; queued, it would wait for a thread that is itself
    // waiting.
    if (std::this_thread::get_id() == m_uiThread) {
        fn();
        return;
    }
    auto call = std::make_shared<TPendingCall>();
    call->Fn = fn;
    call->Waited = true;
    std::unique_lock lock(m_pendingMutex);
    m_pending.push_back(call);
    m_pendingChanged.notify_all();
    // Waiting gives up the mutex, which DrainPending needs to take the call and to mark it done.
    m_pendingChanged.wait(lock, [&] { return call->Done; });
    if (call->Error)
        std::rethrow_exception(call->Error);
}

void FakeUi::Post(std::function<void()> fn) {
    auto call = std::make_shared<TPendingCall>();
    call->Fn = std::move(fn);
    std::scoped_lock lock(m_pendingMutex);
    m_pending.push_back(call);
    m_pendingChanged.notify_all();
}

// Lets the waiting calls close the form first, then one scripted step, then the form's own timers.
// A form still without a modal result after that throws, so a test fails instead of hanging.
int FakeUi::RunModal(TForm& form) {
    m_shown.push_back({"Form", form.Name(), form.Caption(), 0});
    DrainPending();
    // A form already closed by a waiting call takes no step, which leaves the step for the next
    // dialog.
    if (form.ModalResult() == kMrNone && !m_script.empty()) {
        TStep step = TakeStep("form " + form.Name());
        if (auto* script = std::get_if<TModalScript>(&step)) {
            (*script)(form);
        } else if (auto* answer = std::get_if<int>(&step)) {
            TComponent* button = nullptr;
            // The search does not stop at a match, so of several fitting buttons the last
            // component is clicked.
            for (TComponent* c : form.Components())
                if (c->Visible() && c->ModalResult() == *answer && IsButtonKind(c->Kind()))
                    button = c;
            if (!button)
                throw base::Exception("FakeUi: form " + form.Name() + " shows no button answering " +
                                      std::to_string(*answer));
            button->Click();
        } else {
            throw base::Exception("FakeUi: a file list or font was scripted, but form " + form.Name() + " is shown");
        }
        DrainPending();
    }
    // Left alone, the form can still close by a timer of its own.
    constexpr std::uint64_t kGiveUpMs = 24ull * 3600 * 1000;
    const std::uint64_t start = m_now;
    // Time moves in whole seconds, so a form closed by a 1500 ms timer returns with the clock 2000
    // ms on. A form whose timers never close it is given up after a day of fake time.
    while (form.ModalResult() == kMrNone && AnyTimerRunning(form) && m_now - start < kGiveUpMs) {
        AdvanceTime(1000);
        DrainPending();
    }
    if (form.ModalResult() == kMrNone)
        throw base::Exception("FakeUi: modal form " + form.Name() + " would never close");
    return form.ModalResult();
}

int FakeUi::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    m_shown.push_back({"MessageBox", std::string(text), std::string(caption), flags});
    DrainPending();
    TStep step = TakeStep("message box \"" + std::string(text) + "\"");
    if (TBoxScript* script = std::get_if<TBoxScript>(&step)) {
        // The result is copied out first, because assigning to step destroys the script that was
        // just run. It then passes the same button check as a plain answer.
        const int result = (*script)();
        step = result;
    }
    const int* answer = std::get_if<int>(&step);
    if (!answer)
        throw base::Exception("FakeUi: the next scripted answer does not fit a message box");
    // An answer counts only if the box's flags give it such a button, so a test cannot choose what
    // a user could not.
    for (const TBoxButton& b : StandardBoxButtons(flags))
        if (b.Result == *answer)
            return *answer;
    throw base::Exception("FakeUi: message box \"" + std::string(text) + "\" offers no button answering " +
                          std::to_string(*answer));
}

std::optional<base::TStringList> FakeUi::OpenFileDialog(const TFileDialogOptions& options) {
    m_shown.push_back({"OpenDialog", options.FileName, options.Title, 0});
    return TakeFiles("an open dialog");
}

std::optional<std::string> FakeUi::SaveFileDialog(const TFileDialogOptions& options) {
    m_shown.push_back({"SaveDialog", options.FileName, options.Title, 0});
    auto files = TakeFiles("a save dialog");
    // Cancelled and an empty list both read as no choice; of several files only the first is used.
    if (!files || files->empty())
        return std::nullopt;
    return files->front();
}

std::optional<std::string> FakeUi::SelectFolder(std::string_view caption, std::string_view initialDir) {
    m_shown.push_back({"SelectFolder", std::string(initialDir), std::string(caption), 0});
    auto files = TakeFiles("a folder dialog");
    if (!files || files->empty())
        return std::nullopt;
    return files->front();
}

int FakeUi::PopupMenu(const TComponent& menu, const TComponent& At) {
    m_shown.push_back({"PopupMenu", menu.Name(), At.Name(), 0});
    TStep step = TakeStep("pop-up menu " + menu.Name());
    if (const int* index = std::get_if<int>(&step))
        return *index;
    throw base::Exception("FakeUi: the next scripted answer does not fit pop-up menu " + menu.Name());
}

std::optional<TColor> FakeUi::ChooseColor(TColor initial) {
    char hex[16];
    // Pads to six digits, so 255 is recorded as "0000FF".
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(initial));
    m_shown.push_back({"ColorDialog", hex, "", 0});
    TStep step = TakeStep("the colour dialog");
    const int* answer = std::get_if<int>(&step);
    if (!answer)
        throw base::Exception("FakeUi: the next scripted answer does not fit the colour dialog");
    if (*answer < 0)
        return std::nullopt;
    return static_cast<TColor>(*answer);
}

std::optional<TFontChoice> FakeUi::ChooseFont(const TFontChoice& initial) {
    m_shown.push_back({"FontDialog", initial.Name, "", 0});
    TStep step = TakeStep("the font dialog");
    if (auto* font = std::get_if<std::optional<TFontChoice>>(&step))
        return *font;
    throw base::Exception("FakeUi: the next scripted answer does not fit the font dialog");
}

// Ignores the font, so layouts come out the same on every machine. Two lines of 2 and 4 characters
// measure 28 by 26; text without lines is 0 wide and still 13 high. UTF-8 continuation bytes are
// skipped, so a two-byte letter counts once.
TSize FakeUi::MeasureText(const TFont&, std::string_view text) {
    int longest = 0;
    int lines = 0;
    for (const std::string& line : SplitLines(text)) {
        int chars = 0;
        for (char ch : line)
            if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)  // count code points
                ++chars;
        longest = std::max(longest, chars);
        ++lines;
    }
    return {7 * longest, 13 * std::max(lines, 1)};
}

}  // namespace platform::ui
