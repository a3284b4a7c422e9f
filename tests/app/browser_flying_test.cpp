// The advanced filter window over the fake UI: the tree of the catalogue,
// the controls each filter shows, the list with its drag and its room, and
// the preview of a filter being set up.

#include "app/browser/browser_flying.h"

#include <gtest/gtest.h>

#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

using platform::ui::TComponent;

class BrowserFlyingTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteAll(frames.File("b_gold.png"), {1});
        testsupport::WriteAll(frames.File("a_wood.png"), {1});
        window = std::make_unique<app::TfrmBrowserFlying>(ui, [](std::string_view t) { return std::string(t); },
                                                          frames.Path().string() + "/");
        window->LoadFilters(&info);
    }
    /// Clicks the tree node of the filter with that name.
    void Choose(std::string_view name) {
        const auto& nodes = window->tvFilters.TreeItems();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].Text == name && nodes[i].Level == 1) {
                window->tvFilters.UserSelect(static_cast<int>(i));
                return;
            }
        FAIL() << "no node " << name;
    }
    /// The names of the parameter controls shown.
    std::vector<std::string> Shown() const {
        std::vector<std::string> names;
        for (TComponent* c : window->pnlParams.Controls())
            if (c->Visible() && c->Tag() != app::kTagAlwaysShown) names.push_back(c->Name());
        return names;
    }
    std::vector<std::uint8_t> Area() const { return {info.Filters.begin(), info.Filters.begin() + info.FiltersSize}; }

    platform::ui::FakeUi ui;
    testsupport::TempDir frames;
    app::TImageInfo info;
    std::unique_ptr<app::TfrmBrowserFlying> window;
};

TEST_F(BrowserFlyingTest, TreeOffersTheCatalogueByGroupInDisplayOrder) {
    std::vector<std::string> lines;
    for (const platform::ui::TTreeItem& node : window->tvFilters.TreeItems())
        lines.push_back(std::string(static_cast<std::size_t>(node.Level) * 2, ' ') + node.Text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Basic filters", "  Sharpen", "  Gaussian smoothing", "  Glow", "  Center focus", "  Blur",
                         "  Normalize", "  Trace Contour", "  Negative", "  Emboss",
                         "Position and size", "  Position and size", "  Rotate",
                         "Edge detection", "  Edge Enhancement", "  Horizontal Edge", "  Vertical Edge",
                         "  Kirsh Horizontal", "  Kirsh Vertical", "  Laplace Edge",
                         "Colors", "  Black and White", "  Aged Newspaper",
                         "Frames", "  Simple", "  Template"}));
    EXPECT_EQ(window->lbFilterName.Caption(), "-");
    EXPECT_TRUE(Shown().empty());
}

// Each filter shows the controls of its parameters, with their defaults.
TEST_F(BrowserFlyingTest, EachFilterShowsItsOwnControls) {
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"Glow", {"lbIntenzity", "sbIntenzity", "lbIntenzityValue"}},
        {"Negative", {}},
        {"Black and White", {"lbIntenzity", "sbIntenzity", "lbIntenzityValue"}},
        {"Center focus", {"lbIntenzity", "sbIntenzity", "lbIntenzityValue", "pnlPosition"}},
        {"Position and size", {"pnlPosition"}},
        {"Rotate", {"pnlRotate"}},
        {"Simple", {"lbIntenzity", "sbIntenzity", "lbIntenzityValue", "rgFrame", "pnlColor", "pnlWidth"}},
        {"Template", {"pnlTemplate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        Choose(c.filter);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(window->lbFilterName.Caption(), c.filter);
        EXPECT_TRUE(window->btAdd.Visible());
        EXPECT_FALSE(window->btUpdate.Visible());
    }
    Choose("Center focus");
    EXPECT_EQ(window->pnlPosition.Top(), 75);
    EXPECT_EQ(window->sbSize.Max(), 50);
    EXPECT_EQ(window->sbSize.Position(), 20);
    Choose("Position and size");
    EXPECT_EQ(window->pnlPosition.Top(), 35);
    EXPECT_EQ(window->sbSize.Max(), 1000);
    EXPECT_EQ(window->sbSize.Position(), 100);
    Choose("Rotate");
    EXPECT_EQ(window->sbAngle.Position(), 50);
    EXPECT_EQ(window->lbAngleValue.Caption(), "5.0");
    EXPECT_EQ(window->sbRotNum.Position(), 1);
    Choose("Simple");
    EXPECT_EQ(window->edWidth.Text(), "10");
    EXPECT_EQ(window->rgFrame.ItemIndex(), 0);
    Choose("Template");
    EXPECT_EQ(window->cmbTemplate.Items(), (base::TStringList{"a_wood.png", "b_gold.png"}));
    EXPECT_EQ(window->cmbTemplate.ItemIndex(), 0);
    EXPECT_TRUE(window->chkCenterOnly.Checked());
    // A group is no filter.
    window->tvFilters.UserSelect(0);
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(window->btAdd.Visible());
}

