#!/usr/bin/python3
"""Screenshots of the main dialog and the About box for the README, taken
from the running program under Xvfb with the end-to-end suite's harness.

    dbus-run-session -- /usr/bin/python3 screenshots.py --exe BUILD/varnolink --out doc
"""

import argparse
import os
import subprocess
import sys

import e2e_suite as e2e


def grab(wid, path):
    subprocess.run(["import", "-window", wid, path], check=True, timeout=60)
    print("wrote", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    session = e2e.Session(os.path.abspath(args.exe), out)
    try:
        session.start_x()
        import pyatspi
        e2e.pyatspi = pyatspi
        session.start_program()
        s = e2e.Scenario(session)
        # A port open, bytes sent in Hex and an answer shown in Hex.
        s.step_startup_window_and_title()
        s.step_open_port()
        s.step_send_hex()
        s.step_receive_hex()
        session.write_line(b"\x55\xaa\x02\x10\x00\x7f\x0d\x0a")
        box = e2e.control(s.win, "text", "Received bytes")
        e2e.wait_for("the answer shown", lambda: "0x0d 0x0a " in e2e.text_of(box))
        s.focus_and_replace("Bytes to send", "55 AA 01")
        grab(s.wid, os.path.join(out, "main-dialog.png"))
        s.s.click(box)
        before = s.visible_windows()
        session.key("alt+space")
        e2e.wait_for("the window menu", lambda: s.visible_windows() - before)
        session.key("a")
        e2e.wait_for("the About box", lambda: e2e.window(s.app, e2e.ABOUT_TITLE))
        about = e2e.wait_for("the About box's X window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^" + e2e.ABOUT_TITLE + "$"],
            capture_output=True, text=True).stdout.split())[0]
        grab(about, os.path.join(out, "about-box.png"))
        session.key("Escape")
        e2e.wait_for("the About box to close", lambda: e2e.window(s.app, e2e.ABOUT_TITLE) is None)
        s.step_escape_ends_the_program()
    finally:
        session.stop()
        log = os.path.join(out, "varnolink.log")
        if os.path.exists(log):
            os.remove(log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
