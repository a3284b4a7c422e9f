/*
 * Exercises saving, loading, format detection and registry lookup through small in-memory formats
 * whose byte layout is defined here, so expected sizes and messages can be worked out by hand. A
 * test makes an image with a known byte pattern, sends it through a format object or the registry
 * into a file, stream or memory block, and compares what comes back. The format classes supply the
 * read, write and content-test steps, and the calls under test are expected to add the cleanup,
 * the position handling and the error text around them. The fixture registers its formats in a
 * fixed order, and many expected results depend on that order.
 */
#include "imaging/file_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/startup.h"
#include "tests/support/test_support.h"

namespace {

using namespace imaging;

// ---- Two small formats written for these tests ----
//
// "FKA": one image per file: "FKA1", width, height (int32), format byte,
// pixels. Saves Gray8 and A8R8G8B8.
// "FKB": several images per file: "FKB1", count (int32), then per image the
// same frame as FKA. Saves A8R8G8B8 only. Its content test accepts anything
// that starts with "FK", so FKA files are recognised by both formats.
//
// Images 13 pixels wide make either save raise after the header is
// written, 14 pixels wide make it answer false after the header: a failed
// save with bytes already in the target.

constexpr std::int32_t kRaiseWidth = 13;
constexpr std::int32_t kFailWidth = 14;
constexpr std::int32_t kMaxFrames = 64;

// Treats a short read as failure, so callers can use the buffer on true without checking how much
// arrived.
bool ReadExactly(TIOContext& c, void* buffer, std::int32_t count) { return c.Read(buffer, count) == count; }

// Reads the frame WriteFrame lays down: two int32 sizes in the machine's own byte order, one
// format byte, then the pixels. On false the image may already be allocated and partly filled, so
// the caller has to discard it.
bool ReadFrame(TIOContext& c, TImageData& image) {
    std::int32_t size[2] = {};
    std::uint8_t format = 0;
    if (!ReadExactly(c, size, sizeof size) || !ReadExactly(c, &format, 1)) return false;
    // The size comes from untrusted bytes, so it is checked before anything is allocated. A
    // negative answer means the sizes and format make no usable image, and the frame is refused.
    const auto bytes = CheckedImageSize(static_cast<TImageFormat>(format), size[0], size[1]);
    if (bytes < 0 || !CreateImageData(size[0], size[1], static_cast<TImageFormat>(format), image)) return false;
    return ReadExactly(c, image.Bits.data(), static_cast<std::int32_t>(bytes));
}

// Answers false for the failing widths (after writing the header), raises for kRaiseWidth.
bool WriteFrame(TIOContext& c, const TImageData& image) {
    const std::int32_t size[2] = {image.Width, image.Height};
    const auto format = static_cast<std::uint8_t>(image.Format);
    c.Write(size, sizeof size);
    c.Write(&format, 1);
    if (image.Width == kRaiseWidth) throw base::EStreamError("simulated write failure");
    if (image.Width == kFailWidth) return false;
    // A short write of the pixels counts as a failed save, just like the simulated one.
    return c.Write(image.Bits.data(), image.Size) == image.Size;
}

// Peeks at the coming bytes and puts the position back, so several formats can test the same
// source in turn. The magic text may have at most 8 characters, the size of the local buffer.
bool StartsWith(TIOContext& c, const char* magic) {
    const auto length = static_cast<std::int32_t>(std::strlen(magic));
    char head[8] = {};
    const std::int32_t read = c.Read(head, length);
    // Goes back by the number of bytes really read, not by the length asked for. With one byte
    // left and "FKA" wanted, read is 1 and the seek is -1; seeking -3 would land before the
    // starting point.
    c.Seek(-read, TSeekMode::smFromCurrent);
    return read == length && std::memcmp(head, magic, static_cast<std::size_t>(length)) == 0;
}

class TFakeSingle : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    // Skips the four magic bytes without comparing them; the content check is TestFormat's job.
    // The last parameter is ignored because a file holds one image.
    bool LoadData(TIOContext& c, TDynImageDataArray& images, bool) override {
        char magic[4];
        if (!ReadExactly(c, magic, 4)) return false;
        // The entry is added before its frame is read, so a failed read leaves an incomplete image
        // in the array. LoadThatAnswersFalseLeavesNoImages expects the calling load method to
        // remove it.
        images.emplace_back();
        return ReadFrame(c, images.back());
    }
    // Writes just the image at the index it is given. Saving several images therefore takes
    // several calls, which is how the numbered files and the back-to-back stream images come
    // about.
    bool SaveData(TIOContext& c, std::span<const TImageData> images, std::int32_t index) override {
        c.Write("FKA1", 4);
        return WriteFrame(c, images[static_cast<std::size_t>(index)]);
    }
    bool TestFormat(TIOContext& c) override { return StartsWith(c, "FKA"); }
    // Picks between the two formats listed in Define by whether the source has a gray channel:
    // ifGray16 becomes ifGray8, while ifR8G8B8 becomes ifA8R8G8B8.
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override {
        ConvertImageFormat(image, info.HasGrayChannel ? ifGray8 : ifA8R8G8B8);
    }

protected:
    void Define() override {
        FName = "Fake Single";
        // The extension "fk" is shared with TFakeMulti on purpose, so the tests can tell
        // first-match rules from last-match rules.
        AddMasks("*.fka, *.fk");
        FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
        FSupportedFormats = {ifGray8, ifA8R8G8B8};
    }
};

