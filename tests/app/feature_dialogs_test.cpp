// The metadata, gallery and GPS dialogs as the main window opens them from
// their ">>" buttons, over the fake UI: what they show, what they enable,
// what Ok and Cancel keep.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/window/main_form.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;

// Each test gets a fresh fake UI and main form. ui stands before form because members are built in
// declaration order and form's initializer uses it.
class FeatureDialogs : public testing::Test {
protected:
    FakeUi ui;
    // Only two words have a translation, so a test can tell texts that pass through Translate from
    // those left alone. std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> catalogue{{"selected", "ausgewählt"}, {"text", "Text"}};
    TfrmMain form{ui};

    void SetUp() override {
        form.Translate = [this](std::string_view s) {
            // A text without an entry comes back unchanged: "all" stays "all" while "selected"
            // becomes "ausgewählt".
            auto it = catalogue.find(s);
            return it == catalogue.end() ? std::string(s) : it->second;
        };
    }
    // Clicks the button and lets the script act on the dialog it opens.
    void Open(TComponent& button, std::function<void(TForm&)> script) {
        bool shown = false;
        // Queued before the click, because the dialog runs modally inside Click and takes its
        // script from this queue. The lambda refers to locals of this call, so it has to run
        // before Open returns.
        ui.QueueModal([&](TForm& dialog) {
            shown = true;
            script(dialog);
        });
        button.Click();
        EXPECT_TRUE(shown) << button.Name() << " opened nothing";
    }
};

TEST_F(FeatureDialogs, MetadataDialogShowsEditsAndKeepsTheSettings) {
    // A reference to the main form's own settings, so the checks after Open see what the dialog
    // stored there.
    app::TMetadataInfo& info = form.MetadataInfo;
    info.Params = {"Model"};
    info.AllPars->Add("Brand");
    info.AllPars->Add("Model");
    info.AllPars->Add("ISO");
    info.NewTitle = "Holiday";
    Open(form.btMetadataSets, [&](TForm& dialog) {
        // The cast is unchecked. It relies on btMetadataSets opening exactly this type of dialog.
        auto& d = static_cast<app::TfrmMetadataSettings&>(dialog);
        EXPECT_EQ(d.Caption(), "Settings for metadata");
        EXPECT_EQ(d.rbExport.Items(), (base::TStringList{"all", "ausgewählt"}));
        EXPECT_EQ(d.rbFormat.Items(), (base::TStringList{"Text", "HTML", "<TABLE>"}));
        EXPECT_EQ(d.clbParamsList.Items(), (base::TStringList{"Brand", "Model", "ISO"}));
        // AllPars fills the list and Params decides the ticks: "Model" is in both, so row 1 is
        // ticked and row 0, "Brand", is not.
        EXPECT_TRUE(d.clbParamsList.ItemChecked(1));
        EXPECT_FALSE(d.clbParamsList.ItemChecked(0));
        EXPECT_EQ(d.edTitle.Text(), "Holiday");
        // Nothing is exported or copied yet: both halves are off.
        EXPECT_FALSE(d.rbExport.Enabled());
        EXPECT_FALSE(d.clbParamsList.Enabled());
        EXPECT_EQ(d.clbParamsList.Font().Color, 8421504u);
        EXPECT_FALSE(d.edAuthor.Enabled());
        EXPECT_FALSE(d.chkKeepThumbnail.Enabled());

        // Export switches on the format choice, but the name list also needs the second export
        // choice, "selected".
        d.chkExport.Click();
        EXPECT_TRUE(d.rbFormat.Enabled());
        EXPECT_FALSE(d.clbParamsList.Enabled());  // "all" exports every name
        d.rbExport.UserSelect(1);
        EXPECT_TRUE(d.clbParamsList.Enabled());
        EXPECT_EQ(d.clbParamsList.Font().Color, kClBlack);
        // The list opened with only "Model" ticked. Ticking row 2 and clearing row 1 leaves "ISO"
        // alone, which is what Params must hold after Ok.
        d.clbParamsList.UserCheckItem(2, true);
        d.clbParamsList.UserCheckItem(1, false);
        d.rbFormat.UserSelect(2);
        d.chkKeepMetadata.Click();
        EXPECT_TRUE(d.edAuthor.Enabled());
        EXPECT_TRUE(d.lbComments.Enabled());
        d.edAuthor.UserEdit("Jane Roe");
        d.chkKeepThumbnail.Click();
        // This one click has to end with the option off, while the click on the thumbnail box has
        // to end with its option on; the checks after Ok tell the two apart.
        d.chkAppendGPS.Click();
        d.btOk.Click();
    });
    EXPECT_TRUE(info.Export2Text);
    // LoadAll and Format hold the positions picked in the two groups: 1 is "selected", 2 is
    // "<TABLE>".
    EXPECT_EQ(info.LoadAll, 1);
    EXPECT_EQ(info.Format, 2);
    EXPECT_EQ(info.Params, (base::TStringList{"ISO"}));
    EXPECT_TRUE(info.CopyToTarget);
    EXPECT_EQ(info.NewAuthor, "Jane Roe");
    // The title was not touched in the dialog, so Ok must write back the value it was opened with.
    EXPECT_EQ(info.NewTitle, "Holiday");
    EXPECT_TRUE(info.KeepThumbnail);
    EXPECT_FALSE(info.AppendGPS);

    // Cancel keeps what Ok stored.
    Open(form.btMetadataSets, [&](TForm& dialog) {
        auto& d = static_cast<app::TfrmMetadataSettings&>(dialog);
        // Enabled without a click this time, because the dialog starts from the stored export flag
        // and choice.
        EXPECT_TRUE(d.clbParamsList.Enabled());
        d.edAuthor.UserEdit("Someone else");
        // This would turn the export off, so Export2Text staying true shows that Cancel dropped
        // the click as well as the edited author.
        d.chkExport.Click();
        d.btCancel.Click();
    });
    EXPECT_EQ(info.NewAuthor, "Jane Roe");
    EXPECT_TRUE(info.Export2Text);
}

