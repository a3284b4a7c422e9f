/*
 * Drives a scanner through the TWAIN source manager and wraps the pages it delivers as Windows
 * bitmap files. Requests funnel through one entry point, DSMEntry, and failures become condition
 * codes that most session steps also pass to the error handler. The calls build on each other:
 * load the library, open the manager, fill SourceId by picking or naming a source, open it, then
 * acquire. Three flags record how far that got, so closing can undo the steps in reverse. During
 * acquisition a loop offers messages to the source and fetches a page when the source says one is
 * ready.
 */
#include "app/scanner/acquire_image.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "base/exception.h"
#include "base/text_encoding.h"

namespace app {

using namespace platform::twain;

namespace {

// A manager that answers success forever must not keep a listing going.
constexpr int kMaxListedSources = 1000;

// Cuts the text to one byte less than the field after conversion to the 8-bit code page. The zero
// fill supplies the terminator and leaves no old bytes behind a shorter text.
void SetStr32(TW_STR32& field, std::string_view utf8) {
    const std::string ansi = base::Utf8ToAnsi(utf8);
    std::memset(field, 0, sizeof(TW_STR32));
    std::memcpy(field, ansi.data(), std::min(ansi.size(), sizeof(TW_STR32) - 1));
}

// The text of a field another party filled: it may lack its terminator.
std::string Str32(const TW_STR32& field) { return base::AnsiToUtf8(std::string_view(field, ::strnlen(field, sizeof(TW_STR32)))); }

// Out-of-range numbers stick at the nearest limit instead of wrapping: 70000 becomes 65535, not
// 4464, and -1 becomes 0.
TW_UINT16 Word(int value) { return static_cast<TW_UINT16>(std::clamp(value, 0, 0xFFFF)); }

// Reads low byte first, one byte at a time, so the offset needs no alignment. The caller must
// already know that at + 3 lies inside the span.
std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

[[noreturn]] void NotADib(const char* why) {
    throw base::Exception(std::string("The scanned image is not a device-independent bitmap: ") + why);
}

}  // namespace

// Works out where the pixels start, since the file header must state it, then copies the bitmap
// unchanged behind 14 new bytes. For a 40-byte header with 8 bits and a used count of 0, the table
// has 256 entries of 4 bytes: pixels start at 40 + 1024 = 1064 in the block and at 1078 in the
// file.
std::vector<std::uint8_t> BitmapFileFromDib(std::span<const std::uint8_t> Dib) {
    constexpr std::size_t kFileHeader = 14;
    constexpr std::uint32_t kCoreHeader = 12;
    constexpr std::uint32_t kBitFields = 3;
    constexpr std::uint32_t kAlphaBitFields = 6;
    if (Dib.size() < 4) NotADib("no header");
    const std::uint32_t headerSize = ReadU32(Dib, 0);
    switch (headerSize) {
        case kCoreHeader: case 40: case 52: case 56: case 108: case 124: break;
        default: NotADib("unknown header size");
    }
    // From here the fixed offsets below are readable: the 12-byte header is read up to its end,
    // the longer ones up to byte 35.
    if (Dib.size() < headerSize) NotADib("header cut short");

    std::uint64_t colours = 0;
    std::uint64_t entrySize = 4;
    std::uint64_t masks = 0;
    std::uint32_t bits = 0;
    if (headerSize == kCoreHeader) {
        bits = ReadU16(Dib, 10);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24) NotADib("unsupported bit count");
        // This oldest header has 3-byte colour entries and no count of used colours, so its table
        // is always full: 16 entries for 4 bits.
        entrySize = 3;
        if (bits <= 8) colours = std::uint64_t{1} << bits;
    } else {
        bits = ReadU16(Dib, 14);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            NotADib("unsupported bit count");
        const std::uint32_t compression = ReadU32(Dib, 16);
        const std::uint32_t used = ReadU32(Dib, 32);
        // Only the 40-byte header has its colour masks behind it, three or four of 4 bytes each.
        // The longer headers contain them, so adding them there would put the pixels too far on.
        if (headerSize == 40 && compression == kBitFields) masks = 12;
        if (headerSize == 40 && compression == kAlphaBitFields) masks = 16;
        // Above 8 bits a table is optional but still sits before the pixels, so its entries count
        // towards the offset.
        colours = used;
        if (bits <= 8) {
            if (used > (std::uint64_t{1} << bits)) NotADib("more colours than the bit count holds");
            // A used count of zero stands for the full table, not for an empty one.
            if (used == 0) colours = std::uint64_t{1} << bits;
        }
    }
    // 64-bit sums of 32-bit parts cannot wrap.
    const std::uint64_t pixelsAt = headerSize + masks + colours * entrySize;
    if (pixelsAt > Dib.size()) NotADib("colour table cut short");
    if (kFileHeader + Dib.size() > std::numeric_limits<std::uint32_t>::max()) NotADib("too large");

