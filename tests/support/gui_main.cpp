// Entry point of the dialog tests: a QApplication on the platform that ctest
// sets (offscreen) and the dialog layer set up as the program sets it up.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Dialog.h"

// ThreadSanitizer settings for every dialog test. Qt's own libraries are not
// built with ThreadSanitizer: it cannot see the locking inside them (QMutex
// waits on futexes directly), so the memory hand-overs between Qt's own
// threads (its thread pool, used for painting) look like races to the
// allocator's interceptors. Interceptors called from such libraries are
// left unchecked; every access made by our code still is. Options given in
// TSAN_OPTIONS are added to these. Without ThreadSanitizer nothing reads it.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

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
