// What the Win32 backend makes of a template and of the operator's input:
// native controls with the template's classes, IDs, styles and tab order,
// the dialog font, the keys as the framework defines them, and the window
// menu. Input goes in as the system delivers it (messages through the
// dialog loop), never through the framework's own calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Dialog.h"
#include "DialogLayerTest.h"
#include "DialogUnitsWin32.h"
#include "DialogWindowWin32.h"
#include "TextCodec.h"

// After <windows.h>, which it needs.
#include <commctrl.h>

namespace {

constexpr int kRun = 5201;
constexpr int kField = 5202;
constexpr int kBox = 5203;
constexpr int kList = 5204;
constexpr int kRadioA = 5205;
constexpr int kRadioB = 5206;
constexpr int kCheck = 5207;
constexpr UINT kAboutItem = 0x0010;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefPushButton, "OK", 150, 7, 50, 14, kTab | WS_GROUP},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 150, 25, 50, 14, kTab},
    {kRun, ControlKind::PushButton, "Run", 150, 43, 50, 14, kTab},
    {kField, ControlKind::Edit, "start", 7, 7, 60, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
    {kBox, ControlKind::Edit, "", 7, 25, 120, 30,
     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL},
    {kList, ControlKind::ComboBox, "", 7, 60, 100, 60, kTab | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {-1, ControlKind::GroupBox, "Group", 105, 12, 44, 40, WS_VISIBLE},
    {kRadioA, ControlKind::AutoRadioButton, "A", 110, 20, 30, 10, kTab | WS_GROUP},
    {kRadioB, ControlKind::AutoRadioButton, "B", 110, 32, 30, 10, WS_VISIBLE},
    {kCheck, ControlKind::AutoCheckBox, "Check", 110, 60, 40, 10, kTab | WS_GROUP},
    {-1, ControlKind::Label, "Label", 110, 75, 40, 8, WS_VISIBLE},
};
constexpr DialogTemplate kTemplate{
    8, "Win32",  "新細明體", 9, 210, 90, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0, kControls};

class Win32Dlg : public CDialog {
public:
    Win32Dlg() : CDialog(&kTemplate) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, kAboutItem, "關於(&A)...");
        }
        return TRUE;
    }
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    void OnRun() { ++runs; }
    void OnFieldChange() { ++fieldChanges; }
    // Paints nothing of its own, and leaves the rest to the system.
    void OnPaint() {
        ++paints;
        if (paintDefault)
            Default();
    }
    void OnSysCommand(UINT nID, std::intptr_t) {
        commands.push_back(nID);
        if ((nID & 0xFFF0) != kAboutItem)
            Default();
    }
    HWND item(int id) { return Win32Handle(GetDlgItem(id)); }
    int oks = 0, cancels = 0, runs = 0, fieldChanges = 0, paints = 0;
    bool paintDefault = true;
    std::vector<UINT> commands;
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(Win32Dlg)
ON_BN_CLICKED(kRun, OnRun)
ON_EN_CHANGE(kField, OnFieldChange)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
END_MESSAGE_MAP()
// clang-format on

std::wstring className(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

std::string windowText(HWND h) {
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
    const int n = GetWindowTextW(h, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return utf16ToBytes(text, false);
}

// Holds Ctrl and Shift down for the thread as the next key press reads them.
void setModifiers(bool ctrl, bool shift) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
}

} // namespace

class DialogWin32Test : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        ASSERT_TRUE(m_dlg.Create());
        m_hDlg = Win32Window(m_dlg);
        ASSERT_NE(m_hDlg, nullptr);
    }
    void TearDown() override {
        setModifiers(false, false);
        m_dlg.DestroyWindow();
        DialogLayerTest::TearDown();
    }
    // A key pressed with focus on the control, through the dialog loop.
    void press(int id, WPARAM vk, bool ctrl = false, bool shift = false) {
        HWND target = m_dlg.item(id);
        if (className(target) == L"ComboBox")
            target = GetWindow(target, GW_CHILD); // its edit field has the focus
        SetFocus(target);
        setModifiers(ctrl, shift);
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        bool served = false;
        PostMessageW(m_hDlg, WM_NULL, 0, 0);
        PumpUntil([&] { return !GetQueueStatus(QS_POSTMESSAGE) && (served = true); });
        setModifiers(false, false);
        EXPECT_TRUE(served);
    }
    Win32Dlg m_dlg;
    HWND m_hDlg = nullptr;
};

