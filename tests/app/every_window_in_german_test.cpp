// Every window the program makes, switched to German with the catalogue the
// build ships: no caption, hint, item or message may stay English (names of
// formats and of the product excepted), every text a window asks to
// translate must be in the catalogue, and switching back gives the English
// windows again. Windows added later are walked the same way, as soon as
// the program makes them at start-up or a button of the main window opens
// them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/common/format_info.h"
#include "imaging/startup.h"
#include "platform/i18n.h"
#include "tests/support/form_walk.h"
#include "tests/support/test_support.h"

namespace {

using formwalk::TTexts;

bool HasLetter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
    });
}

// "shown 004: frmMain.cmbLNGP.Items" -> "frmMain.cmbLNGP.Items"
std::string Place(const std::string& where) {
    const std::size_t at = where.rfind(": ");
    return at == std::string::npos ? where : where.substr(at + 2);
}

// Places that show the person's own data or names that are the same in
// every language: the presets and sources typed, the language codes, the
// example of a file name and the pattern being edited, the window's
// caption with the product's name and version, the names of the EXIF tags,
// the thumbnails' file-name prefix, the overlay's font, text and logo file
// and the codes of the logo's merge modes. A window that shows data of its
// own adds its place here.
bool IsDataPlace(const std::string& where) {
    static const std::string kPlaces[] = {
        "frmMain.Caption",        "frmMain.cmbPresets.",   "frmMain.cmbSource.",         "frmMain.cmbTarget.",
        "frmMain.cmbLNGP.",       "frmWelcomeForm.cmbLNGP.", "frmFileNameSets.lbShowExample.",
        "frmFileNameSets.cmbFormat.Text", "frmMetadataSettings.clbParamsList.", "frmHtmlGenSets.edPrefix.Text",
        "frmTextoutSets.edFontName.Text", "frmTextoutSets.cmbText.Text", "frmImageOutSets.edBitmapName.Text",
        "frmImageOutSets.cmbMode.Items",
    };
    const std::string place = Place(where);
    return std::any_of(std::begin(kPlaces), std::end(kPlaces),
                       [&](const std::string& p) { return place.rfind(p, 0) == 0; });
}

class EveryWindowInGermanTest : public testing::Test {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        translation = std::make_unique<platform::TTranslation>(QV_BUILD_DIR);
        const base::TStringList& languages = translation->Languages();
        if (std::find(languages.begin(), languages.end(), "de") == languages.end())
            GTEST_SKIP() << "the build has no German catalogue";
        translation->UseLanguage("en");
        for (const app::TFormatInfo& f : app::GetFormatInfoArray()) {
            names.insert(f.Name);
            names.insert(f.Ext + " (" + f.Name + ")");
        }
    }
    void TearDown() override {
        if (main) main->FormDestroy();
        main.reset();
        if (translation) translation->UseLanguage("en");
    }

    void Start() {
        app::TMainFormStart start;
        start.Languages = translation->Languages();
        start.Translate = [this](std::string_view text) {
            asked.insert(std::string(text));
            return platform::Translate(text);
        };
        main = formwalk::StartProgram(ui, tmp.File("Quorvane2010.ini"), start, [this](app::TfrmMain& m) {
            m.SettingsHooks.CurrentLanguage = [this] { return translation->CurrentLanguage(); };
            m.SettingsHooks.UseLanguage = [this](std::string_view code) { translation->UseLanguage(code); };
            m.SettingsHooks.TranslatorNameAndEmail = platform::GetTranslatorNameAndEmail;
        });
    }

    /// The person picks a language from the list at the bottom of the window.
    void ChooseLanguage(const std::string& code) {
        const base::TStringList& items = main->cmbLNGP.Items();
        const auto it = std::find(items.begin(), items.end(), code);
        ASSERT_NE(it, items.end()) << code;
        main->cmbLNGP.UserSelect(static_cast<int>(it - items.begin()));
    }

    /// Every line still English in German: the same as in the English walk
    /// at the same place, and not a text the catalogue keeps as it is.
    std::vector<std::string> LeftInEnglish(const TTexts& english, const TTexts& german) const {
        std::vector<std::string> found;
        for (const auto& [where, lines] : german) {
            if (IsDataPlace(where)) continue;
            const auto en = english.find(where);
            for (const std::string& line : lines) {
                if (!HasLetter(line) || names.count(line)) continue;
                const bool sameAsEnglish = en != english.end() && std::find(en->second.begin(), en->second.end(),
                                                                            line) != en->second.end();
                // Shown untranslated although the catalogue has it, or shown
                // as in English and unknown to the catalogue.
                const bool catalogueKeepsIt = platform::HasTranslation(line) && platform::Translate(line) == line;
                const bool untranslated = platform::HasTranslation(line) && platform::Translate(line) != line;
                if (untranslated || (sameAsEnglish && !catalogueKeepsIt))
                    found.push_back(where + ": \"" + line + "\"");
            }
        }
        return found;
    }

    testsupport::TempDir tmp;
    std::unique_ptr<platform::TTranslation> translation;
    formwalk::TWalkUi ui;
    std::unique_ptr<app::TfrmMain> main;
    std::set<std::string> asked;
    std::set<std::string> names;  // of the image formats
};

TEST_F(EveryWindowInGermanTest, NothingStaysEnglishAndEnglishComesBack) {
    Start();
    ASSERT_NE(main->frmWelcomeForm, nullptr);
    const TTexts english = formwalk::Walk(ui, *main);
    ASSERT_GT(english.size(), 100u);

    asked.clear();
    ui.Seen.clear();
    ChooseLanguage("de");
    // The catalogue names its translator, with the e-mail address on a line
    // of its own.
    base::TStringList told;
    for (const auto& [where, lines] : ui.Seen)
        if (Place(where) == "frmQVMessagebox.stText.Caption") told = lines;
    EXPECT_EQ(told, (base::TStringList{"Übersetzt von Quorvane-Übersetzungsteam ", "E-Mail: de@quorvane.org"}));

    const TTexts german = formwalk::Walk(ui, *main);
    EXPECT_EQ(german.size(), english.size());
    for (const std::string& line : LeftInEnglish(english, german)) ADD_FAILURE() << "still English: " << line;
    for (const std::string& text : asked)
        if (HasLetter(text) && !platform::HasTranslation(text))
            ADD_FAILURE() << "not in the German catalogue: \"" << text << "\" (run scripts/update-po)";

    ChooseLanguage("en");
    const TTexts again = formwalk::Walk(ui, *main);
    for (const auto& [where, lines] : english) {
        const auto it = again.find(where);
        ASSERT_NE(it, again.end()) << where;
        EXPECT_EQ(it->second, lines) << where;
    }
}

}  // namespace
