// Whole runs that write the HTML gallery: eight workers, real JPEG files,
// the description asked at the end, and the page opened in a real browser
// (headless) to see what a visitor sees.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "app/common/get_text_form.h"
#include "app/gallery/html_gen.h"
#include "base/text_encoding.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::Bytes;

// Names a gallery must cope with: quotes, a backslash, "#", "%" and
// letters beyond ASCII.
const std::vector<std::string> kNames = {
    "a plain.jpg", "it's \"quoted\".jpg", "back\\slash.jpg", "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.jpg",
    "50% #1.jpg",  "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg"};
// An EXIF text that would end the page's script and open a tag if the
// page took it as it is.
const std::string kDescription = "Say \"</script><b>bold</b>\" \\ 'x' J\xC3\xBCrgen";

class GalleryRun : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        metadata::InitMetadataLibrary();
        BatchRunTest::SetUp();
        form->Batch.Registry = &imaging::FormatRegistry();
        form->cmbNumOfThreads.SetItemIndex(0);  // "Auto": eight workers here
        form->chkGenerateHtml.SetChecked(true);
        form->chkExportMetadata.SetChecked(true);
        form->MetadataInfo.Export2Text = true;
        for (const std::string& name : kNames) AddPhoto(name);
    }

    // An 80 x 60 photo, its left half red and its right half blue, taken
    // at a date, with a description.
    void AddPhoto(const std::string& name) {
        imaging::TImageData image;
        ASSERT_TRUE(imaging::CreateImageData(80, 60, imaging::ifR8G8B8, image));
        const std::uint8_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0};
        ASSERT_TRUE(imaging::FillImageRect(image, 0, 0, 40, 60, red));
        ASSERT_TRUE(imaging::FillImageRect(image, 40, 0, 40, 60, blue));
        std::filesystem::create_directories(src);
        const std::string file = src + "/" + name;
        ASSERT_TRUE(imaging::SaveImageToFile(file, image));
        metadata::TExifData exif;
        exif.SetEnforceASCII(false);
        exif.SetDateTime(base::EncodeDateTime({2011, 7, 23, 10, 15, 30, 0}));
        exif.SetImageDescription(kDescription);
        exif.SaveToJPEG(file);
        ListSource(file);
    }

    // Answers the description prompt with text, or cancels it.
    void AnswerDescription(std::optional<std::string> text) {
        ui.QueueModal([this, text](platform::ui::TForm& prompt) {
            auto& form_ = static_cast<app::TfrmGetText&>(prompt);
            prompts.push_back(form_.Caption() + "|" + form_.lb1.Caption());
            if (text) {
                form_.edText.UserEdit(*text);
                form_.btOk.Click();
            } else {
                form_.BitBtn2.Click();
            }
        });
    }

    std::string Page() {
        const Bytes bytes = testsupport::ReadAll(Target("index.html"));
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return base::Utf16ToUtf8(units);
    }

    // What the browser makes of the page: its document after the scripts
    // ran, or a screenshot.
    std::string Chromium(const std::string& what, const std::string& query, const std::string& page = "index.html",
                         const std::string& windowSize = "1000,900") {
        const std::string profile = dir.File("profile");
        const std::string listing = dir.File("dom.html");
        const std::string url = "file://" + Target(page) + query;
        // File access lets a page of the test's own look into the gallery
        // page it frames.
        const std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu "
                                    "--disable-background-networking --disable-component-update --disable-sync "
                                    "--no-first-run --allow-file-access-from-files --window-size=" +
                                    windowSize + " --user-data-dir='" + profile + "' " + what + " '" + url +
                                    "' > '" + listing + "' 2>/dev/null";
        EXPECT_EQ(testsupport::RunCommand(command), 0) << command;
        const Bytes bytes = testsupport::ReadAll(listing);
        std::string dom(bytes.begin(), bytes.end());
        // What the script wrote, without the script's own text.
        const std::size_t start = dom.find("<script");
        const std::size_t end = dom.find("</script>", start);
        if (start != std::string::npos && end != std::string::npos) dom.erase(start, end + 9 - start);
        return dom;
    }
    // How many pixels of the picture are close to the colour.
    int PixelsOf(const std::string& png, const std::string& colour) {
        const std::string count = dir.File("count.txt");
        testsupport::RunCommand("convert '" + png + "' -fuzz 15% -fill black +opaque '" + colour +
                                "' -fill white -opaque '" + colour + "' -format '%[fx:int(mean*w*h+0.5)]' info: > '" +
                                count + "'");
        const Bytes text = testsupport::ReadAll(count);
        return base::StrToIntDef(base::Trim(std::string(text.begin(), text.end())), -1);
    }

    std::vector<std::string> prompts;
};