TEST_F(DialogWin32Test, ControlsAreNativeWithTheTemplatesIdsStylesAndTabOrder) {
    struct Expect {
        const wchar_t* cls;
        DWORD typeStyle; // the low bits that make the control what it is
    };
    auto expected = [](ControlKind kind) -> Expect {
        switch (kind) {
        case ControlKind::DefPushButton:
            return {L"Button", BS_DEFPUSHBUTTON};
        case ControlKind::PushButton:
            return {L"Button", BS_PUSHBUTTON};
        case ControlKind::AutoRadioButton:
            return {L"Button", BS_AUTORADIOBUTTON};
        case ControlKind::AutoCheckBox:
            return {L"Button", BS_AUTOCHECKBOX};
        case ControlKind::GroupBox:
            return {L"Button", BS_GROUPBOX};
        case ControlKind::Edit:
            return {L"Edit", 0};
        case ControlKind::Label:
        case ControlKind::Icon:
            return {L"Static", 0};
        case ControlKind::ComboBox:
            return {L"ComboBox", CBS_DROPDOWN};
        }
        return {};
    };
    std::vector<HWND> tabStops;
    for (const CDialog::Control& c : m_dlg.Controls()) {
        HWND h = Win32Handle(c.wnd);
        const Expect e = expected(c.tmpl->kind);
        EXPECT_EQ(className(h), e.cls) << c.tmpl->text;
        EXPECT_EQ(GetParent(h), m_hDlg) << c.tmpl->text;
        EXPECT_EQ(GetDlgCtrlID(h), c.tmpl->id) << c.tmpl->text;
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
        if (c.tmpl->kind != ControlKind::Edit && c.tmpl->kind != ControlKind::Label) {
            EXPECT_EQ(style & 0xF, e.typeStyle) << c.tmpl->text;
        }
        for (DWORD bit : {DWORD(WS_TABSTOP), DWORD(WS_GROUP), DWORD(WS_VISIBLE), DWORD(ES_MULTILINE)}) {
            if (c.tmpl->kind == ControlKind::Edit || bit != ES_MULTILINE) {
                EXPECT_EQ(style & bit, c.tmpl->style & bit) << c.tmpl->text << " bit " << bit;
            }
        }
        if (c.tmpl->style & WS_TABSTOP)
            tabStops.push_back(h);
    }
    // Tab goes through the tab stops in template order, and round again.
    std::vector<HWND> visited;
    HWND at = tabStops.back();
    for (size_t i = 0; i < tabStops.size(); ++i)
        visited.push_back(at = GetNextDlgTabItem(m_hDlg, at, FALSE));
    EXPECT_EQ(visited, tabStops);
}

TEST_F(DialogWin32Test, DialogTakesTheTemplateFontOrItsMingStandIn) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_hDlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(lf.lfFaceName)), dialogFontFace("新細明體"));
    // Every control shows the dialog's font; in a stand-in Ming face the
    // fixed texts show it smaller (controlFont), the boxes' texts as it is.
    HFONT text = controlFont(m_hDlg);
    if (text) {
        LOGFONTW small{};
        ASSERT_NE(GetObjectW(text, sizeof small, &small), 0);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(small.lfFaceName)),
                  std::u16string(reinterpret_cast<const char16_t*>(lf.lfFaceName)));
        EXPECT_LT(std::abs(small.lfHeight), std::abs(lf.lfHeight));
    }
    for (const CDialog::Control& c : m_dlg.Controls()) {
        const bool box = c.tmpl->kind == ControlKind::Edit || c.tmpl->kind == ControlKind::ComboBox ||
                         c.tmpl->kind == ControlKind::Icon;
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Win32Handle(c.wnd), WM_GETFONT, 0, 0)),
                  box || !text ? font : text)
            << c.tmpl->text;
    }
}

TEST_F(DialogWin32Test, ControlsInputReachesTheMap) {
    SendMessageW(m_dlg.item(kRun), BM_CLICK, 0, 0);
    EXPECT_EQ(m_dlg.runs, 1);
    const int changes = m_dlg.fieldChanges;
    SetWindowTextW(m_dlg.item(kField), L"typed");
    EXPECT_EQ(m_dlg.fieldChanges, changes + 1);
    // The close box is Cancel.
    SendMessageW(m_hDlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(m_dlg.cancels, 1);
}

TEST_F(DialogWin32Test, KeysDoWhatTheFrameworkDefines) {
    struct Row {
        const char* name;
        int focus;
        WPARAM key;
        bool ctrl, shift;
        int oks, cancels, runs;
        const char* boxText; // the multi-line box afterwards
    };
    const Row rows[] = {
        {"Enter in a field is OK", kField, VK_RETURN, false, false, 1, 0, 0, ""},
        {"Enter in the multi-line box is OK", kBox, VK_RETURN, false, false, 1, 0, 0, ""},
        {"Shift+Enter does what Enter does", kBox, VK_RETURN, false, true, 1, 0, 0, ""},
        {"Enter in the combo box is OK", kList, VK_RETURN, false, false, 1, 0, 0, ""},
        {"Enter on a radio button is OK", kRadioA, VK_RETURN, false, false, 1, 0, 0, ""},
        {"Enter on the check box is OK", kCheck, VK_RETURN, false, false, 1, 0, 0, ""},
        {"Enter on a push button presses it", kRun, VK_RETURN, false, false, 0, 0, 1, ""},
        {"Ctrl+Enter in the multi-line box breaks the line", kBox, VK_RETURN, true, false, 0, 0, 0, "\r\n"},
        {"Ctrl+Enter in a field does nothing", kField, VK_RETURN, true, false, 0, 0, 0, ""},
        {"Escape is Cancel", kField, VK_ESCAPE, false, false, 0, 1, 0, ""},
    };
    for (const Row& row : rows) {
        m_dlg.oks = m_dlg.cancels = m_dlg.runs = 0;
        SetWindowTextW(m_dlg.item(kBox), L"");
        press(row.focus, row.key, row.ctrl, row.shift);
        EXPECT_EQ(m_dlg.oks, row.oks) << row.name;
        EXPECT_EQ(m_dlg.cancels, row.cancels) << row.name;
        EXPECT_EQ(m_dlg.runs, row.runs) << row.name;
        EXPECT_EQ(windowText(m_dlg.item(kBox)), row.boxText) << row.name;
    }
}

TEST_F(DialogWin32Test, WindowMenuHoldsTheItemAndItsCommandReachesTheMap) {
    HMENU menu = GetSystemMenu(m_hDlg, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), kAboutItem);
    wchar_t text[64] = {};
    GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(utf16ToBytes(reinterpret_cast<const char16_t*>(text), false), "關於(&A)...");
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, count - 2, TRUE, &separator);
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

    SendMessageW(m_hDlg, WM_SYSCOMMAND, kAboutItem, 0);
    EXPECT_EQ(m_dlg.cancels, 0);
    // A command the map passes on gets the system's handling: Close is Cancel.
    SendMessageW(m_hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(m_dlg.commands, (std::vector<UINT>{kAboutItem, SC_CLOSE}));
    EXPECT_EQ(m_dlg.cancels, 1);
}

