/*
 * Checks the typed views that TExifData offers over raw tags: flash, versions, resolution, ISO
 * speeds and GPS positions. The tests set a value through a view or put raw bytes in a section,
 * then compare the view, the tag and, through FindXmp, the XMP property that mirrors it. The write
 * policy decides about the mirror: the default one adds no missing property, xwAlwaysUpdate does,
 * so tests of the mirror switch the policy before they set the value. Clearing a view has to take
 * its tags away, and its property where one was written.
 */
#include "metadata/exif_values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "metadata/exif_data.h"
#include "tests/metadata/exif_test_support.h"
#include "metadata/xmp_packet.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::FindXmp;
using enum TTiffDataType;

// Sets a numeric locale with a decimal comma for the scope, when the
// machine has one.
class GermanNumbers {
public:
    GermanNumbers() {
        // A null name only asks for the current locale. The returned text belongs to the C library
        // and a later setlocale call may overwrite it, so it is copied before the loop tries other
        // names.
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        m_old = old ? old : "C";
        // The same locale is spelled differently from system to system. setlocale returns null and
        // changes nothing for a name it does not know, so the first hit wins.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"})
            if (std::setlocale(LC_NUMERIC, name)) {
                m_active = true;
                break;
            }
    }
    // The numeric locale belongs to the whole process. Without this, later tests would format and
    // parse numbers with a decimal comma.
    ~GermanNumbers() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    bool Active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

TEST(ExifFlash, BitsOfTheFlashWord) {
    TExifData data;
    TExifFlashInfo& flash = data.Flash();
    EXPECT_TRUE(flash.MissingOrInvalid());
    // 0x19 is binary 0001 1001: bit 0 says fired, bits 1-2 (return light) are 0, bits 3-4 (mode)
    // are 3 for auto. Bit 5 means there is no flash, so a clear bit reads as present; bit 6 is
    // red-eye reduction.
    flash.SetBitSet(0x0019);
    EXPECT_TRUE(flash.Fired());
    EXPECT_EQ(flash.Mode(), TExifFlashMode::efAuto);
    EXPECT_TRUE(flash.Present());
    EXPECT_EQ(flash.StrobeLight(), TExifStrobeLight::esNoDetectionFunction);
    EXPECT_FALSE(flash.RedEyeReduction());

    // Each setter may change only its own bits. Mode 1 in bits 3-4 gives 0x08, and the fired bit
    // stays: 0x09.
    flash.SetMode(TExifFlashMode::efCompulsoryFire);
    EXPECT_EQ(flash.BitSet(), 0x0009);
    // Detected is 3 in bits 1-2, which adds 0x06 to 0x09. Undetected is 2, so the word then drops
    // to 0x0D.
    flash.SetStrobeLight(TExifStrobeLight::esDetected);
    EXPECT_EQ(flash.BitSet(), 0x000F);
    flash.SetStrobeLight(TExifStrobeLight::esUndetected);
    EXPECT_EQ(flash.StrobeLight(), TExifStrobeLight::esUndetected);
    flash.SetPresent(false);
    flash.SetRedEyeReduction(true);
    EXPECT_EQ(flash.BitSet(), 0x000D | 0x20 | 0x40);
    EXPECT_FALSE(flash.Present());
}

TEST(ExifFlash, MirrorFollowsTheWritePolicy) {
    TExifData data;
    TXMPPacket& packet = data.XMPPacket();
    data.Flash().SetBitSet(0x0019);  // default policy: no exif:Flash, so nothing is added
    EXPECT_TRUE(packet.Empty());
    EXPECT_NE(data[TExifSectionKind::esDetails].Find(0x9209), nullptr);

    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    // 0x59 is 0x19 with the red-eye bit 0x40 added, so the structure must show mode 3, a true
    // RedEyeMode and return 0.
    data.Flash().SetBitSet(0x0059);
    TXMPProperty* prop = FindXmp(data, TXMPSchemaKind::xsExif, "Flash");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Kind(), TXMPPropertyKind::xpStructure);
    TXMPProperty* field = nullptr;
    ASSERT_TRUE(prop->FindSubProperty("Mode", field));
    EXPECT_EQ(field->ReadValue(), "3");
    ASSERT_TRUE(prop->FindSubProperty("RedEyeMode", field));
    EXPECT_EQ(field->ReadValue(), "True");
    ASSERT_TRUE(prop->FindSubProperty("Return", field));
    EXPECT_EQ(field->ReadValue(), "0");

    data.Flash().SetStrobeEnergy(TTiffLongWordFraction::Create(1, 2));
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "FlashEnergy")->ReadValue(), "1/2");

    // A zero word removes the tag and the whole structure instead of storing a flash that did not
    // fire.
    data.Flash().SetBitSet(0);
    EXPECT_EQ(data[TExifSectionKind::esDetails].Find(0x9209), nullptr);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "Flash"), nullptr);
    data.Flash().Assign(nullptr);
    EXPECT_TRUE(data.Flash().MissingOrInvalid());
}

