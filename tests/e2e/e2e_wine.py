#!/usr/bin/python3
"""End-to-end run of varnolink.exe under Wine, on the Wine stage's X display.

The Wine stage (scripts/test-wine) makes the prefix, links COM5 to one end of
a socat pty pair and passes the other end here as the peer. The program is
driven only with X input (xdotool) as an operator would drive it. A Win32
dialog's controls are not X windows, so a control is reached by a click at
its place in the dialog template, in dialog units scaled to the window's
size; what a control shows is read back through the clipboard (Ctrl+A,
Ctrl+C in the control, then the X clipboard, which Wine serves), and the
initial values of the edit boxes confirm that the clicks land where meant.

Every wait is on a state (the clipboard, bytes on the line, a window),
bounded by a generous limit for a busy machine. A failed step saves a
screenshot of the whole screen under the output folder.

    e2e_wine.py --exe build/wine/cross/app/varnolink.exe --runner build/wine/wine-run \
        --peer build/wine/ptys/com5peer --out build/wine/e2e
with VARNOLINK_WINE_DISPLAY and WINEPREFIX set as the stage sets them.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import termios
import time
import uuid

import e2e_support
from e2e_support import PtyLine, StepFailed, run_steps

TITLE = "Varnolink (Benchrig)"
ABOUT_TITLE = "關於 Varnolink"
PROMPT_CAPTION = "varnolink"
PORT = 5
WAIT = 60.0  # seconds; only reached when something is wrong

# The main dialog's size and its controls' rectangles, in dialog units.
DIALOG_SIZE = (401, 297)
CONTROLS = {
    "receive": (65, 80, 323, 100),
    "clear receive": (7, 133, 50, 14),
    "receive HEX.": (11, 120, 35, 10),
    "Open": (113, 19, 50, 14),
    "ComPort": (51, 20, 50, 14),
    "BaudRate": (51, 41, 50, 14),
    "send box": (66, 252, 270, 27),
    "Send": (344, 260, 50, 14),
    "send HEX.": (7, 279, 35, 10),
    "command list": (107, 207, 232, 14),  # the edit part of the drop-down
    "Timeout time(s)": (189, 20, 40, 14),
    "Timeout ms": (190, 42, 40, 14),
    "Load": (344, 189, 50, 14),
    "list Send": (344, 225, 50, 14),
    "Script file": (65, 189, 273, 14),
}


def wait_for(what, predicate, timeout=WAIT):
    """Polls predicate until it returns a true value; returns that value."""
    return e2e_support.wait_for(what, predicate, timeout)


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=WAIT, **kw)


def xdo(*args):
    e2e_support.xdo(*args, timeout=WAIT)


def visible_windows(name=""):
    return set(run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split())


def window_name(wid):
    out = run("xprop", "-id", wid, "_NET_WM_NAME").stdout
    if "=" not in out:
        return None
    value = out.split("=", 1)[1].strip()
    return value[1:-1] if value.startswith('"') else value


def screenshot(path, wid="root"):
    """The window (or the whole screen) as PNG, with xwd and netpbm."""
    args = ["xwd", "-silent", "-root"] if wid == "root" else ["xwd", "-silent", "-id", wid]
    with open(path, "wb") as f:
        xwd = subprocess.Popen(args, stdout=subprocess.PIPE)
        pnm = subprocess.Popen(["xwdtopnm"], stdin=xwd.stdout, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        xwd.stdout.close()
        png = subprocess.Popen(["pnmtopng"], stdin=pnm.stdout, stdout=f, stderr=subprocess.DEVNULL)
        pnm.stdout.close()
        png.wait(WAIT)
        pnm.wait(WAIT)
        xwd.wait(WAIT)
    return path


class Session(PtyLine):
    """The program under Wine and the pty peer of its COM5."""

    def __init__(self, args):
        self.exe = os.path.abspath(args.exe)
        self.runner = os.path.abspath(args.runner)
        self.out = os.path.abspath(args.out)
        self.prefix = os.environ["WINEPREFIX"]
        self.tmp = tempfile.mkdtemp(prefix="varnolink-wine-e2e-")
        self.peer = os.open(args.peer, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attrs = termios.tcgetattr(self.peer)
        attrs[0] = attrs[1] = attrs[3] = 0  # raw: no echo, no translation
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        termios.tcsetattr(self.peer, termios.TCSANOW, attrs)
        self.line_fd = self.peer
        self.wait = WAIT
        self.program = None
        self.wid = None
        self.origin = (0, 0)
        self.scale = (1.0, 1.0)

    def start_program(self):
        log = open(os.path.join(self.out, "varnolink.log"), "w")
        self.program = subprocess.Popen([self.runner, self.exe], stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def stop(self):
        if self.program is not None and self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        os.close(self.peer)
        subprocess.run(["rm", "-rf", self.tmp])

    # -- X input ----------------------------------------------------------------

    def place(self, wid):
        """Reads the window's place and the scale of its dialog units: the
        dialog frame and caption are what the window holds beyond the client
        area that the template's size gives."""
        self.wid = wid
        geo = dict(line.split("=", 1) for line in
                   run("xdotool", "getwindowgeometry", "--shell", wid).stdout.split())
        x, y, w, h = (int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        frame = FRAME
        caption = CAPTION
        client_w = w - 2 * frame
        client_h = h - 2 * frame - caption
        self.scale = (client_w / DIALOG_SIZE[0], client_h / DIALOG_SIZE[1])
        self.origin = (x + frame, y + frame + caption)

    def click(self, name, button=1):
        cx, cy, cw, ch = CONTROLS[name]
        x = self.origin[0] + round((cx + cw / 2) * self.scale[0])
        y = self.origin[1] + round((cy + ch / 2) * self.scale[1])
        xdo("mousemove", str(x), str(y), "click", str(button))

    # -- the clipboard ------------------------------------------------------------

    def copied(self, keys=("ctrl+a", "ctrl+c"), timeout=WAIT):
        """Presses the keys that copy the focused control's text and returns
        the clipboard's text once Wine has taken the clipboard over."""
        marker = "varnolink-e2e-" + uuid.uuid4().hex
        # xclip stays behind to serve the marker until Wine takes the
        # clipboard; it must not hold the output of whoever runs this.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=marker, text=True, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT)
        wait_for("the marker on the clipboard", lambda: self.clipboard() == marker)
        self.key(*keys)
        return wait_for("the copied text", lambda: (lambda t: t if t is not None and t != marker else None)(
            self.clipboard()), timeout)

    @staticmethod
    def clipboard():
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-target", "UTF8_STRING"],
                           capture_output=True, timeout=WAIT)
        return r.stdout.decode("utf-8") if r.returncode == 0 else None

    def text_of(self, name, timeout=WAIT):
        self.click(name)
        return self.copied(timeout=timeout)

    def replace(self, name, text):
        self.click(name)
        self.key("ctrl+a")
        self.type(text)
        wait_for(f"{name} to read {text!r}", lambda: self.copied() == text)


