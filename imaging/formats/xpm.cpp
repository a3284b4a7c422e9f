/*
 * Reads and writes XPM pictures as 32-bit pixels with alpha in the top byte. Loading takes the
 * rest of the stream into one string and cuts it into views of its quoted strings, which come in a
 * fixed order: the values line, the colour table, then the pixel rows. Those views point into the
 * string, so it has to outlive them. Saving gathers the distinct colours in a bucket list, gives
 * each a symbol while walking that list, looks the symbols up again for each pixel, and writes
 * only once the whole text is built. Malformed headers and colours raise, while missing pixels
 * leave a picture marked as damaged.
 */
#include "imaging/formats/xpm.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "XPM";
constexpr std::string_view kSignature = "/* XPM */";
constexpr std::string_view kLineBreak = "\r\n";
// The base in which SaveData numbers its colours. It must not exceed the length of
// detail::kXpmSymbolAlphabet, which is indexed with remainders of this number.
constexpr std::size_t kSymbolCount = 92;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next run of non-blank characters of text from pos; empty at the end.
std::string_view NextToken(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    // pos now stands just behind the token, so repeated calls walk through the text; at its end
    // both numbers equal the size and the result is empty.
    return text.substr(start, pos - start);
}

// The text between the first and the last double quote of every line that
// has one; the declaration, comments and braces around them fall away.
std::vector<std::string_view> QuotedLines(std::string_view text) {
    // A view per line is many times the text of a file of empty lines.
    ChargeLoadBytes(static_cast<std::int64_t>((std::ranges::count(text, '\n') + std::ranges::count(text, '\r') + 1) *
                                              sizeof(std::string_view)));
    // The views refer to the caller's text and own nothing.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const std::size_t first = line.find('"');
        if (first != std::string_view::npos) {
            // A line without its closing quote (a file cut inside it) keeps
            // what follows the opening one.
            const std::size_t last = line.rfind('"');
            // For "ab", with its quotes and comma the quotes stand at 0 and 3, so two characters
            // are taken from 1. An empty pair of quotes still adds an empty view, which keeps
            // later lines at their places.
            lines.push_back(line.substr(first + 1, last > first ? last - first - 1 : std::string_view::npos));
        }
        // CR LF, CR and LF each end a line.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The colour of a colour-table entry, from what follows its key: pairs of
// a context (c colour, g grey, g4 four greys, m mono, s a symbolic name)
// and a value of one or more words, since colour names may hold blanks
// ("light sea green"). The colour context wins, then the greys and mono;
// text that starts with no context gives its second word.
std::string ColorValue(std::string_view rest) {
    // Listed in order of preference; the position here is also the index into values below.
    static constexpr std::array<std::string_view, 4> kPreferred = {"c", "g", "g4", "m"};
    auto isContext = [](std::string_view word) {
        return word == "s" || std::ranges::find(kPreferred, word) != kPreferred.end();
    };
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    for (std::string_view word = NextToken(rest, pos); !word.empty(); word = NextToken(rest, pos))
        words.push_back(word);
    // Without a leading context, "x #FF0000" gives "#FF0000", and a single word gives an empty
    // string.
    if (words.empty() || !isContext(words[0])) return words.size() > 1 ? std::string(words[1]) : std::string();
    std::array<std::string, kPreferred.size()> values;
    std::string* value = nullptr;
    bool expectValue = false;
    for (const std::string_view word : words) {
        // A word where a value is due is the value, whatever it looks like.
        if (!expectValue && isContext(word)) {
            // For "s" the search ends at kPreferred.end(), so value becomes null and the words of
            // the symbolic name are skipped.
            const auto* preferred = std::ranges::find(kPreferred, word);
            const auto index = static_cast<std::size_t>(preferred - kPreferred.begin());
            value = preferred != kPreferred.end() ? &values[index] : nullptr;
            // A context given twice keeps its last value: "c red c blue" gives "blue".
            if (value != nullptr) value->clear();
            // Makes the next word a value even if it spells a context: in "s c c red" the first c
            // is the symbolic name, the second opens the colour, and the result is "red".
            expectValue = true;
            continue;
        }
        expectValue = false;
        if (value == nullptr) continue;
        // Words are joined by one blank, however many separated them in the file.
        if (!value->empty()) *value += ' ';
        *value += word;
    }
    // The order of kPreferred decides, not the order in the file: "m black c red" gives "red".
    for (const std::string& v : values)
        if (!v.empty()) return v;
    return {};
}

std::string ReadRest(TIOContext& context) {
    // The charge comes before the allocation it accounts for.
    ChargeLoadBytes(BytesLeft(context));
    std::string text(static_cast<std::size_t>(BytesLeft(context)), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        // Read takes a 32-bit count, so longer texts are fetched in pieces of at most 2^30 bytes.
        const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - done, 1 << 30));
        const std::int32_t read = context.Read(text.data() + done, chunk);
        if (read <= 0) break;
        done += static_cast<std::size_t>(read);
    }
    // Drops the zero bytes left over when the stream gave less than it announced.
    text.resize(done);
    return text;
}

