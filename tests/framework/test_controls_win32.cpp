// The Win32 backend's controls, each made with the styles a dialog template
// gives it, inside a window of the test's own: text through the byte-text
// mapping, the multi-line edit box's line breaks, bound, limit, exchanges
// and batches, radio groups, the combo box, tool tips and path labels.

#include <gtest/gtest.h>

#include "afxtypes.h" // <windows.h>, without the min and max macros

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ComboBox.h"
#include "ControlNamesWin32.h"
#include "ControlText.h"
#include "Dialog.h"
#include "Edit.h"
#include "TextCodec.h"
#include "ToolTipsWin32.h"
#include "WndWin32.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kReceiveBox = kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                              ES_AUTOVSCROLL | ES_AUTOHSCROLL;
constexpr DWORD kCombo = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL;

// The controls of one test, in a top-level window that all tests share (a
// window manager-less X server makes each new top-level window cost
// seconds under Wine); they are destroyed at the end of the test.
class Window {
public:
    Window() {
        m_hWnd = Top();
        EXPECT_NE(m_hWnd, nullptr);
    }
    // The shared top-level window; null when Wine has no display.
    static HWND Top() {
        static const HWND top = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"vlControlsTest";
            RegisterClassW(&wc);
            return CreateWindowExW(0, L"vlControlsTest", L"controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        }();
        return top;
    }
    ~Window() {
        for (HWND hCtl : m_controls)
            if (IsWindow(hCtl))
                DestroyWindow(hCtl);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Add(const wchar_t* cls, DWORD style, int x = 10, int y = 10, int cx = 300, int cy = 24,
             const wchar_t* text = L"") {
        HWND hCtl = CreateWindowExW(0, cls, text, style, x, y, cx, cy, m_hWnd, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(hCtl, nullptr);
        SendMessageW(hCtl, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        m_controls.push_back(hCtl);
        return hCtl;
    }
    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
    std::vector<HWND> m_controls;
};

std::wstring windowText(HWND hWnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The operator types one character at the end, so that the box must read
// the control back rather than the bytes it was given.
void typeAtEnd(HWND hEdit, wchar_t ch) {
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(hEdit));
    SendMessageW(hEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(hEdit, WM_CHAR, ch, 1);
}

// Shows bytes, lets the operator type 'z' at the end and returns what the
// control then reads back without it.
std::string showEditAndReadBack(HWND hEdit, const std::string& bytes) {
    setControlText(WndOf(hEdit), bytes);
    typeAtEnd(hEdit, L'z');
    std::string back = controlText(WndOf(hEdit));
    if (back.empty() || back.back() != 'z')
        return "<edit lost>";
    back.pop_back();
    return back;
}

void setClipboardText(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(mem), text.c_str(), bytes);
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}

int firstVisibleLine(HWND hEdit) {
    return static_cast<int>(SendMessageW(hEdit, EM_GETFIRSTVISIBLELINE, 0, 0));
}

std::wstring lineText(HWND hEdit, int line) {
    std::wstring text(512, L'\0');
    text[0] = static_cast<wchar_t>(text.size());
    const auto n = static_cast<size_t>(
        SendMessageW(hEdit, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data())));
    text.resize(n);
    return text;
}

// The name assistive technology reads for a window's client object.
std::wstring accessibleName(HWND hWnd) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hWnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&acc))))
        return L"<no object>";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring out = L"<no name>";
    if (SUCCEEDED(acc->get_accName(self, &name)) && name) {
        out.assign(name, SysStringLen(name));
        SysFreeString(name);
    }
    acc->Release();
    return out;
}

// Windows need a display under Wine: the test command starts Xvfb for them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Window::Top())
            GTEST_SKIP() << "no window can be made: Wine has no display (DISPLAY)";
    }
};
using ControlTextWin32 = WindowTest;
using EditWin32 = WindowTest;
using ComboBoxWin32 = WindowTest;

} // namespace

