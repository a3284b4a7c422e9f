#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/window/files_list.h"

namespace app {

/// Sort keys of the source list, as the items of cmbSortImagesBy.
enum class TSortImagesBy { FileName = 0, DateModified = 1, DateCreated = 2, DatePhotoTaken = 3, DirectoryAndFile = 4 };

/// The default name of the target folder made inside the source folder.
inline constexpr std::string_view kDefaultSubdirectory = "Resampled";

/// What a listing depends on besides the loader's source, target and
/// subfolder choice; taken on the UI thread when the loader starts, so the
/// loader never reads the window.
struct TLoadFilesSettings {
    /// ";ext;ext;...;": the extensions (lower case) that are listed.
    std::string SeparatedListOfFileFormats;
    /// Read each file's EXIF date (sorting by the date a photo was taken).
    bool ReadPhotoTaken = false;
    /// The translated "Loading" shown while the list is made.
    std::string LoadingText = "Loading";
    /// The translated texts that name what the list leaves out.
    std::string NotListedText = "not listed";
    std::string NameTooLongText = "the full name is too long for the system to open";
    std::string FolderUnreadText = "folder could not be read";
};

/// "N (M MB)" followed, when Left files or folders were left out, by
/// ", Left <NotListed>".
std::string FilesStatusText(std::size_t Count, std::int64_t Bytes, std::size_t Left, std::string_view NotListed);

/// -1, 0 or 1 as A sorts before, with or after B under Key: the file names
/// without folder, upper-cased; the dates (to the millionth of a day); or
/// the full names, case-sensitive. Texts compare by character code.
int CompareFiles(const TFilesList& A, const TFilesList& B, TSortImagesBy Key);
/// Sorts Files by Key; records that compare equal keep their order.
void SortFilesBy(TFilesListArray& Files, TSortImagesBy Key);
/// "N (M MB)": the count of files and their total size in megabytes,
/// rounded (halves to even).
std::string FilesStatusText(std::size_t Count, std::int64_t Bytes);
/// The folder a source or target text starts in: its first segment, or
/// that segment's folder when it names files; "" for an empty text.
std::string FirstSegmentFolder(std::string_view Text);

}  // namespace app
