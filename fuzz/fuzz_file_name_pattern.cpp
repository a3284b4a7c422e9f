// The target file-name pattern is typed by the user or read from a settings
// file, and the values put into it come from the source's name and from the
// date in its EXIF block. Input: the pattern, a line feed, the source name, a
// line feed, then the bytes of a source file for the photo-date codes.
// Expanding must never crash, must keep the source's folder and the chosen
// extension, and must give the same name twice for the same counter.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/file_names/file_name_pattern.h"
#include "fuzz/temp_folder.h"
#include "platform/files.h"

namespace {

// A fixed moment, so that the date codes cannot differ between two calls.
constexpr base::TDateTime kNow = 40315.354;

std::string_view NextLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

void Check(std::string_view source, std::string_view pattern, std::string_view extension, std::int32_t counter) {
    app::TFileNameRunState state;
    state.FileNameCounter = counter;
    const std::string name = app::ExpandFileNamePattern(source, pattern, extension, true, state, kNow);
    if (state.AutoIDUsed && pattern.find("%AID%") == std::string_view::npos) std::abort();
    if (!name.empty()) {
        // The source's folder stays in front, the chosen extension at the end.
        const std::string folder = platform::ExtractFilePath(std::string(source));
        if (name.compare(0, folder.size(), folder) != 0) std::abort();
        if (!extension.empty() && extension != "*" && !name.ends_with("." + std::string(extension))) std::abort();
    }
    // The photo codes of a source that is not there print the moment they
    // are asked: only then may a second expansion differ.
    std::error_code error;
    const bool photoOfNothing = pattern.find("%M") != std::string_view::npos &&
                                !std::filesystem::exists(std::filesystem::path(std::string(source)), error);
    app::TFileNameRunState again;
    again.FileNameCounter = counter;
    if (app::ExpandFileNamePattern(source, pattern, extension, true, again, kNow) != name && !photoOfNothing)
        std::abort();

    // Without conversion the pattern plays no part and a name always comes out.
    app::TFileNameRunState plain;
    if (app::ExpandFileNamePattern(source, pattern, extension, false, plain, kNow).empty() && !source.empty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TFuzzTempFolder folder("qv_fuzz_pattern_");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view pattern = NextLine(rest);
    const std::string_view source = NextLine(rest);

    for (const std::string_view extension : {std::string_view("jpg"), std::string_view("*"), std::string_view()})
        Check(source, pattern, extension, 7);
    Check(source, pattern, "png", INT32_MAX);
    Check(source, pattern, "png", -1);

    // The photo-date codes read the source file's EXIF block.
    const std::string file = folder.File("IMG_0042.jpg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
    Check(file, pattern, "jpg", 1);
    return 0;
}
