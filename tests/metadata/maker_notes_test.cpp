/*
 * Builds small JPEGs whose Exif block holds a hand-made maker note, then checks which class the
 * library picks for it, what it reads and when it forgets the result. NoteIfd and Concat make the
 * note bytes, and LoadWithNote wraps them in TIFF and JPEG and returns a loaded TExifData. The
 * tests then watch two stages: MakerNoteType() first gives the class detected from the tag, and a
 * call to MakerNote() or Sections(esMakerNote) parses the note, after which the type can be a
 * different one. Registered classes are shared by all loads, so the test that adds a class takes
 * it out again.
 */
#include "metadata/maker_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/stream.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"
#include "tests/metadata/exif_builder.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::TiffBuilder;
using enum TExifSectionKind;

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;

// A maker-note IFD of three SHORT entries 1, 2, 3 holding 0x1111 x id.
Bytes NoteIfd(bool bigEndian) {
    // One SHORT fits inside its directory entry, so the IFD holds no offsets and still reads
    // correctly once the TIFF header is cut off.
    TiffBuilder b(bigEndian);
    b.Short(0, 1, {0x1111}).Short(0, 2, {0x2222}).Short(0, 3, {0x3333});
    Bytes tiff = b.Build();
    // The TIFF header is 8 bytes long; what follows it starts with the entry count.
    return Bytes(tiff.begin() + 8, tiff.end());
}