// Appends the low eight bits as two digits, high digit first. Higher bits are masked off, so
// callers may pass a shifted colour as it is.
void AppendHexByte(std::string& out, std::uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(value >> 4) & 15];
    out += kDigits[value & 15];
}

}  // namespace

// ---- TSimpleBucketList ----

TSimpleBucketList::TSimpleBucketList() : FBuckets(kBucketCount) {}

// Weighted sum of the four key bytes. It is at most 190 * 255 = 48450, so it cannot overflow
// before the remainder is taken. Add and Find must both use it, since the index map stores only
// the position within the bucket.
std::size_t TSimpleBucketList::BucketOf(std::uint32_t key) {
    const std::uint32_t b0 = key & 0xFF, b1 = (key >> 8) & 0xFF, b2 = (key >> 16) & 0xFF, b3 = key >> 24;
    return (b3 + 11 * b0 + 119 * b1 + 59 * b2) % kBucketCount;
}

// The map gives the position and BucketOf the bucket, so no bucket is searched. The pointer lasts
// only until an Add makes that bucket's array grow.
TSimpleBucketList::TBucketItem* TSimpleBucketList::Find(std::uint32_t key) {
    const auto found = m_indexInBucket.find(key);
    return found == m_indexInBucket.end() ? nullptr : &FBuckets[BucketOf(key)].Items[found->second];
}

// The cast is sound because the other overload changes nothing, and the result is const again on
// return.
const TSimpleBucketList::TBucketItem* TSimpleBucketList::Find(std::uint32_t key) const {
    return const_cast<TSimpleBucketList*>(this)->Find(key);
}

// A key already present keeps its data and the count stays as it is; SetData is the way to change
// it. Data beyond kMaxDataLength is cut off.
void TSimpleBucketList::Add(std::uint32_t key, std::string_view data) {
    if (Exists(key)) return;
    TBucketItemArray& items = FBuckets[BucketOf(key)].Items;
    // Grows by 16 items while small and by a quarter later: a full bucket of 64 goes to 80, then
    // to 100.
    if (items.size() == items.capacity())
        items.reserve(items.size() < 65 ? items.size() + 16 : items.size() + items.size() / 4);
    // The size before push_back is the position the new item will get, so this has to come first.
    m_indexInBucket.emplace(key, items.size());
    items.push_back({key, std::string(data.substr(0, kMaxDataLength))});
    ++FItemCount;
}

bool TSimpleBucketList::Exists(std::uint32_t key) const { return m_indexInBucket.contains(key); }

// An absent key and an item with empty data both give an empty string; Exists tells them apart.
std::string TSimpleBucketList::GetData(std::uint32_t key) const {
    const TBucketItem* item = Find(key);
    return item != nullptr ? item->Data : std::string();
}