std::string Encoded(const std::string& name) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos)
            out += char(c);
        else
            out += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(GalleryRun, EightWorkersMakeOnePageInSourceOrderThatABrowserShows) {
    const std::string description = "Trip's \"best\" </script> \xC5\xBD\xC4\x8F\xC3\xA1r";
    AnswerDescription(description);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
    ASSERT_EQ(prompts, (std::vector<std::string>{"Project description|Specify project description"}));

    const Bytes bytes = testsupport::ReadAll(Target("index.html"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    const std::string page = Page();
    // The workers finished in any order; the page follows the source list.
    std::size_t last = 0;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const std::string entry = "files[" + std::to_string(i + 1) + "]='";
        const std::size_t at = page.find(entry);
        ASSERT_NE(at, std::string::npos) << entry;
        EXPECT_GT(at, last);
        last = at;
        imaging::TImageData thumb;
        ASSERT_TRUE(imaging::LoadImageFromFile(Target("small_" + kNames[i]), thumb)) << kNames[i];
        EXPECT_EQ(thumb.Width, 100);
        EXPECT_EQ(thumb.Height, 100);
        EXPECT_TRUE(std::filesystem::exists(Target(kNames[i].substr(0, kNames[i].size() - 4) + "_metadata.txt")));
    }
    EXPECT_EQ(page.find("</script>"), std::string::npos) << "nothing in the page may end its script";

    if (!testsupport::HaveTool("chromium")) GTEST_SKIP() << "needs chromium to look at the page";
    // The index: every thumbnail, linked to its detail, with its texts.
    const std::string index = Chromium("--dump-dom", "");
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(Count(index, "src=\"" + Encoded("small_" + kNames[i]) + "\""), 1);
        EXPECT_EQ(Count(index, "href=\"?id=" + std::to_string(i + 1) + "\""), 1);
    }
    EXPECT_EQ(Count(index, "<img "), static_cast<int>(kNames.size()));
    EXPECT_EQ(Count(index, "ImageDescription=Say &quot;&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt;&quot; \\ 'x' J\xC3\xBCrgen"),
              static_cast<int>(kNames.size()))
        << index;
    EXPECT_NE(index.find("<h3>Trip's \"best\" &lt;/script&gt; \xC5\xBD\xC4\x8F\xC3\xA1r</h3>"), std::string::npos)
        << index;
    EXPECT_EQ(Count(index, "<b>"), 0) << "an EXIF text became markup";
    // And the thumbnails are really there: red halves on the screen.
    const std::string shot = dir.File("index.png");
    Chromium("--screenshot='" + shot + "'", "");
    EXPECT_GT(PixelsOf(shot, "rgb(255,0,0)"), static_cast<int>(kNames.size()) * 40 * 60);

    // The detail of the second image: its picture, its texts, where to go.
    const std::string detail = Chromium("--dump-dom", "?id=2");
    EXPECT_EQ(Count(detail, "src=\"" + Encoded(kNames[1]) + "\""), 1) << detail;
    EXPECT_NE(detail.find("2/" + std::to_string(kNames.size())), std::string::npos);
    EXPECT_EQ(Count(detail, "href=\"?id=1\""), 1);
    EXPECT_EQ(Count(detail, "href=\"?id=3\""), 1);
    EXPECT_EQ(Count(detail, "href=\"?\""), 1);
    EXPECT_NE(detail.find("<div class=\"padded\">it's \"quoted\".jpg<br>"), std::string::npos) << detail;
    EXPECT_NE(detail.find("ImageDescription=Say \"&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt;\" \\ 'x' J\xC3\xBCrgen<br>"),
              std::string::npos);
    EXPECT_NE(detail.find("DateTime=23.07.2011  10:15:30<br>"), std::string::npos);
    EXPECT_EQ(detail.find("<iframe"), std::string::npos);  // no position, no map
    const std::string detailShot = dir.File("detail.png");
    Chromium("--screenshot='" + detailShot + "'", "?id=4");
    EXPECT_GT(PixelsOf(detailShot, "rgb(255,0,0)"), 40 * 60 * 8 / 10);

    // A number that names no image shows the index.
    EXPECT_EQ(Count(Chromium("--dump-dom", "?id=99"), "<img "), static_cast<int>(kNames.size()));
}

TEST_F(GalleryRun, ACancelledDescriptionWritesNoPage) {
    AnswerDescription(std::nullopt);
    Run();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Target("index.html")));
    EXPECT_TRUE(std::filesystem::exists(Target("small_a plain.jpg")));
    // The end of the run says so, without holding anything up.
    EXPECT_NE(EndOfRun().find("index.html: The gallery page was not written, as no project description was given."),
              std::string::npos)
        << EndOfRun();
}