TEST_F(FeatureDialogs, GalleryDialogOffersOkOnlyForAGalleryItCanMake) {
    app::THtmlGenSettings& settings = form.HtmlGenSettings;
    Open(form.btGenerateHtmlSets, [&](TForm& dialog) {
        auto& d = static_cast<app::TfrmHtmlGenSets&>(dialog);
        EXPECT_EQ(d.Caption(), "Settings of HTML");
        EXPECT_EQ(d.edMaxSize.Text(), "100");
        EXPECT_EQ(d.edPrefix.Text(), "small_");
        EXPECT_TRUE(d.btOk.Enabled());
        // Empty, zero, not a number and too large: each must keep Ok disabled.
        for (const char* bad : {"", "0", "abc", "99999"}) {
            d.edMaxSize.UserEdit(bad);
            EXPECT_FALSE(d.btOk.Enabled()) << bad;
        }
        d.edMaxSize.UserEdit("150");
        // A prefix of blanks counts as none. The size is valid again by now, so only the prefix
        // can hold Ok back.
        d.edPrefix.UserEdit("   ");
        EXPECT_FALSE(d.btOk.Enabled());
        // Without thumbnails neither the size nor the prefix matters.
        d.lbGenerateThumbnails.Click();  // the label stands for its box
        EXPECT_FALSE(d.lbThumbnails.Checked());
        EXPECT_FALSE(d.edMaxSize.Enabled());
        // The prefix is still blank here; Ok comes back only because thumbnails are off.
        EXPECT_TRUE(d.btOk.Enabled());
        d.lbThumbnails.Click();
        // With thumbnails on again the prefix counts once more, so a usable one has to be typed
        // before Ok can be clicked.
        d.edPrefix.UserEdit("t_");
        d.chkGeneratePhotoInfo.Click();
        // The GPS option belongs to the photo information and goes off with it.
        EXPECT_FALSE(d.chkIncludeGPS.Enabled());
        d.chkShowPosOnMap.Click();
        d.btOk.Click();
    });
    EXPECT_TRUE(settings.fIsThumbnails);
    EXPECT_EQ(settings.fMaxSize, 150);
    EXPECT_EQ(settings.fPrefix, "t_");
    EXPECT_FALSE(settings.fPhotoInfo);
    EXPECT_FALSE(settings.fGoogleMaps);
}

