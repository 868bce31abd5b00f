"""What the end-to-end runs on Linux (e2e_suite.py) and under Wine
(e2e_wine.py) share: waiting on a state, the pty peer of the program's port,
X input, and running the steps in order with a screenshot of a failed one."""

import os
import select
import subprocess
import time
import traceback


class StepFailed(Exception):
    pass


class Skipped(Exception):
    """A step that this platform cannot show; the message says why."""


def wait_for(what, predicate, timeout):
    """Polls predicate until it returns a true value; returns that value."""
    started = time.monotonic()
    deadline = started + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                if time.monotonic() - started > 3:
                    print(f"     (waited {time.monotonic() - started:.1f} s for {what})", flush=True)
                return value
        except Exception as e:  # a window that opens or goes away under us
            last_error = e
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise StepFailed(f"timed out waiting for {what}{detail}")
        time.sleep(0.05)


def xdo(*args, timeout):
    subprocess.run(["xdotool", *args], check=True, timeout=timeout)


class PtyLine:
    """The peer's end of the program's port: a non-blocking pty descriptor
    in line_fd, waits bounded by wait seconds."""

    line_fd = -1
    wait = 30.0

    def drain(self):
        try:
            while os.read(self.line_fd, 4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def read_line_until(self, expected, timeout=None):
        """Reads from the line until the bytes read contain expected;
        returns all bytes read."""
        got = b""
        deadline = time.monotonic() + (self.wait if timeout is None else timeout)
        while expected not in got:
            left = deadline - time.monotonic()
            if left <= 0:
                raise StepFailed(f"expected {expected.hex(' ')} on the line, got {got.hex(' ') or 'nothing'}")
            ready, _, _ = select.select([self.line_fd], [], [], left)
            if ready:
                try:
                    got += os.read(self.line_fd, 4096)
                except BlockingIOError:
                    pass
                except OSError as e:  # EIO: the program no longer holds the port
                    raise StepFailed(f"the line closed ({e}); got {got.hex(' ') or 'nothing'}")
        return got

    def write_line(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + self.wait
        while view:
            if time.monotonic() > deadline:
                raise StepFailed("the port takes no more bytes")
            _, ready, _ = select.select([], [self.line_fd], [], 1.0)
            if ready:
                view = view[os.write(self.line_fd, view):]

    def key(self, *keys):
        xdo("key", "--clearmodifiers", *keys, timeout=self.wait)

    def type(self, text):
        xdo("type", "--clearmodifiers", "--delay", "15", text, timeout=self.wait)


def run_steps(scenario, steps, screenshot, after_step=None):
    """Runs the scenario's steps in order until one fails (the steps build on
    each other); a failed step's screen goes to screenshot(name), which
    returns the file. Returns the number of failed steps."""
    for step in steps:
        started = time.monotonic()
        try:
            getattr(scenario, step)()
            print(f"ok   {step[5:]} ({time.monotonic() - started:.1f} s)", flush=True)
        except Skipped as e:
            print(f"skip {step[5:]}: {e}", flush=True)
        except Exception as e:
            shot = screenshot("failed-" + step[5:])
            print(f"FAIL {step[5:]}: {e}\n     screenshot: {shot}", flush=True)
            if not isinstance(e, StepFailed):
                traceback.print_exc()
            return 1
        if after_step:
            after_step(step)
    return 0
