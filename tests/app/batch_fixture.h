#pragma once

// A headless batch run for the engine's tests: the main window over the fake
// UI, a file format of our own (a raw header and 24-bit pixels after an
// optional JPEG prefix that can carry EXIF), temporary folders, and a pump
// that serves the workers until the run has ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window/main_form.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace batchtest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr char kMagic[4] = {'Q', 'V', 'F', 'K'};

/// "Fake Raw": whatever precedes the magic is skipped, then width, height
/// (32-bit little-endian) and B, G, R bytes per pixel. Width 7777 fails to save.
class TFakeRaw : public imaging::TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    static Bytes ReadAll(imaging::TIOContext& c) {
        Bytes all;
        std::uint8_t buffer[4096];
        for (;;) {
            const std::int32_t n = c.Read(buffer, sizeof buffer);
            if (n <= 0) break;
            all.insert(all.end(), buffer, buffer + n);
        }
        return all;
    }
    static std::ptrdiff_t FindMagic(const Bytes& all) {
        for (std::size_t i = all.size() >= 4 ? all.size() - 4 + 1 : 0; i-- > 0;)
            if (std::memcmp(all.data() + i, kMagic, 4) == 0) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    bool LoadData(imaging::TIOContext& c, imaging::TDynImageDataArray& images, bool) override {
        const Bytes all = ReadAll(c);
        const std::ptrdiff_t at = FindMagic(all);
        if (at < 0 || all.size() < static_cast<std::size_t>(at) + 12) return false;
        std::int32_t w = 0, h = 0;
        std::memcpy(&w, all.data() + at + 4, 4);
        std::memcpy(&h, all.data() + at + 8, 4);
        images.emplace_back();
        if (!imaging::CreateImageData(w, h, imaging::ifR8G8B8, images.back())) return false;
        const std::size_t need = static_cast<std::size_t>(images.back().Size);
        if (all.size() - static_cast<std::size_t>(at) - 12 < need) return false;
        std::memcpy(images.back().Bits.data(), all.data() + at + 12, need);
        return true;
    }
    bool SaveData(imaging::TIOContext& c, std::span<const imaging::TImageData> images, std::int32_t index) override {
        const imaging::TImageData& image = images[static_cast<std::size_t>(index)];
        if (image.Width == 7777) return false;
        c.Write(kMagic, 4);
        c.Write(&image.Width, 4);
        c.Write(&image.Height, 4);
        return c.Write(image.Bits.data(), image.Size) == image.Size;
    }
    bool TestFormat(imaging::TIOContext& c) override {
        const std::int64_t start = c.Tell();
        const bool found = FindMagic(ReadAll(c)) >= 0;
        c.Seek(start, imaging::TSeekMode::smFromBeginning);
        return found;
    }

protected:
    void Define() override {
        FName = "Fake Raw";
        AddMasks("*.fak");
        FFeatures = {imaging::TFileFormatFeature::ffLoad, imaging::TFileFormatFeature::ffSave};
        FSupportedFormats = {imaging::ifR8G8B8};
    }
};

/// A fake-raw file body of width x height whose pixel (x, y) is
/// Pixel(x, y), after prefix.
inline Bytes MakeRaw(std::int32_t w, std::int32_t h, const Bytes& prefix = {}) {
    Bytes out = prefix;
    out.insert(out.end(), kMagic, kMagic + 4);
    for (std::int32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            out.push_back(static_cast<std::uint8_t>(x));
            out.push_back(static_cast<std::uint8_t>(y));
            out.push_back(7);
        }
    return out;
}

/// The image a fake-raw file holds; empty when it cannot be read.
inline imaging::TImageData ReadRaw(const imaging::TFormatRegistry& registry, const std::string& fileName) {
    imaging::TImageData image;
    try {
        registry.LoadImageFromFile(fileName, image);
    } catch (const std::exception&) {
        image = imaging::TImageData{};
    }
    return image;
}