// Added filters are stored in the order of the list, each in its record
// layout, and what is stored is edited again as it was.
TEST_F(BrowserFlyingTest, AddedFiltersAreStoredAndEditedAgain) {
    Choose("Sharpen");
    window->btAdd.Click();
    EXPECT_FALSE(window->btAdd.Visible());
    EXPECT_EQ(window->tvFilters.ItemIndex(), -1);
    Choose("Simple");
    window->rgFrame.UserSelect(1);
    ui.QueueAnswer(0x0000FF);  // red from the colour dialog
    window->btColor.Click();
    window->edWidth.UserEdit("12x");
    window->edWidth.Exit();
    EXPECT_EQ(window->edWidth.Text(), "10");  // not a number: the default
    window->btAdd.Click();
    Choose("Template");
    window->cmbTemplate.UserSelect(1);
    window->sbTolerance.UserSetPosition(50);
    window->chkCenterOnly.Click();
    window->btAdd.Click();
    EXPECT_EQ(window->lblAppliedFilters.Items(), (base::TStringList{"Sharpen", "Simple", "Template"}));

    window->SaveAllFilters();
    const std::vector<std::uint8_t> expected = {
        12, 0, 0, 0,                                  // Sharpen, intensity 0
        201, 0, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 0,   // Simple: ellipse, red, 10 %
        202, 0, 10, 0, 'b', '_', 'g', 'o', 'l', 'd', '.', 'p', 'n', 'g', 50, 0, 0};  // Template, 17 bytes
    EXPECT_EQ(Area(), expected);

    // Loaded again (another image, then back): a double click edits the
    // template as it was stored, centre only off.
    app::TImageInfo other;
    window->LoadFilters(&other);
    EXPECT_TRUE(window->lblAppliedFilters.Items().empty());
    window->LoadFilters(&info);
    window->lblAppliedFilters.UserSelect(2);
    EXPECT_TRUE(window->btDelete.Visible());
    window->lblAppliedFilters.UserDblClick();
    EXPECT_TRUE(window->btUpdate.Visible());
    EXPECT_EQ(window->CurrentEditFilter, 2);
    EXPECT_EQ(window->cmbTemplate.Text(), "b_gold.png");
    EXPECT_EQ(window->sbTolerance.Position(), 50);
    EXPECT_FALSE(window->chkCenterOnly.Checked());
    window->sbTolerance.UserSetPosition(70);
    window->btUpdate.Click();
    window->SaveAllFilters();
    EXPECT_EQ(Area()[info.FiltersSize - 3], 70);

    window->lblAppliedFilters.UserSelect(0);
    window->btDelete.Click();
    EXPECT_EQ(window->lblAppliedFilters.Items(), (base::TStringList{"Simple", "Template"}));
}

