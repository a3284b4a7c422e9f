// Pages of a run whose source is the scanner: acquired when the worker asks
// for its next file, written as Windows bitmap files named "Scan" + number +
// ".png" beside the settings file (the loader knows the format by content),
// listed in Files, and deleted again when the run ends.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "app/common/unit_functions.h"
#include "app/window/main_form.h"
#include "base/exception.h"
#include "platform/file_times.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr std::string_view kQuorvane = "Quorvane";
constexpr unsigned kMbErrorOk = platform::ui::kMbOk | platform::ui::kMbIconExclamation;
// Names already taken are passed over, but not without end.
constexpr std::size_t kMaxNameTries = 100000;
// Between two looks at the source, the window is served and the processor
// left alone.
constexpr int kPumpPauseMs = 10;

// The program's messages while a source's window is open: whatever waits
// is handled, and the source is offered an empty message to answer with
// its events.
class TUiMessagePump : public platform::twain::TMessagePump {
public:
    TUiMessagePump(platform::ui::UiServices& ui, std::function<bool()> quitting, TSleepFunc sleep)
        : m_ui(ui), m_quitting(std::move(quitting)), m_sleep(std::move(sleep)) {}
    bool NextMessage(platform::twain::TPumpMessage& Msg) override {
        m_ui.ProcessMessages();
        if (m_quitting()) return false;
        m_sleep(kPumpPauseMs);
        Msg = platform::twain::TPumpMessage{};
        return true;
    }
    void Dispatch(const platform::twain::TPumpMessage&) override {
        // Handled already: the window's own loop saw it first.
    }

private:
    platform::ui::UiServices& m_ui;
    std::function<bool()> m_quitting;
    TSleepFunc m_sleep;
};

// Writes a page under the first name from Number on that nothing holds yet:
// a file of that name that this run did not write is never replaced.
std::string WriteScannedPage(const std::string& Folder, std::size_t Number, const std::vector<std::uint8_t>& Bytes) {
    for (std::size_t n = Number; n < Number + kMaxNameTries; ++n) {
        const std::string name = Folder + "Scan" + IntToStrZeroPad(static_cast<std::int64_t>(n), 4) + ".png";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw base::Exception(name + ": " + std::strerror(errno));
        }
        std::size_t written = 0;
        int error = 0;
        while (written < Bytes.size()) {
            const ssize_t got = ::write(fd, Bytes.data() + written, Bytes.size() - written);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            written += static_cast<std::size_t>(got);
        }
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(name.c_str());  // no half page is left behind
            throw base::Exception(name + ": " + std::strerror(error));
        }
        return name;
    }
    throw base::Exception(Folder + ": no free name for a scanned page");
}

}  // namespace

bool TfrmMain::ScanOnePage() {
    if (!acquireImg1) {
        m_scanPump = std::make_unique<TUiMessagePump>(
            Services(), [this] { return QuittingTheProgram; }, Batch.Sleep);
        acquireImg1 = std::make_unique<TAcquireImage>(SystemServices.TwainModule(), *m_scanPump);
    }
    TAcquireImage& twain = *acquireImg1;
    if (!twain.loadTwainModule()) {
        Services().MessageBox(Tr("Cannot work with Twain"), kQuorvane, platform::ui::kMbOk);
        return false;
    }
    // The first failure is told once the session is closed again; a
    // cancelled dialog is the user's answer, not a failure.
    std::optional<std::pair<int, int>> failure;
    twain.OnTwainError = [&failure](TAcquireImage&, int Step, int Code) {
        if (Code != platform::twain::TWRC_CANCEL && !failure) failure = std::make_pair(Step, Code);
    };
    std::string saveFailure;
    std::size_t listed = 0;
    {
        struct TSession {
            TAcquireImage& Twain;
            ~TSession() { Twain.unloadTwainModule(); }
        } session{twain};

        bool ready = twain.openSourceManager() == 0;
        if (ready && fTwainSelected.empty()) fTwainSelected = twain.GetSource(false);
        ready = ready && !fTwainSelected.empty() && twain.selectSource(fTwainSelected) == 0 && twain.openSource() == 0;
        if (ready) {
            const std::string folder = platform::ExtractFilePath(OpenSettingsFileName());
            platform::ForceDirectories(folder);
            try {
                twain.acquirebmp([&](std::vector<std::uint8_t> File) {
                    auto record = std::make_unique<TFilesList>();
                    record->FileName = WriteScannedPage(folder, Files.size() + 1, File);
                    ScannedPages.Add(record->FileName);
                    platform::GetFileLocalWriteTime(record->FileName, record->Modified);
                    platform::GetFileLocalCreateTime(record->FileName, record->Created);
                    record->size = static_cast<std::int64_t>(File.size());
                    record->DirBracketPos = static_cast<int>(folder.size());
                    Files.push_back(std::move(record));
                    ++listed;
                    return !QuittingTheProgram;
                });
            } catch (const std::exception& e) {
                saveFailure = e.what();
            }
        }
    }
    twain.OnTwainError = nullptr;
    if (!saveFailure.empty())
        Services().MessageBox(Tr("Cannot save scanned image") + "\r\n\r\n" + saveFailure, kQuorvane, kMbErrorOk);
    else if (failure)
        ShowScannerError(failure->first, failure->second);
    return listed > 0;
}

void TfrmMain::ShowScannerError(int Step, int Code) {
    std::string step;
    switch (Step) {
        case tsOpenManager: step = Tr("opening the source manager"); break;
        case tsSourceIdentity: step = Tr("finding the scanner"); break;
        case tsOpenSource: step = Tr("opening the scanner"); break;
        case tsEnableSource: step = Tr("starting the scanner"); break;
        case tsEvent: step = Tr("waiting for the scanner"); break;
        default: step = Tr("transferring the image"); break;
    }
    const std::string code = Code >= kTwainConditionBase
                                 ? Tr("Condition code:") + " " + std::to_string(Code - kTwainConditionBase)
                                 : Tr("Result code:") + " " + std::to_string(Code);
    Services().MessageBox(Tr("Scanning failed") + ": " + step + "\r\n\r\n" + code, kQuorvane, kMbErrorOk);
}

base::TStringList TScannedPages::DeleteAll() {
    for (const std::string& page : m_names) ::unlink(page.c_str());
    return std::exchange(m_names, {});
}

void TfrmMain::DeleteScannedFiles() {
    const base::TStringList deleted = ScannedPages.DeleteAll();
    const std::set<std::string> pages(deleted.begin(), deleted.end());
    // The list must not offer the browser pages that are gone.
    std::erase_if(Files, [&](const std::unique_ptr<TFilesList>& f) { return pages.contains(f->FileName); });
}

}  // namespace app