// Every byte but zero, alone and between letters, reads back as itself from
// a single-line and a multi-line edit box; the multi-line box hands back the
// bytes it was given while the operator has not edited it, and after an
// edit every byte that is not a line end. Zero ends the text. (The
// multi-line box's bytes before an edit are also checked over both backends,
// in EditBoxTest.EveryByteReadsBackAsItself.)
TEST_F(ControlTextWin32, EveryByteReadsBackAsItself) {
    Window window;
    struct Row {
        const char* name;
        DWORD style;
        bool bEditAfter;
    } rows[] = {{"SingleLine", kEdit, false}, {"MultiLine", kReceiveBox, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND hEdit = window.Add(L"Edit", row.style, 10, 10, 300, 100);
        const auto one = [](int b) { return std::string("<") + static_cast<char>(b) + ">"; };
        std::vector<int> failed;
        for (int b = 1; b < 256; ++b) {
            setControlText(WndOf(hEdit), one(b));
            if (controlText(WndOf(hEdit)) != one(b))
                failed.push_back(b);
        }
        if (row.bEditAfter) {
            // All at once; one by one only when that fails.
            std::string lines;
            for (int b = 1; b < 256; ++b)
                if (b != '\r' && b != '\n')
                    lines += one(b) + "\r\n";
            if (showEditAndReadBack(hEdit, lines) != lines) {
                for (int b = 1; b < 256; ++b)
                    if (b != '\r' && b != '\n' && showEditAndReadBack(hEdit, one(b)) != one(b))
                        failed.push_back(b);
            }
        }
        EXPECT_TRUE(failed.empty()) << failed.size() << " bytes change, the first 0x" << std::hex
                                    << (failed.empty() ? 0 : failed.front());
        std::string all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        setControlText(WndOf(hEdit), all);
        EXPECT_EQ(controlText(WndOf(hEdit)), all);
        setControlText(WndOf(hEdit), std::string("ab\0cd", 5));
        EXPECT_EQ(controlText(WndOf(hEdit)), "ab");
    }
}

// The line ends of the multi-line box, as the control shows them and as the
// box reads them back before and after the operator edits it. (Over both
// backends, EditBoxTest.LoneCrBreaks checks the lines shown and the bytes
// read back before an edit; here, the EDIT's own text and the read-back
// after one.)
TEST_F(EditWin32, LineEndsShowAsTheControlsBreaks) {
    struct Row {
        const char* name;
        bool bLoneCrBreaks;
        std::vector<std::string> appends; // shown in turn, each extending the last
        const wchar_t* shown;             // the control's own text
        std::string afterEdit;            // read back after the operator typed
    } rows[] = {
        {"CrLfIsOneBreak", false, {"a\r\nb"}, L"a\r\nb", "a\r\nb"},
        {"LfIsABreak", false, {"a\nb"}, L"a\r\nb", "a\r\nb"},
        {"LoneCrIsHidden", false, {"a\rb"}, L"ab", "ab"},
        {"LoneCrBreaksALine", true, {"a\rb"}, L"a\r\nb", "a\r\nb"},
        {"CrCrLfIsTwoBreaks", true, {"a\r\r\nb"}, L"a\r\n\r\nb", "a\r\n\r\nb"},
        {"CrThenLfInTheNextAppendIsOneBreak", true, {"a\r", "a\r\nb"}, L"a\r\nb", "a\r\nb"},
        {"LoneCrAtTheEndStaysABreak", true, {"a\r", "a\rb"}, L"a\r\nb", "a\r\nb"},
        {"BreaksAcrossAppends", false, {"a\n", "a\nb\r", "a\nb\r\nc"}, L"a\r\nb\r\nc", "a\r\nb\r\nc"},
    };
    Window window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
        CEdit(WndOf(hEdit)).SetLoneCrBreaks(row.bLoneCrBreaks);
        for (const std::string& text : row.appends) {
            setControlText(WndOf(hEdit), text);
            EXPECT_EQ(controlText(WndOf(hEdit)), text);
        }
        EXPECT_EQ(windowText(hEdit), row.shown);
        typeAtEnd(hEdit, L'z');
        EXPECT_EQ(controlText(WndOf(hEdit)), row.afterEdit + "z");
        DestroyWindow(hEdit);
    }
}

