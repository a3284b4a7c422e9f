// Colour reduction by median cut over a hashed histogram of masked colours.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/pixel_access.h"

namespace imaging {

namespace {

constexpr std::size_t kBucketCount = 32768;
constexpr std::int32_t kMaxBoxes = 4096;
constexpr std::int32_t kNoNode = -1;

// Channels of a box in the order the cut prefers them on ties.
enum BoxChannel { kA = 0, kR = 1, kG = 2, kB = 3 };
// Weight of each channel's extent: how much a cut through it is worth.
constexpr std::int64_t kExtentWeight[4] = {1024, 612, 1202, 234};

struct Node {
    std::uint8_t channel[4];  // A, R, G, B
    std::uint64_t count;
    std::int32_t next;
};

struct Box {
    std::int32_t min[4];
    std::int32_t max[4];
    std::uint64_t total = 0;
    TColor32Rec color;
    std::vector<std::int32_t> nodes;
};

void ChannelsOf(const TColor32Rec& c, std::uint8_t out[4]) {
    out[kA] = c.A;
    out[kR] = c.R;
    out[kG] = c.G;
    out[kB] = c.B;
}

// Node of each masked colour: open addressing over a table that doubles at
// half load, so a lookup costs a probe or two whatever the colours are.
class TColorIndex {
public:
    /// The node of key, entered as candidate when the key is new; the
    /// second value says whether it was.
    std::pair<std::int32_t, bool> FindOrAdd(std::uint32_t key, std::int32_t candidate) {
        if (2 * (m_count + 1) > m_slots.size()) Grow();
        std::size_t i = SlotOf(key);
        while (m_slots[i].node != kNoNode) {
            if (m_slots[i].key == key) return {m_slots[i].node, false};
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = {key, candidate};
        ++m_count;
        return {candidate, true};
    }

    void Clear() {
        m_slots = {};
        m_count = 0;
        m_shift = 32;
    }

private:
    struct Slot {
        std::uint32_t key = 0;
        std::int32_t node = kNoNode;
    };

    std::size_t SlotOf(std::uint32_t key) const {
        return m_shift >= 32 ? 0 : static_cast<std::size_t>((key * 2654435761u) >> m_shift);
    }

    void Grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        m_shift = 32 - std::countr_zero(m_slots.size());
        for (const Slot& slot : old) {
            if (slot.node == kNoNode) continue;
            std::size_t i = SlotOf(slot.key);
            while (m_slots[i].node != kNoNode) i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_shift = 32;
};

}  // namespace

struct TColorReduction::Impl {
    std::vector<std::int32_t> heads = std::vector<std::int32_t>(kBucketCount, kNoNode);
    std::vector<Node> nodes;
    // Finds a colour's node at once. The chains keep the order in which the
    // boxes take their nodes, but a crafted image can put tens of thousands
    // of colours into one chain, and searching it for every pixel would take
    // minutes.
    TColorIndex nodeOfColor;
    std::vector<Box> boxes;

    void Bound(Box& box) const {
        for (int c = 0; c < 4; ++c) {
            box.min[c] = 256;
            box.max[c] = -1;
        }
        box.total = 0;
        for (const std::int32_t n : box.nodes) {
            const Node& node = nodes[static_cast<std::size_t>(n)];
            for (int c = 0; c < 4; ++c) {
                box.min[c] = std::min<std::int32_t>(box.min[c], node.channel[c]);
                box.max[c] = std::max<std::int32_t>(box.max[c], node.channel[c]);
            }
            box.total += node.count;
        }
    }

    static std::int64_t Extent(const Box& box, int c) {
        return static_cast<std::int64_t>(box.max[c] - box.min[c]) * kExtentWeight[c];
    }

    static std::int64_t LargestExtent(const Box& box) {
        std::int64_t e = 0;
        for (int c = 0; c < 4; ++c) e = std::max(e, Extent(box, c));
        return e;
    }