class BatchRunTest : public testing::Test {
protected:
    void SetUp() override {
        registry.Register<TFakeRaw>();
        std::filesystem::create_directories(src);
        form = std::make_unique<app::TfrmMain>(ui);
        form->SettingsFileName = dir.File("settings.ini");
        form->Batch.Registry = &registry;
        form->Batch.PushSaveOptions = [](const app::TFormatSettings&) {};
        form->Batch.ProcessorCountFunc = [] { return 8; };
        form->Batch.Sleep = [](int ms) {
            if (ms >= 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        form->Batch.Pause = [this](int ms) { ui.ProcessMessagesFor(ms >= 100 ? 1 : 0); };
        form->Batch.Hooks.AskPowerOff = [this] { ++runsEnded; };
        form->chkPowerOffOnEnd.SetChecked(true);
        form->cmbSource.SetText(src);
        form->cmbTarget.SetText(out);
        form->cmbResampleTo.SetItemIndex(1);  // percent of original
        form->edPercent.SetText("100");
        form->cmbNumOfThreads.SetItemIndex(1);  // one worker unless a test says otherwise
        form->chkKeepStructureDir.SetChecked(false);
        form->chkAutorotate.SetChecked(false);
    }
    void TearDown() override {
        WaitForEnd();
        form.reset();
    }

    /// Writes a source file and lists it for the run.
    std::string AddSource(const std::string& relative, const Bytes& body, int dirBracketPos = 0) {
        const std::string name = src + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        testsupport::WriteAll(name, body);
        ListSource(name, dirBracketPos);
        return name;
    }
    void ListSource(const std::string& name, int dirBracketPos = 0) {
        auto record = std::make_unique<app::TFilesList>();
        record->FileName = name;
        record->DirBracketPos = dirBracketPos;
        form->Files.push_back(std::move(record));
    }
    std::string Target(const std::string& relative) const { return out + "/" + relative; }
    void WriteTarget(const std::string& relative, const std::string& content) {
        std::filesystem::create_directories(out);
        testsupport::WriteAll(Target(relative), Bytes(content.begin(), content.end()));
    }

    /// Serves the workers until every one has ended.
    void WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (form && form->Batch.RunActive && std::chrono::steady_clock::now() < deadline) {
            ui.WaitForPending(1, 20);
            ui.DrainPending();
        }
        ASSERT_FALSE(form && form->Batch.RunActive) << "the run did not end";
    }
    void Run() {
        form->StartResampling();
        WaitForEnd();
        // The run has ended, but its worker may not have handed itself over
        // yet; a test that looks at what the workers did waits for that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto anyWorker = [this] { return form->Batch.AnyWorker(); };
        while (anyWorker() && std::chrono::steady_clock::now() < deadline) {
            ui.WaitForPending(1, 20);
            ui.DrainPending();
        }
        ASSERT_FALSE(anyWorker()) << "a worker of the run did not end";
    }
    /// What the window at the end of the last run lists, a notice a line;
    /// empty while it is not shown.
    std::string EndOfRun() const {
        const auto& notices = form->frmRunNotices;
        return notices && notices->Visible() ? notices->mmNotices.Text() : std::string();
    }
    /// The worker boxes (the platform's standard box) shown so far.
    std::vector<std::string> WorkerBoxes() const {
        std::vector<std::string> boxes;
        for (const auto& s : ui.Shown())
            if (s.Kind == "MessageBox") boxes.push_back(s.Text);
        return boxes;
    }
    /// The next question of the program's own box is answered with result;
    /// its text is added to questions.
    void Answer(int result) {
        ui.QueueModal([this, result](platform::ui::TForm& box) {
            questions.push_back(box.Component("stText").Caption());
            for (platform::ui::TComponent* c : box.Components())
                if (c->Kind() == platform::ui::TComponentKind::Button && c->Visible() && c->ModalResult() == result) {
                    c->Click();
                    return;
                }
            ADD_FAILURE() << "no button answers " << result;
            box.SetModalResult(platform::ui::kIdCancel);
        });
    }

    platform::ui::FakeUi ui;
    testsupport::TempDir dir;
    const std::string src = dir.File("src");
    const std::string out = dir.File("out");
    imaging::TFormatRegistry registry;
    std::unique_ptr<app::TfrmMain> form;
    int runsEnded = 0;
    std::vector<std::string> questions;
};

}  // namespace batchtest
