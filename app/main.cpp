/*
 * Applies the allocator settings before the dialog layer runs the application object.
 */
#include "Dialog.h"
#include "TerminalApp.h"

int main(int argc, char** argv) {
    applyProcessPolicy();
    return AfxRunApplication(argc, argv, "varnolink", "org.varnolink.varnolink",
                             [] { theApp.InitInstance(); });
}