TEST(ExifVersions, DigitsAsCharactersOrNumbers) {
    TExifData data;
    auto& details = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esDetails]);
    // The characters "0221": two digits for the major version, then one each for minor and
    // release.
    const std::uint8_t exif[] = {0x30, 0x32, 0x32, 0x31};
    details.AddOrUpdate(0x9000, dtUndefined, 4, exif);
    EXPECT_EQ(data.ExifVersion().Major(), 2);
    EXPECT_EQ(data.ExifVersion().Minor(), 2);
    EXPECT_EQ(data.ExifVersion().Release(), 1);
    EXPECT_EQ(data.ExifVersion().AsString(), "2.21");

    auto& gps = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esGPS]);
    // The GPS version holds plain numbers, and the major one is the first byte. The text still
    // joins minor and release after the point, giving 2.20.
    const std::uint8_t gpsVersion[] = {2, 2, 0, 0};
    gps.AddOrUpdate(0x0000, dtByte, 4, gpsVersion);
    EXPECT_EQ(data.GPSVersion().AsString(), "2.20");

    // Written from text: the FlashPix version gets zero bytes before its
    // major digit and keeps its UNDEFINED type.
    data.FlashPixVersion().SetAsString("1.0");
    const TExifTag& flashPix = *details.Find(0xA000);
    EXPECT_EQ(flashPix.DataType(), dtUndefined);
    EXPECT_EQ(Bytes(flashPix), (std::vector<std::uint8_t>{0, 0x31, 0x30, 0x30}));
    // Digits left out of the text count as zero, while a character that is no digit raises an
    // error.
    data.InteropVersion().SetAsString("2");
    EXPECT_EQ(data.InteropVersion().AsString(), "2.00");
    EXPECT_THROW(data.InteropVersion().SetAsString("2.x"), ERangeError);

    TExifData other;
    other.ExifVersion().Assign(&data.ExifVersion());
    EXPECT_EQ(other.ExifVersion().AsString(), "2.21");
    other.ExifVersion().SetAsString("");
    EXPECT_EQ(other[TExifSectionKind::esDetails].Find(0x9000), nullptr);
    EXPECT_TRUE(other.ExifVersion().MissingOrInvalid());
}

TEST(ExifResolution, TagsAndMirror) {
    TExifData data;
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    data.Resolution().SetX(TTiffLongWordFraction::Create(300));
    EXPECT_TRUE(data.Resolution().MissingOrInvalid());  // Y still missing
    // 600/2 equals 300 but is not reduced: the tag and the mirror keep numerator and denominator
    // as given.
    data.Resolution().SetY(TTiffLongWordFraction::Create(600, 2));
    data.Resolution().SetResolutionUnit(2);
    EXPECT_FALSE(data.Resolution().MissingOrInvalid());
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsTIFF, "YResolution")->ReadValue(), "600/2");
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsTIFF, "ResolutionUnit")->ReadValue(), "2");
    data.Resolution().SetResolutionUnit(1);  // "none" is not mirrored
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsTIFF, "ResolutionUnit"), nullptr);

    data.ThumbnailResolution().Assign(&data.Resolution());
    EXPECT_EQ(data.ThumbnailResolution().Y(), TTiffLongWordFraction::Create(600, 2));
    // Assigning null has to clear X, Y and the unit together. A leftover unit tag would show up in
    // the section count below.
    data.Resolution().Assign(nullptr);
    EXPECT_EQ(data[TExifSectionKind::esGeneral].Count(), 0);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsTIFF, "XResolution"), nullptr);
}