# The non-client parts of a Wine dialog window with a caption and a modal
# frame, in pixels, as Wine draws them when no window manager does.
FRAME = 3
CAPTION = 19


class Scenario:
    def __init__(self, session):
        self.s = session

    def step_startup_window_and_title(self):
        wid = wait_for("the X window titled " + TITLE,
                       lambda: visible_windows("^Varnolink \\(Benchrig\\)$"))
        wid = sorted(wid)[0]
        if window_name(wid) != TITLE:
            raise StepFailed(f"window title {window_name(wid)!r}")
        self.s.place(wid)
        # The window may show before it takes input: the first field is read
        # until a click and a copy reach it. No window manager gives the
        # focus; a click in a control does.
        wait_for("ComPort to read 1", lambda: self.s.text_of("ComPort", timeout=3) == "1")
        # An empty box copies nothing, so only the filled ones are read.
        expected = {"ComPort": "1", "BaudRate": "115200", "Timeout time(s)": "10", "Timeout ms": "500"}
        for name, value in expected.items():
            got = self.s.text_of(name)
            if got != value:
                raise StepFailed(f"{name} shows {got!r}, not {value!r}")

    def step_open_port(self):
        self.s.replace("ComPort", str(PORT))
        self.s.click("Open")
        # The port is open once the peer's bytes reach the receive box.
        self.s.write_line(b"up")
        wait_for("bytes from the peer in the receive box", lambda: "up" in self.s.text_of("receive"))

    def step_validation_prompt(self):
        """A baud rate that is not a number: pressing Setting prompts with the
        system's text, captioned with the application title."""
        self.s.replace("BaudRate", "115200x")
        before = visible_windows()
        self.s.click("Open")  # now reading Setting
        box = wait_for("the prompt", lambda: [w for w in visible_windows() - before
                                               if window_name(w) == PROMPT_CAPTION])[0]
        # Its text is not read here: Wine's message box copies nothing on
        # Ctrl+C. The dialog tests read it through the framework.
        print("     skip the prompt's text: Wine's message box copies nothing to the clipboard", flush=True)
        self.s.key("Return")
        wait_for("the prompt to close", lambda: box not in visible_windows())
        # The focus is back on the baud rate with its text selected.
        if self.s.copied(("ctrl+c",)) != "115200x":
            raise StepFailed("the baud rate is not selected after the prompt")
        self.s.replace("BaudRate", "115200")
        self.s.click("Open")
        self.s.drain()
        self.s.write_line(b"again")
        wait_for("the port open again", lambda: "again" in self.s.text_of("receive"))

    def step_send_hex(self):
        self.s.click("send HEX.")
        self.s.drain()
        self.s.replace("send box", "41 42 7e")
        self.s.click("Send")
        got = self.s.read_line_until(b"\x41\x42\x7e")
        if got != b"\x41\x42\x7e":
            raise StepFailed(f"the line carried {got.hex(' ')}")

    def step_receive_hex(self):
        self.s.click("receive HEX.")
        # The box held the bytes of the earlier steps: after Clear it holds
        # these alone. Input is handled in order, so once a later click and
        # copy are done the Clear has been handled.
        self.s.click("clear receive")
        if self.s.text_of("ComPort") != str(PORT):
            raise StepFailed("the port field changed")
        self.s.write_line(b"\x01\xab\x7f")
        got = wait_for("the bytes in Hex", lambda: (lambda t: t if "0x01" in t else None)(
            self.s.text_of("receive")))
        # Wine hands the box's CR LF line ends to X as LF.
        if got.rstrip("\n") != "0x01 0xab 0x7f ":
            raise StepFailed(f"the receive box reads {got!r}")

    def step_script_through_file_dialog(self):
        script = os.path.join(self.s.tmp, "wake-up.txt")
        with open(script, "wb") as f:
            # No DTR lines: Wine refuses to set a pty's modem lines, with an
            # error box of the program's.
            f.write(b"Unit 7 wake-up sequence\r\nBegin:\r\n// wake the unit\r\n\"55 AA 01\"\r\n"
                    b"\"55 AA 02\"   // read status\r\nEnd:\r\n")
        print("     skip DTR lines in the script: Wine cannot set a pty's modem lines", flush=True)
        windows_path = "Z:" + script.replace("/", "\\")
        before = visible_windows()
        self.s.click("Load")
        chooser = wait_for("the file dialog", lambda: [w for w in visible_windows() - before
                                                        if window_name(w) not in (None, "", TITLE)])[0]
        # The file name field has the focus when the dialog opens.
        self.s.key("ctrl+a")
        self.s.type(windows_path)
        self.s.key("Return")
        wait_for("the file dialog to close", lambda: chooser not in visible_windows())
        path = self.s.text_of("Script file")
        if path.lower() != windows_path.lower():
            raise StepFailed(f"the script path reads {path!r}")
        self.s.drain()
        self.s.click("list Send")  # no entry chosen: sends nothing, chooses entry 1
        self.s.click("list Send")
        got = self.s.read_line_until(b"\x55\xaa\x01")
        if got != b"\x55\xaa\x01":
            raise StepFailed(f"the line carried {got.hex(' ')}")
        self.s.click("list Send")
        got = self.s.read_line_until(b"\x55\xaa\x02")
        if got != b"\x55\xaa\x02":
            raise StepFailed(f"the line carried {got.hex(' ')}")

    def capture_log(self):
        logs = glob.glob(os.path.join(self.s.prefix, "drive_c", "users", "*", "AppData", "Local",
                                      "varnolink", "save.txt"))
        if len(logs) != 1:
            raise StepFailed(f"capture logs in the prefix: {logs}")
        return logs[0]

    def step_capture(self):
        log = self.capture_log()
        if os.path.getsize(log) != 0:
            raise StepFailed("the capture log is not empty at start")
        self.s.replace("send box", "AA BB CC DD")
        # Enter in an edit box switches capture on. The key typed after it is
        # handled after it, so its echo shows that the switch has happened.
        self.s.replace("Timeout ms", "500")
        self.s.key("End", "Return")
        self.s.type("1")
        wait_for("the key after Enter", lambda: self.s.copied() == "5001")
        self.s.drain()
        packet = bytes(range(0x10, 0x19)) + b"\x00\x02" + b"\xab\xcd" + b"\xe1\xe2\xe3\xe4"
        self.s.write_line(packet)
        reply = self.s.read_line_until(b"\x03\x0c\xf1\x03\x0c\xf1\xdd")
        if reply != b"\x03\x0c\xf1\x03\x0c\xf1\xdd":
            raise StepFailed(f"reply {reply.hex(' ')}")
        expected = "".join(f"0x{b:02x} " for b in packet) + "\r\n\r\n\r\n"
        wait_for("the packet in the capture log", lambda: open(log, newline="").read() == expected)
        if "0x10 0x11" in self.s.text_of("receive"):
            raise StepFailed("the packet reached the receive box while capturing")
        # Enter again switches it off: received bytes show again.
        self.s.click("Timeout ms")
        self.s.key("End", "Return")
        self.s.type("2")
        wait_for("the key after the second Enter", lambda: self.s.copied() == "50012")
        self.s.write_line(b"\x5a")
        wait_for("bytes shown again after capture", lambda: "0x5a " in self.s.text_of("receive"))

    def step_about_through_window_menu(self):
        # Alt+Space opens the window menu; its About item, the one before
        # the last (Send BREAK), opens the About box. Wine puts an "About
        # Wine" item of its own above it with the same mnemonic A, so the item
        # is reached with Up, which wraps from the top to the last item, and
        # Up again.
        self.s.click("receive")
        before = visible_windows()
        self.s.key("alt+space")
        wait_for("the window menu", lambda: visible_windows() - before)
        self.s.key("Up", "Up", "Return")
        about = wait_for("the About box", lambda: [w for w in visible_windows() - before
                                                    if window_name(w) == ABOUT_TITLE])[0]
        self.s.key("Escape")
        wait_for("the About box to close", lambda: about not in visible_windows())
        if self.s.program.poll() is not None:
            raise StepFailed("the program ended with the About box")

    def step_escape_ends_the_program(self):
        self.s.click("receive")
        self.s.key("Escape")
        try:
            code = self.s.program.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program is still running after Escape")
        if code != 0:
            raise StepFailed(f"the program ended with status {code}")

    STEPS = [
        "step_startup_window_and_title",
        "step_open_port",
        "step_validation_prompt",
        "step_send_hex",
        "step_receive_hex",
        "step_script_through_file_dialog",
        "step_capture",
        "step_about_through_window_menu",
        "step_escape_ends_the_program",
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--runner", required=True, help="runs a Windows program in the stage's prefix")
    parser.add_argument("--peer", required=True, help="the pty at the other end of COM5")
    parser.add_argument("--out", required=True)
    parser.add_argument("--screenshot", help="after the receive step, the main dialog as this PNG")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    os.environ["DISPLAY"] = os.environ["VARNOLINK_WINE_DISPLAY"]

    session = Session(args)
    failed = 0
    started_all = time.monotonic()
    try:
        session.start_program()
        scenario = Scenario(session)

        def after_step(step):
            if step == "step_receive_hex" and args.screenshot:
                session.click("send box")
                print("wrote", screenshot(os.path.abspath(args.screenshot), session.wid), flush=True)

        failed = run_steps(scenario, Scenario.STEPS,
                           lambda name: screenshot(os.path.join(session.out, name + ".png")), after_step)
    finally:
        session.stop()
    print(f"end-to-end under Wine took {time.monotonic() - started_all:.0f} s", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
