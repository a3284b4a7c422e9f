// The text stamped on pictures is typed by the user or read from a settings
// file, and the values put into it come from the photo's EXIF lines, its
// file names and its comment. Input: the text, a line feed, the source name,
// a line feed, the comment, a line feed, then the information list one line
// each. Filling in must never crash, must give the same text twice, and must
// insert each value at most once per placeholder: a value is never searched
// again, so nothing can grow without end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/overlays/text_overlay.h"
#include "base/strings.h"

namespace {

// A fixed moment, so that "%Y%" cannot differ between two calls.
constexpr base::TDateTime kNow = 45000.5;

std::string_view NextLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view text = NextLine(rest);
    const std::string_view source = NextLine(rest);
    const std::string_view comment = NextLine(rest);
    base::TStringList list;
    while (!rest.empty()) list.emplace_back(NextLine(rest));

    const std::string target = "/out/" + std::string(source) + ".png";
    const std::string once = app::FormatText4Image(text, list, source, target, comment, kNow);
    if (app::FormatText4Image(text, list, source, target, comment, kNow) != once) std::abort();

    // Every insertion takes the place of at least one "%" of the text.
    std::size_t longest = std::max({source.size(), target.size(), comment.size(), std::size_t{10}});
    for (const std::string& line : list) longest = std::max(longest, line.size());
    const auto percents = static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
    if (once.size() > text.size() + percents * longest) std::abort();

    for (const std::string_view number : {text, source, comment})
        if (app::SanitizeNumberText(number).empty()) std::abort();
    return 0;
}
