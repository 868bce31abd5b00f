#include "Dialog.h"
#include "PortRecording.h"
#include "TerminalApp.h"

int main(int argc, char** argv) {
    applyProcessPolicy();
    theApp.m_bRecord = takeRecordOption(argc, argv);
    return AfxRunApplication(argc, argv, "varnolink", "org.varnolink.varnolink",
                             [] { theApp.InitInstance(); });
}
