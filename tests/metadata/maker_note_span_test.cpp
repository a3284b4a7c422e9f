/*
 * Checks that rewriting EXIF data leaves a camera's maker note at its old offset, together with
 * the bytes it reaches beyond its declared size. The first test writes a JPEG around a prepared
 * TIFF block, loads and saves it through TExifData, then cuts the block out again and compares it
 * with the original, by bytes and, where exiftool is installed, by the tags it reads. The second
 * damages a note and sends it through MergeIntoJpeg in memory. Both need InitMetadataLibrary to
 * run before any EXIF data is loaded.
 */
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
#include "tests/metadata/camera_blocks.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::TiffBuilder;
using exiftest::CameraBlock;
using exiftest::NikonPreviewBlock;
using exiftest::OlympusStyleBlock;
using enum TExifSectionKind;

// GoogleTest builds a new fixture for each test, so the files of one test stay apart from those of
// another.
class MakerNoteSpans : public ::testing::Test {
protected:
    void SetUp() override { InitMetadataLibrary(); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string file = m_dir.File(name);
        testsupport::WriteAll(file, bytes);
        return file;
    }
    static std::set<std::string> Tags(const std::string& file) { return testsupport::ExiftoolTags(file); }
    static std::set<std::string> Warnings(const std::string& file) { return testsupport::ExiftoolWarnings(file); }
    // The TIFF block of the file's EXIF segment.
    static Bytes TiffBlockOf(const Bytes& jpeg) {
        base::TReadOnlyMemoryStream stream(jpeg);
        TJPEGHeaderParser parser(stream, JPEGMarkers({0xE1}));
        while (parser.MoveNext()) {
            const Bytes& data = parser.Current()->Data().Data();
            // APP1 segments may hold other data such as XMP, so the walk goes on until the Exif
            // signature matches. Asking for more than 6 bytes keeps the comparison inside short
            // segments. With the signature cut off, index 0 is the start of the TIFF block, and
            // offsets such as noteOffset can be used on the result directly.
            if (data.size() > 6 && std::equal(data.begin(), data.begin() + 6, "Exif\0\0"))
                return Bytes(data.begin() + 6, data.end());
        }
        // An empty result makes the caller stop at its size check instead of comparing bytes that
        // are not there.
        return {};
    }

    testsupport::TempDir m_dir;
};

TEST_F(MakerNoteSpans, EveryByteTheNoteReachesSurvivesARewrite) {
    // Without exiftool the byte comparison still runs; just the tag and warning checks are left
    // out.
    const bool tools = testsupport::HaveTool("exiftool");
    struct Case {
        const char* name;
        CameraBlock block;
    };
    const Case cases[] = {{"olympus_style", OlympusStyleBlock()}, {"nikon_preview", NikonPreviewBlock()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write(std::string(c.name) + ".jpg", exiftest::WithExifAfterJfif(exiftest::TinyJpeg(), c.block.tiff));
        std::set<std::string> tagsBefore, warningsBefore;
        if (tools) {
            tagsBefore = Tags(file);
            warningsBefore = Warnings(file);
            // The message is built only when the check fails, so begin() is not dereferenced on an
            // empty set.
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
            // The later check that no thumbnail was left out means something only if there was one
            // to begin with.
            ASSERT_TRUE(data.HasThumbnail());
            if (edit) {
                data.SetSoftware("Quorvane");
                data.SetAuthor("Someone with a rather long name to move the directories");
                data.SetTitle("A title");
            }
            // The target starts as the same JPEG, so the save works on a file that already has an
            // EXIF block.
            const std::string target = Write(std::string(c.name) + (edit ? "_edited.jpg" : "_same.jpg"),
                                             exiftest::WithExifAfterJfif(exiftest::TinyJpeg(), c.block.tiff));
            data.SaveToJPEG(target);
            EXPECT_FALSE(data.ThumbnailLeftOut());

            // The note and what lies beyond it, byte for byte where they were.
            const Bytes after = TiffBlockOf(testsupport::ReadAll(target));
            // This must come before the comparison, which reads the new block up to tailEnd
            // without a bound of its own.
            ASSERT_GE(after.size(), std::size_t{c.block.tailEnd});
            // Both sides start at noteOffset, so a note that was copied intact but moved fails as
            // well.
            EXPECT_TRUE(std::equal(c.block.tiff.begin() + c.block.noteOffset, c.block.tiff.begin() + c.block.tailEnd,
                                   after.begin() + c.block.noteOffset));
            if (!tools) continue;
            std::set<std::string> tagsAfter = Tags(target);
            std::vector<std::string> lost, added;
            // set_difference needs sorted input, which std::set gives. This call yields what was
            // there before and is gone; the next swaps the sides to find what is new.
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
                // The author may appear as XPAuthor and as Artist. A find result of 0 means the
                // text begins with [XMP-, while the other names may stand anywhere in it.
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
    // The sums follow the TIFF layout: 2 bytes for the entry count, 12 per entry, and the value 8
    // bytes into an entry. The first gives 64, the value of the directory's fourth entry. That
    // directory starts at 18 in the note, which is 8 when counted from byte 10, so writing 8 there
    // makes the entry point back at its own directory. The second gives 114, the value of a third
    // entry in a later directory.
    const Case cases[] = {{"preview directory is its own sub-directory", 18 + 2 + 3 * 12 + 8, 8},
                          {"preview runs past the block", 10 + 8 + 2 + 4 * 12 + 4 + 8 + 2 + 2 * 12 + 8, 0x7FFFFFF0},
                          {"unrecognised header", 0, 0x4F4C594D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tiff = nikon.tiff;
        const std::size_t at = nikon.noteOffset + c.at;
        // Writes the most significant byte first: 0x7FFFFFF0 becomes 7F FF FF F0. The change goes
        // into a copy, so each case starts from the undamaged block.
        for (int i = 0; i < 4; ++i) tiff[at + i] = static_cast<std::uint8_t>(c.value >> (24 - 8 * i));
        const Bytes jpeg = exiftest::JpegWithExif(tiff);
        TExifData data;
        base::TReadOnlyMemoryStream in(jpeg);
        data.LoadFromJPEG(in);
        const TExifTag* note = data.Sections(esDetails).Find(kMakerNoteTagID);
        ASSERT_TRUE(note);
        // Loading has already read from the first stream, so the merge gets a new one that stands
        // at the start of the same JPEG.
        base::TReadOnlyMemoryStream again(jpeg);
        base::TMemoryStream out;
        data.MergeIntoJpeg(again, out);
        TExifData back;
        base::TReadOnlyMemoryStream reread(out.Data());
        back.LoadFromJPEG(reread);
        const TExifTag* kept = back.Sections(esDetails).Find(kMakerNoteTagID);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->OriginalDataOffset(), nikon.noteOffset);
        // Compares the declared bytes of the note, damage included: a note that cannot be followed
        // must still come back unchanged. The earlier pointer is used here again, so the data it
        // was found in has to live this long.
        EXPECT_EQ(Bytes(kept->Data(), kept->Data() + kept->DataSize()), Bytes(note->Data(), note->Data() + note->DataSize()));
        EXPECT_TRUE(back.HasThumbnail());
    }
}

}  // namespace
