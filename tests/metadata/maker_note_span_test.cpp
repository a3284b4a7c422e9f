#include "metadata/maker_note_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "metadata/exif_data.h"
#include "metadata/jpeg_segments.h"
#include "metadata/startup.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::TiffBuilder;
using enum TExifSectionKind;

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
Bytes SmallJpeg(int width, int height, int seed) {
    TThumbnailPixels pixels;
    pixels.Width = width;
    pixels.Height = height;
    for (int i = 0; i < width * height; ++i) {
        pixels.Rgb.push_back(static_cast<std::uint8_t>(i * seed));
        pixels.Rgb.push_back(static_cast<std::uint8_t>(i / width * 4));
        pixels.Rgb.push_back(static_cast<std::uint8_t>(seed * 40));
    }
    return EncodeThumbnail(pixels, 90);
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
CameraBlock BuildCameraBlock(bool big, const std::string& make, const std::string& model, NoteFor noteFor) {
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
        b.Raw(exif, kMakerNoteTagID, 7, noteSize, noteOffset);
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
CameraBlock OlympusStyleBlock() {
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
CameraBlock NikonPreviewBlock() {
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

// The tiny JPEG with the EXIF segment behind its JFIF segment, where
// cameras put it: the merge keeps that order, so offsets into the file stay.
Bytes JpegAfterJfif(const Bytes& tiff) {
    Bytes jpeg = exiftest::TinyJpeg();
    const Bytes segment = exiftest::ExifSegment(tiff);
    jpeg.insert(jpeg.begin() + 20, segment.begin(), segment.end());
    return jpeg;
}

class MakerNoteSpans : public ::testing::Test {
protected:
    void SetUp() override { InitMetadataLibrary(); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string file = m_dir.File(name);
        testsupport::WriteAll(file, bytes);
        return file;
    }
    std::vector<std::string> Lines(const std::string& command) {
        const std::string out = m_dir.File("out.txt");
        testsupport::RunCommand(command + " > '" + out + "' 2>&1");
        const Bytes text = testsupport::ReadAll(out);
        std::istringstream in(std::string(text.begin(), text.end()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Every tag exiftool finds, with its group; what only says where the
    // file is or how it was read left out.
    std::set<std::string> Tags(const std::string& file) {
        std::set<std::string> kept;
        for (const std::string& line : Lines("exiftool -a -G1 -n -s '" + file + "'"))
            if (!line.starts_with("[System]") && !line.starts_with("[File]") && !line.starts_with("[ExifTool]"))
                kept.insert(line);
        return kept;
    }
    std::set<std::string> Warnings(const std::string& file) {
        std::set<std::string> warnings;
        for (const std::string& line : Lines("exiftool -validate -warning -a -s '" + file + "'"))
            if (line.starts_with("Warning")) warnings.insert(line);
        return warnings;
    }
    // The TIFF block of the file's EXIF segment.
    static Bytes TiffBlockOf(const Bytes& jpeg) {
        base::TReadOnlyMemoryStream stream(jpeg);
        TJPEGHeaderParser parser(stream, JPEGMarkers({0xE1}));
        while (parser.MoveNext()) {
            const Bytes& data = parser.Current()->Data().Data();
            if (data.size() > 6 && std::equal(data.begin(), data.begin() + 6, "Exif\0\0"))
                return Bytes(data.begin() + 6, data.end());
        }
        return {};
    }

    testsupport::TempDir m_dir;
};

TEST_F(MakerNoteSpans, EveryByteTheNoteReachesSurvivesARewrite) {
    const bool tools = testsupport::HaveTool("exiftool");
    struct Case {
        const char* name;
        CameraBlock block;
    };
    const Case cases[] = {{"olympus_style", OlympusStyleBlock()}, {"nikon_preview", NikonPreviewBlock()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write(std::string(c.name) + ".jpg", JpegAfterJfif(c.block.tiff));
        std::set<std::string> tagsBefore, warningsBefore;
        if (tools) {
            tagsBefore = Tags(file);
            warningsBefore = Warnings(file);
            EXPECT_TRUE(warningsBefore.empty()) << *warningsBefore.begin();
            // The fixture is what it claims: the tags beyond the declared bytes are read.
            const std::string beyond = c.name == std::string("olympus_style") ? "SerialNumber" : "PreviewImageLength";
            EXPECT_TRUE(std::any_of(tagsBefore.begin(), tagsBefore.end(),
                                    [&](const std::string& t) { return t.find(beyond) != std::string::npos; }));
        }

        // Unchanged, and then edited as the program edits a copy.
        for (const bool edit : {false, true}) {
            TExifData data;
            data.LoadFromJPEG(file);
            ASSERT_TRUE(data.HasThumbnail());
            if (edit) {
                data.SetSoftware("Quorvane");
                data.SetAuthor("Someone with a rather long name to move the directories");
                data.SetTitle("A title");
            }
            const std::string target = Write(std::string(c.name) + (edit ? "_edited.jpg" : "_same.jpg"),
                                             JpegAfterJfif(c.block.tiff));
            data.SaveToJPEG(target);
            EXPECT_FALSE(data.ThumbnailLeftOut());

            // The note and what lies beyond it, byte for byte where they were.
            const Bytes after = TiffBlockOf(testsupport::ReadAll(target));
            ASSERT_GE(after.size(), std::size_t{c.block.tailEnd});
            EXPECT_TRUE(std::equal(c.block.tiff.begin() + c.block.noteOffset, c.block.tiff.begin() + c.block.tailEnd,
                                   after.begin() + c.block.noteOffset));
            if (!tools) continue;
            std::set<std::string> tagsAfter = Tags(target);
            std::vector<std::string> lost, added;
            std::set_difference(tagsBefore.begin(), tagsBefore.end(), tagsAfter.begin(), tagsAfter.end(),
                                std::back_inserter(lost));
            std::set_difference(tagsAfter.begin(), tagsAfter.end(), tagsBefore.begin(), tagsBefore.end(),
                                std::back_inserter(added));
            for (const std::string& t : lost) {
                // Where the thumbnail lands and the block's size may change; the edits change their tags.
                const bool moved = t.find("ThumbnailOffset") != std::string::npos;
                EXPECT_TRUE(moved || (edit && (t.find("Software") != std::string::npos))) << "lost: " << t;
            }
            for (const std::string& t : added) {
                const bool expected = t.find("ThumbnailOffset") != std::string::npos ||
                                      (edit && (t.find("Software") != std::string::npos ||
                                                t.find("XPAuthor") != std::string::npos ||
                                                t.find("Artist") != std::string::npos ||
                                                t.find("XPTitle") != std::string::npos ||
                                                t.find("[XMP-") == 0));
                EXPECT_TRUE(expected) << "new: " << t;
            }
            for (const std::string& w : Warnings(target)) EXPECT_TRUE(warningsBefore.count(w)) << w;
        }
    }
}

TEST(MakerNoteRanges, HostileNotesKeepTheirOwnBytesAndEnd) {
    InitMetadataLibrary();
    // A Nikon preview directory that points at itself, one whose preview
    // runs past the block, and a note no class reads: none loops, none keeps
    // bytes outside the block.
    const CameraBlock nikon = NikonPreviewBlock();
    struct Case {
        const char* name;
        std::size_t at;  // offset from the note's start of a LONG to change
        std::uint32_t value;
    };
    const Case cases[] = {{"preview directory is its own sub-directory", 18 + 2 + 3 * 12 + 8, 8},
                          {"preview runs past the block", 10 + 8 + 2 + 4 * 12 + 4 + 8 + 2 + 2 * 12 + 8, 0x7FFFFFF0},
                          {"unrecognised header", 0, 0x4F4C594D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tiff = nikon.tiff;
        const std::size_t at = nikon.noteOffset + c.at;
        for (int i = 0; i < 4; ++i) tiff[at + i] = static_cast<std::uint8_t>(c.value >> (24 - 8 * i));
        const Bytes jpeg = exiftest::JpegWithExif(tiff);
        TExifData data;
        base::TReadOnlyMemoryStream in(jpeg);
        data.LoadFromJPEG(in);
        const TExifTag* note = data.Sections(esDetails).Find(kMakerNoteTagID);
        ASSERT_TRUE(note);
        base::TReadOnlyMemoryStream again(jpeg);
        base::TMemoryStream out;
        data.MergeIntoJpeg(again, out);
        TExifData back;
        base::TReadOnlyMemoryStream reread(out.Data());
        back.LoadFromJPEG(reread);
        const TExifTag* kept = back.Sections(esDetails).Find(kMakerNoteTagID);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->OriginalDataOffset(), nikon.noteOffset);
        EXPECT_EQ(Bytes(kept->Data(), kept->Data() + kept->DataSize()), Bytes(note->Data(), note->Data() + note->DataSize()));
        EXPECT_TRUE(back.HasThumbnail());
    }
}

}  // namespace
