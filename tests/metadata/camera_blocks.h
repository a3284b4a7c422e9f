#pragma once

// EXIF blocks as cameras lay them out, with maker notes whose data lies
// beyond the bytes their tag declares, for the tests that rewrite them.

#include <cstdint>
#include <string>

#include "metadata/exif_thumbnail.h"
#include "metadata/exif_tags.h"
#include "tests/metadata/exif_builder.h"

namespace exiftest {

// Bytes in one byte order, appended at the end or written at a place.
struct Writer {
    bool big;
    Bytes out;
    void U16(std::uint16_t v) {
        if (big) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void U32(std::uint32_t v) {
        if (big) out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    // An entry with up to four bytes inline.
    void Inline(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes bytes) {
        U16(tag);
        U16(type);
        U32(count);
        bytes.resize(4, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    void Put(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
    void Put(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
    void Pad(std::size_t size, std::uint8_t fill = 0) { out.resize(size, fill); }
};

// A picture a viewer can show, not just a marker stream.
inline Bytes SmallJpeg(int width, int height, int seed) {
    metadata::TThumbnailPixels pixels;
    pixels.Width = width;
    pixels.Height = height;
    for (int i = 0; i < width * height; ++i) {
        pixels.Rgb.push_back(static_cast<std::uint8_t>(i * seed));
        pixels.Rgb.push_back(static_cast<std::uint8_t>(i / width * 4));
        pixels.Rgb.push_back(static_cast<std::uint8_t>(seed * 40));
    }
    return metadata::EncodeThumbnail(pixels, 90);
}

// A camera's EXIF block: IFD0 with make and model, an Exif IFD whose maker
// note lies at the end of the block, then whatever the note brings beyond
// its declared bytes (tail), then IFD1 with its thumbnail. noteFor builds
// the note for the offset it lands at and answers its declared size.
struct CameraBlock {
    Bytes tiff;
    std::uint32_t noteOffset = 0;
    std::uint32_t noteSize = 0;
    std::uint32_t tailEnd = 0;
};

template <typename NoteFor>
inline CameraBlock BuildCameraBlock(bool big, const std::string& make, const std::string& model, NoteFor noteFor) {
    const Bytes thumbnail = SmallJpeg(32, 24, 3);
    auto build = [&](std::uint32_t noteOffset, std::uint32_t noteSize, std::uint32_t thumbOffset) {
        TiffBuilder b(big);
        b.Ascii(0, 0x010F, make).Ascii(0, 0x0110, model);
        b.Rational(0, 0x011A, {{72, 1}}).Rational(0, 0x011B, {{72, 1}}).Short(0, 0x0128, {2});
        const int exif = b.AddIfd();
        const int ifd1 = b.AddIfd();
        b.Short(0, 0x0213, {1});
        b.Pointer(0, 0x8769, exif);
        b.Next(0, ifd1);
        b.Undefined(exif, 0x9000, {'0', '2', '3', '0'});
        b.Undefined(exif, 0x9101, {1, 2, 3, 0});
        b.Raw(exif, metadata::kMakerNoteTagID, 7, noteSize, noteOffset);
        b.Undefined(exif, 0xA000, {'0', '1', '0', '0'});
        b.Short(exif, 0xA001, {1}).Short(exif, 0xA002, {1}).Short(exif, 0xA003, {1});
        b.Short(ifd1, 0x0103, {6});
        b.Rational(ifd1, 0x011A, {{72, 1}}).Rational(ifd1, 0x011B, {{72, 1}}).Short(ifd1, 0x0128, {2});
        b.Raw(ifd1, 0x0201, 4, 1, thumbOffset);
        b.Raw(ifd1, 0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
        return b.Build();
    };
    CameraBlock c;
    const std::size_t head = build(0, 0, 0).size();
    c.noteOffset = static_cast<std::uint32_t>((head + 1) & ~std::size_t(1));
    Bytes note;
    c.noteSize = noteFor(c.noteOffset, note);
    c.tailEnd = c.noteOffset + static_cast<std::uint32_t>(note.size());
    const std::uint32_t thumbOffset = (c.tailEnd + 1) & ~1u;
    c.tiff = build(c.noteOffset, c.noteSize, thumbOffset);
    c.tiff.resize(c.noteOffset, 0);
    c.tiff.insert(c.tiff.end(), note.begin(), note.end());
    c.tiff.resize(thumbOffset, 0);
    c.tiff.insert(c.tiff.end(), thumbnail.begin(), thumbnail.end());
    return c;
}

// An Olympus-style note (offsets from the note's start): its directory
// fits the 54 bytes the tag declares, but its camera type, its equipment
// sub-directory with a serial number and a 2.5 KB data block lie beyond.
inline CameraBlock OlympusStyleBlock() {
    return BuildCameraBlock(false, "OLYMPUS IMAGING CORP.", "E-TEST", [](std::uint32_t, Bytes& note) {
        Writer w{false, {}};
        w.Put(std::string("OLYMPUS\0II\x03\0", 12));
        const std::uint32_t declared = 12 + 2 + 4 * 12 + 4;
        const std::uint32_t cameraType = declared;
        const std::uint32_t equipment = cameraType + 8;
        const std::uint32_t serial = equipment + 2 + 2 * 12 + 4;
        const std::uint32_t dump = serial + 32;
        w.U16(4);
        w.Inline(0x0000, 7, 4, {'0', '1', '0', '0'});
        w.Entry(0x0207, 2, 8, cameraType);
        w.Entry(0x0f00, 7, 2500, dump);
        w.Entry(0x2010, 13, 1, equipment);
        w.U32(0);
        w.Put(std::string("E-TEST1\0", 8));
        w.U16(2);
        w.Inline(0x0000, 7, 4, {'0', '1', '0', '0'});
        w.Entry(0x0101, 2, 32, serial);
        w.U32(0);
        std::string number = "SN-0042";
        number.resize(32, '\0');
        w.Put(number);
        for (int i = 0; i < 2500; ++i) w.out.push_back(static_cast<std::uint8_t>(i * 13 + 5));
        note = w.out;
        return declared;
    });
}

// A Nikon note with its own TIFF header: its preview directory lies inside
// the declared bytes, the preview picture it points at beyond them.
inline CameraBlock NikonPreviewBlock() {
    return BuildCameraBlock(true, "NIKON", "COOLPIX T1", [](std::uint32_t, Bytes& note) {
        Writer w{true, {}};
        w.Put(std::string("Nikon\0\x02\x10\0\0", 10));
        w.Put(std::string("MM\0\x2A\0\0\0\x08", 8));
        // Offsets count from the embedded header at byte 10.
        const std::uint32_t quality = 8 + 2 + 4 * 12 + 4;
        const std::uint32_t previewIfd = quality + 8;
        const std::uint32_t declared = 10 + previewIfd + 2 + 3 * 12 + 4;
        const Bytes preview = SmallJpeg(64, 48, 7);
        const std::uint32_t previewAt = declared - 10 + 6;  // a few bytes after the note's end
        w.U16(4);
        w.Inline(0x0001, 7, 4, {'0', '2', '1', '0'});
        w.Inline(0x0002, 3, 2, {0, 0, 0, 100});
        w.Entry(0x0004, 2, 8, quality);
        w.Entry(0x0011, 4, 1, previewIfd);
        w.U32(0);
        w.Put(std::string("NORMAL \0", 8));
        w.U16(3);
        w.Inline(0x0103, 3, 1, {0, 6});
        w.Entry(0x0201, 4, 1, previewAt);
        w.Entry(0x0202, 4, 1, static_cast<std::uint32_t>(preview.size()));
        w.U32(0);
        w.Pad(10 + previewAt, 0);
        w.Put(preview);
        note = w.out;
        return declared;
    });
}

// The JPEG with the EXIF segment behind its JFIF segment (or its start),
// where cameras put it: a merge keeps that order, so offsets into the file
// stay.
inline Bytes WithExifAfterJfif(const Bytes& jpeg, const Bytes& tiff) {
    std::size_t at = 2;
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes segment = ExifSegment(tiff);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

}  // namespace exiftest