// The header is a std::string because maker headers contain NUL bytes; callers must pass the
// length explicitly, or the literal would end at its first NUL.
Bytes Concat(const std::string& header, const Bytes& tail) {
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::unique_ptr<TExifData> LoadWithNote(bool bigEndian, const std::string& make, const std::string& model,
                                        const Bytes& note, std::uint16_t noteType = 7) {
    InitMetadataLibrary();
    TiffBuilder b(bigEndian);
    // An empty make or model leaves the tag out altogether, so detection has to rely on the note's
    // own bytes.
    if (!make.empty()) b.Ascii(0, kMake, make);
    if (!model.empty()) b.Ascii(0, kModel, model);
    const int exif = b.AddIfd();
    b.Pointer(0, 0x8769, exif);
    if (noteType == 7)
        b.Undefined(exif, kMakerNoteTagID, note);
    else
        b.Byte(exif, kMakerNoteTagID, note);
    auto data = std::make_unique<TExifData>();
    const Bytes jpeg = exiftest::JpegWithExif(b.Build());
    // The JPEG bytes and the stream are local, so whatever callers ask of the returned object, a
    // later parse of the note included, is answered without them.
    base::TReadOnlyMemoryStream stream(jpeg);
    data->LoadFromJPEG(stream);
    return data;
}

TEST(MakerNotes, DetectionAndParsingByMaker) {
    // The Nikon type 3 note: header, an embedded big-endian TIFF header at
    // byte 10 and an IFD at 18 whose text lies at offset 38 from byte 10.
    TiffBuilder nikon3(true);
    // With its closing NUL the text takes 9 bytes, more than the 4 an entry can hold, so it is
    // stored elsewhere and reached by an offset. The last lines of the test use it to check what
    // that offset is counted from.
    nikon3.Short(0, 1, {0x1111}).Short(0, 2, {0x2222}).Ascii(0, 3, "D-3 text");
    const Bytes nikon3Note = Concat(std::string("Nikon\0\x02\x10\0\0", 10), nikon3.Build());

    struct Case {
        const char* name;
        bool bigBlock;
        std::string make, model;
        Bytes note;
        std::uint16_t noteType;
        // The detected class is the one reported before the note is parsed, the parsed class the
        // one reported after. They differ where detection accepts a note that parsing then finds
        // unreadable.
        std::string_view detected, parsed;
        TEndianness order;
        int tags;
    };
    // Some notes have another byte order than the block around them. In the headerless case the
    // count 3 is stored as 03 00, which the block's big-endian order would read as 768, so the
    // result must come from reading it the other way round.
    const Case cases[] = {
        {"Panasonic", false, "", "", Concat(std::string("Panasonic\0\0\0", 12), NoteIfd(false)), 7,
         "TPanasonicMakerNote", "TPanasonicMakerNote", TEndianness::SmallEndian, 3},
        {"Panasonic header alone is 12 bytes, not enough", false, "", "", Concat(std::string("Panasonic\0\0\0", 12), {}),
         7, "THeaderlessMakerNote", "TUnrecognizedMakerNote", TEndianness::SmallEndian, 0},
        {"Nikon type 3 big-endian from byte 18", false, "", "", nikon3Note, 7, "TNikonType3MakerNote",
         "TNikonType3MakerNote", TEndianness::BigEndian, 3},
        {"Nikon type 1", true, "", "", Concat(std::string("Nikon\0\x01\0", 8), NoteIfd(true)), 7,
         "TNikonType1MakerNote", "TNikonType1MakerNote", TEndianness::BigEndian, 3},
        {"Nikon type 2 by its make", false, "NIKON CORPORATION", "", NoteIfd(false), 7, "TNikonType2MakerNote",
         "TNikonType2MakerNote", TEndianness::SmallEndian, 3},
        {"Canon little-endian in a big-endian block", true, "Canon", "", NoteIfd(false), 7, "TCanonMakerNote",
         "TCanonMakerNote", TEndianness::SmallEndian, 3},
        {"Sony", false, "", "", Concat(std::string("SONY DSC \0\0\0", 12), NoteIfd(false)), 7, "TSonyMakerNote",
         "TSonyMakerNote", TEndianness::SmallEndian, 3},
        {"Sony A100 is big-endian", false, "", "DSLR-A100", Concat(std::string("SONY DSC \0\0\0", 12), NoteIfd(true)),
         7, "TSonyMakerNote", "TSonyMakerNote", TEndianness::BigEndian, 3},
        {"a BYTE note is headerless", false, "", "", Concat(std::string("Panasonic\0\0\0", 12), NoteIfd(false)), 1,
         "THeaderlessMakerNote", "THeaderlessMakerNote", TEndianness::SmallEndian, -1},
        {"headerless read again in the other order", true, "", "", NoteIfd(false), 7, "THeaderlessMakerNote",
         "THeaderlessMakerNote", TEndianness::SmallEndian, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = LoadWithNote(c.bigBlock, c.make, c.model, c.note, c.noteType);
        // This has to come before MakerNote(), which parses the note and may replace the detected
        // class.
        EXPECT_EQ(data->MakerNoteType()->Name, c.detected);
        TExifMakerNote& note = data->MakerNote();
        EXPECT_EQ(data->MakerNoteType()->Name, c.parsed);
        EXPECT_EQ(note.Class()->Name, c.parsed);
        const TExifSection& tags = data->Sections(esMakerNote);
        if (c.tags >= 0) {  // -1: whatever the bytes give
            EXPECT_EQ(tags.Count(), c.tags);
        }
        if (c.tags > 0) {
            EXPECT_EQ(note.Endianness(), c.order);
            // 0x2222 is the same in both byte orders, so the value alone proves nothing about the
            // order. Finding it under tag 2 does, since a swapped ID would be 0x0200.
            EXPECT_EQ(tags.GetWordValue(2, 0, 0), 0x2222);
        }
        // Parsing happens on a read, so it must not mark the data as changed.
        EXPECT_FALSE(data->Modified());
    }
    auto data = LoadWithNote(false, "", "", nikon3Note);
    EXPECT_EQ(data->MakerNote().DataOffsetsType(), TExifDataOffsetsType::doFromIFDStart);
    EXPECT_EQ(data->Sections(esMakerNote).GetStringValue(3), "D-3 text");
}

// Accepts what the Panasonic class accepts.
struct TTestMakerNote : TExifMakerNote {
    static constexpr std::string_view kClassName = "TTestMakerNote";
    explicit TTestMakerNote(TExifSection& s) : TExifMakerNote(s, MakerNoteClass<TTestMakerNote>()) {}
    // Passing the question on makes this class and the Panasonic one accept the same notes, so
    // their order in the registry alone decides which is chosen.
    static bool HeaderIsValid(const TExifTag& tag, int& headerSize) {
        return TPanasonicMakerNote::HeaderIsValid(tag, headerSize);
    }
};

TEST(MakerNotes, RegistryOrderAndPriority) {
    InitMetadataLibrary();
    std::vector<std::string_view> names;
    for (TExifMakerNoteClass c : RegisteredMakerNoteTypes()) names.push_back(c->Name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"TNikonType2MakerNote", "TCanonMakerNote", "TSonyMakerNote",
                                                    "TNikonType1MakerNote", "TNikonType3MakerNote",
                                                    "TPanasonicMakerNote"}));

    const Bytes note = Concat(std::string("Panasonic\0\0\0", 12), NoteIfd(false));
    TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TTestMakerNote>(),
                                           TCustomExifData::TMakerNoteTypePriority::mtTestForLast);
    TiffBuilder b(false);
    const int exif = b.AddIfd();
    b.Pointer(0, 0x8769, exif).Undefined(exif, kMakerNoteTagID, note);
    const Bytes jpeg = exiftest::JpegWithExif(b.Build());
    // A fresh TExifData for each call keeps an earlier detection from hiding a change in the
    // registry.
    auto load = [&] {
        TExifData data;
        base::TReadOnlyMemoryStream stream(jpeg);
        data.LoadFromJPEG(stream);
        return data.MakerNoteType()->Name;
    };
    EXPECT_EQ(load(), "TPanasonicMakerNote");
    // Registering the class a second time with the other priority moves it ahead of the Panasonic
    // class.
    TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TTestMakerNote>(),
                                           TCustomExifData::TMakerNoteTypePriority::mtTestForFirst);
    EXPECT_EQ(load(), "TTestMakerNote");
    // Left registered in front, the class would also claim the Panasonic notes of the other tests.
    TCustomExifData::UnregisterMakerNoteType(MakerNoteClass<TTestMakerNote>());
    EXPECT_EQ(load(), "TPanasonicMakerNote");
    InitMetadataLibrary();
}

