/* Preloaded into the reference terminal by gtkterm_reference.py: a
 * pseudo-terminal has no modem lines, and the terminal closes its port when
 * reading them fails. On a descriptor that is a terminal, this answers the
 * modem-line requests with fixed lines (DSR, CTS and CD up) when the kernel
 * refuses them; every other request goes to the C library unchanged. The
 * receive path (read) is not touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    va_list ap;
    void* arg;
    int rc;

    va_start(ap, request);
    arg = va_arg(ap, void*);
    va_end(ap);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    rc = real(fd, request, arg);
    if (rc == -1 && (errno == ENOTTY || errno == EINVAL) && isatty(fd)) {
        if (request == TIOCMGET && arg) {
            *(int*)arg = TIOCM_DSR | TIOCM_CTS | TIOCM_CD | TIOCM_DTR | TIOCM_RTS;
            return 0;
        }
        if (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
            return 0;
    }
    return rc;
}