// An absent key is ignored, not added.
void TSimpleBucketList::SetData(std::uint32_t key, std::string_view data) {
    if (TBucketItem* item = Find(key)) item->Data = std::string(data.substr(0, kMaxDataLength));
}

// Gives the next item in bucket order, not in order of insertion. The cursor is kept between calls
// and wraps round, so on a fresh list ItemCount() calls visit each item once and a further call
// starts over.
bool TSimpleBucketList::EnumNext(std::uint32_t& key, std::string& data) {
    // An empty list would leave the walk below without an item to stop at.
    if (FItemCount == 0) return false;
    // Steps over empty buckets as well as the end of a finished one.
    while (FAIndex >= FBuckets[FABucket].Items.size()) {
        FAIndex = 0;
        FABucket = (FABucket + 1) % kBucketCount;
    }
    const TBucketItem& item = FBuckets[FABucket].Items[FAIndex++];
    key = item.Key;
    data = item.Data;
    return true;
}

// ---- Colours ----

namespace detail {

// Returns a colour as 0xAARRGGBB. Text without a leading # is looked up as a name; hexadecimal
// colours are always opaque.
std::uint32_t ParseXpmColor(std::string_view value) {
    if (value.empty() || value[0] != '#') return XpmNamedColor(value);
    const std::string_view digits = value.substr(1);
    // Twelve digits need 48 bits, hence the 64-bit number.
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || digits.size() > 12)
        RaiseImagingError("%s colour \"%s\" is not valid.", {kFormatName, value});
    // Three channels of 4, 8, 12 or 16 bits, each brought to its top 8.
    if (digits.size() % 3 == 0) {
        const auto bits = static_cast<std::uint32_t>(digits.size() / 3 * 4);
        auto channel = [&](std::uint32_t i) {
            // Channel 0 is red and sits highest. "#F80" has 4 bits a channel: F * 17 = 255, 8 * 17
            // = 136 and 0 give 0xFFFF8800. With 16 bits a channel, 0x8000 >> 8 gives 0x80.
            const std::uint32_t c = static_cast<std::uint32_t>(number >> (bits * (2 - i))) & ((1u << bits) - 1);
            return bits == 4 ? c * 17 : c >> (bits - 8);
        };
        return 0xFF000000 | (channel(0) << 16) | (channel(1) << 8) | channel(2);
    }
    // Lengths not divisible by three get here. Ten and eleven digits do not fit 32 bits and are
    // refused; shorter ones are taken as the low bits of the colour, so "#FF00" gives 0xFF00FF00.
    if (digits.size() > 8) RaiseImagingError("%s colour \"%s\" is not valid.", {kFormatName, value});
    return 0xFF000000 | static_cast<std::uint32_t>(number);
}

}  // namespace detail

// ---- The format ----

void TXPMFileFormat::Define() {
    FName = "X Window Pixmap";
    AddMasks("*.xpm");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    // LoadData and SaveData treat pixels as 32-bit words, so another format here would need its
    // own handling in them.
    FSupportedFormats = {ifA8R8G8B8};
}

bool TXPMFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<char, kSignature.size()> head{};
    const std::int32_t read = context.Read(head.data(), static_cast<std::int32_t>(head.size()));
    // Steps back by what was really read, even after a short read, so that the next reader starts
    // where this test did.
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == static_cast<std::int32_t>(head.size()) && std::string_view(head.data(), head.size()) == kSignature;
}

void TXPMFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo&) {
    ConvertImageFormat(image, ifA8R8G8B8);
}