// In a bounded box, a line longer than 8,192 characters goes on in the next
// row of the control, also when it grows by appends; it reads back as the
// one line it is, before and after the operator edits the box. An unbounded
// box (the send box, whose typing limit counts every character) keeps it in
// one row.
TEST_F(EditWin32, LongLineGoesOnInRows) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
    CEdit edit(WndOf(hEdit));
    edit.SetTextBound(size_t{4} << 20);
    CString field;
    std::string bytes;
    for (const std::string& part :
         {std::string(5000, 'x'), std::string(5000, 'x'), std::string(5000, 'x'), std::string("\r\nshort")}) {
        bytes += part;
        field += part.c_str();
        edit.ExchangeText(field, false);
        ASSERT_EQ(controlText(WndOf(hEdit)), bytes);
    }
    EXPECT_EQ(windowText(hEdit),
              std::wstring(8192, L'x') + L"\r\r\n" + std::wstring(6808, L'x') + L"\r\nshort");
    EXPECT_EQ(SendMessageW(hEdit, EM_GETLINECOUNT, 0, 0), 3);
    typeAtEnd(hEdit, L'z');
    EXPECT_EQ(controlText(WndOf(hEdit)), bytes + "z");
    // Shown whole, the same rows.
    setControlText(WndOf(hEdit), bytes);
    EXPECT_EQ(windowText(hEdit),
              std::wstring(8192, L'x') + L"\r\r\n" + std::wstring(6808, L'x') + L"\r\nshort");

    HWND hSend = window.Add(L"Edit", kReceiveBox, 10, 220, 300, 100);
    setControlText(WndOf(hSend), bytes);
    EXPECT_EQ(SendMessageW(hSend, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(controlText(WndOf(hSend)), bytes);
}

// Turning lone-CR breaks on and off shows the same bytes anew. (Also in
// EditBoxTest.LoneCrBreaks over both backends, by the lines shown.)
TEST_F(EditWin32, LoneCrBreaksApplyToTheTextShown) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
    setControlText(WndOf(hEdit), "a\rb\r\nc");
    EXPECT_EQ(windowText(hEdit), L"ab\r\nc");
    CEdit(WndOf(hEdit)).SetLoneCrBreaks(true);
    EXPECT_EQ(windowText(hEdit), L"a\r\nb\r\nc");
    EXPECT_EQ(controlText(WndOf(hEdit)), "a\rb\r\nc");
    CEdit(WndOf(hEdit)).SetLoneCrBreaks(false);
    EXPECT_EQ(windowText(hEdit), L"ab\r\nc");
}

