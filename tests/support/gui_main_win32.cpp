// Entry point of the dialog tests over the Win32 backend: the dialog layer
// set up as the program sets it up, on this thread.

#include <gtest/gtest.h>

#include "Dialog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    AfxInitDialogLayer();
    return RUN_ALL_TESTS();
}
