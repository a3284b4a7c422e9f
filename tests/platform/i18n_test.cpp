/*
 * Checks that translations are found on disk and can be switched while the program runs. The
 * fixture writes small text catalogues, compiles them with msgfmt and lays them out in a temporary
 * folder, which a translation object then scans. Translate and GetTranslatorNameAndEmail are free
 * functions that follow the language last chosen through that object, so the order of the calls
 * matters.
 */
#include "platform/i18n.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The entry with the empty msgid is the catalogue's header. An empty translator leaves its header
// line out altogether.
void WritePo(const fs::path& file, const std::string& translator, const std::string& yes) {
    std::ofstream out(file);
    out << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    if (!translator.empty())
        out << "\"Last-Translator: " << translator << "\\n\"\n";
    out << "\nmsgid \"Yes\"\nmsgstr \"" << yes << "\"\n";
    // The blank at the end of "Cancel " is part of the key, so a lookup must pass it too.
    out << "\nmsgid \"Cancel \"\nmsgstr \"" << yes << " cancel\"\n";
}

bool Msgfmt(const fs::path& po, const fs::path& mo) {
    fs::create_directories(mo.parent_path());
    return testsupport::RunCommand("msgfmt -o '" + mo.string() + "' '" + po.string() + "'") == 0;
}

// A program folder with de.mo beside it,
// a locale folder with cs and a second de that must lose to the first, and
// a file whose name is no language.
class TranslationTest : public testing::Test {
protected:
    // A skip or a failed ASSERT in here also keeps the test body from running.
    void SetUp() override {
        if (!testsupport::HaveTool("msgfmt"))
            GTEST_SKIP() << "msgfmt is missing";
        fs::path dir = temp.Path();
        WritePo(dir / "de.po", "Hans Muster <hans@example.org>", "Ja");
        ASSERT_TRUE(Msgfmt(dir / "de.po", dir / "de.mo"));
        WritePo(dir / "cs.po", "", "Ano");
        ASSERT_TRUE(Msgfmt(dir / "cs.po", dir / "locale" / "cs" / "LC_MESSAGES" / "default.mo"));
        // A different word for "Yes" shows which of the two German catalogues was used.
        WritePo(dir / "de2.po", "Other <o@example.org>", "Jawohl");
        ASSERT_TRUE(Msgfmt(dir / "de2.po", dir / "locale" / "de" / "LC_MESSAGES" / "default.mo"));
        std::ofstream(dir / "notes.txt") << "x";
        fs::create_directories(dir / "locale" / "fr");  // a language folder without a catalogue
    }
    testsupport::TempDir temp;
};

TEST_F(TranslationTest, ListsLanguagesWithEnglishFirstAndSwitchesWhileRunning) {
    platform::TTranslation translation(temp.Path());
    // "de" is listed once despite its two catalogues, and "fr" and notes.txt add nothing.
    EXPECT_EQ(translation.Languages(), (base::TStringList{"en", "cs", "de"}));

    translation.UseLanguage("de");
    EXPECT_EQ(platform::Translate("Yes"), "Ja");  // the catalogue beside the program wins
    EXPECT_EQ(platform::Translate("Cancel "), "Ja cancel");
    EXPECT_EQ(platform::GetTranslatorNameAndEmail(), "Hans Muster <hans@example.org>");
    EXPECT_EQ(translation.CurrentLanguage(), "de");

    translation.UseLanguage("cs");
    EXPECT_EQ(platform::Translate("Yes"), "Ano");
    EXPECT_EQ(platform::GetTranslatorNameAndEmail(), "");

    translation.UseLanguage("en");
    EXPECT_EQ(platform::Translate("Yes"), "Yes");
    // The empty key belongs to the header, whose text must not come back as a translation.
    EXPECT_EQ(platform::Translate(""), "");

    // Numbers keep their point whatever the language.
    char buffer[16];
    // snprintf takes its decimal sign from the C locale's numeric category; a German one would
    // give "2,5".
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
    EXPECT_STREQ(buffer, "2.5");
}

TEST(TranslationEmptyTest, AFolderWithoutCataloguesOffersEnglishOnly) {
    testsupport::TempDir temp;
    platform::TTranslation translation(temp.Path());
    EXPECT_EQ(translation.Languages(), base::TStringList{"en"});
    EXPECT_EQ(platform::Translate("Yes"), "Yes");
}

}  // namespace
