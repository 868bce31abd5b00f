#!/usr/bin/env python3
"""GTKTerm as a black-box reference for bench_display's receive figures.

Starts its own Xvfb and, for each row, a fresh GTKTerm on a pseudo-terminal;
a peer writes bench_display's pattern into the pty's master at a fixed rate
(in writes every 5 ms) or flat out, in ASCII and in Hex (GTKTerm's
View > Hexadecimal, clicked through its menu). Measured from outside:

- taken: what the peer could write, less what still waits in the pty at
  the end (FIONREAD on the slave), a second: the rate GTKTerm read off the
  line. It is an upper bound of what GTKTerm showed: what its terminal
  widget painted cannot be read from outside. The pty holds some 15 KB, so
  a slower reader holds the peer back rather than falling behind in the pty;
  up to 11 KB of it, in the kernel's buffer, FIONREAD does not show, which
  makes at most 2 KB/s over 5 s. (GTKTerm's /proc/PID/io rchar is no
  measure: it counted 3 MB more than the peer wrote in a 2 s row, reads of
  other files.)
- overall: all the peer wrote over the time until GTKTerm settled (below),
  a second: GTKTerm can read faster than it digests and hold the rest.
- waiting: the bytes in the pty's read side when the peer stops.
- catch-up: after the peer stops, the time until the pty is empty.
- settle: after the peer stops, the time until GTKTerm's CPU use falls
  below a tenth of a core over 200 ms: it may hold more than the pty.
- CPU s per MB: GTKTerm's utime+stime (/proc/PID/stat) from the row's start
  until it settles, per MB written; Xvfb's the same, in its own column (it
  composes what GTKTerm draws).
- input: an X key press (XTEST, 'a') every 20 ms while the peer writes,
  timed until GTKTerm writes its byte to the pty (median, 99th percentile,
  worst); one press at a time.
- resident: GTKTerm's largest resident memory (VmHWM) over the row.

GTKTerm 1.2.1 closes a pseudo-terminal at once: it looks the device up in
udev (a pty's slave has no sysfs entry) and reads the modem lines
(TIOCMGET, which a pty does not have). So GTKTerm is started with the pty's
slave as its controlling terminal and opens it as /dev/tty (which udev
knows), and ptymodem.c, preloaded, answers the modem-line requests on a
terminal with fixed lines when the kernel refuses them. Nothing in its
receive path is changed.

Usage: gtkterm_reference.py [--seconds N] [--mode hex|ascii] [--peer RATE]
                            [--with-varnolink PATH/TO/bench_display]
With --with-varnolink, bench_display runs the same row (a process of its own
per row, offscreen platform) right after GTKTerm's, and the ratios are
printed at the end.
"""

import argparse
import ctypes
import functools
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [("11.5 KB/s", 11520), ("300 KB/s", 300e3), ("1 MB/s", 1e6), ("5 MB/s", 5e6), ("flat out", 0)]
CATCH_UP_LIMIT = 30.0
PROBE_LIMIT = 10.0  # a key press not answered by then counts as lost
CLK_TCK = os.sysconf("SC_CLK_TCK")


@functools.lru_cache(maxsize=None)
def pattern(ascii, size=1 << 20):
    """bench_display's pattern: printable bytes in ASCII, every byte in Hex."""
    if ascii:
        return bytes(33 + (n + (n >> 8) + (n >> 16)) % 94 for n in range(size))
    return bytes((n + (n >> 8) + (n >> 16)) & 0xFF for n in range(size))