TEST(MakerNotes, ChangesOfTheTagOrTheMakeForgetTheParse) {
    auto data = LoadWithNote(true, "Canon", "", NoteIfd(false));
    data->SetCameraMake("Other");
    // The note has no header, so the make was what tied it to the Canon class. With the make
    // changed, the request throws instead of returning a Canon parse.
    EXPECT_THROW(data->MakerNote(), EInvalidMakerNoteFormat);

    data = LoadWithNote(true, "Canon", "", NoteIfd(false));
    // Counting the tags forces the parse, so there is something to forget when the tag changes.
    EXPECT_EQ(data->Sections(esMakerNote).Count(), 3);
    TExifTag& tag = *data->Sections(esDetails).Find(kMakerNoteTagID);
    // UpdateData() is given no length, so the buffer must cover the whole tag.
    std::vector<std::uint8_t> edited(tag.Data(), tag.Data() + tag.DataSize());
    // The first byte is the low half of the entry count: 03 00 becomes 02 00.
    edited[0] ^= 1;
    tag.UpdateData(edited.data());
    EXPECT_EQ(data->MakerNoteType()->Name, "TUnrecognizedMakerNote");
    EXPECT_EQ(data->MakerNote().Class()->Name, "TUnrecognizedMakerNote");
    EXPECT_EQ(data->Sections(esMakerNote).Count(), 0);

    // An edit in place of the bytes, announced by Changed(), forgets the
    // parse as well: the old tags must not outlive the bytes they came from.
    data = LoadWithNote(true, "Canon", "", NoteIfd(false));
    EXPECT_EQ(data->Sections(esMakerNote).Count(), 3);
    // The earlier reference belongs to the TExifData that the assignment above destroyed, so the
    // tag is looked up again.
    TExifTag& inPlace = *data->Sections(esDetails).Find(kMakerNoteTagID);
    std::fill(inPlace.MutableData(), inPlace.MutableData() + inPlace.DataSize(), std::uint8_t(0));
    inPlace.Changed();
    EXPECT_EQ(data->MakerNoteType()->Name, "TUnrecognizedMakerNote");
    EXPECT_EQ(data->Sections(esMakerNote).Count(), 0);
}

}  // namespace
