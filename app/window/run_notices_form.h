#pragma once

// The window at the end of a run that names what did not go as asked: a
// sentence over a list that scrolls, so that every file is named however
// many there are.

#include <vector>

#include "app/common/retranslator.h"
#include "app/engine/run_notices.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

class TfrmRunNotices : public platform::ui::TForm {
public:
    explicit TfrmRunNotices(platform::ui::UiServices& ui);

    /// Shows one line per notice, in the language of Translate, without
    /// waiting: the run's end (a power-off question, the next run) is not
    /// held up by it. Ok or Escape hides the window.
    void ShowNotices(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate);

    platform::ui::TComponent& imgExclamation;
    platform::ui::TComponent& lbNotices;
    platform::ui::TComponent& mmNotices;
    platform::ui::TComponent& btOk;
};

}  // namespace app
