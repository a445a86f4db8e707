#!/usr/bin/python3
"""The windows as a screen reader meets them: the real program on Xvfb, its controls read over
the AT-SPI bus of a D-Bus session of the test's own (run under dbus-run-session) with pyatspi,
and every step a user takes (read, roll up and out, add, change, erase, open the link) done
through AT-SPI actions alone, each checked in the tree and in the data file.

Usage: dbus-run-session -- python3 tst_screenreader.py /path/to/scriva
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi
from gi.repository import GLib

SCRIVA = None
NOTEBOOK = (b"MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n[Kurznotiz]\r\n"
            b"call the garage\r\n{----------}\r\n\r\n[Books]\r\nfirst title\r\n\r\n[Shopping]\r\nbread\r\n")


def wait_until(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        GLib.MainContext.default().iteration(False)
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    return condition()


def scriva_apps():
    """The program's copies on the bus with their process ids; a copy on its way out, which
    the registry still lists but no longer answers, is left out."""
    apps = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.name == "Scriva":
                apps.append((app, app.get_process_id()))
        except GLib.Error:
            continue
    return apps


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press(node):
    assert "Press" in actions(node), (node.getRoleName(), node.name, actions(node))
    action = node.queryAction()
    action.doAction(actions(node).index("Press"))


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


class Desktop:
    """Xvfb on a free display, the AT-SPI bus, and a folder standing in for the user's home."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="scriva-atspi-")
        self.runs = 0
        # The link opens through xdg-open; this one only notes the address.
        tools = os.path.join(self.home, "bin")
        os.makedirs(tools)
        self.opened = os.path.join(self.home, "opened")
        with open(os.path.join(tools, "xdg-open"), "w") as script:
            script.write('#!/bin/sh\necho "$1" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)

        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb ends if the pipe closes before it has written the whole line.
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            assert chunk, "Xvfb did not start"
            display += chunk
        os.close(read_end)
        display = display.decode().strip()
        self.env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        PATH=tools + os.pathsep + os.environ["PATH"])
        self.env.pop("WAYLAND_DISPLAY", None)
        # The AT-SPI bus itself is started by the test's own session bus when pyatspi first
        # asks for it, and ends with it.
        self.program = None

    def write_notebook(self, data):
        """A data folder and runtime folder of their own for each run: a copy of a run before
        that is still on its way out neither holds the single-instance guard nor saves over
        this run's notebook."""
        self.runs += 1
        run = os.path.join(self.home, "run%d" % self.runs)
        self.data = os.path.join(run, "data", "Velbrook", "ScrivaIt")
        os.makedirs(self.data)
        os.makedirs(os.path.join(run, "runtime"), mode=0o700)
        self.env.update(XDG_DATA_HOME=os.path.join(run, "data"), XDG_RUNTIME_DIR=os.path.join(run, "runtime"))
        with open(os.path.join(self.data, "ScrivaIt.ini"), "wb") as f:
            f.write(data)

    def read_notebook(self):
        with open(os.path.join(self.data, "ScrivaIt.ini"), "rb") as f:
            return f.read()

    def read_opened(self):
        """What the stand-in browser was asked to open so far; empty before its first call."""
        try:
            with open(self.opened) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start(self):
        assert self.xvfb.poll() is None, "Xvfb ended"
        self.program = subprocess.Popen([SCRIVA], env=self.env)
        return self.application(self.program.pid)

    def application(self, pid=None, other_than=None):
        """The program's accessible application: of `pid`, or the first whose process is not
        `other_than` (the copy that a restart after an edit brings up)."""
        def find():
            for app, app_pid in scriva_apps():
                try:
                    if (pid is None or app_pid == pid) and app_pid != other_than and app.childCount > 0:
                        return app
                except GLib.Error:
                    continue
            return None
        app = wait_until(find)
        assert app is not None, "the program never showed on the AT-SPI bus"
        return app

    def end_program(self):
        """Ends every copy of the program, the first and those its restarts brought up."""
        for _, pid in scriva_apps():
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        if self.program:
            self.program.wait(20)
        wait_until(lambda: not scriva_apps(), 10)

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)


