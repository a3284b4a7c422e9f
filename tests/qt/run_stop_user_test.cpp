// Stop clicked in the real window during a run: while the question is open
// no further photo is given to a worker (the rows of the run panel name the
// photo each worker holds), and No lets the run go on to its end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>
#include <string>

#include "imaging/image_functions.h"
#include "tests/qt/main_window_fixture.h"

namespace {

namespace fs = std::filesystem;

int Outputs(const std::string& folder) {
    std::error_code code;
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder, code))
        if (entry.path().extension() == ".jpg") ++n;
    return n;
}

TEST_F(MainWindowUserTest, NoPhotoIsStartedWhileTheStopQuestionIsOpen) {
    constexpr int kPhotos = 48;
    const std::string src = tmp.File("photos");
    fs::create_directory(src);
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(900, 600, imaging::ifR8G8B8, image));
    std::uint32_t seed = 7;
    for (std::uint8_t& b : image.Bits) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    for (int i = 0; i < kPhotos; ++i)
        ASSERT_TRUE(imaging::SaveImageToFile(src + "/p" + std::to_string(100 + i) + ".jpg", image));
    Open(src);
    const std::string target = src + "/Resampled";

    QPushButton* start = Find<QPushButton>("btStart");
    QPushButton* stop = Find<QPushButton>("btStopResampling");
    QTest::mouseClick(start, Qt::LeftButton);
    // Stop once the first photos are written and the run is well under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Outputs(target) < 2 && form.Batch.RunActive && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(5);
    ASSERT_TRUE(form.Batch.RunActive) << "the run ended before Stop could be clicked";
    ASSERT_TRUE(stop->isVisible());

    // The photos the workers' rows name: a photo is named in a row when it
    // is handed to that worker.
    const auto named = [this] {
        std::set<std::string> names;
        for (int row = 1; row <= 8; ++row) {
            const std::string text =
                Find<QLabel>(("lbThread" + std::to_string(row) + "Text").c_str())->text().toStdString();
            // The line starts with the photo's name ("p123.jpg  (0.5 MPix) ...").
            const std::size_t end = text.find(".jpg");
            if (text.starts_with("p") && end != std::string::npos) names.insert(text.substr(0, end + 4));
        }
        return names;
    };
    bool asked = false;
    std::set<std::string> whenAsked, startedMeanwhile;
    std::string question;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != "frmQVMessagebox" || asked) return;
        asked = true;
        watch.stop();
        question = box->findChild<QLabel*>("stText")->text().toStdString();
        whenAsked = named();
        // The workers finish the photos they hold; while the person reads,
        // no row is given another one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            QTest::qWait(10);
            for (const std::string& name : named())
                if (!whenAsked.contains(name)) startedMeanwhile.insert(name);
        }
        QTest::mouseClick(box->findChild<QPushButton*>("btNo"), Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    WaitForRunEnd();

    ASSERT_TRUE(asked) << "no question was asked";
    EXPECT_EQ(question, "Are you sure to stop the process?");
    EXPECT_FALSE(whenAsked.empty());
    EXPECT_TRUE(startedMeanwhile.empty()) << "photos started while the question was open: "
                                          << *startedMeanwhile.begin();
    // No: the run went on to its end.
    EXPECT_EQ(Outputs(target), kPhotos);
    EXPECT_TRUE(start->isVisible());
}

}  // namespace
