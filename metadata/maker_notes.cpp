/*
 * Recognises which camera maker's format a MakerNote tag has and parses its directory into the
 * owner's esMakerNote section. Detection walks one process-wide registry of classes from its end,
 * and the first whose FormatIsOK accepts the tag wins. Parsing waits until EnsureMakerNoteParsed
 * calls the detected class's Create, whose constructor settles byte order and offset base before
 * it loads the tags. The registry has to be filled before detection runs, or every tag falls to
 * the headerless guess.
 */
#include "metadata/maker_notes.h"

#include <algorithm>
#include <cstring>

#include "metadata/exif_loader.h"

namespace metadata {
namespace {

using enum TExifSectionKind;

// The ordered registry of maker-note classes. It is filled by
// InitMetadataLibrary before any thread starts and only read afterwards.
std::vector<TExifMakerNoteClass>& MakerNoteRegistry() {
    static std::vector<TExifMakerNoteClass> registry;
    return registry;
}

// The size test comes first and is strict: a tag that is header and nothing else is refused, and
// memcmp stays inside the data as long as length does not exceed minimumSize.
bool DataStartsWith(const TExifTag& tag, std::int64_t minimumSize, const void* prefix, std::size_t length) {
    return tag.DataSize() > minimumSize && std::memcmp(tag.Data(), prefix, length) == 0;
}

const TCustomExifData* OwnerOf(const TExifTag& tag) { return tag.Section() ? tag.Section()->Owner() : nullptr; }

TEndianness Opposite(TEndianness e) {
    return e == TEndianness::SmallEndian ? TEndianness::BigEndian : TEndianness::SmallEndian;
}

}  // namespace

// ------------------------------------------------------------ classes

bool TExifMakerNoteClassInfo::FormatIsOK(const TExifTag& sourceTag) const {
    int headerSize = 0;
    return sourceTag.DataType() == TTiffDataType::dtUndefined && sourceTag.ElementCount() > 1 &&
           HeaderIsValid(sourceTag, headerSize);
}

// Throwing from here means no object comes into being; EnsureMakerNoteParsed catches the exception
// and drops the detected type.
TExifMakerNote::TExifMakerNote(TExifSection& section, TExifMakerNoteClass aClass, bool parse)
    : FTags(section), FClass(aClass) {
    if (!parse) return;
    TCustomExifData& owner = *section.Owner();
    const TExifTag* tag = owner.Sections(esDetails).Find(kMakerNoteTagID);
    int headerSize = 0;
    if (!tag || !aClass->HeaderIsValid(*tag, headerSize)) throw EInvalidMakerNoteFormat();
    // Both values are set before GetIFDLayout because the base class's version leaves them as they
    // are.
    FDataOffsetsType = TExifDataOffsetsType::doFromExifStart;
    FEndianness = owner.Endianness();
    aClass->GetIFDLayout(*tag, FEndianness, FDataOffsetsType);

    TUserMemoryStream stream(tag->Data(), tag->DataSize());
    TTiffInfo info;
    info.Stream = &stream;
    info.Endianness = FEndianness;
    std::int64_t offsetBase = 0;
    switch (FDataOffsetsType) {
        // Offsets count from the EXIF start but the stream holds only the note, hence the negative
        // base: with the note at 1000, an offset of 1200 is stream position 200.
        case TExifDataOffsetsType::doFromExifStart: info.BasePosition = -tag->OriginalDataOffset(); break;
        case TExifDataOffsetsType::doFromMakerNoteStart: info.BasePosition = 0; break;
        case TExifDataOffsetsType::doFromIFDStart: info.BasePosition = headerSize; break;
    }
    if (FDataOffsetsType == TExifDataOffsetsType::doFromIFDStart) {
        // The offsets count from the embedded TIFF header, eight bytes before the IFD. For Nikon
        // type 3 an offset of 100 means byte 18 + 100 - 8 = 110, which is 10 + 100.
        offsetBase = -8;
    } else {
        // Corrects the offsets of a maker note that an earlier save moved.
        const TLongIntTagValue schema = owner.OffsetSchema();
        offsetBase = schema.MissingOrInvalid() ? 0 : schema.Value();
    }
    // Cancels the base so that the directory is read right after the header: with a 12-byte header
    // and a note at 1000, the offset is 1012 and lands on byte 12.
    const std::int64_t offset = headerSize - info.BasePosition;
    LoadFromDirectory(section, info, offsetBase, offset);
    const TTiffDirectoryLoadErrors errors = section.LoadErrors();
    // No tags, or fewer than three with errors other than a bad offset, suggest the wrong byte
    // order, so the other one is tried.
    if (section.Count() == 0 ||
        (!errors.Empty() && !errors.Contains(TTiffDirectoryLoadError::leBadOffset) && section.Count() < 3)) {
        info.Endianness = Opposite(info.Endianness);
        LoadFromDirectory(section, info, offsetBase, offset);
        // The second attempt counts only without errors; a partial result is dropped and the empty
        // section is marked with leBadOffset.
        if (!section.LoadErrors().Empty()) section.Clear();
        if (section.Count() == 0) section.SetLoadErrors({TTiffDirectoryLoadError::leBadOffset});
        section.SetModified(false);
    }
    FEndianness = info.Endianness;
}

// There is no header to test, so the owner's camera make is the only evidence; a tag without an
// owner is refused.
bool TCanonMakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 0;
    const TCustomExifData* owner = OwnerOf(sourceTag);
    return owner && owner->CameraMake() == "Canon";
}