    std::vector<std::uint8_t> file;
    file.reserve(kFileHeader + Dib.size());
    file.push_back('B');
    file.push_back('M');
    PutU32(file, static_cast<std::uint32_t>(kFileHeader + Dib.size()));
    // The two reserved 16-bit fields, written as one zero.
    PutU32(file, 0);
    PutU32(file, static_cast<std::uint32_t>(kFileHeader + pixelsAt));
    file.insert(file.end(), Dib.begin(), Dib.end());
    return file;
}

// Takes over the module but only refers to the pump, which must outlive this object.
TAcquireImage::TAcquireImage(std::unique_ptr<TTwainModule> Module, TMessagePump& Pump)
    : m_module(std::move(Module)), m_pump(Pump) {}

TAcquireImage::~TAcquireImage() {
    try {
        unloadTwainModule();
    } catch (...) {
        // A report handler that raises has nobody to tell any more.
    }
}

// A null Dest addresses the manager itself, otherwise the source. DSMEntry is not tested here, so
// the public operations test it before they get this far.
TW_UINT16 TAcquireImage::Call(TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
    return DSMEntry(&AppID, Dest, DG, DAT, MSG, Data);
}

// Must ask the same party that failed, before another call to it replaces the status. Condition 5
// comes back as 32773; if the query itself fails, the plain failure code 1 is answered.
int TAcquireImage::GetConditionCode(TW_IDENTITY* Dest) {
    TW_STATUS status{};
    if (Call(Dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return TWRC_FAILURE;
    return kTwainConditionBase + status.ConditionCode;
}

int TAcquireImage::Result(TW_UINT16 rc, TW_IDENTITY* Dest) {
    return rc == TWRC_FAILURE ? GetConditionCode(Dest) : rc;
}

// Hands the code back so that callers can report and return in one expression. Zero never reaches
// the handler, but a user's cancel does.
int TAcquireImage::Report(int Step, int Code) {
    if (Code != 0 && OnTwainError) OnTwainError(*this, Step, Code);
    return Code;
}

void TAcquireImage::ClearSourceId() { SourceId = TW_IDENTITY{}; }

bool TAcquireImage::loadTwainModule() {
    if (!DSMEntry) DSMEntry = m_module->Load();
    return static_cast<bool>(DSMEntry);
}

int TAcquireImage::openSourceManager() {
    if (!DSMEntry) return TWRC_FAILURE;
    AppID = TW_IDENTITY{};
    AppID.Id = 0;  // the manager gives the program its number
    AppID.Version.MajorNum = Word(AppVersionMajorNum);
    AppID.Version.MinorNum = Word(AppVersionMinorNum);
    AppID.Version.Language = Word(Language);
    AppID.Version.Country = Word(Country);
    SetStr32(AppID.Version.Info, AppInfo);
    AppID.ProtocolMajor = 1;
    AppID.ProtocolMinor = 8;
    AppID.SupportedGroups = DG_IMAGE;
    SetStr32(AppID.Manufacturer, AppManufacturer);
    SetStr32(AppID.ProductFamily, AppProductFamily);
    SetStr32(AppID.ProductName, AppProductName);
    pParent = nullptr;
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &pParent);
    // Set only on success, because closeTwainSession sends the closing call on the strength of
    // this flag.
    if (rc == TWRC_SUCCESS) m_managerOpen = true;
    return Report(tsOpenManager, Result(rc, nullptr));
}

// Besides answering the name, this leaves the chosen source in SourceId, current but not opened. A
// cancelled dialog gives an empty text and is reported with code 3.
std::string TAcquireImage::GetSource(bool Default) {
    if (!DSMEntry) return {};
    ClearSourceId();
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, Default ? MSG_GETDEFAULT : MSG_USERSELECT, &SourceId);
    if (rc == TWRC_SUCCESS) return Str32(SourceId.ProductName);
    Report(tsSourceIdentity, Result(rc, nullptr));
    return {};
}

// Lists into a local identity, so the current source stays as it was. A failure ends the list just
// as its natural end does and is not reported.
base::TStringList TAcquireImage::GetSources() {
    base::TStringList names;
    if (!DSMEntry) return names;
    TW_IDENTITY found{};
    TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &found);
    while (rc == TWRC_SUCCESS && names.size() < kMaxListedSources) {
        names.push_back(Str32(found.ProductName));
        found = TW_IDENTITY{};
        rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &found);
    }
    return names;
}

