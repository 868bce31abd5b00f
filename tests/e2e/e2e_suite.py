#!/usr/bin/python3
"""End-to-end run of the built program on a real X server.

Starts Xvfb, the accessibility bus and the program, then drives it only with
X input (xdotool) as an operator would, reads what it shows through its
accessibility interface (AT-SPI) and talks to it over a pseudo-terminal
linked as COM5 under a temporary XDG_CONFIG_HOME (COM1 points at /dev/null).
The capture log goes to a temporary XDG_STATE_HOME.

Every wait is on a state (a control's text, bytes on the line, a window),
bounded by a generous limit for a busy machine. A failed step saves a
screenshot of the whole screen under the output folder.

Must run inside a D-Bus session of its own:
    dbus-run-session -- /usr/bin/python3 e2e_suite.py --exe BUILD/varnolink --out BUILD/e2e
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_support
from e2e_support import PtyLine, StepFailed, run_steps

TITLE = "Varnolink (Benchrig)"
ABOUT_TITLE = "關於 Varnolink"
ABOUT_ITEM = "關於 Varnolink"  # the window-menu item, its mnemonic aside
PORT = 5
WAIT = 30.0  # seconds; only reached when something is wrong


def wait_for(what, predicate, timeout=WAIT):
    """Polls predicate until it returns a true value; returns that value."""
    return e2e_support.wait_for(what, predicate, timeout)


class Session(PtyLine):
    """Xvfb, the accessibility bus, the pty peer and the program."""

    def __init__(self, exe, out):
        self.exe = exe
        self.out = out
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="varnolink-e2e-")
        self.config = os.path.join(self.tmp, "config")
        self.state = os.path.join(self.tmp, "state")
        ports = os.path.join(self.config, "varnolink", "ports")
        os.makedirs(ports)
        os.makedirs(self.state)
        self.master, slave = os.openpty()
        os.set_blocking(self.master, False)
        self.line_fd = self.master
        self.wait = WAIT
        os.symlink("/dev/null", os.path.join(ports, "COM1"))
        os.symlink(os.ttyname(slave), os.path.join(ports, f"COM{PORT}"))
        # The program opens the port exclusively and refuses a device that
        # another process holds open, so the peer keeps only the master.
        os.close(slave)
        self.app = None
        self.program = None

    # -- processes ----------------------------------------------------------

    def start_x(self):
        # -displayfd lets the server pick a free display; other X servers may
        # be starting at the same moment, so a server that dies before it
        # answers is replaced.
        for _ in range(5):
            r, w = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            number = b""
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([r], [], [], WAIT)
                chunk = os.read(r, 16) if ready else b""
                if not chunk:
                    break
                number += chunk
            os.close(r)
            display = ":" + number.decode().strip()
            answered = False
            if number.strip():
                deadline = time.monotonic() + WAIT
                while xvfb.poll() is None and time.monotonic() < deadline:
                    if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0:
                        answered = True
                        break
                    time.sleep(0.05)
            if answered:
                self.procs.append(xvfb)
                os.environ["DISPLAY"] = display
                break
            if xvfb.poll() is None:
                xvfb.kill()
            xvfb.wait()
        else:
            raise StepFailed("no X server would start")
        # The accessibility bus, started through D-Bus activation; the reply
        # comes once it is up.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL, timeout=WAIT)

    def start_program(self):
        env = dict(os.environ)
        env.update({
            "XDG_CONFIG_HOME": self.config,
            "XDG_STATE_HOME": self.state,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        log = open(os.path.join(self.out, "varnolink.log"), "w")
        self.program = subprocess.Popen([self.exe], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(self.program)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        try:
            os.close(self.master)
        except OSError:
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def screenshot(self, name):
        path = os.path.join(self.out, name + ".png")
        subprocess.run(["import", "-window", "root", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        return path

    # -- X input ----------------------------------------------------------------

    @staticmethod
    def xdo(*args):
        subprocess.run(["xdotool", *args], check=True, timeout=WAIT)

    def click(self, acc, button=1):
        x, y, w, h = extents(acc)
        if w <= 0 or h <= 0:
            raise StepFailed(f"{describe(acc)} is not on screen")
        # No --sync: it waits for pointer motion, and there is none when the
        # pointer is already there. The server handles XTEST events in order.
        self.xdo("mousemove", str(x + w // 2), str(y + h // 2), "click", str(button))



# -- AT-SPI helpers ---------------------------------------------------------------

pyatspi = None


def fresh(acc):
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def name(acc):
    return fresh(acc).name or ""


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def describe(acc):
    try:
        return f"{acc.getRoleName()} {acc.name!r}"
    except Exception:
        return "<gone>"


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def children(acc):
    fresh(acc)
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, -1)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in children(desktop):
        if a is not None and a.name == "varnolink":
            return a
    return None


def window(app, title):
    for w in children(app):
        if w is not None and w.name == title and showing(w):
            return w
    return None


def controls(win, role=None, label=None):
    out = []
    for c in children(win):
        if c is None:
            continue
        if role is not None and c.getRoleName() != role:
            continue
        if label is not None and name(c).strip() != label:
            continue
        out.append(c)
    return out


def control(win, role, label):
    found = [c for c in controls(win, role, label) if showing(c)]
    if len(found) != 1:
        raise StepFailed(f"expected one showing {role} named {label!r}, found {len(found)}")
    return found[0]


def middle_y(acc):
    _, y, _, h = extents(acc)
    return y + h // 2


# -- the scenario -------------------------------------------------------------------


class Scenario:
    def __init__(self, session):
        self.s = session
        self.win = None

    # The receive-side and send-side copies of the Clear, Send and notation
    # controls share their names; the receive side is the one level with the
    # receive box.
    def receive_side(self, role, label):
        box = extents(control(self.win, "text", "Received bytes"))
        top, bottom = box[1], box[1] + box[3]
        found = [c for c in controls(self.win, role, label) if showing(c) and top <= middle_y(c) <= bottom]
        if len(found) != 1:
            raise StepFailed(f"expected one {role} {label!r} beside the receive box, found {len(found)}")
        return found[0]

    def send_side(self, role, label):
        box = extents(control(self.win, "text", "Received bytes"))
        bottom = box[1] + box[3]
        found = [c for c in controls(self.win, role, label) if showing(c) and middle_y(c) > bottom]
        return found

    def send_button(self):
        box = extents(control(self.win, "text", "Bytes to send"))
        found = [c for c in self.send_side("push button", "Send")
                 if box[1] <= middle_y(c) <= box[1] + box[3]]
        if len(found) != 1:
            raise StepFailed(f"expected the send box's Send button, found {len(found)}")
        return found[0]

    def command_list(self):
        # The dialog's only combo box.
        found = [c for c in controls(self.win, "combo box") if showing(c)]
        if len(found) != 1:
            raise StepFailed(f"expected one combo box, found {len(found)}")
        return found[0]

    def list_send_button(self):
        combo = extents(self.command_list())
        found = [c for c in self.send_side("push button", "Send") if middle_y(c) > combo[1] + combo[3]]
        found = [c for c in found if middle_y(c) < extents(control(self.win, "text", "Bytes to send"))[1]]
        if len(found) != 1:
            raise StepFailed(f"expected the command list's Send button, found {len(found)}")
        return found[0]

    def notation_group(self, side):
        """The named group that holds the receive or the send notation buttons."""
        group_name = "Receive notation" if side == "receive" else "Send notation"
        found = [c for c in children(self.win) if c is not None and name(c) == group_name]
        if len(found) != 1:
            raise StepFailed(f"expected one group named {group_name!r}, found {len(found)}")
        return found[0]

    def radio(self, side, label):
        """The notation button of the receive or the send group."""
        found = [c for c in children(self.notation_group(side))
                 if c is not None and c.getRoleName() == "radio button"
                 and name(c).strip() == label and showing(c)]
        if len(found) != 1:
            raise StepFailed(f"expected one {side}-side radio button {label!r}, found {len(found)}")
        return found[0]

    def focused(self):
        """The control that has the keyboard focus, or None."""
        for c in children(self.win):
            if c is None:
                continue
            for acc in [c] + (children(c) if c.getRoleName() in ("panel", "filler", "grouping") else []):
                if acc is not None and fresh(acc).getState().contains(pyatspi.STATE_FOCUSED):
                    return acc
        return None

    def press_and_wait(self, key, what, predicate):
        """Presses key, then waits until the focused control satisfies predicate."""
        self.s.key(key)
        return wait_for(what, lambda: (lambda f: f if f is not None and predicate(f) else None)(self.focused()))

    def checked(self, acc):
        return fresh(acc).getState().contains(pyatspi.STATE_CHECKED)

    def field_text(self, label, role="text"):
        return text_of(control(self.win, role, label))

    def focus_and_replace(self, label, text):
        box = control(self.win, "text", label)
        self.s.click(box)
        wait_for(f"focus in {label}", lambda: fresh(box).getState().contains(pyatspi.STATE_FOCUSED))
        self.s.key("ctrl+a")
        self.s.type(text)
        wait_for(f"{label} to read {text!r}", lambda: text_of(box) == text)

    # -- steps ----------------------------------------------------------------

    def step_startup_window_and_title(self):
        app = wait_for("the program on the accessibility bus", find_app)
        self.win = wait_for("the main window", lambda: window(app, TITLE))
        self.app = app
        wid = wait_for("the X window titled " + TITLE, lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Varnolink \\(Benchrig\\)$"],
            capture_output=True, text=True).stdout.split())
        self.wid = wid[0]
        props = subprocess.run(["xprop", "-id", self.wid, "WM_CLASS", "_NET_WM_NAME"],
                               capture_output=True, text=True, check=True).stdout
        if f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"' not in props:
            raise StepFailed("window title: " + props)
        # The desktop entry's StartupWMClass matches this class.
        if 'WM_CLASS(STRING) = "varnolink"' not in props:
            raise StepFailed("window class: " + props)
        expected = {"ComPort": "1", "BaudRate": "115200", "Timeout time(s)": "10", "Timeout ms": "500",
                    "Received bytes": "", "Bytes to send": ""}
        for label, value in expected.items():
            wait_for(f"{label} to show {value!r}", lambda: self.field_text(label) == value)
        for side in ("receive", "send"):
            if not self.checked(self.radio(side, "ASCII")):
                raise StepFailed(f"{side} ASCII is not chosen at start")
        # The receive box has the keyboard focus. With no window manager the
        # X focus follows the pointer, which may rest outside the new window,
        # so the window is given the X focus as a window manager would.
        self.s.xdo("windowfocus", "--sync", self.wid)
        box = control(self.win, "text", "Received bytes")
        wait_for("focus in the receive box", lambda: fresh(box).getState().contains(pyatspi.STATE_FOCUSED))

    def step_open_port(self):
        self.focus_and_replace("ComPort", str(PORT))
        self.s.click(control(self.win, "push button", "Open"))
        wait_for("the Open button to read Setting", lambda: controls(self.win, "push button", "Setting"))
        wait_for("DTR: 1", lambda: controls(self.win, "label", "DTR: 1"))

    def step_keyboard_send_hex(self):
        """The keyboard alone: Tab to the send notation group, arrows to HEX.,
        back to the send box, type, Tab to Send, press it."""
        self.s.xdo("windowfocus", "--sync", self.wid)
        def ident(acc):
            return None if acc is None else (acc.getRoleName(), name(acc), extents(acc))

        def in_group(acc):
            return acc.getRoleName() == "radio button" and name(acc.parent) == "Send notation"

        for _ in range(40):
            f = self.focused()
            if f is not None and in_group(f):
                break
            before = ident(f)
            self.press_and_wait("Tab", "the focus to move on Tab", lambda f: ident(f) != before)
        else:
            raise StepFailed("Tab never reached the send notation group")
        if name(self.focused()).strip() != "ASCII":
            raise StepFailed(f"Tab reached the group at {describe(self.focused())}, not its checked ASCII")
        self.press_and_wait("Down", "the focus on DEC.", lambda f: name(f).strip() == "DEC.")
        self.press_and_wait("Down", "the focus on HEX.", lambda f: name(f).strip() == "HEX.")
        wait_for("send HEX. chosen", lambda: self.checked(self.radio("send", "HEX.")))
        self.press_and_wait("shift+Tab", "the focus on Send", lambda f: name(f) == "Send")
        self.press_and_wait("shift+Tab", "the focus in the send box", lambda f: name(f) == "Bytes to send")
        box = control(self.win, "text", "Bytes to send")
        self.s.key("ctrl+a")
        self.s.type("41 42 7e")
        wait_for("the send box to read 41 42 7e", lambda: text_of(box) == "41 42 7e")
        self.s.drain()
        self.press_and_wait("Tab", "the focus on Send", lambda f: name(f) == "Send")
        self.s.key("space")
        got = self.s.read_line_until(b"\x41\x42\x7e")
        if got != b"\x41\x42\x7e":
            raise StepFailed(f"the line carried {got.hex(' ')}")

    def step_send_hex(self):
        radio = self.radio("send", "HEX.")
        self.s.click(radio)
        wait_for("send HEX. chosen", lambda: self.checked(radio))
        self.s.drain()
        self.focus_and_replace("Bytes to send", "41 42 7e")
        self.s.click(self.send_button())
        got = self.s.read_line_until(b"\x41\x42\x7e")
        if got != b"\x41\x42\x7e":
            raise StepFailed(f"the line carried {got.hex(' ')}")

    def step_receive_hex(self):
        radio = self.radio("receive", "HEX.")
        self.s.click(radio)
        wait_for("receive HEX. chosen", lambda: self.checked(radio))
        self.s.click(self.receive_side("push button", "Clear"))
        box = control(self.win, "text", "Received bytes")
        wait_for("the receive box to be empty", lambda: text_of(box) == "")
        self.s.write_line(b"\x01\xab\x7f")
        wait_for("the bytes in Hex", lambda: "0x01 0xab 0x7f " in text_of(box))

    def step_script_through_file_dialog(self):
        script = os.path.join(self.s.tmp, "wake-up.txt")
        with open(script, "wb") as f:
            f.write(b"Unit 7 wake-up sequence\r\nBegin:\r\n// wake the unit\r\n\"55 AA 01\"\r\n"
                    b"DTR->1\r\n\"55 AA 02\"   // read status\r\nDTR: 0\r\nEnd:\r\n")
        self.s.click(control(self.win, "push button", "Load"))
        chooser = wait_for("the file dialog", lambda: [
            w for w in children(self.app) if w is not None and w.name not in (TITLE, "") and showing(w)
            and w.getRoleName() in ("dialog", "file chooser")])[0]
        edit = wait_for("the file name field", lambda: self.find_file_name_field(chooser))
        self.s.click(edit)
        wait_for("focus in the file name field", lambda: fresh(edit).getState().contains(pyatspi.STATE_FOCUSED))
        self.s.key("ctrl+a")
        self.s.type(script)
        wait_for("the typed path", lambda: text_of(edit) == script)
        self.s.key("Return")
        chooser_title = chooser.name
        wait_for("the file dialog to close", lambda: window(self.app, chooser_title) is None)
        wait_for("the script path", lambda: self.field_text("Script file") == script)
        position = [c for c in controls(self.win, "label") if name(c).startswith("List position")][0]
        pos_text = lambda: self.position_text(position)
        wait_for("the label 0 / 4", lambda: pos_text() == "0 / 4")
        self.s.drain()
        send = self.list_send_button()
        self.s.click(send)  # no entry chosen: sends nothing, chooses entry 1
        wait_for("the label 1 / 4", lambda: pos_text() == "1 / 4")
        self.s.click(send)
        self.s.read_line_until(b"\x55\xaa\x01")
        wait_for("the label 2 / 4", lambda: pos_text() == "2 / 4")
        combo = self.command_list()
        wait_for("the list showing entry 2", lambda: self.combo_text(combo) == "DTR->1")

    def find_file_name_field(self, chooser):
        stack = [chooser]
        while stack:
            node = stack.pop()
            for c in children(node):
                if c is None:
                    continue
                role = c.getRoleName()
                if role == "text" and "name" in name(c).lower() and showing(c):
                    return c
                if role not in ("list", "table", "tree table", "tree", "list box", "combo box"):
                    stack.append(c)  # the file views hold a node per file
        return None

    def position_text(self, label):
        # Spoken as its name followed by the value it shows.
        return name(label)[len("List position"):].strip()

    def combo_text(self, combo):
        for c in children(combo):
            if c is not None and c.getRoleName() == "text":
                return text_of(c)
        return None

    def step_capture(self):
        log = os.path.join(self.s.state, "varnolink", "save.txt")
        if not os.path.exists(log) or os.path.getsize(log) != 0:
            raise StepFailed("the capture log is not there, empty, at start")
        self.focus_and_replace("Bytes to send", "AA BB CC DD")
        # Enter in an edit box switches capture on. The key typed after it is
        # handled after it, so its echo shows that the switch has happened.
        self.focus_and_replace("Timeout ms", "500")
        self.s.key("End", "Return")
        self.s.type("1")
        wait_for("the key after Enter", lambda: self.field_text("Timeout ms") == "5001")
        self.s.drain()
        packet = bytes(range(0x10, 0x19)) + b"\x00\x02" + b"\xab\xcd" + b"\xe1\xe2\xe3\xe4"
        self.s.write_line(packet)
        reply = self.s.read_line_until(b"\x03\x0c\xf1\x03\x0c\xf1\xdd")
        if reply != b"\x03\x0c\xf1\x03\x0c\xf1\xdd":
            raise StepFailed(f"reply {reply.hex(' ')}")
        expected = "".join(f"0x{b:02x} " for b in packet) + "\r\n\r\n\r\n"
        wait_for("the packet in the capture log", lambda: open(log, newline="").read() == expected)
        box = control(self.win, "text", "Received bytes")
        if "0x10 0x11" in text_of(box):
            raise StepFailed("the packet reached the receive box while capturing")
        # Enter again switches it off: received bytes show again.
        self.s.key("Return")
        self.s.type("2")
        wait_for("the key after the second Enter", lambda: self.field_text("Timeout ms") == "50012")
        self.s.write_line(b"\x5a")
        wait_for("bytes shown again after capture", lambda: "0x5a " in text_of(box))

    def step_about_through_window_menu(self):
        # Alt+Space opens the window menu; its About item, chosen by its
        # mnemonic A, opens the About box. The menu is a popup window of the
        # program's own, seen on the X server as a newly mapped window.
        self.s.click(control(self.win, "text", "Received bytes"))
        before = self.visible_windows()
        self.s.key("alt+space")
        wait_for("the window menu", lambda: self.visible_windows() - before)
        self.s.key("a")
        about = wait_for("the About box", lambda: window(self.app, ABOUT_TITLE))
        wait_for("the version line", lambda: controls(about, "label", "Varnolink Version 1.0"))
        control(about, "push button", "確定")
        self.s.key("Escape")
        wait_for("the About box to close", lambda: window(self.app, ABOUT_TITLE) is None)
        wait_for("the menu to be gone", lambda: not (self.visible_windows() - before))
        # A right click on the dialog's background opens the same menu.
        x, y, w, h = extents(self.win)
        self.s.xdo("mousemove", str(x + w - 4), str(y + h - 4), "click", "3")
        wait_for("the window menu after a right click", lambda: self.visible_windows() - before)
        self.s.key("a")
        about = wait_for("the About box", lambda: window(self.app, ABOUT_TITLE))
        self.s.click(control(about, "push button", "確定"))
        wait_for("the About box to close", lambda: window(self.app, ABOUT_TITLE) is None)
        if self.s.program.poll() is not None:
            raise StepFailed("the program ended with the About box")

    def visible_windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.s.program.pid), ""],
                             capture_output=True, text=True).stdout
        return set(out.split())

    def step_escape_ends_the_program(self):
        self.s.click(control(self.win, "text", "Received bytes"))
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
        "step_keyboard_send_hex",
        "step_send_hex",
        "step_receive_hex",
        "step_script_through_file_dialog",
        "step_capture",
        "step_about_through_window_menu",
        "step_escape_ends_the_program",
    ]


def main():
    global pyatspi
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("e2e: run inside dbus-run-session", file=sys.stderr)
        return 2

    session = Session(os.path.abspath(args.exe), os.path.abspath(args.out))
    failed = 0
    try:
        session.start_x()
        import pyatspi as atspi  # after DISPLAY is set, so it finds this bus
        pyatspi = atspi
        session.start_program()
        scenario = Scenario(session)
        failed = run_steps(scenario, Scenario.STEPS, session.screenshot)
    finally:
        session.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