// However the dialog's Paint handler goes, its controls still paint
// themselves after it, and the dialog is not asked to paint again and again.
TEST_F(DialogWin32Test, ControlsPaintAfterTheDialogsPaintHandler) {
    static int childPaints;
    auto countPaints = [](HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) -> LRESULT {
        if (msg == WM_PAINT)
            ++childPaints;
        return DefSubclassProc(h, msg, w, l);
    };
    ASSERT_TRUE(SetWindowSubclass(m_dlg.item(kRun), countPaints, 1, 0));
    for (bool paintDefault : {true, false}) {
        m_dlg.paintDefault = paintDefault;
        childPaints = 0;
        m_dlg.paints = 0;
        RedrawWindow(m_hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        EXPECT_TRUE(PumpUntil([&] { return childPaints > 0; })) << paintDefault;
        PumpFor(std::chrono::milliseconds(50));
        EXPECT_GE(m_dlg.paints, 1) << paintDefault;
        EXPECT_LE(m_dlg.paints, 2) << paintDefault;
    }
    RemoveWindowSubclass(m_dlg.item(kRun), countPaints, 1);
}

namespace {

// Run by DoModal: once it ticks, it presses the keys of its row in the
// field, one after the other, and ends on OK or Cancel.
class ModalKeysDlg : public Win32Dlg {
public:
    struct Press {
        WPARAM key;
        bool ctrl;
    };
    BOOL OnInitDialog() override {
        Win32Dlg::OnInitDialog();
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT) {
        if (next >= presses.size())
            return;
        const Press p = presses[next++];
        HWND field = item(kField);
        SetFocus(field);
        setModifiers(p.ctrl, false);
        PostMessageW(field, WM_KEYDOWN, p.key, 1);
        // The modifiers are let go once the key press has been served.
        PostMessageW(field, WM_NULL, 0, 0);
    }
    void OnOK() override {
        Win32Dlg::OnOK();
        EndDialog(IDOK);
    }
    void OnCancel() override {
        Win32Dlg::OnCancel();
        EndDialog(IDCANCEL);
    }
    std::vector<Press> presses;
    size_t next = 0;
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(ModalKeysDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()
// clang-format on

} // namespace

class ModalKeysTest : public DialogLayerTest {
protected:
    void TearDown() override {
        setModifiers(false, false);
        DialogLayerTest::TearDown();
    }
};

// The dialog manager's own modal loop (DoModal) hands the keys to the
// framework first, as the tests' loop does: Ctrl+Enter in a field, which the
// dialog manager would take for Enter, does nothing there.
TEST_F(ModalKeysTest, ModalLoopHandsTheKeysToTheFrameworkFirst) {
    struct Row {
        const char* name;
        std::vector<ModalKeysDlg::Press> presses;
        int result, oks, cancels;
    };
    const Row rows[] = {
        {"Enter is OK", {{VK_RETURN, false}}, IDOK, 1, 0},
        {"Escape is Cancel", {{VK_ESCAPE, false}}, IDCANCEL, 0, 1},
        {"Ctrl+Enter in a field does nothing", {{VK_RETURN, true}, {VK_ESCAPE, false}}, IDCANCEL, 0, 1},
    };
    for (const Row& row : rows) {
        ModalKeysDlg dlg;
        dlg.presses = row.presses;
        EXPECT_EQ(dlg.DoModal(), row.result) << row.name;
        EXPECT_EQ(dlg.oks, row.oks) << row.name;
        EXPECT_EQ(dlg.cancels, row.cancels) << row.name;
        setModifiers(false, false);
    }
}
