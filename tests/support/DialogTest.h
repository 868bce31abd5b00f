#pragma once
// Fixture for tests of the main dialog, on either backend (Qt offscreen on
// Linux, Win32 under Wine). Boxes and the file dialog are answered as in
// every test of the dialog layer (DialogLayerTest.h). Each test gets a fresh
// dialog, a fresh folder for the capture log (ScopedLogHome) and the test
// ports (TestPorts: on Linux port links under a temporary XDG_CONFIG_HOME,
// with COM1 pointing at /dev/null). Controls are the framework's windows:
// item(id), their texts through ControlText.h, the operator's hand through
// ControlInput.h.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ControlInput.h"
#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "Globals.h"
#include "LinePeer.h"
#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "TestHost.h"

// Test programs built for Qt alone that still look into the toolkit's
// widgets get them from item() until they speak the framework's API.
#ifdef VARNOLINK_TEST_QT_WIDGETS
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "PtyPair.h"
#include "WndQt.h"
#endif

class DialogTest : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        m_stateHome = std::filesystem::temp_directory_path() /
                      ("vl-state-" + processTag() + "-" + std::to_string(++s_counter));
        std::filesystem::create_directories(m_stateHome);
        m_logHome = std::make_unique<ScopedLogHome>(m_stateHome);
        m_links = std::make_unique<TestPorts>();
        ResetProcessState();
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
    }

    void TearDown() override {
        m_dlg.reset();
        ResetProcessState();
        m_links.reset();
        m_logHome.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_stateHome, ec);
        DialogLayerTest::TearDown();
    }

    // Puts the process-wide objects back as they are at program start.
    static void ResetProcessState() {
        g_Port.Close();
        g_CaptureLog.Close();
        g_bDTR = false;
        g_bRTS = false;
        g_nSendLen = 0;
        g_nRecvLen = 0;
        g_bCapturing = 0;
        g_nPacketBytes = 0;
        g_nPayloadLen = 0;
        g_strCaptureText.Empty();
        g_ScriptFile.Close();
        g_ScriptFile.SetSink(nullptr);
        g_ScriptFile.m_nCount = 0;
        g_ScriptFile.m_nLength = 0;
        g_ScriptFile.m_strPath.Empty();
        g_ProbeFile.Close();
    }

    CTerminalDlg& dlg() { return *m_dlg; }
#ifdef VARNOLINK_TEST_QT_WIDGETS
    QWidget* item(int id) {
        return QtWidget(m_dlg->GetDlgItem(id));
    }
#else
    CWnd* item(int id) {
        return m_dlg->GetDlgItem(id);
    }
#endif
    std::string text(int id) {
        return controlText(m_dlg->GetDlgItem(id));
    }
    // Writes a control's text as the operator would leave it.
    void setText(int id, std::string_view value) {
        setControlText(m_dlg->GetDlgItem(id), value);
    }
    // A click as the control sends it.
    void click(int id) {
        m_dlg->SendCommand(id);
    }

    std::filesystem::path m_stateHome;
    std::unique_ptr<ScopedLogHome> m_logHome;
    std::unique_ptr<TestPorts> m_links;
    std::unique_ptr<CTerminalDlg> m_dlg;
    static inline int s_counter = 0;
};
