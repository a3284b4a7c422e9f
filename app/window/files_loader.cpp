#include "app/window/files_loader.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <cmath>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "app/common/format_info.h"
#include "app/window/main_form.h"
#include "app/common/unit_functions.h"
#include "base/strings.h"
#include "metadata/exif_services.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/find_files.h"

namespace app {

using platform::kPathDelim;
using platform::ui::TComponent;

namespace {

constexpr std::int64_t kBytesPerMegabyte = 1048576;
// The count label changes at most this often while a large tree is read;
// the last count is always shown.
constexpr auto kStatusInterval = std::chrono::milliseconds(50);
constexpr auto kWaitStep = std::chrono::milliseconds(10);

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareText(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// Dates compare to the millionth of a day, as their six-decimal texts did.
int CompareDates(base::TDateTime a, base::TDateTime b) {
    const double ra = std::round(a * 1e6);
    const double rb = std::round(b * 1e6);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// The extension the format list is searched for: lower case without the
// dot, ".jpeg" counted as ".jpg".
std::string ListedExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext = base::LowerCase(name.substr(dot + 1));
    return ext == "jpeg" ? std::string("jpg") : ext;
}

// Moves Text to the top of the box's history and shows it again.
void MoveToTopOfHistory(TComponent& box, const std::string& text) {
    base::TStringList items = box.Items();
    items.erase(std::remove(items.begin(), items.end(), text), items.end());
    items.insert(items.begin(), text);
    box.SetItems(std::move(items));
    box.SetText(text);
}

bool IsSegmentOf(std::string_view source, std::string_view name) {
    const std::int64_t count = CountListItems(source);
    for (std::int64_t i = 0; i < count; ++i)
        if (GetListItem(source, i) == name) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sorting and the small texts.

int CompareFiles(const TFilesList& A, const TFilesList& B, TSortImagesBy Key) {
    switch (Key) {
    case TSortImagesBy::FileName:
        return CompareText(base::UpperCase(platform::ExtractFileName(A.FileName)),
                           base::UpperCase(platform::ExtractFileName(B.FileName)));
    case TSortImagesBy::DateModified: return CompareDates(A.Modified, B.Modified);
    case TSortImagesBy::DateCreated: return CompareDates(A.Created, B.Created);
    case TSortImagesBy::DatePhotoTaken: return CompareDates(A.PhotoTaken, B.PhotoTaken);
    case TSortImagesBy::DirectoryAndFile: return CompareText(A.FileName, B.FileName);
    }
    return 0;
}

void SortFilesBy(TFilesListArray& Files, TSortImagesBy Key) {
    std::stable_sort(Files.begin(), Files.end(), [Key](const auto& a, const auto& b) {
        return CompareFiles(*a, *b, Key) < 0;
    });
}

std::string FilesStatusText(std::size_t Count, std::int64_t Bytes) {
    // Rounded once from the sum, halves to even: cutting each file to whole
    // megabytes first would show a folder of small photos as "0 MB".
    std::int64_t megabytes = Bytes / kBytesPerMegabyte;
    const std::int64_t rest = Bytes % kBytesPerMegabyte;
    if (2 * rest > kBytesPerMegabyte || (2 * rest == kBytesPerMegabyte && megabytes % 2 != 0)) ++megabytes;
    return std::to_string(Count) + " (" + std::to_string(megabytes) + " MB)";
}

std::string FilesStatusText(std::size_t Count, std::int64_t Bytes, std::size_t Left, std::string_view NotListed) {
    std::string text = FilesStatusText(Count, Bytes);
    if (Left > 0) text += ", " + std::to_string(Left) + " " + std::string(NotListed);
    return text;
}

std::string FirstSegmentFolder(std::string_view Text) {
    std::string s = GetListItem(Text, 0);
    if (s.empty()) return s;
    if (platform::IsFileOrMask(s)) s = platform::ExtractFilePath(s);
    return s;
}

// ---------------------------------------------------------------------------
// The main window's side.

bool TfrmMain::LoaderRunning() const { return SourceReloadThread && !fLoaderDone; }

bool TfrmMain::IsResampling() const { return Batch.RunActive; }

void TfrmMain::ShowReloadedSourceFiles(const std::string& Status) {
    lbFilesToResample.SetCaption(Status);
    btBrowser.SetEnabled(!Status.starts_with("0") && Status != "?");
}

void TfrmMain::WaitForThreadToStop() {
    if (!LoaderRunning()) return;
    Services().SetCursor(platform::ui::TCursor::HourGlass);
    // Joining at once could wait forever on a loader that waits for this
    // thread to run its Synchronize call.
    while (LoaderRunning()) {
        Services().ProcessMessages();
        std::this_thread::sleep_for(kWaitStep);
    }
    Services().SetCursor(platform::ui::TCursor::Default);
}

void TfrmMain::EndLoader() {
    WaitForThreadToStop();
    // Messages handled while waiting may have let it go already.
    if (!SourceReloadThread) return;
    SourceReloadThread->Join();
    SourceReloadThread.reset();
}

void TfrmMain::ReloadSourceFiles() {
    // A run reads Files while it goes on; its controls are locked, and
    // whatever else asks (a drop, a preset) must wait for the next run.
    if (IsResampling()) return;

    FollowListSettings();

    if (!InputParams.empty()) {
        cmbSource.SetText(InputParams);
        SetDefaultTarget();
        InputParams.clear();
    }

    // The wait for the old loader handles messages, and with them perhaps
    // another request to list again: that one is served once the wait is
    // over, so only one loader is ever started at a time.
    if (m_reloading) {
        m_reloadAgain = true;
        return;
    }
    m_reloading = true;
    try {
        do {
            m_reloadAgain = false;
            StartLoader();
        } while (m_reloadAgain);
    } catch (...) {
        m_reloading = false;
        throw;
    }
    m_reloading = false;
}

void TfrmMain::FollowListSettings() {
    chkKeepStructureDir.SetEnabled(chkIncludeSubdirs.Checked());
    if (chkKeepStructureDir.Checked() && !chkIncludeSubdirs.Checked()) chkKeepStructureDir.SetChecked(false);
    if (chkKeepStructureDir.Checked() && CountListItems(cmbSource.Text()) > 1) {
        QvBox(Tr("Cannot keep directories structure if more than 1 segment in source"), "Quorvane",
              platform::ui::kMbIconExclamation);
        chkKeepStructureDir.SetChecked(false);
    }
}

void TfrmMain::StartLoader() {
    if (LoaderRunning()) SourceReloadThread->UpdateStatus("-");
    EndLoader();

    Files.clear();
    const std::string source = cmbSource.Text();
    ListedSource = source;
    if (source == kScannerSource) return;

    fSortingByPhotoTaken = cmbSortImagesBy.ItemIndex() == static_cast<int>(TSortImagesBy::DatePhotoTaken);
    TLoadFilesSettings settings{SeparatedListOfFileFormats,
                                fSortingByPhotoTaken,
                                Tr("Loading"),
                                Tr("not listed"),
                                Tr("the full name is too long for the system to open"),
                                Tr("folder could not be read")};
    lbFilesToResample.SetHint({});
    fLoaderDone = false;
    ++LoaderGeneration;
    SourceReloadThread = std::make_unique<TLoadFilesThread>(
        Services(), chkIncludeSubdirs.Checked(), cmbTarget.Text(), source,
        [this, settings = std::move(settings)](TLoadFilesThread& thread) {
            // However the body ends, it has made its last call by then.
            struct TDone {
                std::atomic<bool>& done;
                ~TDone() { done = true; }
            } done{fLoaderDone};
            try {
                LoadFilesThreadExecute(thread, settings);
            } catch (...) {
                // The thread's boundary: a listing that failed leaves the
                // previous list empty and nothing may unwind further.
            }
        },
        [this](const std::string& status) { ShowReloadedSourceFiles(status); });
    SourceReloadThread->Start();
}

void TfrmMain::LoadFilesThreadExecute(TLoadFilesThread& Thread, const TLoadFilesSettings& Settings) {
    // Everything read here comes from the thread's own fields: the window's
    // controls belong to the UI thread.
    TFilesListArray found;
    std::unordered_set<std::string> listed;
    std::int64_t bytes = 0;
    Thread.UpdateStatus(Settings.LoadingText);

    base::TStringList segments;
    // Per segment: its name is one file's, not a mask. A given path that
    // names an existing file is that file even when the name holds "?" or
    // "*"; only a path naming nothing is a mask. Subfolders walked for it
    // look for that same name. (Names without wildcards match as before.)
    std::vector<bool> exactName;
    int root = 0;
    const std::int64_t count = CountListItems(Thread.Source);
    for (std::int64_t i = 0; i < count; ++i) {
        std::string segment = GetListItem(Thread.Source, i);
        if (segment.empty()) continue;
        exactName.push_back(platform::ExtractFileName(segment).find_first_of("*?") != std::string::npos &&
                            platform::FileExists(segment));
        if (!platform::IsFileOrMask(segment)) segment = platform::IncludeTrailingPathDelimiter(segment) + "*.*";
        segments.push_back(segment);
        root = i == 0 ? static_cast<int>(LastIndexOf(segment, kPathDelim)) : 0;
    }
    const std::size_t givenSegments = segments.size();

    // Folders already walked with a mask, by identity: a symbolic link
    // back up the tree would otherwise be walked without end.
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> walked;
    const auto firstVisit = [&walked](const platform::TFileIdentity& id, const std::string& mask) {
        return walked.emplace(id.Device, id.Inode, mask).second;
    };
    const std::optional<platform::TFileIdentity> destId =
        Thread.Dest.empty() ? std::nullopt : platform::FileIdentity(Thread.Dest);

    // What cannot be listed is named instead of silently missing: a file
    // whose full name the system refuses (PATH_MAX) could be listed but
    // never opened, and a folder that exists but cannot be read hides
    // whatever it holds.
    std::vector<std::string> leftOut;
    const auto leaveOut = [&leftOut](const std::string& name, const std::string& why) {
        // The end of a name of thousands of bytes says which one it is.
        constexpr std::size_t kShownTail = 240;
        std::size_t from = name.size() > kShownTail ? name.size() - kShownTail : 0;
        while (from > 0 && from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
        leftOut.push_back((from > 0 ? "…" : "") + name.substr(from) + "\n    (" + why + ")");
    };
    const auto findFiles = [&](const std::string& folder, std::string_view mask,
                               const std::function<bool(const platform::TFoundItem&)>& onItem, bool report) {
        const std::error_code failure = platform::FindFiles(folder, mask, onItem);
        if (report && failure && failure != std::errc::no_such_file_or_directory &&
            failure != std::errc::not_a_directory)
            leaveOut(folder, Settings.FolderUnreadText + ": " + failure.message());
    };

    const bool includeSubdirs = Thread.Include_Subdirs;
    auto lastShown = std::chrono::steady_clock::now();
    std::size_t shownCount = 0;

    for (std::size_t s = 0; s < segments.size() && !Thread.StopRequested(); ++s) {
        const std::string entry = segments[s];  // the list grows below
        const std::string folder = platform::ExtractFilePath(entry);
        const std::string mask = platform::ExtractFileName(entry);
        const bool exact = exactName[s];
        if (s < givenSegments) {
            const auto id = platform::FileIdentity(folder.empty() ? "." : folder);
            if (id && !firstVisit(*id, mask)) continue;
        }

        const auto addSubdirectoryMask = [&](const platform::TFoundItem& item) {
            const std::string dir = folder + item.Name;
            if (dir == Thread.Dest || dir + kPathDelim == Thread.Dest) return;
            // The target reached under another name is still the target.
            if (destId && item.Identity == *destId) return;
            if (!firstVisit(item.Identity, mask)) return;
            segments.push_back(dir + kPathDelim + mask);
            exactName.push_back(exact);
        };

        findFiles(folder, mask, [&](const platform::TFoundItem& item) {
            if (Thread.StopRequested()) return false;
            if (item.IsHidden || (exact && item.Name != mask)) return true;
            if (item.IsDirectory) {
                if (includeSubdirs) addSubdirectoryMask(item);
                return true;
            }
            if (!item.IsPlainFile) return true;
            const std::string ext = ListedExtension(item.Name);
            if (ext.empty() || Settings.SeparatedListOfFileFormats.find(";" + ext + ";") == std::string::npos)
                return true;
            std::string full = folder + item.Name;
            if (!listed.insert(full).second) return true;
            if (full.size() >= PATH_MAX) {
                leaveOut(full, Settings.NameTooLongText);
                return true;
            }

            auto record = std::make_unique<TFilesList>();
            platform::GetFileLocalWriteTime(full, record->Modified);
            platform::GetFileLocalCreateTime(full, record->Created);
            if (Settings.ReadPhotoTaken) record->PhotoTaken = metadata::GetImageDateTime(full, true);
            record->size = item.Size;
            record->DirBracketPos = root;
            record->FileName = std::move(full);
            bytes += item.Size;
            found.push_back(std::move(record));

            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown >= kStatusInterval) {
                lastShown = now;
                shownCount = found.size();
                Thread.UpdateStatus(FilesStatusText(found.size(), bytes));
            }
            return true;
        }, true);
        if (Thread.isTerminated()) break;

        if (includeSubdirs && !entry.ends_with(std::string(1, kPathDelim) + "*.*")) {
            findFiles(folder, "*.*", [&](const platform::TFoundItem& item) {
                if (Thread.StopRequested()) return false;
                if (item.IsDirectory && !item.IsHidden) addSubdirectoryMask(item);
                return true;
            }, false);
        }
    }

    // A stopped loader is replaced at once (or the window is closing):
    // what it found is of no use.
    if (Thread.StopRequested()) return;
    if (!leftOut.empty())
        Thread.UpdateStatus(FilesStatusText(found.size(), bytes, leftOut.size(), Settings.NotListedText));
    else if (found.empty())
        Thread.UpdateStatus("0");
    else if (shownCount != found.size())
        Thread.UpdateStatus(FilesStatusText(found.size(), bytes));
    // A tip of thousands of lines would not fit a screen; the count says how many.
    constexpr std::size_t kNamedLeftOut = 20;
    std::string hint;
    for (std::size_t i = 0; i < std::min(leftOut.size(), kNamedLeftOut); ++i)
        hint += (hint.empty() ? "" : "\n") + leftOut[i];
    if (leftOut.size() > kNamedLeftOut) hint += "\n…";
    Thread.CallSynchronization([&] {
        Files = std::move(found);
        SortFiles();
        lbFilesToResample.SetHint(hint);
    });
}

void TfrmMain::SortFiles() {
    if (Files.empty()) return;
    const int key = cmbSortImagesBy.ItemIndex();
    SortFilesBy(Files, static_cast<TSortImagesBy>(std::clamp(key, 0, 4)));
}

void TfrmMain::SetDefaultTarget() {
    if (!chkDefultSubdirOnSourceChange.Checked() || cmbSource.Text() == kScannerSource) return;
    std::string s = FirstSegmentFolder(cmbSource.Text());
    s = platform::IncludeTrailingPathDelimiter(s);
    if (edDefaultSubdirectory.Text().empty()) edDefaultSubdirectory.SetText(std::string(kDefaultSubdirectory));
    cmbTarget.SetText(s + edDefaultSubdirectory.Text());
}

void TfrmMain::cmbSourceExit() {
    const std::string text = cmbSource.Text();
    // The focus leaves the box for many reasons (a tab switch, a dialog, a
    // run locking the controls): only a text the person changed is a new
    // source, and only a new source may replace the target they typed.
    if (text == ListedSource) return;
    if (text.empty()) {
        ListedSource.clear();
        ShowReloadedSourceFiles("0");
        return;
    }
    MoveToTopOfHistory(cmbSource, text);
    SetDefaultTarget();
    ReloadSourceFiles();
}

void TfrmMain::cmbTargetExit() {
    const std::string text = cmbTarget.Text();
    if (!text.empty()) MoveToTopOfHistory(cmbTarget, text);
}

bool TfrmMain::PasteSourceFiles() {
    if (IsResampling()) return false;
    const base::TStringList names = Services().ClipboardFiles();
    if (names.empty()) return false;
    std::string pasted;
    for (const std::string& name : names) pasted += name + ";";
    // The form model keeps no caret or selection: the names go at the end.
    std::string text = cmbSource.Text();
    if (!text.empty() && text.back() != ';') text += ';';
    cmbSource.SetText(CleanSourceList(text + pasted));
    return true;
}

void TfrmMain::WMDropFiles(const base::TStringList& Dropped) {
    // Files are what the workers of a live run read; a drop then would
    // change them underneath.
    if (IsResampling() || Dropped.empty()) return;
    const std::string answer =
        Hooks.ReplaceOrAppend ? Hooks.ReplaceOrAppend(Dropped) : DragDropFilesQuestion().ReplaceOrAppend(Dropped);
    std::string source = cmbSource.Text();
    if (answer == "R") source.clear();
    if (answer == "R" || answer == "A")
        for (const std::string& name : Dropped) source += ";" + name;
    cmbSource.SetText(CleanSourceList(source));
    ReloadSourceFiles();
}

void TfrmMain::SelectSourceFiles(bool Append) {
    if (IsResampling()) return;
    platform::ui::TFileDialogOptions& options = dlgOpenSource.DialogOptions();
    options.Title = dlgOpenSource.Caption();  // in the language of the moment
    options.InitialDir = FirstSegmentFolder(cmbSource.Text());
    options.Filter = SourceDialogFilter(GetFormatInfoArray());
    options.FilterIndex = 1;
    if (!dlgOpenSource.Execute()) return;
    std::string source = Append ? cmbSource.Text() : std::string();
    for (const std::string& name : dlgOpenSource.Items()) {
        if (Append && IsSegmentOf(source, name)) continue;
        source += (source.empty() ? "" : ";") + name;
    }
    cmbSource.SetText(source);
    cmbSourceExit();
}

void TfrmMain::SelectSourceDirectory(bool Append) {
    if (IsResampling()) return;
    platform::ui::TFileDialogOptions& options = dlgOpenDir.DialogOptions();
    options.Title = dlgOpenDir.Caption();  // in the language of the moment
    options.InitialDir = dlgOpenDir.Text().empty() ? FirstSegmentFolder(cmbSource.Text()) : dlgOpenDir.Text();
    if (!dlgOpenDir.Execute()) return;
    const std::string chosen = dlgOpenDir.Text();
    std::string source = Append ? cmbSource.Text() : std::string();
    if (!(Append && IsSegmentOf(source, chosen))) source += (source.empty() ? "" : ";") + chosen;
    cmbSource.SetText(source);
    cmbSourceExit();
}

void TfrmMain::SelectScanner() {
    if (IsResampling()) return;
    cmbSource.SetText(std::string(kScannerSource));
    ShowReloadedSourceFiles("?");
}

void TfrmMain::btSelectSourceClick() {
    // The menu's items: Select file(s), Select directory, -, Append
    // file(s), Append directory, -, Scanner.
    switch (mnSelectSource.Popup(btSelectSource)) {
    case 0: SelectSourceFiles(false); break;
    case 1: SelectSourceDirectory(false); break;
    case 3: SelectSourceFiles(true); break;
    case 4: SelectSourceDirectory(true); break;
    case 6: SelectScanner(); break;
    default: break;
    }
}

void TfrmMain::btSelectTargetClick() {
    platform::ui::TFileDialogOptions& options = dlgTarget.DialogOptions();
    options.Title = dlgTarget.Caption();  // in the language of the moment
    options.InitialDir = dlgTarget.Text().empty() ? FirstSegmentFolder(cmbTarget.Text()) : dlgTarget.Text();
    if (!dlgTarget.Execute()) return;
    cmbTarget.SetText(dlgTarget.Text());
    cmbTargetExit();
}

std::string TfrmMain::GetSourceDirectory() const {
    if (Files.empty()) return std::string(1, kPathDelim);
    return platform::ExtractFilePath(Files.front()->FileName);
}

}  // namespace app
