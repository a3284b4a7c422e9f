#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/files_list.h"
#include "platform/ui/ui_services.h"

namespace app {

/// Sort keys of the source list, as the items of cmbSortImagesBy.
enum class TSortImagesBy { FileName = 0, DateModified = 1, DateCreated = 2, DatePhotoTaken = 3, DirectoryAndFile = 4 };

/// The default name of the target folder made inside the source folder.
inline constexpr std::string_view kDefaultSubdirectory = "Resampled";
/// The source text that stands for the scanner.
inline constexpr std::string_view kScannerSource = "SCAN";

/// The background thread that lists the source files. It carries what the
/// list depends on, taken when it was made, so it never reads a control;
/// everything it shows or hands over goes through the UI thread's
/// Synchronize. Destroying it asks it to stop and waits, running the UI
/// thread's waiting calls meanwhile (call it on the UI thread).
class TLoadFilesThread {
public:
    using TExecuteFunction = std::function<void(TLoadFilesThread& Thread)>;
    using TShowStatus = std::function<void(const std::string& Status)>;

    TLoadFilesThread(platform::ui::UiServices& ui, bool CreateSuspended, bool Include_Subdirs, std::string aDest,
                     std::string aSource, TExecuteFunction ExecuteFunction, TShowStatus ShowStatus);
    ~TLoadFilesThread();
    TLoadFilesThread(const TLoadFilesThread&) = delete;
    TLoadFilesThread& operator=(const TLoadFilesThread&) = delete;

    /// Starts a thread made suspended; does nothing once started.
    void Start();
    /// Remembers Text and shows it through the status sink on the UI
    /// thread. "-" (sent by the UI thread) also asks the body to stop, and
    /// later texts do not take that request back.
    void UpdateStatus(std::string Text);
    /// Runs Method on the UI thread and waits for it.
    void CallSynchronization(const std::function<void()>& Method);
    /// Asks the body to stop because the program is closing.
    void Terminate() { m_terminated = true; }
    bool isTerminated() const { return m_terminated; }
    /// The body should end: "-" was sent or the thread was terminated.
    bool StopRequested() const { return m_stopRequested || m_terminated; }
    /// The body has returned (or the thread never started).
    bool Finished() const { return m_finished; }
    /// Waits on the UI thread until the body has returned, handling the UI
    /// thread's messages (and so the body's Synchronize calls) meanwhile.
    void WaitFor();
    std::string StatusText() const;

    const bool Include_Subdirs;
    /// Excluded from the walk into subfolders.
    const std::string Dest;
    /// The source text: ";"-separated files, masks and folders.
    const std::string Source;
    // What the list depends on besides the source, set before Start.
    /// ";ext;ext;...;": the extensions (lower case) that are listed.
    std::string SeparatedListOfFileFormats;
    /// Read each file's EXIF date (sorting by the date a photo was taken).
    bool ReadPhotoTaken = false;
    /// The translated "Loading" shown while the list is made.
    std::string LoadingText = "Loading";

private:
    void Execute();

    platform::ui::UiServices& m_ui;
    TExecuteFunction FExecuteFunction;
    TShowStatus FOnShowStatus;
    mutable std::mutex m_statusMutex;  // guards fStatusText (written by both threads)
    std::string fStatusText;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{true};
    std::thread m_thread;
};

/// -1, 0 or 1 as A sorts before, with or after B under Key: the file names
/// without folder, upper-cased; the dates (to the millionth of a day); or
/// the full names, case-sensitive. Texts compare by character code.
int CompareFiles(const TFilesList& A, const TFilesList& B, TSortImagesBy Key);
/// Sorts Files by Key; records that compare equal keep their order.
void SortFilesBy(TFilesListArray& Files, TSortImagesBy Key);
/// "N (M MB)": the count of files and the sum of their whole megabytes.
std::string FilesStatusText(std::size_t Count, std::int64_t WholeMegabytes);
/// The folder a source or target text starts in: its first segment, or
/// that segment's folder when it names files; "" for an empty text.
std::string FirstSegmentFolder(std::string_view Text);
/// ";ext;ext;...;" of the default extensions of the registered formats
/// that can save, lower case, in the registry's order.
std::string SavableFormatsList();
/// The source dialog's file types, "Name|*.ext|..." per registered format,
/// the first one's mask replaced by every mask joined with ";".
std::string SourceFilesFilter();

}  // namespace app
