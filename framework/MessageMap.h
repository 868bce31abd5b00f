#pragma once
// Message maps: a dialog class lists the messages and notifications it
// handles, and the dialog delivers each one, on the dialog thread, to the
// first entry that matches.

#include <cstdint>
#include <vector>

#include "afxtypes.h"

class CDialog;

enum class MsgKind {
    Clicked,      // BN_CLICKED of a button, check box or radio button
    EditChange,   // EN_CHANGE of an edit control
    SelChange,    // CBN_SELCHANGE of a combo box
    Timer,        // WM_TIMER; argument: the timer ID
    SysCommand,   // WM_SYSCOMMAND; arguments: command ID, second parameter
    Paint,        // WM_PAINT
    QueryDragIcon // WM_QUERYDRAGICON
};

struct MsgEntry {
    MsgKind kind;
    UINT idFirst;
    UINT idLast;
    void (*handler)(CDialog* dialog, UINT arg, std::intptr_t param);
};
using MessageMap = std::vector<MsgEntry>;

#define DECLARE_MESSAGE_MAP() const MessageMap& GetMessageMap() const override;
#define BEGIN_MESSAGE_MAP(theClass)                                                                          \
    const MessageMap& theClass::GetMessageMap() const {                                                      \
        using ThisClass = theClass;                                                                          \
        static const MessageMap map = {
#define END_MESSAGE_MAP()                                                                                    \
    }                                                                                                        \
    ;                                                                                                        \
    return map;                                                                                              \
    }
#define ON_BN_CLICKED(id, fn)                                                                                \
    MsgEntry{MsgKind::Clicked, UINT(id), UINT(id),                                                           \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_COMMAND_RANGE(idFirst, idLast, fn)                                                                \
    MsgEntry{MsgKind::Clicked, UINT(idFirst), UINT(idLast),                                                  \
             [](CDialog* d, UINT id, std::intptr_t) { static_cast<ThisClass*>(d)->fn(id); }},
#define ON_EN_CHANGE(id, fn)                                                                                 \
    MsgEntry{MsgKind::EditChange, UINT(id), UINT(id),                                                        \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_CBN_SELCHANGE(id, fn)                                                                             \
    MsgEntry{MsgKind::SelChange, UINT(id), UINT(id),                                                         \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_WM_TIMER()                                                                                        \
    MsgEntry{MsgKind::Timer, 0, 0,                                                                           \
             [](CDialog* d, UINT id, std::intptr_t) { static_cast<ThisClass*>(d)->OnTimer(id); }},
#define ON_WM_SYSCOMMAND()                                                                                   \
    MsgEntry{MsgKind::SysCommand, 0, 0,                                                                      \
             [](CDialog* d, UINT id, std::intptr_t p) { static_cast<ThisClass*>(d)->OnSysCommand(id, p); }},
#define ON_WM_PAINT()                                                                                        \
    MsgEntry{MsgKind::Paint, 0, 0,                                                                           \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->OnPaint(); }},
// No window system here asks for a drag icon; the entry keeps the handler
// bound, and its icon goes unused.
#define ON_WM_QUERYDRAGICON()                                                                                \
    MsgEntry{MsgKind::QueryDragIcon, 0, 0,                                                                   \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->OnQueryDragIcon(); }},

// Window-menu commands that the default processing knows (on Windows,
// <windows.h> defines them).
#ifndef _WIN32
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_CLOSE = 0xF060;
#endif

// The entry that handles kind from control id (the id matters only for
// control notifications), or null.
const MsgEntry* findMessageEntry(const MessageMap& map, MsgKind kind, UINT id);