def proc_field(pid, name, key):
    with open(f"/proc/{pid}/{name}") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    raise RuntimeError(f"no {key} in /proc/{pid}/{name}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def die_with_parent():
    """In a child before exec: killed when this script dies, even by SIGKILL."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p * len(v)))] if v else 0.0


class Xlib:
    """The few Xlib/XTEST calls needed, through ctypes: key presses and a
    window's pixels."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display}")

    def close(self):
        self.x11.XCloseDisplay(self.dpy)

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)

    def lit_pixels(self, window, x, y, w, h):
        """Pixels of the window's rectangle that are not black (GTKTerm's
        background)."""

        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

        ptr = self.x11.XGetImage(self.dpy, window, x, y, w, h, 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not ptr:
            return -1
        img = XImage.from_address(ptr)
        if img.bits_per_pixel != 32:
            raise RuntimeError(f"unexpected {img.bits_per_pixel} bits per pixel")
        width, height, stride = img.width, img.height, img.bytes_per_line
        data = ctypes.string_at(img.data, stride * height)
        self.x11.XFree(ctypes.c_void_p(img.data))
        self.x11.XFree(ctypes.c_void_p(ptr))
        lit = 0
        for row in range(height):
            line = data[row * stride:row * stride + 4 * width]
            lit += sum(1 for i in range(0, len(line), 4) if line[i] | line[i + 1] | line[i + 2])
        return lit


class Session:
    """Xvfb, the preloaded library and a private HOME; GTKTerm per row."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.xvfb = None
        self.gtkterm = None
        self.master = self.slave = None
        self.shim = os.path.join(workdir, "ptymodem.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", self.shim, os.path.join(HERE, "ptymodem.c"),
                        "-ldl"], check=True)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), preexec_fn=die_with_parent,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 30)
        number = os.read(read_end, 16).decode().strip() if ready else ""
        os.close(read_end)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        home = os.path.join(workdir, "home")
        self.config = os.path.join(home, ".config")
        os.makedirs(self.config)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=self.config,
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                        XDG_RUNTIME_DIR=workdir, NO_AT_BRIDGE="1", LANG="C.UTF-8")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.x = Xlib(self.display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def windows(self):
        out = {}
        for w in self.xdotool("search", "--onlyvisible", "--pid", str(self.gtkterm.pid), "--name", "").split():
            geo = self.xdotool("getwindowgeometry", "--shell", w)
            vals = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            geometry = tuple(int(vals[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            if geometry[2:] != (1280, 1024):  # not the root window
                out[int(w)] = geometry
        return out

    def start_gtkterm(self, hex_view):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        slave_name = os.ttyname(self.slave)
        with open(os.path.join(self.config, ".gtktermrc"), "w") as f:
            f.write("[default]\nport = /dev/tty\nspeed = 115200\n")

        def controlling_terminal():
            # A session leader without a terminal gets the first it opens.
            os.close(os.open(slave_name, os.O_RDWR))
            die_with_parent()

        with open(os.path.join(self.workdir, "gtkterm.log"), "a") as log:
            self.gtkterm = subprocess.Popen(["gtkterm"], env=dict(self.env, LD_PRELOAD=self.shim),
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True, preexec_fn=controlling_terminal)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.gtkterm.poll() is not None:
                raise RuntimeError("GTKTerm exited at start")
            wins = self.windows() if self.port_open() else {}
            main = [w for w, g in wins.items() if g[2] > 200 and g[3] > 200]
            if main:
                self.window = main[0]
                break
            time.sleep(0.2)
        else:
            raise RuntimeError("GTKTerm did not open the pty or show its window")
        time.sleep(0.5)
        x, y, w, h = wins[self.window]
        self.text_area = (0, 30, w, h - 80)  # below the menu bar, above the status bar
        if hex_view:
            self.click(x + 358, y + 12)  # "View"
            time.sleep(0.5)
            popups = [g for wnd, g in self.windows().items() if wnd not in wins and g[2] > 50]
            if not popups:
                raise RuntimeError("GTKTerm's View menu did not open")
            px, py, _, _ = popups[0]
            self.click(px + 60, py + 37)  # "Hexadecimal", the menu's second item
            time.sleep(0.3)
        self.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        # Zero bytes show nothing in ASCII and "00" in Hex: the check that
        # the view is the one asked for.
        before = self.x.lit_pixels(self.window, *self.text_area)
        os.write(self.master, b"\0" * 48)
        time.sleep(0.5)
        lit = self.x.lit_pixels(self.window, *self.text_area) - before
        if self.waiting() != 0 or not self.port_open():
            raise RuntimeError("GTKTerm does not read the pty")
        if (lit > 500) != hex_view:
            raise RuntimeError(f"GTKTerm's view is not {'Hex' if hex_view else 'ASCII'} ({lit} pixels lit)")
        self.clear_screen()

    def clear_screen(self):
        self.xdotool("key", "ctrl+shift+l")
        time.sleep(0.3)

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def port_open(self):
        try:
            return any(os.readlink(f"/proc/{self.gtkterm.pid}/fd/{fd}") == "/dev/tty"
                       for fd in os.listdir(f"/proc/{self.gtkterm.pid}/fd"))
        except OSError:
            return False

    def stop_gtkterm(self):
        if self.gtkterm is not None:
            try:
                os.killpg(self.gtkterm.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.gtkterm.wait()
            self.gtkterm = None
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None

    def close(self):
        self.stop_gtkterm()
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait()
            self.xvfb = None

    def run_row(self, ascii, rate, seconds):
        """One row on a fresh GTKTerm; returns its figures."""
        self.start_gtkterm(not ascii)
        pid = self.gtkterm.pid
        data = pattern(ascii)
        cpu0, xcpu0 = cpu_seconds(pid), cpu_seconds(self.xvfb.pid)
        stop = threading.Event()
        written = [0]
        latencies, lost = [], [0]
        answered, probed, aborted = threading.Event(), threading.Event(), threading.Event()
        master = self.master

        def peer():
            start = time.monotonic()
            pos, step = 0, max(1.0, rate * 0.005)
            while not stop.is_set():
                want = 64 * 1024
                if rate > 0:
                    due = rate * (time.monotonic() - start) - written[0]
                    if due < step:
                        time.sleep(0.005)
                        continue
                    want = min(want, int(due) + 1)
                chunk = data[pos:pos + want] if pos + want <= len(data) else data[pos:] + data[:pos + want - len(data)]
                try:
                    got = os.write(master, chunk)
                    written[0] += got
                    pos = (pos + got) % len(data)
                except BlockingIOError:
                    select.select([], [master], [], 0.05)

        def reader():
            # What GTKTerm sends: the probe's key presses.
            while not probed.is_set():
                r, _, _ = select.select([master], [], [], 0.05)
                if r:
                    try:
                        if b"a" in os.read(master, 4096):
                            answered.set()
                    except BlockingIOError:
                        pass

        def prober():
            # One press at a time, every 20 ms while the peer writes; a press
            # is waited for even when the peer has stopped.
            code = self.x.keycode("a")
            while not stop.is_set():
                answered.clear()
                sent = time.monotonic()
                self.x.key(code, True)
                while not answered.wait(0.05) and not aborted.is_set():
                    if time.monotonic() - sent > PROBE_LIMIT:
                        break
                if answered.is_set():
                    latencies.append((time.monotonic() - sent) * 1000)
                elif not aborted.is_set():
                    lost[0] += 1
                self.x.key(code, False)
                time.sleep(0.02)

        threads = [threading.Thread(target=f) for f in (peer, reader, prober)]
        try:
            start = time.monotonic()
            for t in threads:
                t.start()
            time.sleep(seconds)
            # The pty holds some 15 KB (4 KB the reader's side shows with
            # FIONREAD, the rest in the kernel's buffer): what the peer could
            # write, less what waits there, is what GTKTerm read.
            queued, written_at_stop = self.waiting(), written[0]
            elapsed = time.monotonic() - start
            stop.set()
            stopped = time.monotonic()
            threads[0].join()
            zeros = 0
            while zeros < 3 and time.monotonic() - stopped < CATCH_UP_LIMIT:
                zeros = zeros + 1 if self.waiting() == 0 else 0
                time.sleep(0.005)
            catch_up = time.monotonic() - stopped
            complete = zeros == 3
            # GTKTerm may hold more than the pty: until its CPU use falls
            # below a tenth of a core over 200 ms, it is still at work on
            # what it read.
            window = time.monotonic()
            while window - stopped < CATCH_UP_LIMIT:
                before = cpu_seconds(pid)
                time.sleep(0.2)
                if cpu_seconds(pid) - before < 0.02:
                    break
                window = time.monotonic()
            settle = window - stopped
            threads[2].join()
            probed.set()
            threads[1].join()
            cpu = cpu_seconds(pid) - cpu0
            xcpu = cpu_seconds(self.xvfb.pid) - xcpu0
            hwm = proc_field(pid, "status", "VmHWM") / 1024
        finally:
            # Leaving early (an error, a signal): no thread may outlive the
            # pty or the X connection.
            stop.set()
            aborted.set()
            probed.set()
            for t in threads:
                if t.is_alive():
                    t.join()
        self.stop_gtkterm()
        mb = written[0] / 1e6
        return dict(peer_rate=written_at_stop / 1e6 / elapsed, taken=(written_at_stop - queued) / 1e6 / elapsed,
                    overall=mb / (elapsed + settle),
                    queued=queued, catch_up=catch_up, settle=settle, complete=complete,
                    cpu_mb=cpu / mb if mb else 0.0, xcpu_mb=xcpu / mb if mb else 0.0,
                    p50=percentile(latencies, 0.5), p99=percentile(latencies, 0.99),
                    worst=max(latencies) if latencies else 0.0, probes=len(latencies), lost=lost[0],
                    resident=hwm)

    def waiting(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]


BENCH_ROW = re.compile(r"^(Hex|ASCII)\s+(.+?)\s+([\d.]+) MB/s\s+([\d.]+) ms\s+([\d.]+) ms\s+([\d.]+) s\s+"
                       r"([\d.]+) s\s+([\d.]+)/\s*([\d.]+)/\s*([\d.]+) ms\s+([\d.]+) MiB\s+(\S+)")


def run_varnolink(path, ascii, rate, seconds):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([path, "--mode", "ascii" if ascii else "hex", "--peer", repr(float(rate)),
                          "--seconds", str(seconds)], env=env, capture_output=True, text=True,
                         timeout=seconds + CATCH_UP_LIMIT + 60).stdout
    for line in out.splitlines():
        m = BENCH_ROW.match(line)
        if m:
            g = m.groups()
            return dict(peer=g[1], shown=float(g[2]), catch_up=float(g[5]), cpu_mb=float(g[6]), p50=float(g[7]),
                        p99=float(g[8]), worst=float(g[9]), resident=float(g[10]), check=g[11])
    raise RuntimeError("bench_display printed no row:\n" + out)


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


def rate_ratio(shown, taken):
    # bench_display prints rates to two decimals: compare like with like.
    return ratio(shown, round(taken, 2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--mode", choices=["hex", "ascii"])
    parser.add_argument("--peer", type=float, help="bytes a second, 0 for flat out")
    parser.add_argument("--with-varnolink", metavar="BENCH_DISPLAY")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "gtkterm", "cc"):
        if not shutil.which(tool):
            sys.exit(f"gtkterm_reference: {tool} is not installed")

    def leave(signum, frame):
        raise SystemExit(128 + signum)

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, leave)

    rows = [(ascii, name, rate) for ascii in (False, True) for name, rate in ROWS
            if (args.mode is None or args.mode == ("ascii" if ascii else "hex"))
            and (args.peer is None or args.peer == rate)]
    load_start = os.getloadavg()
    print(f"GTKTerm as a black box, {args.seconds} s per row, a fresh GTKTerm per row under Xvfb; "
          f"load average {load_start[0]:.2f} at the start")
    print("taken: what GTKTerm read off the pty while the peer wrote, an upper bound of what it showed;\n"
          "overall: all the peer wrote over the time until GTKTerm settled; catch-up: until the pty is empty;\n"
          "settle: until GTKTerm's CPU use falls below 10% after the peer stops; "
          "input: X key press to GTKTerm's byte on the pty")
    print(f"{'who':<9} {'mode':<6} {'peer':<10} {'taken':>10} {'overall':>10} {'waiting':>8} {'catch-up':>8} {'settle':>7} "
          f"{'CPU/MB':>8} {'Xvfb/MB':>8} {'input p50/p99/max':>20} {'resident':>9}")
    results = []
    with tempfile.TemporaryDirectory(prefix="gtkterm-ref-") as workdir:
        session = Session(workdir)
        try:
            # The first start in the fresh HOME builds caches (fonts): not
            # part of any row.
            session.start_gtkterm(False)
            session.stop_gtkterm()
            for ascii, name, rate in rows:
                mode = "ASCII" if ascii else "Hex"
                g = session.run_row(ascii, rate, args.seconds)
                peer = name if rate else f"flat {g['peer_rate']:.1f}M"
                notes = "" if g["complete"] else f"  (pty not empty after {CATCH_UP_LIMIT:.0f} s)"
                if g["lost"]:
                    notes += f"  ({g['lost']} of {g['probes'] + g['lost']} key presses unanswered in {PROBE_LIMIT:.0f} s)"
                print(f"{'GTKTerm':<9} {mode:<6} {peer:<10} {g['taken']:5.2f} MB/s {g['overall']:5.2f} MB/s {g['queued'] / 1024:5.1f} KB "
                      f"{g['catch_up']:6.2f} s {g['settle']:5.2f} s {g['cpu_mb']:6.3f} s {g['xcpu_mb']:6.3f} s "
                      f"{g['p50']:6.1f}/{g['p99']:5.1f}/{g['worst']:6.1f} ms {g['resident']:5.0f} MiB{notes}",
                      flush=True)
                v = None
                if args.with_varnolink:
                    v = run_varnolink(args.with_varnolink, ascii, rate, args.seconds)
                    print(f"{'varnolink':<9} {mode:<6} {v['peer']:<10} {v['shown']:5.2f} MB/s {'':>10} {'':>8} "
                          f"{v['catch_up']:6.2f} s {'':>7} {v['cpu_mb']:6.3f} s {'':>8} "
                          f"{v['p50']:6.1f}/{v['p99']:5.1f}/{v['worst']:6.1f} ms {v['resident']:5.0f} MiB "
                          f"(shown, {v['check']})", flush=True)
                results.append((mode, name, g, v))
        finally:
            session.close()
    load_end = os.getloadavg()
    print("load average at the end (1, 5, 15 min): " + ", ".join(f"{l:.2f}" for l in load_end))
    if args.with_varnolink:
        print("\nvarnolink / GTKTerm, same session (rate: varnolink's shown over GTKTerm's taken; "
              "CPU: varnolink's over GTKTerm's without Xvfb's)")
        print(f"{'mode':<6} {'peer':<10} {'rate':>6} {'CPU/MB':>7} {'input p99':>10} {'resident':>9}")
        for mode, name, g, v in results:
            print(f"{mode:<6} {name:<10} {rate_ratio(v['shown'], g['taken']):>6} {ratio(v['cpu_mb'], g['cpu_mb']):>7} "
                  f"{ratio(v['p99'], g['p99']):>10} {ratio(v['resident'], g['resident']):>9}")

if __name__ == "__main__":
    main()