class TFakeMulti : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& c, TDynImageDataArray& images, bool onlyFirstLevel) override {
        char magic[4];
        std::int32_t count = 0;
        // The count is bounded before it drives the loop: 0 and 65 are refused, 1 to 64 accepted.
        // A damaged header thus cannot ask for an endless run of frames.
        if (!ReadExactly(c, magic, 4) || !ReadExactly(c, &count, 4) || count < 1 || count > kMaxFrames) return false;
        // Reads one frame and leaves the remaining ones unread in the source, whatever the
        // header's count says.
        if (onlyFirstLevel) count = 1;
        for (std::int32_t i = 0; i < count; ++i) {
            images.emplace_back();
            if (!ReadFrame(c, images.back())) return false;
        }
        return true;
    }
    bool SaveData(TIOContext& c, std::span<const TImageData> images, std::int32_t) override {
        // The range is inclusive at both ends, so indexes 0 to 2 give a count of 3. It is taken
        // from the context of this call and not from the format object, which lets threads share
        // the object. The index parameter is not needed.
        const std::int32_t count = c.LastIdx - c.FirstIdx + 1;
        c.Write("FKB1", 4);
        c.Write(&count, 4);
        for (std::int32_t i = c.FirstIdx; i <= c.LastIdx; ++i)
            if (!WriteFrame(c, images[static_cast<std::size_t>(i)])) return false;
        return true;
    }
    bool TestFormat(TIOContext& c) override { return StartsWith(c, "FK"); }

protected:
    void Define() override {
        FName = "Fake Multi";
        AddMasks("*.fkb,*.fk");
        FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave, TFileFormatFeature::ffMultiImage};
        FSupportedFormats = {ifA8R8G8B8};
    }
};

// Derived from the single-image format (same content test, masks of its
// own) and registered after the others.
class TFakeSingleVariant : public TFakeSingle {
public:
    using TFakeSingle::TFakeSingle;

protected:
    // The base definition has to run first, since the later lines replace what it set. AddMasks
    // must replace the list and not extend it: the lookup tests expect "fka" to find the plain
    // single format although this class is registered later and the last match wins.
    void Define() override {
        TFakeSingle::Define();
        FName = "Fake Single Variant";
        AddMasks("*.fkv");
    }
};

// Claims to save but has no steps of its own.
class TFakeStepless : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    // Accepts any content so that a load gets past the content check and reaches the missing load
    // step, whose message is what the tests look for.
    bool TestFormat(TIOContext&) override { return true; }

protected:
    void Define() override {
        FName = "Stepless";
        AddMasks("*.fks");
        FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
        FSupportedFormats = {ifA8R8G8B8};
    }
};

// ---- Helpers ----

TImageData MakeImage(std::int32_t width, std::int32_t height, TImageFormat format, std::uint8_t seed) {
    TImageData image;
    // A non-fatal check is used because the fatal ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // The bytes step by 31 and wrap at 256: with seed 1 they run 1, 32, 63, and byte 9 is 280 -
    // 256 = 24. As 31 is odd, no value repeats within 256 bytes, so shifted or swapped pixels show
    // up. Two images of equal size with different seeds differ in each byte.
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return image;
}

void ExpectSameImage(const TImageData& expected, const TImageData& actual) {
    EXPECT_EQ(expected.Width, actual.Width);
    EXPECT_EQ(expected.Height, actual.Height);
    EXPECT_EQ(expected.Format, actual.Format);
    EXPECT_EQ(expected.Bits, actual.Bits);
}