// Past the bound, whole lines go from the top until at most three quarters
// of it remain; what stays is the end of what was shown, from a line start,
// and the control shows the same. (EditBoxTest.BoundTrimsWholeLinesFromTheTop
// checks the rule over both backends; here, the EDIT's text with its soft
// breaks and a line longer than the bound.)
TEST_F(EditWin32, BoundTrimsWholeLinesFromTheTop) {
    struct Row {
        const char* name;
        size_t bound;
        std::string line; // appended again and again
        int appends;
    } rows[] = {
        {"ShortLines", 100, "line 0123\r\n", 40},
        {"LoneCrBreaks", 100, "ab\rcd\r\n", 60},
        {"LineLongerThanTheBoundGoesWhole", 50, std::string(80, 'x'), 3},
        {"LinesInSeveralRows", 40000, std::string(10000, 'y') + "\r\n", 10},
        {"LineLongerThanWhatIsKeptLosesItsOldestRows", 60000, "", 12},
        {"Utf8LineLosesItsOldestRows", 60000, "", 12},
    };
    // Digits in a cycle that no row's length divides, so that where the
    // text read back starts in the line shows.
    std::string digits;
    for (int i = 0; i < 7000; ++i)
        digits += static_cast<char>('0' + i % 7);
    rows[4].line = digits;
    // Two- and three-byte characters and a byte that is no UTF-8.
    while (rows[5].line.size() < 7000)
        rows[5].line += "\xe4\xb8\xad\xc3\xa9"
                        "abcdefghijk"
                        "\x80";
    Window window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool bRows = std::string(row.name).ends_with("LosesItsOldestRows");
        const bool bUtf8 = std::string(row.name) == "Utf8LineLosesItsOldestRows";
        HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
        CEdit edit(WndOf(hEdit));
        edit.SetTextBound(row.bound);
        const bool bLoneCrBreaks = std::string(row.name) == "LoneCrBreaks";
        edit.SetLoneCrBreaks(bLoneCrBreaks);
        CString field;
        std::string all;
        for (int i = 0; i < row.appends; ++i) {
            all += row.line;
            field += row.line.c_str();
            edit.ExchangeText(field, false);
            const std::string text = controlText(WndOf(hEdit));
            ASSERT_LE(text.size(), row.bound + row.line.size()) << "append " << i;
            ASSERT_EQ(all.substr(all.size() - text.size()), text) << "append " << i;
            // What stays starts a line, or a row of a line too long to keep.
            const size_t cut = all.size() - text.size();
            const size_t lineStart = cut == 0 ? 0 : all.rfind('\n', cut - 1) + 1; // npos + 1 is 0
            ASSERT_TRUE(text.empty() || cut == lineStart ||
                        bytesToUtf16(all.substr(lineStart, cut - lineStart), true).size() % 8192 == 0)
                << "append " << i;
            // The line's most recent rows stay.
            if (bRows) {
                ASSERT_GE(text.size(), std::min(all.size(), row.bound / 2)) << "append " << i;
            }
        }
        const std::string text = controlText(WndOf(hEdit));
        EXPECT_LT(text.size(), all.size());
        // The control shows what the box reads back, and still takes typing.
        // ASCII rows of at most 8,192 characters, each lone CR a break; the
        // UTF-8 line, one character for each sequence or stray byte.
        std::wstring shown;
        size_t column = 0;
        if (bUtf8) {
            const std::u16string chars = bytesToUtf16(text, true);
            for (size_t i = 0; i < chars.size(); ++i)
                shown += (i > 0 && i % 8192 == 0 ? L"\r\r\n" : L"") +
                         std::wstring(1, static_cast<wchar_t>(chars[i]));
        }
        for (size_t i = 0; i < text.size() && !bUtf8; ++i) {
            if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
                if (bLoneCrBreaks)
                    shown += L"\r\n", column = 0;
                continue;
            }
            if (text[i] == '\r' || text[i] == '\n') {
                shown += static_cast<wchar_t>(text[i]);
                column = 0;
                continue;
            }
            if (column == 8192)
                shown += L"\r\r\n", column = 0;
            shown += static_cast<wchar_t>(text[i]);
            ++column;
        }
        EXPECT_EQ(windowText(hEdit), shown);
        typeAtEnd(hEdit, L'z');
        EXPECT_EQ(windowText(hEdit), shown + L"z");
        DestroyWindow(hEdit);
    }
}

// The typing limit counts the text as it reads back, a line break as CR LF;
// the program's own writes are never cut by it. (The same rows run over both
// backends in EditBoxTest.LimitCountsLineBreaksAsTwoCharacters.)
TEST_F(EditWin32, LimitCountsLineBreaksAsTwoCharacters) {
    struct Row {
        const char* name;
        std::string shown; // the box's text before the operator acts
        const wchar_t* pasted;
        std::string result; // what the box then reads back
    } rows[] = {
        {"BreaksFitExactly", "", L"ab\r\ncd\r\nef", "ab\r\ncd\r\nef"},
        {"CutInsideTheLastLine", "", L"ab\r\ncd\r\nefgh", "ab\r\ncd\r\nef"},
        {"FullBoxTakesNothing", "0123456789", L"a", "0123456789"},
        {"ProgramWritesPassTheLimit", "0123456789abc", L"a", "0123456789abc"},
    };
    Window window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
        limitControlText(WndOf(hEdit), 10);
        setControlText(WndOf(hEdit), row.shown);
        EXPECT_EQ(controlText(WndOf(hEdit)), row.shown);
        const auto end = static_cast<WPARAM>(GetWindowTextLengthW(hEdit));
        SendMessageW(hEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
        setClipboardText(window.Handle(), row.pasted);
        SendMessageW(hEdit, WM_PASTE, 0, 0);
        EXPECT_EQ(controlText(WndOf(hEdit)), row.result);
        typeAtEnd(hEdit, L'x');
        EXPECT_EQ(controlText(WndOf(hEdit)), row.result);
        DestroyWindow(hEdit);
    }
}

