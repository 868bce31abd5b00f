// Entry point of the dialog tests: a QApplication on the platform that ctest
// sets (offscreen) and the dialog layer set up as the program sets it up.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Dialog.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef VARNOLINK_SCREENSHOT_DIR
    if (!std::getenv("VARNOLINK_SCREENSHOTS"))
        ::setenv("VARNOLINK_SCREENSHOTS", VARNOLINK_SCREENSHOT_DIR, 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("varnolink");
    AfxInitDialogLayer();
    return RUN_ALL_TESTS();
}
