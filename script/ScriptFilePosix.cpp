// What stat says of a script file.
#include <sys/stat.h>

#include <cerrno>

#include "ScriptFile.h"

ScriptFileFacts scriptFileFacts(const CString& strPath) {
    ScriptFileFacts facts;
    struct stat st {};
    if (::stat(strPath, &st) != 0) {
        facts.error = errno;
        return facts;
    }
    if (S_ISREG(st.st_mode))
        facts.kind = ScriptFileKind::Regular;
    else if (S_ISDIR(st.st_mode))
        facts.kind = ScriptFileKind::Folder;
    else if (S_ISFIFO(st.st_mode))
        facts.kind = ScriptFileKind::Fifo;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        facts.kind = ScriptFileKind::Device;
    facts.size = static_cast<ULONGLONG>(st.st_size);
    return facts;
}
