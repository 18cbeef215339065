"""End-to-end: the developer console, the crash screen and the console history in the real window."""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, start_app, wait_for  # noqa: E402

DISPLAY = None

# Types a line into the console's command line and presses Enter, as a user would.
RUN_LINE = """
var input = document.querySelector('.console-input');
var set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
set.call(input, arguments[0]);
input.dispatchEvent(new Event('input', {bubbles: true}));
input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
"""
ROWS = "return Array.from(document.querySelectorAll('.console-text')).map(function (e) { return e.textContent; })"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def setUpModule():
    global DISPLAY
    DISPLAY = Display().__enter__()


def tearDownModule():
    DISPLAY.__exit__(None, None, None)


class DiagnosticsTest(unittest.TestCase):
    def setUp(self):
        self.config = tempfile.mkdtemp(prefix="lf-e2e-diag-")
        self.folder = os.path.join(self.config, "com.lumen.fold")
        self.apps = []
        # The console is a hidden tab: open the program on it through the stored start tab.
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump({"defaultTab": "console"}, f)

    def tearDown(self):
        for app in self.apps:
            app.quit()
        wait_for(lambda: not DISPLAY.windows(), what="the windows to close")
        shutil.rmtree(self.config, ignore_errors=True)

    def start(self):
        app = start_app(DISPLAY, config_home=self.config)
        self.apps.append(app)
        wait_for(lambda: app.execute("return !!document.querySelector('.console-input')"), what="the console")
        return app

    def stop(self, app):
        app.quit()
        self.apps.remove(app)
        wait_for(lambda: not app.alive(), what="the program to end")

    def history(self):
        path = os.path.join(self.folder, "console-history.jsonl")
        return read(path) if os.path.exists(path) else ""

    def test_crash_command_shows_the_crash_screen_and_records_the_component_stack(self):
        app = self.start()
        # A fresh installation is welcomed with this version's notes, once.
        card = wait_for(lambda: app.execute("var c = document.querySelector('.lf-whatsnew-card');"
                                            " return c && c.textContent"), what="What's New")
        self.assertIn("Welcome to Lumenfold", card)
        self.assertIn("You're starting on version 4.3.0", card)
        app.execute("Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                    ".filter(function (b) { return b.textContent === 'Get Started'; })[0].click()")
        wait_for(lambda: app.execute("return localStorage.getItem('last_seen_changelog_version')") == "4.3.0",
                 what="the version marked as seen")
        app.execute(RUN_LINE, "crash")
        message = wait_for(lambda: app.execute(
            "var m = document.querySelector('#crash-screen .crash-message'); return m && m.textContent"),
            what="the crash screen")
        self.assertEqual(message, "Test crash triggered from the Dev Console (`crash`). This is not a real fault.")
        log = os.path.join(self.folder, "frontend_crashes.log")
        text = wait_for(lambda: os.path.exists(log) and read(log), what="the crash record")
        self.assertRegex(text, r"^\[Timestamp: \d+\] FRONTEND CRASH\nMessage: Test crash triggered")
        # The component stack (one frame per component on the failing path, starting on a new line),
        # not the error's own stack.
        self.assertRegex(text, r"\nStack: \n\S*@lumenfold://localhost/assets/[^\n]+\n(\S*@[^\n]*\n)+-{35}\n$")
        self.assertTrue(text.endswith("\n" + "-" * 35 + "\n"))
        app.wait_value("var s = document.querySelector('#crash-screen .crash-saved'); return s && s.textContent",
                       "A crash report has been saved to your logs.")

        app.click(app.find_css("#crash-restart"))
        wait_for(lambda: app.execute("return !!document.querySelector('.console-input') &&"
                                     " !document.querySelector('#crash-screen')"), what="the app to come back")
        self.assertFalse(app.execute("return !!document.querySelector('.lf-whatsnew-card')"))

    def test_history_survives_a_restart_without_secrets(self):
        app = self.start()
        app.execute(RUN_LINE, "set marker first-run-entry")
        app.execute(RUN_LINE, 'invoke connect_ftp {"host":"127.0.0.1","port":9,"username":"u",'
                              '"password":"hunter2-e2e","tlsMode":"none"}')
        wait_for(lambda: any("invoke(connect_ftp)" in r or r.startswith("Command failed") for r in app.execute(ROWS)),
                 timeout=30, what="the connect answer")
        wait_for(lambda: "Command failed" in self.history() or "invoke(connect_ftp)" in self.history(),
                 what="the history flush")
        self.assertIn('Set \\"marker\\"', self.history())
        self.assertNotIn("hunter2-e2e", self.history())
        self.stop(app)

        again = self.start()
        counts = wait_for(lambda: (lambda t: "from earlier runs" in t and t)(
            again.execute("return document.querySelector('.console-counts').textContent")), what="restored entries")
        self.assertRegex(counts, r"\d+ from earlier runs")
        rows = again.execute(ROWS)
        self.assertIn('Set "marker"', rows)
        self.assertTrue(any(r.startswith("Console capture started") for r in rows[1:]))
        self.assertFalse(any("hunter2-e2e" in r for r in rows))
        lines = [json.loads(l) for l in self.history().splitlines() if l.strip()]
        self.assertTrue(all(list(l.keys())[:3] == ["t", "l", "m"] for l in lines))


if __name__ == "__main__":
    unittest.main()
