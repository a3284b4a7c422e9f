#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/common/retranslator.h"
#include "app/engine/run_notices.h"

namespace app {

/// What a batch run needs of the window that shows it: the texts of its
/// status rows, the progress, and the panel and buttons at its start and
/// end. The run calls these on the UI thread only, and only while it is the
/// window's current run: a run that has ended shows nothing any more.
class TRunWindow {
public:
    virtual ~TRunWindow() = default;

    /// The translation of the interface language as it is now.
    virtual TTranslateFunc RunTranslate() const = 0;
    /// Row ThreadID (1..8) of the run panel: the first line, the second
    /// line already translated, red for a failure.
    virtual void ShowRunRow(int ThreadID, const std::string& Text1, const std::string& Text2, bool Red) = 0;
    /// The progress bar, 0..100.
    virtual void ShowRunProgress(int Percent) = 0;
    /// The time-left label ("??:??" or minutes:seconds).
    virtual void ShowRunTimeLeft(const std::string& Text) = 0;
    /// The workers are started: Stop takes the place of Start.
    virtual void ShowRunStarted() = 0;
    /// The run has ended: Start again, the panel gone, the controls enabled.
    virtual void ShowRunEnded() = 0;
    /// What the run has to say at its end besides its rows; nothing is
    /// shown for no notices, and nothing holds up the end.
    virtual void ShowRunNotices(std::vector<TRunNotice> Notices) = 0;
};

}  // namespace app
