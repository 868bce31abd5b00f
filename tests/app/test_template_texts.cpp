// Every text of the dialogs shows whole: each label's, button's, radio
// button's, check box's and group box's text fits the room its control
// draws it in, in the dialog font as this system has it (the stand-in Ming
// face where 新細明體 itself is missing), with the template's texts and with
// the texts the program writes into them later.

#include <string>
#include <utility>
#include <vector>

#include "AboutDlg.h"
#include "AppProbe.h"
#include "ControlText.h"
#include "DialogTest.h"
#include "resource.h"

namespace {

std::string withoutOuterBlanks(std::string s) {
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    return s;
}

bool drawsText(ControlKind kind) {
    switch (kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton:
    case ControlKind::AutoRadioButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::Label:
    case ControlKind::GroupBox:
        return true;
    default:
        return false;
    }
}

// Each shown control whose text does not fit, with its figures.
std::vector<std::string> cutTexts(const CDialog& dialog) {
    std::vector<std::string> cut;
    for (const CDialog::Control& c : dialog.Controls()) {
        if (!drawsText(c.tmpl->kind) || !isControlShown(c.wnd))
            continue;
        const std::string text = withoutOuterBlanks(controlText(c.wnd));
        if (text.empty())
            continue;
        const probe::PixelRect room = probe::textRoom(c.wnd);
        const int width = probe::textWidth(c.wnd, text);
        // A group box's title sits on its frame: only its width is bounded.
        const int height = c.tmpl->kind == ControlKind::GroupBox ? 0 : probe::textHeight(c.wnd);
        if (width > room.width || height > room.height)
            cut.push_back("control " + std::to_string(c.tmpl->id) + " \"" + text +
                          "\": " + std::to_string(width) + "x" + std::to_string(height) + " px in " +
                          std::to_string(room.width) + "x" + std::to_string(room.height));
    }
    return cut;
}

} // namespace

class TemplateTextsTest : public DialogTest {};

// The texts each state of the port leaves in the controls that change.
TEST_F(TemplateTextsTest, EveryTextOfTheMainDialogFitsItsControl) {
    const std::vector<std::pair<int, const char*>> states[] = {
        {}, // as the template and start-up leave them
        {{IDC_OPEN, "Setting"},
         {IDC_TOGGLE_DTR, "Clear"},
         {IDC_TOGGLE_RTS, "Set"},
         {IDC_DTR_LABEL, "DTR: 1"},
         {IDC_RTS_LABEL, "RTS: 0"},
         {IDC_SCRIPT_POS, "12 / 345"}},
        {{IDC_TOGGLE_DTR, "Set"},
         {IDC_TOGGLE_RTS, "Clear"},
         {IDC_DTR_LABEL, "DTR: 0"},
         {IDC_RTS_LABEL, "RTS: 1"}},
    };
    int nState = 0;
    for (const auto& state : states) {
        for (auto [id, text] : state)
            dlg().SetDlgItemText(id, text);
        const auto cut = cutTexts(dlg());
        EXPECT_TRUE(cut.empty()) << "state " << nState << ": " << ::testing::PrintToString(cut);
        ++nState;
    }
    probe::saveScreenshot(dlg().Window(), "main-dialog-texts");
}

TEST_F(TemplateTextsTest, EveryTextOfTheAboutBoxFitsItsControl) {
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    // The second line holds the log's path, which may be longer than the
    // box: its name holds it whole (test_accessibility); the first line
    // and the button are the template's.
    const auto cut = cutTexts(about);
    std::vector<std::string> templateCut;
    for (const std::string& c : cut)
        if (c.find("Varnolink Version") != std::string::npos || c.find("確定") != std::string::npos)
            templateCut.push_back(c);
    EXPECT_TRUE(templateCut.empty()) << ::testing::PrintToString(templateCut);
    about.DestroyWindow();
}

// The test above fails when a text is cut, as "time(s)" was cut to
// "time(s" by a font too wide for its label: the room is measured, not
// assumed.
TEST_F(TemplateTextsTest, ATextWiderThanItsLabelIsSeenAsCut) {
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "12345 / 67890 / 12345");
    const auto cut = cutTexts(dlg());
    ASSERT_EQ(cut.size(), 1u) << ::testing::PrintToString(cut);
    EXPECT_NE(cut.front().find("control " + std::to_string(IDC_SCRIPT_POS)), std::string::npos);
}

// The Chinese texts that the system draws around the dialogs (the prompts of
// the message boxes, the About item of the window menu, the About box's
// caption) show their glyphs, not boxes, in the fonts it draws them in.
TEST(SystemFontsTest, ChineseTextsAroundTheDialogsShowTheirGlyphs) {
    struct Row {
        probe::UiFont font;
        const char* text;
    } rows[] = {
        {probe::UiFont::BoxText, "請輸入一整數"},
        {probe::UiFont::BoxText, "內部應用程式錯誤"},
        {probe::UiFont::MenuText, "關於"},
        {probe::UiFont::CaptionText, "關於"},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(probe::drawsGlyphs(row.font, row.text))
            << "\"" << row.text << "\" shows as boxes in font " << static_cast<int>(row.font);
    // What a box looks like: the private use area has no glyphs.
    EXPECT_FALSE(probe::drawsGlyphs(probe::UiFont::BoxText, "\uE001\uE002"));
}