TEST_F(BrowserFlyingTest, DraggingMovesAnEntryToWhereItIsDropped) {
    for (const char* name : {"Sharpen", "Blur", "Emboss"}) {
        Choose(name);
        window->btAdd.Click();
    }
    int previews = 0;
    window->FUpdateProc = [&] { ++previews; };
    window->lblAppliedFilters.UserDragItem(0, -1);  // below the last entry
    EXPECT_EQ(window->lblAppliedFilters.Items(), (base::TStringList{"Blur", "Emboss", "Sharpen"}));
    window->lblAppliedFilters.UserDragItem(2, 0);
    EXPECT_EQ(window->lblAppliedFilters.Items(), (base::TStringList{"Sharpen", "Blur", "Emboss"}));
    window->lblAppliedFilters.UserDragItem(0, 1);
    EXPECT_EQ(window->lblAppliedFilters.Items(), (base::TStringList{"Blur", "Sharpen", "Emboss"}));
    EXPECT_EQ(previews, 3);
    window->SaveAllFilters();
    EXPECT_EQ(Area()[0], 53);  // Blur first
    EXPECT_EQ(Area()[4], 12);
    EXPECT_EQ(Area()[8], 43);
}

// Once the area holds 1950 bytes or more, further entries are not stored,
// so the largest record still finds room; no record is ever cut.
TEST_F(BrowserFlyingTest, EntriesStopWhenTheAreaIsNearlyFull) {
    for (const std::size_t first : {std::size_t{1949}, std::size_t{1950}}) {
        SCOPED_TRACE(first);
        // A template frame whose name makes its record exactly that long.
        app::TCustomFilterData frame;
        frame.id = 202;
        frame.template_name = std::string(first - 7, 'f');
        app::TCustomFilterData sharpen;
        sharpen.id = 12;
        app::TImageInfo full;
        std::size_t pos = 0;
        ASSERT_TRUE(frame.SaveDataToArray(full.Filters, pos));
        ASSERT_TRUE(sharpen.SaveDataToArray(full.Filters, pos));
        full.FiltersSize = static_cast<std::uint16_t>(pos);
        window->LoadFilters(&full);
        ASSERT_EQ(window->lblAppliedFilters.Items().size(), 2u);
        Choose("Emboss");
        window->btAdd.Click();
        window->SaveAllFilters(&full);
        // 1949 + 100 is not above 2049: "Sharpen" follows, then nothing more.
        EXPECT_EQ(full.FiltersSize, first == 1949 ? first + 4 : first);
        EXPECT_LE(full.FiltersSize, app::kMaxFiltersSize);
    }
}

// A filter being set up is previewed before it is added: after the list, or
// in place of the entry being edited; outside a preview it is not stored.
TEST_F(BrowserFlyingTest, PreviewShowsTheFilterBeingSetUp) {
    Choose("Sharpen");
    window->btAdd.Click();
    std::vector<std::vector<std::uint8_t>> previewed;
    window->FUpdateProc = [&] {
        window->SaveAllFilters();
        previewed.push_back(Area());
        window->LoadFilters(&info);  // the browser shows the image again: the list stays
    };
    Choose("Negative");
    window->btPreview.Click();
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0], (std::vector<std::uint8_t>{12, 0, 0, 0, 42, 0}));
    EXPECT_EQ(window->lblAppliedFilters.Items().size(), 1u);
    EXPECT_EQ(window->CurrentFilterID, 42);

    window->lblAppliedFilters.UserSelect(0);
    window->lblAppliedFilters.UserDblClick();
    window->sbIntenzity.UserSetPosition(-30);
    window->btPreview.Click();
    EXPECT_EQ(previewed[1], (std::vector<std::uint8_t>{12, 0, 0xE2, 0xFF}));
    // Stored without a preview: the list as it is.
    window->SaveAllFilters();
    EXPECT_EQ(Area(), (std::vector<std::uint8_t>{12, 0, 0, 0}));
    // Another image: what was being set up is gone.
    app::TImageInfo other;
    window->LoadFilters(&other);
    EXPECT_EQ(window->CurrentFilterID, -1);
    EXPECT_EQ(window->CurrentEditFilter, -1);
}

TEST_F(BrowserFlyingTest, MoreFramesAreSearchedForOnTheWeb) {
    Choose("Template");
    window->lbMore.Click();
    ASSERT_EQ(ui.OpenedUrls().size(), 1u);
    EXPECT_NE(ui.OpenedUrls()[0].find("frame"), std::string::npos);
}

}  // namespace