// An exchange that extends the field appends only its tail and hands the
// same field back; an edit by the operator is read back, and the program's
// own writes never count as one (a hidden CR is still there). (The same case
// runs over both backends in EditBoxTest.ExchangeAppendsAndNoticesTheOperatorsEdits.)
TEST_F(EditWin32, ExchangeAppendsAndNoticesTheOperatorsEdits) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
    CEdit edit(WndOf(hEdit));
    CString field("one\r");
    edit.ExchangeText(field, false);
    field += "two\r\n";
    edit.ExchangeText(field, false);
    EXPECT_EQ(windowText(hEdit), L"onetwo\r\n");
    CString saved = field;
    edit.ExchangeText(saved, true);
    EXPECT_EQ(std::string(saved.GetString()), "one\rtwo\r\n");
    // A zero byte ends what is shown.
    field += std::string_view("three\0four", 10);
    edit.ExchangeText(field, false);
    EXPECT_EQ(windowText(hEdit), L"onetwo\r\nthree");

    typeAtEnd(hEdit, L'!');
    edit.ExchangeText(field, true);
    EXPECT_EQ(std::string(field.GetString()), "onetwo\r\nthree!");
    // Shown again after the edit, the field replaces what the operator typed.
    field = CString("fresh");
    edit.ExchangeText(field, false);
    EXPECT_EQ(windowText(hEdit), L"fresh");
    EXPECT_EQ(controlText(WndOf(hEdit)), "fresh");
}

