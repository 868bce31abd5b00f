#include "MessageMap.h"

const MsgEntry* findMessageEntry(const MessageMap& map, MsgKind kind, UINT id) {
    for (const MsgEntry& entry : map) {
        if (entry.kind != kind)
            continue;
        // The other kinds ignore the range: ON_WM_TIMER stores 0 to 0, yet its entry takes timer
        // 5, and the handler sorts the IDs out.
        const bool idMatters =
            kind == MsgKind::Clicked || kind == MsgKind::EditChange || kind == MsgKind::SelChange;
        if (idMatters && (id < entry.idFirst || id > entry.idLast))
            continue;
        return &entry;
    }
    return nullptr;
}
