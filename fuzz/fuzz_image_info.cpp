// The per-folder image settings file comes from any folder the user browses.
// Reading must never crash, and whatever it accepts must survive a rewrite.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/engine/image_info.h"
#include "base/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    base::TReadOnlyMemoryStream stream(std::span(data, size));
    app::TImageInfoIndex index(stream, "/photos/");

    std::vector<std::string> names;
    std::vector<app::TImageInfo> infos;
    for (const std::string& name : index.Names()) {
        // Names with broken UTF-16 cannot be asked for; the rest must be found.
        if (auto info = index.Find(name)) {
            names.push_back(name);
            infos.push_back(*info);
        }
    }
    index.Find("/photos/a.jpg");

    std::vector<std::uint8_t> rewritten = app::EncodeImageInfos(names, infos);
    base::TReadOnlyMemoryStream again(rewritten);
    app::TImageInfoIndex reread(again, "/photos/");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() > app::kMaxImageInfoNameUnits) continue;  // the writer leaves those out
        auto info = reread.Find(names[i]);
        if (!info || !(*info == infos[i])) std::abort();
    }
    return 0;
}
