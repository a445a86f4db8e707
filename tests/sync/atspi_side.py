#!/usr/bin/python3
"""One side of the synced pair as its user meets it: the controls are found on the AT-SPI bus
(where a screen reader finds them), clicked and typed into with xdotool on that side's display,
and what the list and the pane show is read back from the bus.

  atspi_side.py add DATA_HOME NAME LINE...   adds an entry in the options dialog; prints the
                                             process id of the copy that the restart brings up
  atspi_side.py read DATA_HOME NAME LINE...  waits until NAME is listed, clicks it, and waits
                                             until the pane shows the lines

A side is told from the other by its data home (XDG_DATA_HOME in the program's environment).
Run inside the D-Bus session that the programs use. Exits 1 with a FAIL line on a timeout.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# The tree walk and the text read of the screen-reader test.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "screenreader"))
from tst_screenreader import text_of, walk  # noqa: E402

WAIT = float(os.environ.get("ATSPI_SIDE_WAIT", "60"))


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_until(condition, seconds=WAIT):
    end = time.monotonic() + seconds
    while True:
        GLib.MainContext.default().iteration(False)
        try:
            result = condition()
        except GLib.Error:
            # A copy on its way out is still listed but no longer answers.
            result = None
        if result or time.monotonic() >= end:
            return result
        time.sleep(0.1)


def environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            pairs = f.read().split(b"\0")
    except OSError:
        return {}
    return dict(pair.decode(errors="replace").split("=", 1) for pair in pairs if b"=" in pair)


def side_app(data_home, other_than=None):
    """The side's running copy on the bus, once its window is there."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "Scriva":
            continue
        pid = app.get_process_id()
        if pid != other_than and environment(pid).get("XDG_DATA_HOME") == data_home and app.childCount > 0:
            return app
    return None


def find(top, role, name):
    return next((node for node in walk(top) if node.getRoleName() == role and node.name == name), None)


def window(app, name):
    return next((app.getChildAtIndex(i) for i in range(app.childCount) if app.getChildAtIndex(i).name == name),
                None)


class Screen:
    """The side's display, where the user's mouse and keyboard are."""

    def __init__(self, app):
        self.display = environment(app.get_process_id()).get("DISPLAY")
        if not self.display:
            fail("the program has no DISPLAY")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display), check=True)

    def click(self, node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")
        time.sleep(0.3)

    def type_lines(self, lines):
        for i, line in enumerate(lines):
            if i:
                self.xdotool("key", "Return")
            self.xdotool("type", "--delay", "20", line)


def add(data_home, name, lines):
    app = wait_until(lambda: side_app(data_home))
    if app is None:
        fail("side %s is not on the AT-SPI bus" % data_home)
    screen = Screen(app)
    before = app.get_process_id()
    screen.click(find(app, "push button", "options"))
    options = wait_until(lambda: window(app, "options"), 20)
    if options is None:
        fail("the options dialog did not come up")
    screen.click(find(options, "text", "entry"))
    screen.type_lines([name])
    contents = find(options, "text", "Contents of this entry")
    screen.click(contents)
    screen.type_lines(lines)
    typed = wait_until(lambda: text_of(contents) == "\n".join(lines), 10)
    if not typed:
        fail("the dialog shows %r, not the typed lines" % text_of(contents))
    screen.click(find(options, "push button", "add this entry"))
    # The add ends with a restart: the new copy lists the entry.
    def restarted_with_entry():
        restarted = side_app(data_home, other_than=before)
        return restarted if restarted and find(restarted, "list item", name) else None

    restarted = wait_until(restarted_with_entry)
    if restarted is None:
        fail("no copy came up after the add listing %r" % name)
    print(restarted.get_process_id())


def read(data_home, name, lines):
    app = wait_until(lambda: side_app(data_home))
    if app is None:
        fail("side %s is not on the AT-SPI bus" % data_home)
    item = wait_until(lambda: find(app, "list item", name))
    if item is None:
        listed = [node.name for node in walk(app) if node.getRoleName() == "list item"]
        fail("%r is not listed within %d s; the list shows %r" % (name, WAIT, listed))
    Screen(app).click(item)
    pane = find(app, "text", "contents")
    wanted = "\n".join(lines)
    if not wait_until(lambda: text_of(pane).rstrip("\n") == wanted, 20):
        fail("the pane shows %r after a click on %r, not %r" % (text_of(pane), name, wanted))


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] not in ("add", "read"):
        fail(__doc__)
    {"add": add, "read": read}[sys.argv[1]](sys.argv[2], sys.argv[3], sys.argv[4:])