// Appends held in one batch leave the view where the same appends made one
// at a time leave it: at the bottom when it was there, otherwise on the
// lines it showed, also while lines go from the top. The control does not
// repaint inside the batch and reads back what it holds at every step. (The
// view's rule runs over both backends in
// EditBoxTest.BatchedAppendsEndWhereSingleAppendsEnd; the repaint is the
// EDIT's own.)
TEST_F(EditWin32, BatchedAppendsEndWhereSingleAppendsEnd) {
    struct Row {
        const char* name;
        size_t bound; // 0: none
        int scrollTo; // -1: the view stays at the bottom
        int appends;  // appends in the batch, five lines each
    } rows[] = {
        {"AtBottom", 0, -1, 4},   {"AtBottomWhileLinesGoFromTheTop", 600, -1, 10},
        {"ScrolledUp", 0, 3, 4},  {"ScrolledUpWhileLinesGoFromTheTop", 600, 20, 8},
        {"EmptyBatch", 0, -1, 0},
    };
    const auto lines = [](int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        return text;
    };
    Window window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND hSingle = window.Add(L"Edit", kReceiveBox, 10, 10, 200, 120);
        HWND hBatched = window.Add(L"Edit", kReceiveBox, 220, 10, 200, 120);
        CEdit single(WndOf(hSingle)), batched(WndOf(hBatched));
        single.SetTextBound(row.bound);
        batched.SetTextBound(row.bound);
        CString singleField(lines(0, 30).c_str()), batchedField = singleField;
        single.ExchangeText(singleField, false);
        batched.ExchangeText(batchedField, false);
        if (row.scrollTo >= 0) {
            for (HWND h : {hSingle, hBatched})
                SendMessageW(h, EM_LINESCROLL, 0, row.scrollTo - firstVisibleLine(h));
        }
        ASSERT_EQ(firstVisibleLine(hSingle), firstVisibleLine(hBatched));
        ValidateRect(hBatched, nullptr);
        {
            CEdit::AppendBatch batch(WndOf(hBatched));
            for (int i = 0; i < row.appends; ++i) {
                const std::string tail = lines(30 + 5 * i, 5);
                singleField += tail.c_str();
                batchedField += tail.c_str();
                single.ExchangeText(singleField, false);
                batched.ExchangeText(batchedField, false);
                ASSERT_EQ(controlText(WndOf(hBatched)), controlText(WndOf(hSingle))) << "append " << i;
                EXPECT_FALSE(GetUpdateRect(hBatched, nullptr, FALSE)) << "to repaint inside the batch";
            }
        }
        if (row.appends > 0) {
            EXPECT_TRUE(GetUpdateRect(hBatched, nullptr, FALSE)) << "no repaint after the batch";
        }
        EXPECT_EQ(firstVisibleLine(hBatched), firstVisibleLine(hSingle));
        EXPECT_EQ(lineText(hBatched, firstVisibleLine(hBatched)),
                  lineText(hSingle, firstVisibleLine(hSingle)));
        const int count = static_cast<int>(SendMessageW(hBatched, EM_GETLINECOUNT, 0, 0));
        if (row.scrollTo < 0) {
            // The last line, an empty one after the final break, is in sight.
            RECT format = {};
            SendMessageW(hBatched, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
            const auto last = static_cast<int>(SendMessageW(hBatched, EM_LINEINDEX, count - 1, 0));
            const LRESULT pos = SendMessageW(hBatched, EM_POSFROMCHAR, static_cast<WPARAM>(last), 0);
            EXPECT_LT(static_cast<short>(HIWORD(pos)), format.bottom);
            EXPECT_GT(firstVisibleLine(hBatched), 0);
        } else {
            EXPECT_EQ(lineText(hBatched, firstVisibleLine(hBatched)),
                      wide(("line " + std::to_string(row.scrollTo)).c_str()));
        }
        // The operator still types into the box after the batch.
        typeAtEnd(hBatched, L'o');
        typeAtEnd(hBatched, L'k');
        EXPECT_EQ(controlText(WndOf(hBatched)), controlText(WndOf(hSingle)) + "ok");
        DestroyWindow(hSingle);
        DestroyWindow(hBatched);
    }
}

// A batch that comes right after a repaint may wait to be shown (a repaint
// of long lines is slow), but it is shown, without further changes: its
// repaint is asked for once the dialog thread serves its messages again.
// The batches' lines are as long as a Hex line, so that a paint takes time.
TEST_F(EditWin32, BatchRightAfterARepaintIsShown) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 300, 200);
    CEdit edit(WndOf(hEdit));
    edit.SetTextBound(size_t{1} << 20);
    CString field;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        UpdateWindow(hEdit);
        ASSERT_FALSE(GetUpdateRect(hEdit, nullptr, FALSE));
        {
            CEdit::AppendBatch batch(WndOf(hEdit));
            field += (std::string(3072, static_cast<char>('a' + i)) + "\r\n").c_str();
            edit.ExchangeText(field, false);
        }
        // Serves the thread's messages until the box asks for its repaint;
        // a timer of the test's own ends the wait when it never does.
        const UINT_PTR guard = SetTimer(nullptr, 0, 20000, nullptr);
        MSG msg;
        bool gaveUp = false;
        while (!GetUpdateRect(hEdit, nullptr, FALSE) && !gaveUp && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            gaveUp = msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == guard;
            if (!gaveUp)
                DispatchMessageW(&msg);
        }
        KillTimer(nullptr, guard);
        EXPECT_FALSE(gaveUp) << "the batch was never repainted";
        EXPECT_EQ(controlText(WndOf(hEdit)), std::string(field.GetString()));
    }
}

