// The program's entry: the process-wide tables first, then the windows in
// their order, then the message loop until the main window closes.

#include <QApplication>

#include <filesystem>
#include <string>

#include "app/window/main_form.h"
#include "imaging/startup.h"
#include "imaging_gui/picture_registry.h"
#include "metadata/startup.h"
#include "platform/i18n.h"
#include "platform/power.h"
#include "platform/qt/qt_text_drawing.h"
#include "platform/qt/qt_ui.h"
#include "platform/system_info.h"
#include "platform/xml_dom.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::kApplicationTitle.data(),
                                                       static_cast<qsizetype>(app::kApplicationTitle.size())));
    // The main window's close ends the program, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    imaging::InitImagingLibrary();
    // After the file formats it announces, before any worker reads it.
    imaging::RegisterImagingGraphics();
    metadata::InitMetadataLibrary();
    platform::InitXmlParser();
    // After the application object, which resets the locale.
    platform::TTranslation translation{std::filesystem::path(platform::ProgramFolder())};

    platform::qt::QtUi ui;
    // Declared before the window: workers of a run still going when the
    // window goes draw with it.
    const platform::qt::QtTextDrawing textDrawing;
    app::TfrmMain frmMain(ui);
    frmMain.Overlays.TextDrawing = &textDrawing;
    // Only the program itself switches the computer off after a run.
    frmMain.SystemServices.ShutdownWindows = platform::ShutdownWindows;
    // Shown once it is complete: the view takes what the window accepts
    // (dropped files) when it shows it. Nothing is drawn before the loop.
    frmMain.SetVisible(false);

    // The language box switches the catalogue; the window translates every
    // text already shown.
    frmMain.SettingsHooks.CurrentLanguage = [&translation] { return translation.CurrentLanguage(); };
    frmMain.SettingsHooks.UseLanguage = [&translation, &ui](std::string_view code) {
        translation.UseLanguage(code);
        ui.UseLanguage(code);
    };
    frmMain.SettingsHooks.TranslatorNameAndEmail = platform::GetTranslatorNameAndEmail;

    app::TMainFormStart start;
    // Qt has taken its own options out of argv by now.
    for (int i = 1; i < argc; ++i) start.Arguments.emplace_back(argv[i]);
    start.Languages = translation.Languages();
    start.Translate = platform::Translate;
    frmMain.FormCreate(start);

    const auto close = frmMain.OnClose;
    frmMain.OnClose = [close](platform::ui::TComponent* sender) {
        if (close) close(sender);
        QApplication::quit();
    };
    frmMain.Show();
    const int result = QApplication::exec();
    frmMain.FormDestroy();
    // The registry is locked, so a late reader finds it empty, never torn.
    imaging::UnregisterImagingGraphics();
    return result;
}
