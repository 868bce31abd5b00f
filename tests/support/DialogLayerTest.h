#pragma once
// Fixture for tests of the dialog layer (Qt offscreen, or Win32), with
// nothing of the program: every modal box is answered through the layer's
// hook (recorded, then dismissed with OK) and the file dialog through its
// own hook, so no real modal loop ever blocks a test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DialogPump.h"
#include "FileDialog.h"
#include "MessageBox.h"

struct RecordedBox {
    std::string text;
    std::string caption;
    UINT type = 0;
    bool notice = false; // shown without anybody waiting for it (ShowNotice)
    UINT icon() const { return type & MB_ICONMASK; }
    UINT buttons() const { return type & MB_TYPEMASK; }
};

class DialogLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxSetMessageBoxHook([this](const MessageBoxCall& call) {
            m_boxes.push_back({call.text, call.caption, call.type, call.notice});
            if (m_onBox)
                m_onBox(m_boxes.back());
            return IDOK;
        });
        AfxSetAnnounceHook([this](const std::string& text) { m_announced.push_back(text); });
        CFileDialog::SetHook(nullptr);
    }

    void TearDown() override {
        AfxSetMessageBoxHook(nullptr);
        AfxSetAnnounceHook(nullptr);
        CFileDialog::SetHook(nullptr);
    }

    static bool pumpUntil(const std::function<bool()>& pred,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        return PumpUntil(pred, timeout);
    }
    static void pumpFor(std::chrono::milliseconds duration) { PumpFor(duration); }

    std::vector<RecordedBox> m_boxes;
    // What screen readers were told (CDialog::Announce), oldest first.
    std::vector<std::string> m_announced;
    std::function<void(const RecordedBox&)> m_onBox;
};