    // The first box that holds every channel of the colour, else 0.
    std::int32_t FindBox(const TColor32Rec& color) const {
        std::uint8_t ch[4];
        ChannelsOf(color, ch);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            bool inside = true;
            for (int c = 0; c < 4 && inside; ++c) inside = ch[c] >= box.min[c] && ch[c] <= box.max[c];
            if (inside) return static_cast<std::int32_t>(i);
        }
        return 0;
    }
};

TColorReduction::TColorReduction() : m_impl(std::make_unique<Impl>()) {}
TColorReduction::~TColorReduction() = default;

void TColorReduction::Clear() {
    std::fill(m_impl->heads.begin(), m_impl->heads.end(), kNoNode);
    m_impl->nodes.clear();
    m_impl->nodeOfColor.Clear();
    m_impl->boxes.clear();
}

void TColorReduction::AddPixels(std::int64_t numPixels, const std::uint8_t* src, const TImageFormatInfo& srcInfo,
                                std::uint8_t channelMask) {
    Impl& s = *m_impl;
    const auto bpp = static_cast<std::size_t>(srcInfo.BytesPerPixel);
    std::int32_t last = kNoNode;
    for (std::int64_t i = 0; i < numPixels; ++i, src += bpp) {
        // A run of equal pixels counts on the node of the first one.
        if (last != kNoNode && std::memcmp(src, src - bpp, bpp) == 0) {
            ++s.nodes[static_cast<std::size_t>(last)].count;
            continue;
        }
        const TColor32Rec c = ReadPixel32Any(src, srcInfo, nullptr);
        const std::uint8_t masked[4] = {static_cast<std::uint8_t>(c.A & channelMask),
                                        static_cast<std::uint8_t>(c.R & channelMask),
                                        static_cast<std::uint8_t>(c.G & channelMask),
                                        static_cast<std::uint8_t>(c.B & channelMask)};
        std::uint32_t key = 0;
        std::memcpy(&key, masked, 4);
        const auto [found, added] = s.nodeOfColor.FindOrAdd(key, static_cast<std::int32_t>(s.nodes.size()));
        last = found;
        if (!added) {
            ++s.nodes[static_cast<std::size_t>(last)].count;
            continue;
        }
        const std::size_t bucket =
            (masked[kA] + 11u * masked[kB] + 59u * masked[kR] + 119u * masked[kG]) & (kBucketCount - 1);
        s.nodes.push_back(Node{{masked[0], masked[1], masked[2], masked[3]}, 1, s.heads[bucket]});
        s.heads[bucket] = last;
    }
}

void TColorReduction::MakeColorMap(std::int32_t maxColors, std::uint8_t channelMask, TColor32Rec* palette) {
    Impl& s = *m_impl;
    maxColors = std::clamp(maxColors, 2, kMaxBoxes);
    s.boxes.assign(1, Box{});
    Box& first = s.boxes[0];
    for (const std::int32_t head : s.heads)
        for (std::int32_t n = head; n != kNoNode; n = s.nodes[static_cast<std::size_t>(n)].next)
            first.nodes.push_back(n);
    s.Bound(first);
    if (first.nodes.empty()) return;

    while (static_cast<std::int32_t>(s.boxes.size()) < maxColors) {
        std::size_t best = 0;
        std::int64_t bestExtent = -1;
        for (std::size_t i = 0; i < s.boxes.size(); ++i) {
            const std::int64_t e = Impl::LargestExtent(s.boxes[i]);
            if (e > bestExtent) {
                bestExtent = e;
                best = i;
            }
        }
        if (bestExtent == 0) break;
        int channel = 0;
        while (Impl::Extent(s.boxes[best], channel) != bestExtent) ++channel;
        const std::int32_t cut = (s.boxes[best].min[channel] + s.boxes[best].max[channel]) >> 1;
        Box moved;
        std::vector<std::int32_t> kept;
        for (const std::int32_t n : s.boxes[best].nodes)
            (s.nodes[static_cast<std::size_t>(n)].channel[channel] <= cut ? kept : moved.nodes).push_back(n);
        s.boxes[best].nodes = std::move(kept);
        s.Bound(s.boxes[best]);
        s.Bound(moved);
        s.boxes.push_back(std::move(moved));
    }

    const std::int32_t notMask = 255 & ~channelMask;
    for (Box& box : s.boxes) {
        // 64-bit sums: one colour over a photo of more than 8.4 M pixels
        // would wrap a 32-bit value x count sum.
        std::uint64_t sums[4] = {0, 0, 0, 0};
        for (const std::int32_t n : box.nodes) {
            const Node& node = s.nodes[static_cast<std::size_t>(n)];
            for (int c = 0; c < 4; ++c) sums[c] += node.channel[c] * node.count;
        }
        auto mean = [&](int c) { return static_cast<std::uint8_t>(box.total == 0 ? 0 : sums[c] / box.total); };
        box.color = MakeColor32(mean(kA), mean(kR), mean(kG), mean(kB));
        box.nodes = {};
        for (int c = 0; c < 4; ++c) {
            box.min[c] &= channelMask;
            box.max[c] = (box.max[c] & channelMask) + notMask;
        }
    }
    std::fill(s.heads.begin(), s.heads.end(), kNoNode);
    s.nodes = {};
    s.nodeOfColor.Clear();

    // Most populous first: the earliest of equal totals moves forward.
    for (std::size_t j = 0; j + 1 < s.boxes.size(); ++j) {
        std::size_t largest = j;
        for (std::size_t k = j + 1; k < s.boxes.size(); ++k)
            if (s.boxes[k].total > s.boxes[largest].total) largest = k;
        if (largest != j) std::swap(s.boxes[j], s.boxes[largest]);
    }

    for (std::int32_t i = 0; i < maxColors; ++i)
        palette[i] = i < static_cast<std::int32_t>(s.boxes.size()) ? s.boxes[static_cast<std::size_t>(i)].color
                                                                   : MakeColor32(255, 0, 0, 0);
}

void TColorReduction::MapPixels(std::int64_t numPixels, const std::uint8_t* src, const TImageFormatInfo& srcInfo,
                                std::uint8_t* dst, const TImageFormatInfo& dstInfo) const {
    // The box of a colour depends only on the colour, so answers are kept
    // in a direct-mapped cache: photos repeat colours far more often than
    // the linear search over up to 4096 boxes could afford.
    constexpr std::size_t kCacheBits = 16;
    struct Slot {
        std::uint32_t color;
        std::int32_t index = -1;
    };
    std::vector<Slot> cache(std::size_t{1} << kCacheBits);
    const auto sb = static_cast<std::size_t>(srcInfo.BytesPerPixel);
    const auto db = static_cast<std::size_t>(dstInfo.BytesPerPixel);
    std::int32_t last = -1;
    for (std::int64_t i = 0; i < numPixels; ++i, src += sb, dst += db) {
        if (last >= 0 && std::memcmp(src, src - sb, sb) == 0) {
            WriteIndexPixel(dst, dstInfo, last);
            continue;
        }
        const TColor32Rec c = ReadPixel32Any(src, srcInfo, nullptr);
        const std::uint32_t key = c.Color();
        Slot& slot = cache[(key * 2654435761u) >> (32 - kCacheBits)];
        if (slot.index < 0 || slot.color != key) {
            slot.color = key;
            slot.index = m_impl->FindBox(c);
        }
        last = slot.index;
        WriteIndexPixel(dst, dstInfo, last);
    }
}

void MedianCutReduce(std::int64_t numPixels, const std::uint8_t* src, std::uint8_t* dst,
                     const TImageFormatInfo& srcInfo, const TImageFormatInfo& dstInfo, std::int32_t maxColors,
                     std::uint8_t channelMask, TColor32Rec* dstPal, std::uint8_t actions) {
    // A reduction made here starts empty: raCreateHistogram has nothing to clear.
    TColorReduction reduction;
    if ((actions & raUpdateHistogram) != 0) reduction.AddPixels(numPixels, src, srcInfo, channelMask);
    if ((actions & raMakeColorMap) != 0 && dstPal != nullptr) reduction.MakeColorMap(maxColors, channelMask, dstPal);
    if ((actions & raMapImage) != 0) reduction.MapPixels(numPixels, src, srcInfo, dst, dstInfo);
}

}  // namespace imaging