bool TPanasonicMakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 12;
    return DataStartsWith(sourceTag, 12, "Panasonic\0\0\0", 12);
}

bool TNikonType1MakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 8;
    return DataStartsWith(sourceTag, 8, "Nikon\0\x01\0", 8);
}

bool TNikonType2MakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 0;
    const TCustomExifData* owner = OwnerOf(sourceTag);
    return owner && owner->CameraMake().starts_with("NIKON");
}

// Only the first 7 of the 18 header bytes are compared, since the embedded TIFF header varies with
// the byte order.
bool TNikonType3MakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 18;
    return DataStartsWith(sourceTag, 18, "Nikon\0\x02", 7);
}

void TNikonType3MakerNote::GetIFDLayout(const TExifTag& sourceTag, TEndianness& endianness,
                                        TExifDataOffsetsType& dataOffsetsType) {
    const std::uint8_t* data = sourceTag.Data();
    endianness = sourceTag.DataSize() > 11 && data[10] == 'M' && data[11] == 'M' ? TEndianness::BigEndian
                                                                                  : TEndianness::SmallEndian;
    dataOffsetsType = TExifDataOffsetsType::doFromIFDStart;
}

bool TSonyMakerNote::HeaderIsValid(const TExifTag& sourceTag, int& headerSize) {
    headerSize = 12;
    return DataStartsWith(sourceTag, 12, "SONY DSC", 8);
}

// The header does not tell the byte order, so the camera model does; the offsets stay counted from
// the EXIF start.
void TSonyMakerNote::GetIFDLayout(const TExifTag& sourceTag, TEndianness& endianness, TExifDataOffsetsType&) {
    const TCustomExifData* owner = OwnerOf(sourceTag);
    endianness = owner && owner->CameraModel() == "DSLR-A100" ? TEndianness::BigEndian : TEndianness::SmallEndian;
}

// ------------------------------------------------------------ registry

std::vector<TExifMakerNoteClass> RegisteredMakerNoteTypes() { return MakerNoteRegistry(); }

// Erasing first makes a repeated registration move the class instead of listing it twice. The
// front of the list is tested last because detection runs backwards.
void TCustomExifData::RegisterMakerNoteType(TExifMakerNoteClass aClass, TMakerNoteTypePriority priority) {
    if (!aClass) return;
    auto& registry = MakerNoteRegistry();
    std::erase(registry, aClass);
    if (priority == TMakerNoteTypePriority::mtTestForLast)
        registry.insert(registry.begin(), aClass);
    else
        registry.push_back(aClass);
}