def find(app, role, name):
    """The node of `role` named `name`, waiting for it to appear."""
    def look():
        for node in walk(app):
            if node.getRoleName() == role and node.name == name:
                return node
        return None
    node = wait_until(look, 10)
    assert node is not None, "no %s named %r" % (role, name)
    return node


def window(app, name):
    return wait_until(lambda: next((app.getChildAtIndex(i) for i in range(app.childCount)
                                    if app.getChildAtIndex(i).name == name), None), 10)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


class TestScreenReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.desktop.write_notebook(NOTEBOOK)
        self.app = self.desktop.start()

    def tearDown(self):
        self.desktop.end_program()

    def open_options(self):
        press(find(self.app, "push button", "options"))
        return wait_until(lambda: window(self.app, "options"))

    def test_every_control_has_name_role_state_and_action(self):
        press(find(self.app, "push button", "about"))
        self.open_options()
        # window, role, name, actions it offers, states it has
        table = [
            (".Scriva.", "frame", ".Scriva.", [], {"showing"}),
            (".Scriva.", "push button", "roll up", ["Press"], {"showing", "expandable", "expanded"}),
            (".Scriva.", "list", "", [], {"focusable", "showing"}),
            (".Scriva.", "list item", "Books", ["Press"], {"selectable", "showing"}),
            (".Scriva.", "list item", "Shopping", ["Press"], {"selectable", "showing"}),
            (".Scriva.", "text", "contents", [], {"focusable", "showing"}),
            (".Scriva.", "text", "quicknote", [], {"editable", "focusable", "showing"}),
            (".Scriva.", "push button", "options", ["Press"], {"focusable", "showing"}),
            (".Scriva.", "push button", "about", ["Press"], {"focusable", "showing"}),
            ("options", "dialog", "options", [], {"showing"}),
            ("options", "page tab", "add an entry", ["Press"], {"selectable", "selected", "showing"}),
            ("options", "page tab", "change an entry", ["Press"], {"selectable"}),
            ("options", "page tab", "erase an entry", ["Press"], {"selectable"}),
            ("options", "text", "entry", [], {"editable", "focusable", "showing"}),
            ("options", "text", "Contents of this entry", [], {"editable", "focusable", "showing"}),
            ("options", "push button", "add this entry", ["Press"], {"focusable", "showing"}),
            ("options", "combo box", "please choose", ["Press"], {"focusable", "expandable"}),
            ("options", "text", "contents of this entry", [], {"editable", "focusable"}),
            ("options", "push button", "change entry", ["Press"], {"focusable"}),
            ("options", "combo box", "Please choose an entry", ["Press"], {"focusable", "expandable"}),
            ("options", "push button", "erase this entry", ["Press"], {"focusable"}),
            ("about Scriva", "dialog", "about Scriva", [], {"showing"}),
            ("about Scriva", "text", "Scriva 1.9", [], {"focusable", "showing"}),
            ("about Scriva", "link", "You'll find more programs at velbrook.example", ["Press"],
             {"focusable", "showing"}),
        ]
        for window_name, role, name, wanted_actions, wanted_states in table:
            with self.subTest(window=window_name, role=role, name=name):
                top = window(self.app, window_name)
                self.assertIsNotNone(top)
                node = top if top.name == name and top.getRoleName() == role else find(top, role, name)
                for action in wanted_actions:
                    self.assertIn(action, actions(node))
                self.assertLessEqual(wanted_states, states(node))
                # Every node is its parent's child at the index it gives: a screen reader
                # walking the tree and one following a focus event meet the same node.
                if node is not top:
                    self.assertEqual(node.parent.getChildAtIndex(node.getIndexInParent()), node)
        # No window is a bare filler any more.
        for i in range(self.app.childCount):
            self.assertIn(self.app.getChildAtIndex(i).getRoleName(), ("frame", "dialog"))

    def test_read_roll_and_open_the_link_by_actions_alone(self):
        press(find(self.app, "list item", "Shopping"))
        pane = find(self.app, "text", "contents")
        self.assertTrue(wait_until(lambda: text_of(pane).strip() == "bread"), text_of(pane))
        self.assertTrue(wait_until(lambda: "selected" in states(find(self.app, "list item", "Shopping"))))

        press(find(self.app, "push button", "roll up"))
        rolled = find(self.app, "push button", "roll out")
        self.assertNotIn("expanded", states(rolled))
        self.assertTrue(wait_until(lambda: b"MiniGesetzt=1" in self.desktop.read_notebook()))
        press(rolled)
        find(self.app, "push button", "roll up")
        self.assertTrue(wait_until(lambda: b"MiniGesetzt=0" in self.desktop.read_notebook()))

        press(find(self.app, "push button", "about"))
        press(find(window(self.app, "about Scriva"), "link", "You'll find more programs at velbrook.example"))
        # The stand-in browser's shell makes the file before it writes the address into it.
        self.assertTrue(wait_until(lambda: "velbrook" in self.desktop.read_opened()), self.desktop.read_opened())

    def test_add_change_and_erase_by_actions_alone(self):
        # Add: the fields filled through the editable text, the button pressed.
        options = self.open_options()
        find(options, "text", "entry").queryEditableText().setTextContents("Garden")
        find(options, "text", "Contents of this entry").queryEditableText().setTextContents("roses\ntulips")
        press(find(options, "push button", "add this entry"))
        self.assertTrue(wait_until(lambda: b"\r\n[Garden]\r\nroses\r\ntulips\r\n" in self.desktop.read_notebook()))
        self.app = self.desktop.application(other_than=self.desktop.program.pid)
        find(self.app, "list item", "Garden")

        # Change: the drop-down opened by its press, its rows read while arrowing, one chosen.
        options = self.open_options()
        press(find(options, "page tab", "change an entry"))
        choice = find(options, "combo box", "please choose")
        focused = []
        listener = lambda event: focused.append(event.source.name) if event.detail1 else None
        pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")
        press(choice)
        rows = find(choice, "list", "please choose")
        self.assertEqual([row.name for row in walk(rows) if row.getRoleName() == "list item"],
                         ["Books", "Garden", "Shopping"])
        subprocess.run(["xdotool", "key", "Down", "Down"], env=self.desktop.env, check=True)
        self.assertTrue(wait_until(lambda: "Garden" in focused), focused)
        self.assertTrue(wait_until(lambda: "selected" in states(rows.getChildAtIndex(1))))
        pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:focused")
        press(rows.getChildAtIndex(0))
        memo = find(options, "text", "contents of this entry")
        self.assertTrue(wait_until(lambda: text_of(memo).startswith("first title")), text_of(memo))
        memo.queryEditableText().setTextContents("second title")
        previous = self.app.get_process_id()
        press(find(options, "push button", "change entry"))
        self.assertTrue(wait_until(lambda: b"\r\n[Books]\r\nsecond title\r\n" in self.desktop.read_notebook()))
        self.assertNotIn(b"first title", self.desktop.read_notebook())
        self.app = self.desktop.application(other_than=previous)

        # Erase: the row chosen through the open list's press.
        options = self.open_options()
        press(find(options, "page tab", "erase an entry"))
        choice = find(options, "combo box", "Please choose an entry")
        press(choice)
        press(find(choice, "list item", "Shopping"))
        previous = self.app.get_process_id()
        press(find(options, "push button", "erase this entry"))
        self.assertTrue(wait_until(lambda: b"[Shopping]" not in self.desktop.read_notebook()))
        self.assertIn(b"[Books]", self.desktop.read_notebook())
        self.assertIn(b"[Garden]", self.desktop.read_notebook())
        # The copy the restart brings up shows the list without the erased entry; ending the
        # test only after it is up leaves no copy behind to hold the single-instance guard.
        self.app = self.desktop.application(other_than=previous)
        find(self.app, "list item", "Garden")
        self.assertFalse(any(node.name == "Shopping" for node in walk(self.app)))


if __name__ == "__main__":
    SCRIVA = sys.argv.pop(1)
    unittest.main(verbosity=2)