TEST_F(FeatureDialogs, GpsDialogAsksBeforeItsAnalysisAndKeepsOnlyWhatWasStored) {
    const testsupport::TempDir dir;
    const std::string photos = dir.File("photos");
    // The folder exists but stays empty, which leads the analysis below to its "No GPX files"
    // line.
    std::filesystem::create_directories(photos + "/tracks");
    auto photo = std::make_unique<app::TFilesList>();
    // Only the name matters: the photo is never written to disk, but its folder is the base for
    // the relative GPX folder.
    photo->FileName = photos + "/a.jpg";
    form.Files.push_back(std::move(photo));
    form.GPSSettings = {"./tracks", 2};

    // Cancel keeps the settings; the folder button starts in the GPX folder.
    Open(form.btGPSCoordinates, [&](TForm& dialog) {
        auto& d = static_cast<app::TfrmGPSCoordinates&>(dialog);
        EXPECT_EQ(d.edDirectory.Text(), "./tracks");
        EXPECT_EQ(d.edTimeShift.Text(), "2");
        EXPECT_FALSE(d.lbAnalysis.Visible());
        // While the analysis list is hidden the dialog ends 8 pixels below Ok; once the list
        // shows, it ends 8 pixels below the list.
        EXPECT_EQ(d.Height(), d.btOk.Top() + d.btOk.Height() + 8);
        // The answer has to be waiting before the click, since the folder dialog is answered
        // during it.
        ui.QueueFiles(base::TStringList{"/picked/tracks"});
        d.btDirectory.Click();
        EXPECT_EQ(d.edDirectory.Text(), "/picked/tracks");
        // The start folder is the photo's folder joined with "./tracks" as typed; the "./" is not
        // folded away.
        EXPECT_EQ(ui.Shown().back().Text, photos + "/./tracks/");
        d.edTimeShift.UserEdit("-0,25");
        d.btCancel.Click();
    });
    EXPECT_EQ(form.GPSSettings.Dir, "./tracks");
    EXPECT_EQ(form.GPSSettings.ShiftR, 2);

    // The analysis stores the edits, but only once the user agrees.
    Open(form.btGPSCoordinates, [&](TForm& dialog) {
        auto& d = static_cast<app::TfrmGPSCoordinates&>(dialog);
        d.edTimeShift.UserEdit("1,5");
        // Answering No must leave both the stored shift and the hidden list as they were.
        ui.QueueAnswer(kIdNo);
        d.btAnalysis.Click();
        EXPECT_FALSE(d.lbAnalysis.Visible());
        EXPECT_EQ(form.GPSSettings.ShiftR, 2);
        ui.QueueAnswer(kIdYes);
        d.btAnalysis.Click();
        EXPECT_EQ(ui.Shown().back().Text, "Your changes have to be saved first. Continue?");
        // The decimal comma is accepted: "1,5" is stored as 1.5 while the dialog is still open.
        EXPECT_EQ(form.GPSSettings.ShiftR, 1.5);
        ASSERT_TRUE(d.lbAnalysis.Visible());
        EXPECT_EQ(d.Height(), d.lbAnalysis.Top() + d.lbAnalysis.Height() + 8);
        EXPECT_EQ(d.lbAnalysis.Items(), base::TStringList{"No GPX files in " + photos + "/./tracks/"});
        d.btCancel.Click();
    });
    // Cancel does not take back what the analysis had already stored.
    EXPECT_EQ(form.GPSSettings.ShiftR, 1.5);
}

}  // namespace