// Walks the manager's list in SourceId itself, so a match leaves the full identity in place for
// openSource, not just the name. The comparison is exact, in UTF-8.
int TAcquireImage::selectSource(std::string_view Name) {
    if (!DSMEntry) return TWRC_FAILURE;
    ClearSourceId();
    if (Name.empty())
        return Report(tsSourceIdentity,
                      Result(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &SourceId), nullptr));
    TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &SourceId);
    for (int listed = 1; rc == TWRC_SUCCESS; ++listed) {
        if (Str32(SourceId.ProductName) == Name) return 0;
        // The entry in hand has been compared already, so the 1000th still counts; after it the
        // search ends as if the list had run out.
        if (listed >= kMaxListedSources) {
            rc = TWRC_ENDOFLIST;
            break;
        }
        ClearSourceId();
        rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &SourceId);
    }
    // No source of that name: none is current.
    ClearSourceId();
    return Report(tsSourceIdentity, Result(rc, nullptr));
}

int TAcquireImage::openSource() {
    if (!DSMEntry) return TWRC_FAILURE;
    const TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &SourceId);
    if (rc != TWRC_SUCCESS) return Report(tsOpenSource, Result(rc, nullptr));
    // Set before the page count is negotiated, so that closeTwainSession closes the source even if
    // that part fails.
    m_sourceOpen = true;

    // Every page the source has, not only the first: -1 as a one-value
    // container, in a block this side frees.
    TGlobalBlock container(GlobalAlloc(GHND, sizeof(TW_ONEVALUE)));
    if (!container) return 0;  // the source keeps its own count
    {
        // The lock ends with this block, before the handle goes to the source, which locks the
        // memory for itself.
        TGlobalLock bytes(container.Get());
        TW_ONEVALUE value{};
        value.ItemType = TWTY_INT16;
        const TW_INT16 any = -1;
        // Only the first two bytes of the wider item field carry the 16-bit value; the rest stay
        // zero.
        std::memcpy(&value.Item, &any, sizeof any);
        std::memcpy(bytes.Bytes().data(), &value, sizeof value);
    }
    capability = TW_CAPABILITY{CAP_XFERCOUNT, TWON_ONEVALUE, container.Get()};
    // A refusal does not fail the opening: the source then keeps its own count. Only check-status
    // leads on to the read-back.
    if (Call(&SourceId, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability) != TWRC_CHECKSTATUS) return 0;

    // The source took another value: read back what it holds. The block it
    // answers with is ours to free.
    capability = TW_CAPABILITY{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
    const TW_UINT16 get = Call(&SourceId, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability);
    // If the source answered with the same handle, container frees it on return, and freeing it
    // here as well would release it twice.
    if (capability.hContainer != container.Get()) GlobalFree(capability.hContainer);
    capability.hContainer = nullptr;
    if (get == TWRC_FAILURE) return Report(tsOpenSource, GetConditionCode(&SourceId));
    return 0;
}