// Takes the characters without a terminating zero, so a file written from "FKB1" is exactly four
// bytes long.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Lists the bare names directly inside the folder. Comparing the whole set also reveals leftover
// temporary files, and the sorted set makes the result independent of directory order.
std::set<std::string> FilesIn(const testsupport::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

// Turns a raised exception into its text so that whole messages can be compared. When nothing is
// raised the returned marker differs from the expected messages, so the comparison fails instead
// of passing unnoticed.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Each test gets its own registry and temporary folder, so nothing registered or written in one
// test reaches another. The order single, multi, variant decides the results of first-match and
// last-match lookups; changing it changes many expected values.
class FileFormats : public testing::Test {
protected:
    FileFormats()
        : single(registry.Register<TFakeSingle>()),
          multi(registry.Register<TFakeMulti>()),
          variant(registry.Register<TFakeSingleVariant>()) {}

    static void SetUpTestSuite() { InitImagingLibrary(); }

    // Must stay declared before the three references: members are initialised in declaration
    // order, and the references are bound to what Register returns from this object.
    TFormatRegistry registry;
    TFakeSingle& single;
    TFakeMulti& multi;
    TFakeSingleVariant& variant;
    testsupport::TempDir dir;
};

// ---- Identity and lookup ----

TEST_F(FileFormats, CreateRunsDefineAndMasksGiveExtensions) {
    EXPECT_EQ("Fake Single", single.Name());
    EXPECT_EQ((base::TStringList{"*.fka", "*.fk"}), single.Masks());
    EXPECT_EQ((base::TStringList{"fka", "fk"}), single.Extensions());
    EXPECT_EQ("fka", single.DefaultExtension());
    EXPECT_EQ("*.fka;*.fk", single.MasksText());
    EXPECT_TRUE(single.CanLoad() && single.CanSave() && !single.IsMultiImageFormat());
    EXPECT_TRUE(multi.IsMultiImageFormat());

    // A class without a definition keeps the placeholder identity.
    auto bare = TImageFileFormat::Create<TImageFileFormat>();
    EXPECT_EQ("Unknown and unsupported format", bare->Name());
    EXPECT_FALSE(bare->CanLoad());
    // Without metadata of its own a format refers to the global object itself, so the addresses
    // are compared and not the contents.
    EXPECT_EQ(&GlobalMetadata(), &bare->Metadata());
    TMetadata own;
    // The temporary format lives until the end of this full expression, so asking it for its
    // metadata here is valid.
    EXPECT_EQ(&own, &TImageFileFormat::Create<TFakeSingle>(&own)->Metadata());
}

TEST_F(FileFormats, AddMasksSkipsWildcardAndEmptyExtensions) {
    class TLoose : public TImageFileFormat {
    public:
        using TImageFileFormat::TImageFileFormat;
        // Four masks go in with uneven spaces. All four are kept, trimmed, as masks, but "*.*" and
        // "name" yield no extension, which leaves "ab" and "CD" with their case unchanged.
        void Define() override { AddMasks(" *.ab ,*.*, name ,*.CD"); }
    };
    auto loose = TImageFileFormat::Create<TLoose>();
    EXPECT_EQ((base::TStringList{"*.ab", "*.*", "name", "*.CD"}), loose->Masks());
    EXPECT_EQ((base::TStringList{"ab", "CD"}), loose->Extensions());
}

TEST_F(FileFormats, LookupByExtensionAndNameAnswersTheLastMatch) {
    EXPECT_EQ(&multi, registry.FindByExt("fk"));  // shared: registered later wins
    EXPECT_EQ(&single, registry.FindByExt("FKA"));
    EXPECT_EQ(&variant, registry.FindByExt("fkv"));
    EXPECT_EQ(nullptr, registry.FindByExt("png"));
    EXPECT_EQ(nullptr, registry.FindByExt(""));

    // File name lookup ignores case, accepts both kinds of slash and follows the same last-match
    // rule as the extension: "a.fk" gives the multi format.
    EXPECT_EQ(&single, registry.FindByFileName("dir/photo.FKA"));
    EXPECT_EQ(&multi, registry.FindByFileName("C:\\x\\a.fk"));
    EXPECT_EQ(&multi, registry.FindByFileName("a.fkb"));
    EXPECT_EQ(nullptr, registry.FindByFileName(""));
    EXPECT_EQ(nullptr, registry.FindByFileName("noextension"));
    EXPECT_EQ(nullptr, registry.FindByFileName("a.fka/inside"));  // only the name part counts
}

TEST_F(FileFormats, LookupByClassAnswersTheFirstObjectOfThatClassOrDerived) {
    EXPECT_EQ(&single, registry.FindByClass<TFakeSingle>());
    EXPECT_EQ(&variant, registry.FindByClass<TFakeSingleVariant>());
    // All registered formats derive from this base class, so the first one registered is the
    // answer, in contrast to the last-match rule for extensions.
    EXPECT_EQ(&single, registry.FindByClass<TImageFileFormat>());
    EXPECT_EQ(nullptr, registry.FindByClass<TFakeStepless>());
}

TEST_F(FileFormats, EnumerationWalksTheRegistryThenClearsItsOutputs) {
    std::int32_t index = 0;
    std::string name, ext, masks;
    bool canSave = false, isMulti = false;
    std::vector<std::string> names;
    while (registry.Enum(index, name, ext, masks, canSave, isMulti)) {
        names.push_back(name);
        if (name == "Fake Multi") {
            EXPECT_TRUE(canSave && isMulti && ext == "fkb" && masks == "*.fkb;*.fk");
        }
    }
    EXPECT_EQ((std::vector<std::string>{"Fake Single", "Fake Multi", "Fake Single Variant"}), names);
    // Each successful call moves the index on by one. The call that ends the walk leaves it at 3,
    // the number of formats, and clears the outputs so that no values of the last format linger.
    EXPECT_EQ(3, index);
    EXPECT_TRUE(name.empty() && ext.empty() && masks.empty() && !canSave && !isMulti);
    index = -1;
    // A negative index is refused and left as it was, so a caller's bad value is not turned into a
    // valid position.
    EXPECT_FALSE(registry.Enum(index, name, ext, masks, canSave, isMulti));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(nullptr, registry.At(3));
}

TEST_F(FileFormats, ProcessRegistryIsBuiltByStartUp) {
    // No format of the library exists yet; the process's registry must be
    // consistent with its enumeration all the same.
    std::int32_t index = 0, count = 0;
    std::string name, ext, masks;
    bool canSave = false, isMulti = false;
    while (EnumImageFileFormats(index, name, ext, masks, canSave, isMulti)) ++count;
    // The walk and the count must agree, and the index just past the end must give no format. This
    // holds for an empty registry too, where the loop body does not run and index 0 is tested.
    EXPECT_EQ(GetFileFormatCount(), count);
    EXPECT_EQ(nullptr, GetFileFormatAtIndex(count));
}

// ---- Detection ----

TEST_F(FileFormats, DetectionPrefersNameAndContentThenContentAlone) {
    struct Case {
        const char* fileName;
        const char* content;
        const char* expected;
    };
    // For "lying.fka" the name points to the single format, but its test wants "FKA" and the data
    // starts "FKB1", so the content pass finds the multi format. For "shared.fk" detection takes
    // the first match, whereas FindByExt("fk") answers the last one. The filler after the magic is
    // no loadable image; detection needs just the leading bytes.
    const Case cases[] = {
        // Both formats recognise FKA data; the name settles it.
        {"named.fkb", "FKA1xxxx", "fkb"},
        {"shared.fk", "FKA1xxxx", "fka"},  // both masks match: first registered
        // The name points elsewhere (or nowhere): content alone, first registered.
        {"other.png", "FKA1xxxx", "fka"},
        {"lying.fka", "FKB1xxxx", "fkb"},
        {"garbage.fka", "nothing", ""},
        {"empty.fka", "", ""},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File(c.fileName);
        testsupport::WriteAll(file, Bytes(c.content));
        EXPECT_EQ(c.expected, registry.DetectFileFormat(file)) << c.fileName;
    }
    // A missing file raises, which keeps it apart from a readable file that no format recognises,
    // where the answer is an empty string.
    EXPECT_THROW(registry.DetectFileFormat(dir.File("missing.fka")), base::EFOpenError);
}

TEST_F(FileFormats, StreamDetectionUsesContentOnlyAndKeepsThePosition) {
    base::TMemoryStream stream;
    stream.WriteBuffer("..FKB1", 6);
    // Detection starts at the current position: from 2 it sees "FKB1", while from 0 it sees ".."
    // and finds nothing.
    stream.SetPosition(2);
    EXPECT_EQ("fkb", registry.DetectStreamFormat(stream));
    EXPECT_EQ(2, stream.Position());
    stream.SetPosition(0);
    EXPECT_EQ("", registry.DetectStreamFormat(stream));
}

// ---- Loading ----

TEST_F(FileFormats, OneCallLoadFindsTheFormatByContent) {
    const TImageData original = MakeImage(5, 3, ifA8R8G8B8, 1);
    const std::string file = dir.File("picture.png");  // name of no registered format
    ASSERT_TRUE(single.SaveToFile(dir.File("picture.fka"), std::span(&original, 1)));
    // Renaming gives valid FKA data a name that no format claims, so the load below can succeed by
    // content alone.
    std::filesystem::rename(dir.File("picture.fka"), file);

    // The target starts with another size and format, so anything left over from it would show in
    // the comparison.
    TImageData loaded = MakeImage(2, 2, ifGray8, 9);
    ASSERT_TRUE(registry.LoadImageFromFile(file, loaded));
    ExpectSameImage(original, loaded);

    // Nothing recognises it: false, the image untouched.
    testsupport::WriteAll(file, Bytes("PNG?"));
    EXPECT_FALSE(registry.LoadImageFromFile(file, loaded));
    ExpectSameImage(original, loaded);
}

TEST_F(FileFormats, OneCallLoadKeepsOnlyTheFirstImage) {
    // The two frames differ in size as well as in pixels, so returning the wrong one cannot go
    // unnoticed.
    TDynImageDataArray frames;
    frames.push_back(MakeImage(3, 2, ifA8R8G8B8, 1));
    frames.push_back(MakeImage(4, 4, ifA8R8G8B8, 2));
    const std::string file = dir.File("anim.fkb");
    ASSERT_TRUE(multi.SaveToFile(file, frames));

    TDynImageDataArray all;
    ASSERT_TRUE(multi.LoadFromFile(file, all));
    ASSERT_EQ(2u, all.size());
    ExpectSameImage(frames[1], all[1]);

    TImageData first;
    ASSERT_TRUE(registry.LoadImageFromFile(file, first));
    ExpectSameImage(frames[0], first);
}

// A format registered later that shares the extension of the format that
// recognised the content must not take the load over (it would refuse data
// that is not its own).
TEST_F(FileFormats, OneCallLoadUsesTheFormatThatRecognisedTheContent) {
    // Its masks claim "fkb" but its inherited content test still demands "FKA". Registered last,
    // it is what a lookup of "fkb" would answer, so a load that detects the extension and then
    // looks the format up again would pick this class and fail.
    class TClaimsFkb : public TFakeSingle {
    public:
        using TFakeSingle::TFakeSingle;

    protected:
        void Define() override {
            TFakeSingle::Define();
            FName = "Claims FKB";
            AddMasks("*.fkb");
        }
    };
    TFormatRegistry shared;
    TFakeMulti& owner = shared.Register<TFakeMulti>();
    shared.Register<TClaimsFkb>();
    TDynImageDataArray frames;
    frames.push_back(MakeImage(3, 2, ifA8R8G8B8, 1));
    frames.push_back(MakeImage(2, 2, ifA8R8G8B8, 2));
    const std::string file = dir.File("a.fkb");
    ASSERT_TRUE(owner.SaveToFile(file, frames));

    TImageData loaded;
    ASSERT_TRUE(shared.LoadImageFromFile(file, loaded));
    ExpectSameImage(frames[0], loaded);
    base::TMemoryStream stream;
    stream.LoadFromFile(file);
    TImageData fromStream;
    ASSERT_TRUE(shared.LoadImageFromStream(stream, fromStream));
    ExpectSameImage(frames[0], fromStream);
}

TEST_F(FileFormats, LoadErrorsNameTheSourceAndTheInnerFault) {
    const std::string file = dir.File("wrong.fka");
    testsupport::WriteAll(file, Bytes("FKB1"));
    TDynImageDataArray images;
    // The outer text names the source and the format, and the inner fault follows after "Exception
    // Message:". "FKB1" fails the single format's content test, so the fault is the invalid image
    // one.
    EXPECT_EQ("Error while loading images from file \"" + file + "\" (file format: fka). Exception Message: File \"" +
                  file + "\" is not valid image in \"Fake Single\" format.",
              MessageOf([&] { single.LoadFromFile(file, images); }));

    base::TMemoryStream stream;
    stream.WriteBuffer("xxFKB1", 6);
    stream.SetPosition(2);
    // The same pointer goes through the same formatting as in the message, so the expected text
    // matches whatever address the object has in this run.
    const std::string streamText = base::Format("%p", {static_cast<const void*>(&stream)});
    EXPECT_EQ("Error while loading images from stream " + streamText +
                  " (file format: fka). Exception Message: Stream " + streamText +
                  " does not contain valid image in \"Fake Single\" format.",
              MessageOf([&] { single.LoadFromStream(stream, images); }));
    // A failed load puts the stream back to where it stood at the call, here 2 and not 0.
    EXPECT_EQ(2, stream.Position());

    const std::uint8_t block[4] = {'F', 'K', 'B', '1'};
    const std::string blockText = base::Format("%p", {static_cast<const void*>(block)});
    EXPECT_EQ("Error while loading images from memory " + blockText +
                  " (4 Bytes) (file format: fka). Exception Message: Memory " + blockText +
                  " (4 Bytes) does not contain valid image in \"Fake Single\" format.",
              MessageOf([&] { single.LoadFromMemory(block, 4, images); }));

    auto stepless = TImageFileFormat::Create<TFakeStepless>();
    EXPECT_NE(std::string::npos, MessageOf([&] { stepless->LoadFromMemory(block, 4, images); })
                                     .find("Exception Message: Image Format \"Stepless\" does not support "
                                           "loading images."));
    // None of the four raising loads may leave anything in the shared array.
    EXPECT_TRUE(images.empty());
}

TEST_F(FileFormats, LoadThatAnswersFalseLeavesNoImages) {
    // A header that promises more pixels than there are.
    std::vector<std::uint8_t> data = Bytes("FKA1");
    // A 4 by 4 Gray8 image needs 16 pixel bytes, but only 5 follow the 9-byte frame header. The
    // content test passes and the last read in ReadFrame falls short, so the load answers false
    // instead of raising.
    const std::int32_t size[2] = {4, 4};
    data.insert(data.end(), reinterpret_cast<const std::uint8_t*>(size), reinterpret_cast<const std::uint8_t*>(size) + 8);
    data.push_back(ifGray8);
    data.resize(data.size() + 5);
    TDynImageDataArray images;
    // The array starts with an image in it, to show that a failed load drops earlier contents as
    // well as the half-read entry.
    images.push_back(MakeImage(2, 2, ifGray8, 0));
    EXPECT_FALSE(single.LoadFromMemory(data.data(), static_cast<std::int64_t>(data.size()), images));
    EXPECT_TRUE(images.empty());
}

TEST_F(FileFormats, StreamAtItsEndRaises) {
    base::TMemoryStream stream;
    // Writing leaves the position at 4, the end of the stream. It is deliberately not moved back,
    // so valid leading bytes exist but nothing remains to be read.
    stream.WriteBuffer("FKA1", 4);
    TImageData image;
    EXPECT_EQ("Input stream has no data. Check Position property.",
              MessageOf([&] { registry.LoadImageFromStream(stream, image); }));
}

TEST_F(FileFormats, LoadOverrideFormatConvertsEveryLoadedImage) {
    const TImageData original = MakeImage(3, 3, ifA8R8G8B8, 4);
    base::TMemoryStream stream;
    ASSERT_TRUE(registry.SaveImageToStream("FKA", stream, original));
    stream.SetPosition(0);
    ASSERT_TRUE(SetImagingOption(OptionLoadOverrideFormat, ifR8G8B8));
    TImageData loaded;
    const bool ok = registry.LoadImageFromStream(stream, loaded);
    // The option outlives this test, so it is reset before the result is asserted. A failing
    // ASSERT returns at once and would leave the override active for the tests that follow.
    SetImagingOption(OptionLoadOverrideFormat, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ifR8G8B8, loaded.Format);
    EXPECT_TRUE(IsImageValid(loaded));
}

// ---- Saving ----

TEST_F(FileFormats, SeveralImagesToASingleImageFormatGoToNumberedFiles) {
    TDynImageDataArray images;
    for (std::uint8_t i = 0; i < 3; ++i) images.push_back(MakeImage(2 + i, 2, ifGray8, i));
    ASSERT_TRUE(single.SaveToFile(dir.File("a.fka"), images));
    // The number has three digits, starts at 000 and goes before the extension; no plain "a.fka"
    // is written.
    EXPECT_EQ((std::set<std::string>{"a000.fka", "a001.fka", "a002.fka"}), FilesIn(dir));
    for (std::size_t i = 0; i < 3; ++i) {
        TImageData loaded;
        ASSERT_TRUE(registry.LoadImageFromFile(dir.File("a00" + std::to_string(i) + ".fka"), loaded));
        ExpectSameImage(images[i], loaded);
    }

    // Only the first level, or a multi-image format: one file.
    ASSERT_TRUE(single.SaveToFile(dir.File("b.fka"), images, true));
    ASSERT_TRUE(multi.SaveToFile(dir.File("c.fkb"), std::span(images).first(1)));
    // Three numbered files plus "b.fka" and "c.fkb" make five, so neither of the later saves was
    // numbered.
    EXPECT_EQ(5u, FilesIn(dir).size());
}

TEST_F(FileFormats, FailedSaveLeavesNoFileAndKeepsTheOldTarget) {
    const std::string target = dir.File("kept.fka");
    testsupport::WriteAll(target, Bytes("old content"));

    // The two widths cover both ways a save can fail once bytes are out: an exception, which gains
    // the error text, and a false answer, which is passed on as false.
    const TImageData raising = MakeImage(kRaiseWidth, 2, ifGray8, 0);
    const TImageData failing = MakeImage(kFailWidth, 2, ifGray8, 0);
    EXPECT_EQ("Error while saving images to file \"" + target +
                  "\" (file format: fka). Exception Message: simulated write failure",
              MessageOf([&] { single.SaveToFile(target, std::span(&raising, 1)); }));
    EXPECT_FALSE(single.SaveToFile(target, std::span(&failing, 1)));
    EXPECT_FALSE(registry.SaveImageToFile(target, failing));

    // An invalid image is refused before anything is opened.
    TImageData invalid = MakeImage(2, 2, ifGray8, 0);
    // One pixel byte is removed while the sizes stay, so the buffer no longer matches what the
    // image declares.
    invalid.Bits.pop_back();
    EXPECT_FALSE(single.SaveToFile(target, std::span(&invalid, 1)));

    EXPECT_EQ(Bytes("old content"), testsupport::ReadAll(target));
    // The old file is the sole entry, so the partly written output has not been left behind under
    // another name either.
    EXPECT_EQ(std::set<std::string>{"kept.fka"}, FilesIn(dir));

    // A numbered series stops at the first failure; the files before it are whole.
    TDynImageDataArray series;
    series.push_back(MakeImage(2, 2, ifGray8, 1));
    series.push_back(MakeImage(kFailWidth, 2, ifGray8, 2));
    series.push_back(MakeImage(2, 2, ifGray8, 3));
    // The second image fails, so "s001.fka" is not kept, and "s002.fka" is not written although
    // its image is valid.
    EXPECT_FALSE(single.SaveToFile(dir.File("s.fka"), series));
    EXPECT_EQ((std::set<std::string>{"kept.fka", "s000.fka"}), FilesIn(dir));
}

TEST_F(FileFormats, SaveIntoAMissingFolderRaisesAndLeavesNothing) {
    const TImageData image = MakeImage(2, 2, ifGray8, 0);
    EXPECT_THROW(single.SaveToFile(dir.File("no/such/folder.fka"), std::span(&image, 1)), base::EFOpenError);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(FileFormats, SaveToMemoryReportsTheSizeAndRaisesWhenTheBlockIsTooSmall) {
    const TImageData image = MakeImage(4, 4, ifGray8, 7);
    // Four magic bytes, nine for the two sizes and the format byte, and 16 Gray8 pixels: 29 bytes.
    const std::int64_t needed = 4 + 9 + 16;
    std::vector<std::uint8_t> block(100, 0xEE);
    // The size works in both directions: it goes in as the room available, 100, and comes back as
    // the bytes used, 29.
    std::int64_t size = static_cast<std::int64_t>(block.size());
    ASSERT_TRUE(single.SaveToMemory(block.data(), size, std::span(&image, 1)));
    EXPECT_EQ(needed, size);
    TDynImageDataArray loaded;
    ASSERT_TRUE(single.LoadFromMemory(block.data(), size, loaded));
    ExpectSameImage(image, loaded[0]);

    // One byte less than needed is the tightest case that must be refused. The size then keeps the
    // value passed in, 28, instead of reporting a partial count.
    size = needed - 1;
    const std::string blockText = base::Format("%p", {static_cast<const void*>(block.data())});
    EXPECT_EQ("Error while saving images to memory " + blockText + " (" + std::to_string(needed - 1) +
                  " Bytes) (file format: fka). Exception Message: The image does not fit into the memory block of " +
                  std::to_string(needed - 1) + " Bytes.",
              MessageOf([&] { single.SaveToMemory(block.data(), size, std::span(&image, 1)); }));
    EXPECT_EQ(needed - 1, size);
}

TEST_F(FileFormats, FailedStreamSaveMovesTheStreamBack) {
    base::TMemoryStream stream;
    stream.WriteBuffer("head", 4);
    const TImageData raising = MakeImage(kRaiseWidth, 1, ifGray8, 0);
    EXPECT_THROW(single.SaveToStream(stream, std::span(&raising, 1)), base::EStreamError);
    // The raising save has already written 13 bytes after "head", which would leave the position
    // at 17; it is expected back at 4.
    EXPECT_EQ(4, stream.Position());

    // Several images onto one stream with a single-image format: one after another.
    TDynImageDataArray images;
    images.push_back(MakeImage(1, 1, ifGray8, 1));
    images.push_back(MakeImage(2, 1, ifGray8, 2));
    base::TMemoryStream both;
    ASSERT_TRUE(single.SaveToStream(both, images));
    // Each image takes 13 bytes of magic and header, plus 1 and 2 pixel bytes: 29 in all.
    EXPECT_EQ(2 * (4 + 9) + 1 + 2, both.Size());
}

TEST_F(FileFormats, SaveStepMissingRaisesItsMessage) {
    // This format declares that it can save, so the message comes from the absent save step and
    // not from a missing feature flag.
    auto stepless = TImageFileFormat::Create<TFakeStepless>();
    const TImageData image = MakeImage(2, 2, ifA8R8G8B8, 0);
    base::TMemoryStream stream;
    EXPECT_NE(std::string::npos, MessageOf([&] { stepless->SaveToStream(stream, std::span(&image, 1)); })
                                     .find("Exception Message: Image Format \"Stepless\" does not support "
                                           "saving images."));
}

TEST_F(FileFormats, MultiImageSaveRangeFollowsTheIndex) {
    TDynImageDataArray images;
    for (std::uint8_t i = 0; i < 3; ++i) images.push_back(MakeImage(2, 1 + i, ifA8R8G8B8, i));
    base::TMemoryStream stream;
    ASSERT_TRUE(multi.SaveToStream(stream, images));
    stream.SetPosition(0);
    TDynImageDataArray loaded;
    ASSERT_TRUE(multi.LoadFromStream(stream, loaded));
    ASSERT_EQ(3u, loaded.size());
    ExpectSameImage(images[2], loaded[2]);

    base::TMemoryStream first;
    ASSERT_TRUE(multi.SaveToStream(first, images, true));
    first.SetPosition(0);
    // The array still holds three images from the load above, so a size of 1 shows both that one
    // frame was saved and that loading replaces the old contents.
    ASSERT_TRUE(multi.LoadFromStream(first, loaded));
    ASSERT_EQ(1u, loaded.size());
    ExpectSameImage(images[0], loaded[0]);
}

// ---- Compatibility ----

TEST_F(FileFormats, MakeCompatibleUsesTheImageOrAConvertedCopy) {
    const TImageData argb = MakeImage(3, 2, ifA8R8G8B8, 1);
    TCompatibleImage compatible;
    ASSERT_TRUE(single.MakeCompatible(argb, compatible));
    EXPECT_FALSE(compatible.MustBeFreed);
    // A supported image is handed on by address, without a copy, so the source has to outlive the
    // compatible object.
    EXPECT_EQ(&argb, &compatible.Image());

    struct Case {
        TImageFormat source;
        TImageFormat expected;
    };
    // The same compatible object is reused for each case, so each call must also replace the copy
    // made by the one before.
    for (const Case c : {Case{ifGray16, ifGray8}, Case{ifR8G8B8, ifA8R8G8B8}, Case{ifA16R16G16B16, ifA8R8G8B8}}) {
        const TImageData image = MakeImage(3, 2, c.source, 2);
        ASSERT_TRUE(single.MakeCompatible(image, compatible)) << int(c.source);
        EXPECT_TRUE(compatible.MustBeFreed);
        EXPECT_EQ(c.expected, compatible.Image().Format);
        EXPECT_EQ(c.source, image.Format);  // the source stays as it was
    }

    // An invalid image cannot be made anything.
    TImageData invalid;
    // The object still holds a converted copy from the loop, and a refused image must not leave it
    // marked as owning one.
    EXPECT_FALSE(single.MakeCompatible(invalid, compatible));
    EXPECT_FALSE(compatible.MustBeFreed);
}

TEST_F(FileFormats, MakeCompatibleHonoursTheSaveOverrideFormat) {
    const TImageData argb = MakeImage(3, 2, ifA8R8G8B8, 1);
    TCompatibleImage toGray, toUnsupported;
    // The source format is already supported, so without the override no conversion would take
    // place.
    ASSERT_TRUE(SetImagingOption(OptionSaveOverrideFormat, ifGray8));
    const bool grayOk = single.MakeCompatible(argb, toGray);
    // The override names a format the fake cannot save: converted on to one it can.
    SetImagingOption(OptionSaveOverrideFormat, ifGray16);
    // ARGB goes first to ifGray16, then on to ifGray8 because that format has a gray channel.
    // Ending in gray shows that the override is applied before the choice of a supported format.
    const bool onwardOk = single.MakeCompatible(argb, toUnsupported);
    SetImagingOption(OptionSaveOverrideFormat, 0);

    ASSERT_TRUE(grayOk);
    EXPECT_TRUE(toGray.MustBeFreed);
    EXPECT_EQ(ifGray8, toGray.Image().Format);
    ASSERT_TRUE(onwardOk);
    EXPECT_EQ(ifGray8, toUnsupported.Image().Format);
}

// ---- Threads ----

// One format object serves every thread; each call keeps its own handle and
// save range, so eight workers saving and loading at once see only their
// own images.
TEST_F(FileFormats, EightThreadsLoadAndSaveAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 12;
    // Workers count their failures here and the main thread makes the one assertion after joining
    // them.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // The worker number is captured by value because the loop changes it while threads are
        // starting. The rest is captured by reference and stays alive until the joins below.
        workers.emplace_back([&, t] {
            const auto seed = static_cast<std::uint8_t>(t * 17);
            for (int round = 0; round < kRounds; ++round) {
                TDynImageDataArray images;
                // Worker t uses 1 to 3 images of width 3 + t with its own seed, so data from
                // another worker would differ in size and content.
                for (int i = 0; i <= t % 3; ++i) images.push_back(MakeImage(3 + t, 2 + i, ifA8R8G8B8, seed));
                // File names differ between workers but repeat between rounds, so later rounds
                // also replace existing files.
                const std::string multiFile = dir.File("t" + std::to_string(t) + ".fkb");
                const std::string singleFile = dir.File("t" + std::to_string(t) + ".fka");
                TDynImageDataArray back;
                TImageData first, fromStream;
                base::TMemoryStream stream;
                if (!multi.SaveToFile(multiFile, images) || !multi.LoadFromFile(multiFile, back) ||
                    !single.SaveToFile(singleFile, std::span(images).first(1)) ||
                    !registry.LoadImageFromFile(singleFile, first) ||
                    !registry.SaveImageToStream("fkb", stream, images[0])) {
                    ++failures;
                    continue;
                }
                stream.SetPosition(0);
                if (!registry.LoadImageFromStream(stream, fromStream) || back.size() != images.size() ||
                    first.Bits != images[0].Bits || fromStream.Bits != images[0].Bits)
                    ++failures;
                // The loop stops at the shorter array, since a count mismatch has already been
                // recorded and must not lead to an access past the end.
                for (std::size_t i = 0; i < back.size() && i < images.size(); ++i)
                    if (back[i].Bits != images[i].Bits || back[i].Height != images[i].Height) ++failures;
            }
        });
    }
    // All workers must be joined before the counter is read and before the vector goes away, as
    // destroying a joinable thread ends the process.
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
