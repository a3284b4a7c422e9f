#pragma once

// The application object for the suites that show windows: made for a suite
// when none exists yet, and gone when the suite ends, so that the next suite
// of the program can make its own.

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "imaging/startup.h"

class QtAppSuite : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) s_app = std::make_unique<QApplication>(s_argc, s_argv);
        imaging::InitImagingLibrary();
    }
    static void TearDownTestSuite() { s_app.reset(); }

private:
    static inline int s_argc = 1;
    static inline char s_name[16] = "qv_tests_qt";
    static inline char* s_argv[2] = {s_name, nullptr};
    static inline std::unique_ptr<QApplication> s_app;
};