// Fetches one page and settles what the source still holds. done starts as true, so every way out
// ends the caller's loop except the one where more pages are pending and wanted.
int TAcquireImage::transferNativeImage(const TPageSink& OnPage, bool& done) {
    done = true;
    TW_HANDLE hDIB = nullptr;
    const TW_UINT16 rc = Call(&SourceId, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &hDIB);
    // Whatever the answer, a block handed over is this side's to free.
    TGlobalBlock page(hDIB);
    TW_PENDINGXFERS pending{};
    switch (rc) {
        case TWRC_FAILURE: {
            // Read before the reset, since a further call would replace the status that explains
            // the failure.
            const int code = GetConditionCode(&SourceId);
            Call(&SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            return code;
        }
        case TWRC_CANCEL:
            Call(&SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            if (pending.Count != 0) Call(&SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            return TWRC_CANCEL;
        case TWRC_XFERDONE: {
            // The transfer is ended before the page is handed on, which also tells how many are
            // pending. The page stays valid because its block belongs to this side.
            Call(&SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            bool wanted = true;
            // An exception from the sink is held back so that the source can be reset first, then
            // raised again.
            std::exception_ptr failure;
            try {
                wanted = OnPage(std::move(page));
            } catch (...) {
                failure = std::current_exception();
                wanted = false;
            }
            // Any nonzero count means more, including the all-ones value a source gives when it
            // does not know how many remain.
            if (pending.Count != 0 && wanted) {
                done = false;  // the loop waits for the next page to be ready
                return 0;
            }
            // Nothing more is taken: the source drops what it still holds.
            // With nothing pending it is back to enabled and has nothing to drop.
            if (pending.Count != 0) Call(&SourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            if (failure) std::rethrow_exception(failure);
            return 0;
        }
        default: return rc;
    }
}

// Expects a source opened by openSource. It leaves the source enabled on return; closeTwainSession
// disables it.
int TAcquireImage::acquirehDIB(const TPageSink& OnPage) {
    if (!DSMEntry) return TWRC_FAILURE;
    // Kept as a member because disabling the source passes the same structure again.
    userInterface = TW_USERINTERFACE{};
    userInterface.ShowUI = SHOWhideUI ? 0xFFFF : TW_FALSE;
    userInterface.ModalUI = SHOWhideUI ? 0xFFFF : TW_FALSE;
    userInterface.hParent = nullptr;
    const TW_UINT16 enabled = Call(&SourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &userInterface);
    // Check-status: enabled, though not quite as asked (a source that must
    // show its window, say).
    if (enabled != TWRC_SUCCESS && enabled != TWRC_CHECKSTATUS)
        return Report(tsEnableSource, Result(enabled, &SourceId));
    m_sourceEnabled = true;

    int result = 0;
    int step = tsEvent;
    for (bool done = false; !done;) {
        TPumpMessage message;
        if (!m_pump.NextMessage(message)) {
            result = TWRC_CANCEL;  // the program is quitting
            break;
        }
        event = TW_EVENT{&message, 0};
        // The source sees each message first. Only those it declines are dispatched, or its own
        // would be handled twice; an event of its own that carries no request just lets the loop
        // go on.
        const TW_UINT16 rc = Call(&SourceId, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (rc == TWRC_DSEVENT && event.TWMessage == MSG_XFERREADY) {
            step = tsTransfer;
            result = transferNativeImage(OnPage, done);
            if (result != 0) done = true;
        } else if (rc == TWRC_DSEVENT && event.TWMessage == MSG_CLOSEDSREQ) {
            step = tsEvent;
            // The answer is 3 even when pages were delivered before the user closed the window.
            result = TWRC_CANCEL;
            done = true;
        } else if (rc == TWRC_NOTDSEVENT) {
            m_pump.Dispatch(message);
        } else if (rc == TWRC_FAILURE) {
            step = tsEvent;
            result = GetConditionCode(&SourceId);
            done = true;
        }
    }
    return Report(step, result);
}

int TAcquireImage::acquirebmp(const TBitmapSink& OnBitmap) {
    // Capturing by reference is sound because acquirehDIB does not return until the last page has
    // been handed over.
    return acquirehDIB([&OnBitmap](TGlobalBlock page) {
        std::vector<std::uint8_t> file;
        {
            TGlobalLock bytes(page.Get());
            file = BitmapFileFromDib(bytes.Bytes());
        }
        // Frees the source's block, now unlocked, before the sink runs, so that a large page is
        // not held in memory twice.
        page.Reset();
        return OnBitmap(std::move(file));
    });
}

// Unlike the session steps, a failure here is only answered, not passed to OnTwainError.
int TAcquireImage::getImageInfo(TW_IMAGEINFO& Info) {
    if (!DSMEntry) return TWRC_FAILURE;
    Info = TW_IMAGEINFO{};
    return Result(Call(&SourceId, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &Info), &SourceId);
}

// Reads the stored identity without asking the source, so with none current the versions read
// "0.0" and the texts are empty.
TSourceInfo TAcquireImage::getSourceInfo() const {
    TSourceInfo info;
    info.TwainProtocolSupported = std::to_string(SourceId.ProtocolMajor) + "." + std::to_string(SourceId.ProtocolMinor);
    info.Manufacturer = Str32(SourceId.Manufacturer);
    info.ProductFamily = Str32(SourceId.ProductFamily);
    info.ProductName = Str32(SourceId.ProductName);
    info.SourceDriverVersion =
        std::to_string(SourceId.Version.MajorNum) + "." + std::to_string(SourceId.Version.MinorNum);
    info.Language = SourceId.Version.Language;
    info.Country = SourceId.Version.Country;
    info.Info = Str32(SourceId.Version.Info);
    return info;
}

int TAcquireImage::closeTwainSession() {
    if (!DSMEntry) return 0;
    // Only what is open is closed: a source that never opened is not told
    // to close, so the manager has no out-of-order call to refuse.
    if (m_sourceEnabled) {
        // Each flag is lowered before its call, so a second close does not repeat it. The answers
        // to disabling and closing the source are dropped, and the manager is closed regardless.
        m_sourceEnabled = false;
        Call(&SourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &userInterface);
    }
    if (m_sourceOpen) {
        m_sourceOpen = false;
        Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &SourceId);
    }
    if (!m_managerOpen) return 0;
    m_managerOpen = false;
    return Result(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &pParent), nullptr);
}

// The order matters: closing still needs the entry, and the entry must be gone before the library
// it points into. Clearing it also lets loadTwainModule load afresh.
void TAcquireImage::unloadTwainModule() {
    closeTwainSession();
    DSMEntry = nullptr;
    m_module->Unload();
}

}  // namespace app