bool TXPMFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    const std::string text = ReadRest(context);
    const std::vector<std::string_view> lines = QuotedLines(text);
    if (lines.empty()) RaiseImagingError("%s data has no values line.", {kFormatName});

    std::int64_t values[4] = {};
    std::size_t pos = 0;
    // Each token must be a number to its last character, so "16x" is refused. Anything after the
    // fourth, such as a hotspot, is not looked at.
    for (std::int64_t& value : values) {
        const std::string_view token = NextToken(lines[0], pos);
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (token.empty() || error != std::errc() || end != token.data() + token.size())
            RaiseImagingError("%s values line \"%s\" does not hold four numbers.", {kFormatName, lines[0]});
    }
    const auto [width, height, colorCount, charsPerPixel] = values;
    if (charsPerPixel < 1)
        RaiseImagingError("%s pixels of %d characters are not valid.", {kFormatName, charsPerPixel});
    if (colorCount < 0) RaiseImagingError("%s colour count %d is not valid.", {kFormatName, colorCount});
    CheckDeclaredImageSize(kFormatName, ifA8R8G8B8, width, height);
    // Every pixel is spelt out in its characters.
    CheckDataFillsDeclared(kFormatName, width, height, static_cast<std::int64_t>(text.size()),
                           width * height * std::min<std::int64_t>(charsPerPixel, 1 << 20), kRawExpansion);
    // Every colour and every row has its line; a file that lacks some was
    // cut. Without all its colours no pixel can be told.
    const auto available = static_cast<std::int64_t>(lines.size()) - 1;
    // The second test refuses a file that has all its colours but no row at all, unless the
    // declared height is 0.
    if (colorCount > available || (height > 0 && colorCount == available))
        RaiseImagingError("%s data holds %d lines where %d colours and %d rows are declared.",
                          {kFormatName, available, colorCount, height});
    // With 2 colours, 4 declared rows and 5 lines after the values line, 3 rows are read and the
    // picture is marked as damaged below. Lines beyond the last row are ignored.
    const std::int64_t rows = std::min(height, available - colorCount);
    bool shortRow = false;

    // At least 1 by the check above, which the division by cpp below relies on.
    const auto cpp = static_cast<std::size_t>(charsPerPixel);
    std::unordered_map<std::string, TColorHolder> colors;
    for (std::int64_t i = 1; i <= colorCount; ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        // Cut by length, not at blanks, because a blank may itself be a pixel character.
        const std::string_view key = line.substr(0, cpp);
        // Skips key.size() rather than cpp: on a line shorter than cpp, substr would throw for a
        // start beyond the end.
        const TColorHolder holder{detail::ParseXpmColor(ColorValue(line.substr(key.size())))};
        colors.emplace(key, holder);  // a repeated key keeps its first colour
    }

    TImageData image;
    if (!CreateImageData(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), ifA8R8G8B8, image))
        RaiseImagingError("%s image of %d x %d pixels cannot be made.", {kFormatName, width, height});
    auto* pixels = reinterpret_cast<std::uint32_t*>(image.Bits.data());
    // One character a pixel: a table by character instead of a lookup per pixel.
    std::array<std::uint32_t, 256> byChar{};
    // The cast keeps characters above 127 from becoming negative indexes. Characters without a
    // colour stay 0, the same value unknown longer keys get.
    if (cpp == 1)
        for (const auto& [key, holder] : colors) byChar[static_cast<unsigned char>(key[0])] = holder.Color;
    std::string key;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::string_view row = lines[static_cast<std::size_t>(1 + colorCount + y)];
        std::uint32_t* dst = pixels + y * width;
        // Pixels the row is too short for stay transparent, as unknown keys do.
        const std::size_t present = std::min<std::size_t>(static_cast<std::size_t>(width), row.size() / cpp);
        // Only rows that are too short count; characters beyond the width are ignored.
        shortRow = shortRow || present < static_cast<std::size_t>(width);
        for (std::size_t x = 0; x < present; ++x) {
            if (cpp == 1) {
                dst[x] = byChar[static_cast<unsigned char>(row[x])];
                continue;
            }
            // The map is searched by std::string, so one string is refilled for each pixel instead
            // of making a new one.
            key.assign(row.substr(x * cpp, cpp));
            const auto found = colors.find(key);
            dst[x] = found != colors.end() ? found->second.Color : 0;
        }
    }
    // An odd count of quotes: the text ends inside a string.
    const bool cutInString = std::ranges::count(text, '"') % 2 != 0;
    // Missing rows, or a short row in a text that stops inside a string, mean a cut file. A short
    // row in a text with paired quotes means wrong content instead.
    if (rows < height || (shortRow && cutInString))
        image.Damage = std::string(kDamageEndsEarly);
    else if (shortRow)
        image.Damage = std::string(kDamageCorrupt);
    images.push_back(std::move(image));
    return true;
}