// Appending keeps the operator's selection on the characters it held and the
// columns in sight where they were, while the view follows the bottom. (The
// selection's rule runs over both backends in EditBoxTest.AppendKeepsTheSelection.)
TEST_F(EditWin32, AppendKeepsTheSelectionAndColumns) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kReceiveBox, 10, 10, 200, 120);
    CEdit edit(WndOf(hEdit));
    CString field("first line\r\n");
    edit.ExchangeText(field, false);
    SendMessageW(hEdit, EM_SETSEL, 2, 5);
    field += (std::string(400, 'x') + "\r\n" + std::string(400, 'y')).c_str();
    edit.ExchangeText(field, false);
    DWORD start = 0, end = 0;
    SendMessageW(hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(hEdit, SB_HORZ, &si));
    EXPECT_EQ(si.nPos, 0);
    // A caret at the end stays at the end.
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(hEdit));
    SendMessageW(hEdit, EM_SETSEL, length, static_cast<LPARAM>(length));
    field += "z";
    edit.ExchangeText(field, false);
    SendMessageW(hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, static_cast<DWORD>(GetWindowTextLengthW(hEdit)));
    EXPECT_EQ(end, start);
}

// Checking one radio button of a group clears the others; an index outside
// the group clears them all. Only radio buttons count as radio buttons.
TEST_F(ControlTextWin32, RadioGroupChecks) {
    Window window;
    std::vector<CWnd*> group;
    for (int i = 0; i < 3; ++i)
        group.push_back(
            WndOf(window.Add(L"Button", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0),
                             10, 10 + 30 * i, 100, 24, L"radio")));
    struct Row {
        int index;
        std::vector<bool> checked;
    } rows[] = {{1, {false, true, false}},
                {0, {true, false, false}},
                {2, {false, false, true}},
                {5, {false, false, false}},
                {-1, {false, false, false}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        setRadioGroupChecks(group, row.index);
        for (size_t i = 0; i < group.size(); ++i)
            EXPECT_EQ(isButtonChecked(group[i]), row.checked[i]) << "button " << i;
    }
    EXPECT_TRUE(isRadioButton(group[0]));
    HWND hCheck = window.Add(L"Button", kChild | BS_AUTOCHECKBOX, 10, 120, 100, 24, L"check");
    HWND hPush = window.Add(L"Button", kChild | BS_PUSHBUTTON, 10, 150, 100, 24, L"push");
    EXPECT_FALSE(isRadioButton(WndOf(hCheck)));
    EXPECT_FALSE(isRadioButton(WndOf(hPush)));
    setButtonChecked(WndOf(hCheck), true);
    EXPECT_TRUE(isButtonChecked(WndOf(hCheck)));
    setControlText(WndOf(hPush), "Set \xe4\xb8\xad");
    EXPECT_EQ(controlText(WndOf(hPush)), "Set \xe4\xb8\xad");
}

// The combo box's list and selection: insertion where asked without
// sorting or touching the field, selection shown in the field, an index
// outside the list clearing it, entries read back byte for byte.
TEST_F(ComboBoxWin32, ListAndSelection) {
    Window window;
    HWND hCombo = window.Add(L"ComboBox", kCombo, 10, 10, 200, 200);
    CComboBox combo;
    combo.Attach(WndOf(hCombo));
    setControlText(WndOf(hCombo), "typed");
    EXPECT_EQ(combo.InsertString(-1, CString("zeta")), 0);
    EXPECT_EQ(combo.InsertString(0, CString("alpha")), 0);
    EXPECT_EQ(combo.InsertString(5, CString("out")), CB_ERR);
    EXPECT_EQ(combo.InsertString(-2, CString("out")), CB_ERR);
    const std::string odd = "\xff\xfe\x80 \xe4\xb8\xad";
    EXPECT_EQ(combo.InsertStrings(1, {CString(odd), CString("mid")}), 1);
    EXPECT_EQ(combo.InsertStrings(-1, {}), 4);
    ASSERT_EQ(combo.GetCount(), 4);
    const std::string expected[] = {"alpha", odd, "mid", "zeta"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(combo.GetLBText(i).GetString()), expected[i]) << i;
    EXPECT_EQ(std::string(combo.GetLBText(4).GetString()), "");
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(controlText(WndOf(hCombo)), "typed");

    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(controlText(WndOf(hCombo)), odd);
    // The chosen entry stays chosen while others go in before it.
    EXPECT_EQ(combo.InsertString(0, CString("first")), 0);
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.SetCurSel(9), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(controlText(WndOf(hCombo)), "");
    combo.SetCurSel(0);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(controlText(WndOf(hCombo)), "");
    CComboBox detached;
    EXPECT_EQ(detached.InsertString(-1, CString("x")), CB_ERR);
    EXPECT_EQ(detached.GetCount(), 0);
}