TEST(ExifISOSpeed, ListAndMirror) {
    TExifData data;
    auto& details = dynamic_cast<TExtendableExifSection&>(data[TExifSectionKind::esDetails]);
    const std::uint8_t sbytes[] = {100};
    details.AddOrUpdate(0x8827, dtSByte, 1, sbytes);
    EXPECT_TRUE(data.ISOSpeedRatings().MissingOrInvalid());  // only SHORT and SSHORT count
    EXPECT_EQ(data.ISOSpeedRatings().AsString(), "");
    EXPECT_EQ(data.ISOSpeedRatings().Count(), 0);

    data.ISOSpeedRatings().SetAsString("100,200");
    EXPECT_EQ(data.ISOSpeedRatings().Count(), 2);
    EXPECT_EQ(data.ISOSpeedRatings().Items(1), 200);
    // Reading past the end gives 0, but writing past it raises EListError, as the call with index
    // 2 shows. SetItem does not grow the list.
    EXPECT_EQ(data.ISOSpeedRatings().Items(5), 0);

    data.ISOSpeedRatings().SetItem(0, 400);  // no exif:ISOSpeedRatings: only the tag changes
    EXPECT_EQ(data.ISOSpeedRatings().AsString(), "400,200");
    EXPECT_TRUE(data.XMPPacket().Empty());
    EXPECT_THROW(data.ISOSpeedRatings().SetItem(2, 1), EListError);

    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    // Changing one item under this policy writes the complete list to XMP, so the new array has
    // two entries and not just the 800.
    data.ISOSpeedRatings().SetItem(1, 800);
    TXMPProperty* prop = FindXmp(data, TXMPSchemaKind::xsExif, "ISOSpeedRatings");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Kind(), TXMPPropertyKind::xpSeqArray);
    ASSERT_EQ(prop->SubPropertyCount(), 2);
    EXPECT_EQ(prop->SubProperties(1).ReadValue(), "800");

    data.ISOSpeedRatings().SetCount(0);
    EXPECT_EQ(details.Find(0x8827), nullptr);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "ISOSpeedRatings"), nullptr);
}

TEST(ExifGPS, CoordinatesWithAndWithoutSeconds) {
    TExifData data;
    TExifSection& gps = data[TExifSectionKind::esGPS];
    // The whole numbers become three rationals under 0x0002, and the hemisphere is a separate text
    // tag, 0x0001.
    data.GPSLatitude().Assign(48, 12, 30, TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(gps.Find(0x0002)->DataType(), dtRational);
    EXPECT_EQ(gps.Find(0x0002)->ElementCount(), 3);
    EXPECT_EQ(gps.GetStringValue(0x0001), "N");
    EXPECT_EQ(data.GPSLatitude().AsString(), "48,12,30N");
    EXPECT_EQ(data.GPSLatitude().Direction(), TGPSLatitudeRef::ltNorth);

    // The default fraction stands for missing seconds, so only degrees and minutes are stored.
    // 1230/100 reads as 12.3 minutes.
    data.GPSLatitude().Assign(TTiffLongWordFraction::Create(48), TTiffLongWordFraction::Create(1230, 100),
                              TTiffLongWordFraction{}, TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(gps.Find(0x0002)->ElementCount(), 2);
    {
        // The comma separates the parts of a coordinate. A decimal comma would turn 48,12.3N into
        // 48,12,3N, which reads as 12 minutes and 3 seconds, so the text must not follow the
        // locale.
        GermanNumbers german;
        if (!german.Active()) std::printf("no German locale here: checked under the default one only\n");
        EXPECT_EQ(data.GPSLatitude().AsString(), "48,12.3N");
    }

    // Zero seconds given as a number are a value, unlike the default fraction above, and the
    // position counts as complete.
    data.GPSLongitude().Assign(11, 34, 0, TGPSLongitudeRef::lnWest);
    EXPECT_EQ(gps.GetStringValue(0x0003), "W");
    EXPECT_EQ(data.GPSLongitude().Direction(), TGPSLongitudeRef::lnWest);
    EXPECT_FALSE(data.GPSLongitude().MissingOrInvalid());

    // The destination copies the position; none removes both tags.
    data.GPSDestLatitude().Assign(&data.GPSLatitude());
    EXPECT_EQ(data.GPSDestLatitude().AsString(), "48,12.3N");
    data.GPSDestLatitude().Assign(nullptr);
    EXPECT_EQ(gps.Find(0x0013), nullptr);
    EXPECT_EQ(gps.Find(0x0014), nullptr);
}

TEST(ExifGPS, DirectionMirrorsTheCoordinate) {
    TExifData data;
    data.SetXMPWritePolicy(TXMPWritePolicy::xwAlwaysUpdate);
    data.GPSLatitude().Assign(48, 12, 30, TGPSLatitudeRef::ltSouth);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "GPSLatitude")->ReadValue(), "48,12,30S");
    // A lower-case letter is accepted. The XMP text carries the direction at its end, so a change
    // of the direction tag alone must rewrite the whole property.
    data.GPSLatitude().SetDirection('n');
    EXPECT_EQ(data.GPSLatitude().Direction(), TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "GPSLatitude")->ReadValue(), "48,12,30N");
    // Degrees without a hemisphere are no position: the view turns invalid and the mirror goes,
    // though only the direction was cleared.
    data.GPSLatitude().SetDirection(TGPSLatitudeRef::ltMissingOrInvalid);
    EXPECT_EQ(FindXmp(data, TXMPSchemaKind::xsExif, "GPSLatitude"), nullptr);
    EXPECT_TRUE(data.GPSLatitude().MissingOrInvalid());
}

}  // namespace
