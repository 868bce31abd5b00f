#pragma once
// Fixture for tests of the main dialog on the offscreen platform. Boxes and
// the file dialog are answered as in every test of the dialog layer
// (DialogLayerTest.h). Each test gets a fresh dialog, a fresh
// XDG_STATE_HOME (the capture log's home) and port links under a temporary
// XDG_CONFIG_HOME, with COM1 pointing at /dev/null.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "Globals.h"
#include "PtyPair.h"
#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "WndQt.h"

class DialogTest : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        m_stateHome = std::filesystem::temp_directory_path() /
                      ("vl-state-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        std::filesystem::create_directories(m_stateHome);
        ::setenv("XDG_STATE_HOME", m_stateHome.c_str(), 1);
        m_links = std::make_unique<PortLinks>();
        ResetProcessState();
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
    }

    void TearDown() override {
        m_dlg.reset();
        ResetProcessState();
        m_links.reset();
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
    QWidget* item(int id) { return QtWidget(m_dlg->GetDlgItem(id)); }
    std::string text(int id) { return controlText(WndOf(item(id))); }
    // Writes a control's text as the operator would leave it.
    void setText(int id, std::string_view value) { setControlText(WndOf(item(id)), value); }
    // A click as the control sends it.
    void click(int id) { m_dlg->SendCommand(id); }

    std::filesystem::path m_stateHome;
    std::unique_ptr<PortLinks> m_links;
    std::unique_ptr<CTerminalDlg> m_dlg;
    static inline int s_counter = 0;
};