// A photo far larger than the window: its detail page shows it whole
// within a 1280 x 800 window, and the way back, on and out stays on the
// screen beside it.
TEST_F(GalleryRun, ALargePhotoLeavesTheNavigationOnTheScreen) {
    imaging::TImageData large;
    ASSERT_TRUE(imaging::CreateImageData(4000, 3000, imaging::ifR8G8B8, large));
    const std::uint8_t green[3] = {0, 255, 0};
    ASSERT_TRUE(imaging::FillImageRect(large, 0, 0, 4000, 3000, green));
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/wide.jpg", large));
    ListSource(src + "/wide.jpg");
    AnswerDescription("Large");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
    imaging::TImageData written;
    ASSERT_TRUE(imaging::LoadImageFromFile(Target("wide.jpg"), written));
    ASSERT_EQ(written.Width, 4000);
    if (!testsupport::HaveTool("chromium")) GTEST_SKIP() << "needs chromium to look at the page";
    // A page beside the gallery frames its detail page at the window's size
    // and writes where the links and the photo lie in it.
    const int id = static_cast<int>(kNames.size()) + 1;
    const std::string measure =
            "<html><body style=\"margin:0\"><iframe id=f src=\"index.html?id=" + std::to_string(id) +
            "\" style=\"border:0;width:1280px;height:800px\"></iframe><script>"
            "document.getElementById('f').onload=function(){var d=this.contentDocument;var out='';"
            "d.querySelectorAll('a').forEach(function(a){var r=a.getBoundingClientRect();"
            "out+='link '+a.getAttribute('href')+' '+Math.round(r.left)+' '+Math.round(r.top)+' '+"
            "Math.round(r.right)+' '+Math.round(r.bottom)+'\\n';});"
            "var r=d.querySelector('img.photo').getBoundingClientRect();"
            "out+='photo '+Math.round(r.left)+' '+Math.round(r.top)+' '+Math.round(r.right)+' '+Math.round(r.bottom)+"
            "' '+d.documentElement.clientWidth+' '+d.documentElement.clientHeight+'\\n';"
            "var p=document.createElement('pre');p.id='measured';p.textContent=out;document.body.appendChild(p);};"
            "</script></body></html>";
    testsupport::WriteAll(Target("measure.html"), Bytes(measure.begin(), measure.end()));
    const std::string dom = Chromium("--dump-dom", "", "measure.html", "1280,800");
    const std::string marker = "<pre id=\"measured\">";
    const std::size_t start = dom.find(marker);
    ASSERT_NE(start, std::string::npos) << dom;
    std::istringstream lines(dom.substr(start + marker.size(), dom.find("</pre>", start) - start - marker.size()));
    std::set<std::string> links;
    int photos = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string kind, href;
        int left = 0, top = 0, right = 0, bottom = 0;
        in >> kind;
        if (kind == "link") in >> href;
        in >> left >> top >> right >> bottom;
        ASSERT_FALSE(in.fail());
        if (kind == "photo") {
            ++photos;
            int width = 0, height = 0;
            in >> width >> height;
            EXPECT_GT(right - left, 600);  // made smaller, not to nothing
            EXPECT_LE(right, width);
            EXPECT_LE(bottom, height);
        } else {
            links.insert(href);
            EXPECT_GE(left, 0);
            EXPECT_LE(right, 1280);
            EXPECT_GE(top, 0);
            EXPECT_LE(bottom, 800);
        }
    }
    EXPECT_EQ(photos, 1);
    EXPECT_EQ(links, (std::set<std::string>{"?", "?id=" + std::to_string(id - 1)}));
}

// A run written as TIFF, which browsers do not show, still gets a page
// whose thumbnails they show: JPEG ones, named after the images.
TEST_F(GalleryRun, ThumbnailsOfATiffRunOpenInTheBrowser) {
    form->cmbOutputFormat.SetItems({"* (Same as original)", "tif (Tagged Image File Format)"});
    form->cmbOutputFormat.SetItemIndex(1);
    AnswerDescription("TIFF");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
    const std::string page = Page();
    for (const std::string& name : kNames) {
        const std::string thumb = "small_" + name.substr(0, name.size() - 4) + ".tif.jpg";
        const Bytes bytes = testsupport::ReadAll(Target(thumb));
        ASSERT_GE(bytes.size(), 2u) << thumb;
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_NE(page.find(app::ScriptText(thumb)), std::string::npos) << thumb;
    }
    if (!testsupport::HaveTool("chromium")) GTEST_SKIP() << "needs chromium to look at the page";
    const std::string shot = dir.File("index.png");
    Chromium("--screenshot='" + shot + "'", "");
    EXPECT_GT(PixelsOf(shot, "rgb(255,0,0)"), static_cast<int>(kNames.size()) * 40 * 60);
}

}  // namespace