// index must lie within images, as it is not checked here. A failed conversion returns false,
// whereas a failed write raises.
bool TXPMFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(image.Bits.data());
    const std::size_t pixelCount = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);

    TSimpleBucketList colors;
    // Add ignores repeats, which leaves the distinct colours. Their data stays empty for now
    // because the symbol length depends on how many there are.
    for (std::size_t i = 0; i < pixelCount; ++i) colors.Add(pixels[i], {});
    std::int32_t charsPerPixel = 1;
    // Finds the shortest length that can name every colour: 92 colours need 1 character, 93 to
    // 8464 need 2, and 8465 need 3. The 64-bit reach keeps the product from overflowing.
    for (std::int64_t reach = kSymbolCount; reach < colors.ItemCount(); reach *= kSymbolCount) ++charsPerPixel;

    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += kLineBreak;
    };
    // Has to be the very first text written, since TestFormat compares the start of the data with
    // it.
    line(kSignature);
    line("static char *graphic[] = {");
    // Comment lines must hold no double quote, or QuotedLines would take them for data on loading.
    line("/* width height num_colors chars_per_pixel */");
    line("\"" + std::to_string(image.Width) + " " + std::to_string(image.Height) + " " +
         std::to_string(colors.ItemCount()) + " " + std::to_string(charsPerPixel) + "\", ");
    line("/* colors */");
    // The k-th colour enumerated gets k in base 92, lowest digit first.
    for (std::int32_t k = 0; k < colors.ItemCount(); ++k) {
        std::uint32_t color = 0;
        std::string unused;
        // The list is fresh and the loop runs ItemCount() times, so each colour comes up once.
        // SetData below replaces data only and does not disturb the walk.
        colors.EnumNext(color, unused);
        std::string symbol;
        // With two characters, k = 100 gives the alphabet's entries 8 and 1, and k = 5 gives 5 and
        // 0. The padding keeps all symbols equally long, as the format needs to split a row into
        // pixels.
        for (std::int32_t i = 0, rest = k; i < charsPerPixel; ++i, rest /= static_cast<std::int32_t>(kSymbolCount))
            symbol += detail::kXpmSymbolAlphabet[static_cast<std::size_t>(rest) % kSymbolCount];
        // Kept for the pixel rows below, which look the symbol up by colour.
        colors.SetData(color, symbol);
        std::string entry = "\"" + symbol + " c ";
        // The file has no partial transparency: alpha of 128 or more is written as opaque, so
        // 0x80112233 becomes #112233, and anything lower becomes None. Colours that differ only in
        // alpha keep separate entries.
        if (color >> 24 >= 128) {
            entry += '#';
            for (int shift : {16, 8, 0}) AppendHexByte(entry, color >> shift);
        } else {
            entry += "None";
        }
        line(entry + "\",");
    }
    line("/* pixels */");
    for (std::int32_t y = 0; y < image.Height; ++y) {
        out += '"';
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width);
        // Every pixel was added to the list above, so each lookup finds a symbol of charsPerPixel
        // characters.
        for (std::int32_t x = 0; x < image.Width; ++x) out += colors.GetData(row[x]);
        out += '"';
        if (y + 1 < image.Height) out += ',';
        out += kLineBreak;
    }
    line("};");

    const char* bytes = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        // Write takes a 32-bit count, hence pieces of at most 2^30 bytes. A piece taken only in
        // part raises and is not tried again.
        const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(left, 1 << 30));
        if (context.Write(bytes, chunk) != chunk)
            RaiseImagingError("Cannot write %s data: the target took fewer bytes than given.", {kFormatName});
        bytes += chunk;
        left -= static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace imaging
