#pragma once
// Fixture for tests of the main dialog on the offscreen platform. Every
// modal box is answered through the dialog layer's hook (recorded, then
// dismissed with OK) and the file dialog through its own hook, so no real
// modal loop ever blocks a test. Each test gets a fresh dialog, a fresh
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
#include "FileDialog.h"
#include "Globals.h"
#include "PtyPair.h"
#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalDlg.h"

struct RecordedBox {
    std::string text;
    std::string caption;
    UINT type = 0;
    UINT icon() const { return type & MB_ICONMASK; }
    UINT buttons() const { return type & MB_TYPEMASK; }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_stateHome = std::filesystem::temp_directory_path() /
                      ("vl-state-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        std::filesystem::create_directories(m_stateHome);
        ::setenv("XDG_STATE_HOME", m_stateHome.c_str(), 1);
        m_links = std::make_unique<PortLinks>();
        AfxSetMessageBoxHook([this](const MessageBoxCall& call) {
            m_boxes.push_back({call.text, call.caption, call.type});
            if (m_onBox)
                m_onBox(m_boxes.back());
            return IDOK;
        });
        CFileDialog::SetHook(nullptr);
        ResetProcessState();
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
    }

    void TearDown() override {
        m_dlg.reset();
        ResetProcessState();
        AfxSetMessageBoxHook(nullptr);
        CFileDialog::SetHook(nullptr);
        m_links.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_stateHome, ec);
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
    QWidget* item(int id) { return m_dlg->GetDlgItem(id); }
    std::string text(int id) { return controlText(item(id)); }
    // Writes a control's text as the operator would leave it.
    void setText(int id, std::string_view value) { setControlText(item(id), value); }
    // A click as the control sends it.
    void click(int id) { m_dlg->SendCommand(id); }

    // Processes events until pred holds or timeout passes; returns pred().
    static bool pumpUntil(const std::function<bool()>& pred,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > timeout.count())
                return pred();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Processes events for the given time (for "nothing happens" checks).
    static void pumpFor(std::chrono::milliseconds duration) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < duration.count())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    std::filesystem::path m_stateHome;
    std::unique_ptr<PortLinks> m_links;
    std::vector<RecordedBox> m_boxes;
    std::function<void(const RecordedBox&)> m_onBox;
    std::unique_ptr<CTerminalDlg> m_dlg;
    static inline int s_counter = 0;
};
