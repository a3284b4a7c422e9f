#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/retranslator.h"
#include "base/strings.h"
#include "imaging/format_registry.h"
#include "imaging/image_data.h"
#include "imaging/resample.h"
#include "platform/ini_file.h"

namespace app {

/// The gallery settings: thumbnails, photo information and the map.
struct THtmlGenSettings {
    bool fIsThumbnails = true;
    /// The thumbnails' edge in pixels (they are square).
    std::int32_t fMaxSize = 100;
    std::string fPrefix = "small_";
    bool fPhotoInfo = true;
    bool fIncludeGPS = true;
    bool fGoogleMaps = true;
};

/// The thumbnail edges a user may choose; others read as the default.
inline constexpr std::int32_t kMinThumbnailSize = 1;
inline constexpr std::int32_t kMaxThumbnailSize = 2000;
inline constexpr std::int32_t kDefaultThumbnailSize = 100;

/// One output image of the gallery.
struct THtmlGenInfo {
    /// The output image's file name, without folder (with the folders
    /// below the page's when the run keeps the sources' structure).
    std::string files;
    /// The thumbnail's file name, likewise; empty without thumbnails.
    std::string thumbs;
    /// Photo information: "Name=Value" lines, each followed by "<BR>".
    std::string texts;
    /// Latitude "+" longitude; empty when there is no position.
    std::string google_q;
    /// google_q with "," for "+".
    std::string google_ll;
    /// The image's index in the source list: the order of the page.
    std::int32_t ID = 0;
};

/// The gallery records of a run. The workers append at once, each under
/// the lock; the UI thread takes them all when the run has ended.
class THtmlGenList {
public:
    void Append(THtmlGenInfo record);
    /// Every record, the list left empty.
    std::vector<THtmlGenInfo> Take();
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;  // guards m_records
    std::vector<THtmlGenInfo> m_records;
};

void SaveHtmlGenToIni(platform::TIniFile& Ini, std::string_view Section, const THtmlGenSettings& Settings);
/// Missing keys, and a size outside what can be chosen, take the defaults.
THtmlGenSettings LoadHtmlGenFromIni(const platform::TIniFile& Ini, std::string_view Section);

/// The folder of TargetName + the prefix + the file name of TargetName, in
/// a format every browser shows: a JPEG or PNG target keeps its name, any
/// other gets ".jpg" appended, or ".png" for a picture with transparency
/// (Transparent), which a JPEG or ".jpg" would lose.
std::string ThumbnailFileName(const std::string& TargetName, const THtmlGenSettings& Settings,
                              bool Transparent = false);
/// The size a width x height picture takes inside the thumbnail square:
/// fitted to the edge (small ones enlarged), halves rounded to even, never
/// below one pixel.
void ThumbnailPictureSize(std::int32_t width, std::int32_t height, std::int32_t edge, std::int32_t& newWidth,
                          std::int32_t& newHeight);
/// Writes the thumbnail of the processed image for TargetName: the picture
/// fitted into the square with Filter, black (or transparent) borders,
/// saved under ThumbnailFileName (Transparent: whether Image has
/// transparent pixels). Answers whether the save succeeded.
bool MakeHtmlThumbnail(const imaging::TImageData& Image, const std::string& TargetName,
                       const THtmlGenSettings& Settings, imaging::TResizeFilter Filter,
                       const imaging::TFormatRegistry& Registry, bool Transparent = false);
/// For each name with a value in List (looked up without regard to case):
/// name, "=", value, "<BR>" appended to Text; "DateTime" values shown as
/// DD.MM.YYYY HH:MM:SS.
void PhotoInfoLines(const base::TStringList& Names, const base::TStringList& List, std::string& Text);
/// The record of one output image: its names, its photo information (the
/// date and exposure, and the position when asked) and its map position.
/// Names are relative to Folder, where the page is written: a run that
/// keeps the sources' folders puts images below it.
THtmlGenInfo MakeHtmlGenInfo(const std::string& TargetName, const base::TStringList* List,
                             const THtmlGenSettings& Settings, std::int32_t ID, const std::string& Folder,
                             bool Transparent = false);

/// What the page writer asks of the program.
struct THtmlIndexEnvironment {
    /// Asks the project's description; an empty answer writes no page.
    std::function<std::string(std::string_view Caption, std::string_view Prompt)> AskText;
    TTranslateFunc Translate = [](std::string_view s) { return std::string(s); };
    std::string ProgramVersion;
    /// "D.M.YYYY  hh:mm" of the moment of writing.
    std::string Now;
    /// Told, untranslated, why no page was written (no description, the
    /// file not writable), so the end of the run can say so.
    std::function<void(const std::string& Why)> NotWritten;
};

/// The page's text for the records in their order (a UTF-8 string that
/// begins with the byte-order mark's character).
std::string HtmlIndexPage(const std::vector<THtmlGenInfo>& Records, std::string_view Description,
                          const THtmlGenSettings& Settings, const THtmlIndexEnvironment& Environment);
/// Writes Folder/index.html for the run's records, sorted by ID, as UTF-16
/// little-endian text with a byte-order mark. Answers false when no page
/// was written because the user gave no description or the file could not
/// be written; true otherwise, also when there was nothing to write (then
/// nothing is asked). The list is empty afterwards in every case.
bool WriteHtmlIndex(THtmlGenList& List, const std::string& Folder, const THtmlGenSettings& Settings,
                    const THtmlIndexEnvironment& Environment);

/// Text made safe between single quotes of a script inside an HTML page.
std::string ScriptText(std::string_view text);
/// Text made safe as HTML text and inside a quoted attribute.
std::string HtmlText(std::string_view text);

}  // namespace app