// A tip is set, changed and removed; a path label shows the whole path as
// its text and tip and elides its middle when drawn.
TEST_F(ControlTextWin32, ToolTipsAndPathLabels) {
    Window window;
    HWND hEdit = window.Add(L"Edit", kEdit);
    EXPECT_EQ(controlToolTip(hEdit), "");
    setControlToolTip(hEdit, "COM5: \xe4\xb8\xad");
    EXPECT_EQ(controlToolTip(hEdit), "COM5: \xe4\xb8\xad");
    setControlToolTip(hEdit, "COM6");
    EXPECT_EQ(controlToolTip(hEdit), "COM6");
    setControlToolTip(hEdit, "");
    EXPECT_EQ(controlToolTip(hEdit), "");

    HWND hLabel = window.Add(L"Static", kChild, 10, 50, 60, 16);
    const char* path = "C:\\users\\operator\\AppData\\Local\\varnolink\\save.txt";
    SetControlPathText(WndOf(hLabel), path);
    EXPECT_EQ(controlText(WndOf(hLabel)), path);
    EXPECT_EQ(controlToolTip(hLabel), path);
    EXPECT_EQ(GetWindowLongW(hLabel, GWL_STYLE) & SS_ELLIPSISMASK, SS_PATHELLIPSIS);
}

// Controls are named from their template: a box by the label on its left or
// the template's name, a push button by its text and that name (also after
// the program changes the text), a value label by that name and its value.
TEST_F(ControlTextWin32, AccessibleNamesFollowTheTemplate) {
    Window window;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const ControlTemplate templates[] = {
        {1, ControlKind::Label, "ComPort", 14, 23, 29, 8, kChild},
        {2, ControlKind::Edit, "", 51, 20, 50, 14, kEdit},
        {3, ControlKind::PushButton, "Set", 120, 20, 40, 14, kChild, "DTR"},
        {4, ControlKind::Label, "3/10", 14, 60, 40, 8, kChild, "Script line"},
        {5, ControlKind::Edit, "", 65, 80, 200, 14, kEdit, "Script file"},
    };
    std::vector<CDialog::Control> controls;
    for (const ControlTemplate& t : templates) {
        const wchar_t* cls = t.kind == ControlKind::Edit    ? L"Edit"
                             : t.kind == ControlKind::Label ? L"Static"
                                                            : L"Button";
        const std::wstring text = wide(t.text);
        controls.push_back(
            {&t, WndOf(window.Add(cls, t.style, t.x * 2, t.y * 2, t.cx * 2, t.cy * 2, text.c_str()))});
    }
    // Whether the system reads back a name given to a window at all.
    HWND hProbe = window.Add(L"Static", kChild, 10, 400, 50, 10, L"probe");
    IAccPropServices* services = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IAccPropServices, reinterpret_cast<void**>(&services))));
    services->SetHwndPropStr(hProbe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                             L"given");
    services->Release();
    if (accessibleName(hProbe) != L"given")
        GTEST_SKIP() << "this system's accessibility layer does not read names given to windows (Wine)";

    nameControls(controls);
    const auto name = [&](int i) {
        return accessibleName(Win32Handle(controls[static_cast<size_t>(i)].wnd));
    };
    EXPECT_EQ(name(1), L"ComPort");
    EXPECT_EQ(name(2), L"Set DTR");
    EXPECT_EQ(name(3), L"Script line 3/10");
    EXPECT_EQ(name(4), L"Script file");
    setControlText(controls[2].wnd, "Clear");
    EXPECT_EQ(name(2), L"Clear DTR");
    setControlText(controls[3].wnd, "4/10");
    EXPECT_EQ(name(3), L"Script line 4/10");
}