void TCustomExifData::RegisterMakerNoteTypes(std::initializer_list<TExifMakerNoteClass> classes,
                                             TMakerNoteTypePriority priority) {
    for (TExifMakerNoteClass c : classes) RegisterMakerNoteType(c, priority);
}

void TCustomExifData::UnregisterMakerNoteType(TExifMakerNoteClass aClass) { std::erase(MakerNoteRegistry(), aClass); }

void RegisterStandardMakerNoteTypes() {
    MakerNoteRegistry().clear();
    // Tried from the end: Panasonic first, Nikon type 2 last.
    TCustomExifData::RegisterMakerNoteTypes(
        {MakerNoteClass<TNikonType2MakerNote>(), MakerNoteClass<TCanonMakerNote>(), MakerNoteClass<TSonyMakerNote>(),
         MakerNoteClass<TNikonType1MakerNote>(), MakerNoteClass<TNikonType3MakerNote>(),
         MakerNoteClass<TPanasonicMakerNote>()},
        TCustomExifData::TMakerNoteTypePriority::mtTestForFirst);
}

// ------------------------------------------------------------ the data object's side

TExifMakerNoteClass TCustomExifData::MakerNoteType() const {
    return FMakerNoteType ? FMakerNoteType : MakerNoteClass<TUnrecognizedMakerNote>();
}

void TCustomExifData::ResetMakerNoteType() {
    FMakerNote.reset();
    FMakerNoteType = nullptr;
    // The tags parsed from the old bytes no longer describe the maker note.
    m_sections[static_cast<std::size_t>(esMakerNote) - 1]->Clear();
}

// Only finds the type; nothing is parsed yet. A tag that no registered class accepts is taken as
// headerless, a guess EnsureMakerNoteParsed confirms or drops.
void TCustomExifData::DetectMakerNoteType() {
    ResetMakerNoteType();
    const TExifTag* tag = m_sections[static_cast<std::size_t>(esDetails) - 1]->Find(kMakerNoteTagID);
    if (!tag) return;
    FMakerNoteType = MakerNoteClass<THeaderlessMakerNote>();
    const auto& registry = MakerNoteRegistry();
    for (auto it = registry.rbegin(); it != registry.rend(); ++it) {
        if ((*it)->FormatIsOK(*tag)) {
            FMakerNoteType = *it;
            break;
        }
    }
}

// Parses once, on first need. FParsingMakerNote turns away calls that come back here while the
// constructor is reading the owner.
void TCustomExifData::EnsureMakerNoteParsed(bool raise) const {
    if (FMakerNote || FParsingMakerNote) return;
    const TExifMakerNoteClass type = MakerNoteType();
    if (type == MakerNoteClass<TUnrecognizedMakerNote>()) return;
    TExifSection& section = *m_sections[static_cast<std::size_t>(esMakerNote) - 1];
    TQuietUpdate bracket(*this);
    FParsingMakerNote = true;
    try {
        FMakerNote = type->Create(section);
    } catch (const EInvalidMakerNoteFormat&) {
        FParsingMakerNote = false;
        // With the type gone, later calls return early instead of failing on the same bytes again.
        FMakerNoteType = nullptr;
        if (raise) throw;
        return;
    }
    FParsingMakerNote = false;
    // A headerless guess that yields no tags was wrong, so the note becomes unrecognised; storing
    // an object also prevents another parse.
    if (type == MakerNoteClass<THeaderlessMakerNote>() && section.Count() == 0) {
        FMakerNoteType = nullptr;
        FMakerNote = std::make_unique<TUnrecognizedMakerNote>(section);
    }
}

// A note of the wrong format throws on the first call; later calls answer an unrecognised note,
// since the type was dropped.
TExifMakerNote& TCustomExifData::MakerNote() {
    EnsureMakerNoteParsed(true);
    if (!FMakerNote) FMakerNote = std::make_unique<TUnrecognizedMakerNote>(Sections(esMakerNote));
    return *FMakerNote;
}

}  // namespace metadata
