/*
 * Checks that a form's texts follow a change of language while values set by the program or the
 * user stay. The fixture builds a form from a control table and translates it once into German; a
 * test then assigns another language and calls Execute, which works on the components seen by
 * TranslateComponent. Catalogues are keyed by the designed English text, so a switch must start
 * from that text and not from the translation on show.
 */
#include "app/common/retranslator.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/fake_ui.h"

namespace {

using namespace platform::ui;

// Items are separated by line feeds. The captions "?", "-" and "0" matter: they mark labels that
// the program fills in later.
constexpr TControlDef kControls[] = {
    // name            kind                          parent  L   T    W   H  caption        hint           items
    {"lbSize", TComponentKind::Label, "", 8, 8, 0, 0, "Size"},
    {"lbCount", TComponentKind::Label, "", 8, 30, 0, 0, "?"},
    {"lbState", TComponentKind::Label, "", 8, 50, 0, 0, "-"},
    {"lbFiles", TComponentKind::Label, "", 8, 70, 0, 0, "0"},
    {"cmbFilter", TComponentKind::ComboBox, "", 8, 90, 120, 21, "", "Filter", "None\nSharpen\nBlur"},
    {"edQuality", TComponentKind::Edit, "", 8, 120, 40, 21, "90"},
    {"edSubdir", TComponentKind::Edit, "", 8, 150, 80, 21, "Resized"},
    {"rgRotate", TComponentKind::RadioGroup, "", 8, 180, 120, 90, "Rotate", "", "None\nRight\nLeft"},
    {"cmbLNGP", TComponentKind::ComboBox, "", 8, 280, 60, 21, "", "", "en\ncs"},
};

// A catalogue per language; the words are chosen so each language differs.
class RetranslatorTest : public testing::Test {
protected:
    std::string language = "de";
    // The German entries for "90", "?", "-", "0" and "en" are there to expose a text translated by
    // mistake: a quality of 90 would turn into "neunzig". Czech has no entry for "Filter", so that
    // hint must return to its designed text.
    std::map<std::string, std::map<std::string, std::string>> catalogues = {
        {"de",
         {{"Size", "Größe"}, {"Filter", "Filter (de)"}, {"None", "Keiner"}, {"Sharpen", "Schärfen"},
          {"Blur", "Weich"}, {"Resized", "Verkleinert"}, {"Right", "Rechts"}, {"Left", "Links"},
          {"Rotate", "Drehen"}, {"90", "neunzig"}, {"?", "¿"}, {"-", "—"}, {"0", "null"}, {"en", "englisch"}}},
        {"cs",
         {{"Size", "Velikost"}, {"None", "Žádný"}, {"Sharpen", "Zaostřit"}, {"Blur", "Rozmazat"},
          {"Resized", "Zmenšené"}, {"Right", "Vpravo"}, {"Left", "Vlevo"}, {"Rotate", "Otočit"}}},
    };
    std::string Translate(std::string_view s) {
        const auto& cat = catalogues[language];
        auto it = cat.find(std::string(s));
        // A text without an entry comes back unchanged.
        return it == cat.end() ? std::string(s) : it->second;
    }

    FakeUi ui;
    TForm form{ui, {"frmMain", "Quorvane"}, kControls};
    // The function reads the current language at each call, so assigning the field is enough
    // before Execute. The form is declared above the references to its components, which need it
    // to exist first.
    app::TTP_Retranslator retranslator{[this](std::string_view s) { return Translate(s); }};
    TComponent& cmbFilter = form.Component("cmbFilter");
    TComponent& edQuality = form.Component("edQuality");
    TComponent& rgRotate = form.Component("rgRotate");

