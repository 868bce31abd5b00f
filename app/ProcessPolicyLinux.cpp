// The process's settings on Linux (applyProcessPolicy, TerminalApp.h).
#include "TerminalApp.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void applyProcessPolicy() {
    // The receive box's document reallocates its text buffer (megabytes)
    // every few megabytes shown. By default glibc maps each such block afresh
    // and unmaps it when freed, so every reallocation faults in all its pages
    // again, which costs more than the copy itself and stalls the dialog.
    // Blocks up to 32 MiB come from the heap instead, and up to 128 MiB of
    // freed heap stays for reuse.
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}
