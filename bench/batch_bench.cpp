// The whole batch run, headless: the main window over the fake UI, the real
// dispatcher and workers, JPEG in and out, longest side 1024, Bicubic,
// quality 90, autorotation on. It runs as the program does: the pauses of
// the Start button count, and the workers run at the program's priority.
//
//   batch_bench [benchmark flags]            times 1 and 8 workers over a
//                                            folder of pictures made here
//   batch_bench --once --folder=DIR --out=DIR --threads=N [--no-start-pauses]
//                                            one run over DIR (for timing
//                                            from outside, compare_batch.sh);
//                                            without the pauses of Start, the
//                                            time is the work alone

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/main_form.h"
#include "app/engine/save_options.h"
#include "base/exception.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "platform/files.h"
#include "platform/ui/fake_ui.h"

namespace {

namespace fs = std::filesystem;

// Options of formats this build does not have cannot be set; the run's own
// JPEG options are set before that is reported.
void PushAvailableSaveOptions(const app::TFormatSettings& settings) {
    try {
        app::PushSaveOptions(settings);
    } catch (const base::EConvertError&) {
        throw;
    } catch (const base::Exception&) {
    }
}

/// Runs one batch of every .jpg of folder into out; answers the files listed.
std::size_t RunBatch(const std::string& folder, const std::string& out, int threads, bool startPauses) {
    platform::ui::FakeUi ui;
    app::TfrmMain form(ui);
    form.SettingsFileName = (fs::temp_directory_path() / "batch_bench.ini").string();
    if (!startPauses) form.Batch.Pause = [&ui](int) { ui.ProcessMessages(); };
    form.Batch.PushSaveOptions = PushAvailableSaveOptions;
    for (const std::string& name : platform::ListPlainFiles(folder)) {
        if (!platform::MatchesMask(name, "*.jpg")) continue;
        auto record = std::make_unique<app::TFilesList>();
        record->FileName = platform::IncludeTrailingPathDelimiter(folder) + name;
        form.Files.push_back(std::move(record));
    }
    form.cmbSource.SetText(folder);
    form.cmbTarget.SetText(out);
    form.cmbResampleTo.SetItemIndex(4);  // longer side
    form.edLength.SetText("1024");
    form.cmbResampleFilter.SetItemIndex(2);
    form.udJpegQuality.SetPosition(90);
    form.cmbNumOfThreads.SetItemIndex(threads);
    form.cmbAutoReplace.SetItemIndex(1);  // always
    form.chkAutorotate.SetChecked(true);
    form.chkKeepStructureDir.SetChecked(false);
    form.chkPowerOffOnEnd.SetChecked(false);
    form.StartResampling();
    while (form.Batch.RunActive) {
        ui.WaitForPending(1, 5);
        ui.DrainPending();
    }
    return form.Files.size();
}

// A folder of photo-like JPEGs made with our own encoder, once.
std::string BenchFolder() {
    static const std::string folder = [] {
        const fs::path dir = fs::temp_directory_path() / "qv_batch_bench_src";
        fs::create_directories(dir);
        constexpr std::int32_t w = 3000, h = 2000;
        imaging::TImageData image;
        imaging::CreateImageData(w, h, imaging::ifR8G8B8, image);
        std::uint32_t noise = 12345;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                noise = noise * 1103515245u + 12345u;
                std::uint8_t* p = image.Bits.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                const int n = static_cast<int>((noise >> 16) & 15);
                p[0] = static_cast<std::uint8_t>((x / 16 + n) & 255);
                p[1] = static_cast<std::uint8_t>((y / 12 + n) & 255);
                p[2] = static_cast<std::uint8_t>(((x + y) / 28 + n) & 255);
            }
        for (int i = 0; i < 16; ++i) {
            const std::string name = (dir / ("p" + std::to_string(i) + ".jpg")).string();
            if (!platform::FileExists(name)) imaging::SaveImageToFile(name, image);
        }
        return dir.string();
    }();
    return folder;
}

void BM_BatchRun(benchmark::State& state) {
    const std::string folder = BenchFolder();
    const std::string out = (fs::temp_directory_path() / "qv_batch_bench_out").string();
    std::size_t files = 0;
    for (auto _ : state) files = RunBatch(folder, out, static_cast<int>(state.range(0)), true);
    state.counters["files"] = static_cast<double>(files);
    // Seconds per file of the whole run.
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    fs::remove_all(out);
}
BENCHMARK(BM_BatchRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

std::string FlagValue(std::string_view arg, std::string_view name) {
    return arg.substr(0, name.size()) == name ? std::string(arg.substr(name.size())) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    imaging::InitImagingLibrary();
    bool once = false;
    bool startPauses = true;
    std::string folder, out;
    int threads = 1;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--once") once = true;
        else if (arg.starts_with("--folder=")) folder = FlagValue(arg, "--folder=");
        else if (arg.starts_with("--out=")) out = FlagValue(arg, "--out=");
        else if (arg.starts_with("--threads=")) threads = std::atoi(FlagValue(arg, "--threads=").c_str());
        else if (arg == "--no-start-pauses") startPauses = false;
        else rest.push_back(argv[i]);
    }
    if (once) {
        if (folder.empty() || out.empty() || threads < 1 || threads > 8) {
            std::fprintf(stderr, "batch_bench --once --folder=DIR --out=DIR --threads=1..8 [--no-start-pauses]\n");
            return 2;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::size_t files = RunBatch(folder, out, threads, startPauses);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu files, %lld ms\n", files, static_cast<long long>(ms));
        return 0;
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