    void SetUp() override {
        cmbFilter.SetStyle(TComboStyle::DropDownList);
        cmbFilter.SetItemIndex(2);
        edQuality.SetNumbersOnly(true);
        rgRotate.SetItemIndex(1);
        // Ignored properties have to be named before the first translation, or the language codes
        // would already be replaced.
        retranslator.Ignore("cmbLNGP", "Items");
        retranslator.TranslateComponent(form);
    }
};

// The selection is kept by position, since the words change: entry 2 goes from "Blur" to "Weich"
// to "Rozmazat".
TEST_F(RetranslatorTest, ComboKeepsItsThirdEntryThroughTranslationAndSwitches) {
    EXPECT_EQ(cmbFilter.ItemIndex(), 2);
    EXPECT_EQ(cmbFilter.Text(), "Weich");
    EXPECT_EQ(cmbFilter.Hint(), "Filter (de)");
    language = "cs";
    retranslator.Execute();
    EXPECT_EQ(cmbFilter.ItemIndex(), 2);
    EXPECT_EQ(cmbFilter.Text(), "Rozmazat");
    EXPECT_EQ(cmbFilter.Items(), (base::TStringList{"Žádný", "Zaostřit", "Rozmazat"}));
    EXPECT_EQ(cmbFilter.Hint(), "Filter");
}

TEST_F(RetranslatorTest, NumbersOnlyEditKeepsItsValue) {
    EXPECT_EQ(edQuality.Text(), "90");
    edQuality.SetText("75");
    language = "cs";
    retranslator.Execute();
    EXPECT_EQ(edQuality.Text(), "75");
}

TEST_F(RetranslatorTest, PlaceholderLabelsKeepWhatTheProgramWrote) {
    // Translated once at creation like any text...
    EXPECT_EQ(form.Component("lbCount").Caption(), "¿");
    form.Component("lbCount").SetCaption("17");
    form.Component("lbState").SetCaption("Loading");
    form.Component("lbFiles").SetCaption("3");
    // This caption was designed as a real word, so what is written over it is lost at the next
    // switch, unlike in the three placeholder labels.
    form.Component("lbSize").SetCaption("scratch");
    language = "cs";
    retranslator.Execute();
    // ...but never again: the program's values stay, other texts return.
    EXPECT_EQ(form.Component("lbCount").Caption(), "17");
    EXPECT_EQ(form.Component("lbState").Caption(), "Loading");
    EXPECT_EQ(form.Component("lbFiles").Caption(), "3");
    EXPECT_EQ(form.Component("lbSize").Caption(), "Velikost");
}

TEST_F(RetranslatorTest, RadioGroupItemsTranslateAndKeepTheirSelection) {
    EXPECT_EQ(rgRotate.Items(), (base::TStringList{"Keiner", "Rechts", "Links"}));
    EXPECT_EQ(rgRotate.Caption(), "Drehen");
    language = "cs";
    retranslator.Execute();
    EXPECT_EQ(rgRotate.Items(), (base::TStringList{"Žádný", "Vpravo", "Vlevo"}));
    // Replacing the items must not clear the selected button.
    EXPECT_EQ(rgRotate.ItemIndex(), 1);
}

TEST_F(RetranslatorTest, IgnoredItemsAndUserTextAreLeftAlone) {
    // German has a word for "en", so only the Ignore call in SetUp keeps this entry.
    EXPECT_EQ(form.Component("cmbLNGP").Items(), (base::TStringList{"en", "cs"}));
    TComponent& edSubdir = form.Component("edSubdir");
    EXPECT_EQ(edSubdir.Text(), "Verkleinert");
    language = "cs";
    retranslator.Execute();
    EXPECT_EQ(edSubdir.Text(), "Zmenšené");  // untouched designed text follows the language
    // An edit by the user ends the link to the designed text, so the switch back to German no
    // longer gives "Verkleinert".
    edSubdir.UserEdit("out");
    language = "de";
    retranslator.Execute();
    EXPECT_EQ(edSubdir.Text(), "out");  // what the user typed stays
}

TEST(RetranslatorClassIgnoreTest, RadioGroupItemsCanBeLeftToTheProgram) {
    FakeUi ui;
    TForm form(ui, {"f", "Quorvane"}, kControls);
    // This function marks whatever it is given, so a text without brackets was left alone.
    app::TTP_Retranslator retranslator([](std::string_view s) {
        std::string marked = "<";
        marked.append(s).append(">");
        return marked;
    });
    // The rule covers one property of a whole class: the items stay, while the caption of the same
    // group is still translated.
    retranslator.GlobalIgnoreClassProperty("TRadioGroup", "Items");
    retranslator.TranslateComponent(form);
    EXPECT_EQ(form.Component("rgRotate").Items(), (base::TStringList{"None", "Right", "Left"}));
    EXPECT_EQ(form.Component("rgRotate").Caption(), "<Rotate>");
    EXPECT_EQ(form.Caption(), "<Quorvane>");
}

}  // namespace
