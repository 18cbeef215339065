"""End-to-end: what the Upload tab shows is what is so, in the real window against vsftpd over
explicit TLS, both themes, by real keys. A closed "Quick Access..." or "Upload..." list walked
Down, Escape, Down answers Enter with the option it shows, and one picked twice acts twice; Enter
on a server folder six levels down and on the pane's Refresh keeps the focus in the server pane; an
upload whose server stops answering (its processes stopped) shows the rate falling to 0 and
"Waiting for the server…" counting the seconds, then runs on when the server does. Pictures in
e2e-shots/."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import process_tree, wait_for  # noqa: E402
import test_upload_tab  # noqa: E402
from test_upload_tab import LOCAL, REMOTE, SHOT_DIR, press, user_folder  # noqa: E402

TAB, ENTER, DOWN, ESCAPE, SHIFT = "\ue004", "\ue007", "\ue015", "\ue00c", "\ue008"
LEVELS = ("one", "two", "three", "four", "five", "six")
BIG = "BIG_CLIP.MP4"
BIG_BYTES = 12 << 20

ACTIVE_IN = "var e = document.activeElement, p = document.querySelector(arguments[0]); return !!e && !!p && p.contains(e)"
ACTIVE_TEXT = "var e = document.activeElement; return e ? (e.getAttribute('aria-label') || e.textContent) : null"


class ShownStateTest(test_upload_tab.UploadTabTest):
    # the Upload tab's own runs live in their own module
    test_explicit_tls_dark_then_automatic_connection_light = None
    test_plain_ftp_light_with_the_limit_lifted_mid_transfer = None
    test_sftp_dark = None
    test_a_folder_removed_on_the_server_says_so_and_an_upload_into_the_folder_shown_fills_it = None
    test_the_header_follows_a_server_lost_mid_upload = None
    test_sftp_into_a_folder_the_account_may_not_write = None

    def setUp(self):
        super().setUp()
        # six folders, one in the next, each with a file
        at = self.ftp.root
        for name in LEVELS:
            at = user_folder(os.path.join(at, name))
            with open(os.path.join(at, "at-%s.jpg" % name), "wb") as f:
                f.write(os.urandom(1000))
        # a clip that takes seconds at the run's 8 Mbps, in the home folder Quick Access opens
        self.big_dir = os.path.join(self.home, "Clips")
        os.makedirs(self.big_dir)
        self.big = os.urandom(BIG_BYTES)
        with open(os.path.join(self.big_dir, BIG), "wb") as f:
            f.write(self.big)

    def active_in(self, app, pane):
        return app.execute(ACTIVE_IN, pane)

    def value(self, app, css):
        return app.execute("return document.querySelector(arguments[0]).value", css)

    # -- a closed list answers Enter with what it shows --------------------------------------
    def quick_access_walked_back(self, app):
        menu = LOCAL + ' select[aria-label="Quick Access"]'
        shown = "return document.querySelector(arguments[0] + ' .file-pane-path').title"
        self.tab_to(app, menu, "the Quick Access list")
        home = app.execute("return document.querySelector(arguments[0]).options[1].value", menu)
        press(app, DOWN)
        app.wait_value("return document.querySelector(arguments[0]).value", home, menu)
        press(app, ESCAPE)
        app.wait_value("return document.querySelector(arguments[0]).value", "", menu)
        press(app, DOWN)
        # the list shows the choice again, with no change the page was told of
        app.wait_value("return document.querySelector(arguments[0]).value", home, menu)
        self.assertEqual(app.execute(shown, LOCAL), self.day_dir)
        press(app, ENTER)
        app.wait_value(shown, self.home, LOCAL, what="the home folder after Down, Escape, Down, Enter")
        self.assertEqual(self.value(app, menu), "")
        # back where it was, then the same pick again
        app.execute("document.querySelector(arguments[0] + ' button[aria-label=\"Go Up\"]').click()", LOCAL)
        app.wait("return document.querySelector(arguments[0] + ' .file-pane-path').title !== arguments[1]", LOCAL, self.home,
                 what="the folder above home")
        if not self.focused(app, menu):
            self.tab_to(app, menu, "the Quick Access list")
        press(app, DOWN)
        app.wait_value("return document.querySelector(arguments[0]).value", home, menu)
        press(app, ENTER)
        app.wait_value(shown, self.home, LOCAL, what="the home folder picked a second time")

    def focused(self, app, css):
        return app.execute("var e = document.activeElement; return !!e && e.matches(arguments[0])", css)

    def upload_menu_walked_back(self, app):
        menu = LOCAL + ' select[aria-label="Upload..."]'
        title = "Select Item to Upload"
        chooser = lambda: [w for w in self.display.windows() if w["title"] == title]  # noqa: E731
        self.tab_to(app, menu, "the Upload... list")
        for keys in ((DOWN, ESCAPE, DOWN), (DOWN,)):
            for k in keys:
                press(app, k)
            app.wait_value("return document.querySelector(arguments[0]).value", "file", menu)
            press(app, ENTER)
            dialog = wait_for(chooser, timeout=20, what="the chooser after Enter")[0]
            subprocess.run(["import", "-silent", "-window", "root", os.path.join(SHOT_DIR, "shown-upload-chooser-%s.png" % self.mode)],
                           env=self.display.env(), check=False)
            subprocess.run(["xdotool", "windowactivate", "--sync", dialog["id"], "key", "--clearmodifiers", "Escape"],
                           env=self.display.env(), check=True)
            wait_for(lambda: not chooser(), what="the chooser to close")
            self.assertEqual(self.value(app, menu), "")
            # the next pick starts on the list again
            if not self.focused(app, menu):
                self.tab_to(app, menu, "the Upload... list")

    # -- the focus stays in the server pane ----------------------------------------------------
    def down_the_server_folders(self, app):
        name = REMOTE + ' .file-pane-row[data-name="%s"] .file-pane-name'
        self.tab_to(app, name % LEVELS[0], "the first server folder")
        for depth, level in enumerate(LEVELS):
            press(app, ENTER)
            inner = LEVELS[depth + 1] if depth + 1 < len(LEVELS) else "at-%s.jpg" % level
            wait_for(lambda: app.execute("var e = document.activeElement; return !!e && e.matches(arguments[0])", name % inner),
                     timeout=20, what="the focus on %s in %s" % (inner, level))
            # Refresh by keys: Shift+Tab back to it, Enter; the focus stays in the pane
            for _ in range(12):
                if app.execute(ACTIVE_TEXT) == "Refresh":
                    break
                app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                    {"type": "keyDown", "value": SHIFT}, {"type": "keyDown", "value": TAB},
                    {"type": "keyUp", "value": TAB}, {"type": "keyUp", "value": SHIFT}]}]})
                app.next_frames()
            self.assertEqual(app.execute(ACTIVE_TEXT), "Refresh")
            self.assertTrue(self.active_in(app, REMOTE))
            press(app, ENTER)
            wait_for(lambda: app.execute("return document.querySelector(arguments[0] + ' button[aria-label=\"Refresh\"]').disabled",
                                         REMOTE) is False, what="the listing after Refresh")
            app.next_frames()
            self.assertTrue(self.active_in(app, REMOTE), "the focus left the server pane after Refresh: %r" % app.execute(ACTIVE_TEXT))
            self.assertFalse(self.active_in(app, LOCAL))
            # on to the folder's first row by Tab
            for _ in range(12):
                if app.execute("var e = document.activeElement; return !!e && e.matches(arguments[0])", name % inner):
                    break
                press(app, TAB)
            self.assertTrue(app.execute("var e = document.activeElement; return !!e && e.matches(arguments[0])", name % inner))
        self.shot(app, "shown-server-focus-%s.png" % self.mode)

    # -- a server that answers nothing ---------------------------------------------------------
    def speed(self, app, where):
        return app.execute("var s = document.querySelector(arguments[0]); return s ? s.textContent : null", where)

    def silent_server(self, app):
        line = ".upload-progress .upload-progress-speed"
        dot = "return getComputedStyle(document.querySelector('.upload-conn-dot')).backgroundColor"
        self.open_row(app, LOCAL, "Clips")
        wait_for(lambda: BIG in self.names(app, LOCAL), what="the clip")
        self.select(app, LOCAL, BIG)
        self.click_text(app, "button", "Upload (1)")
        wait_for(lambda: (self.speed(app, line) or "").endswith("/s") and self.speed(app, line) != "0 KB/s", timeout=30,
                 what="the running rate")
        self.assertEqual(app.execute(dot), "rgb(34, 197, 94)")
        sessions = process_tree(self.ftp.proc.pid)[1:]
        self.assertTrue(sessions, "no session process to stop")
        for pid in sessions:
            os.kill(pid, signal.SIGSTOP)
        try:
            seen = []
            # the page's own clock: the rate falls to 0, then the wait counts on
            def counting():
                s = self.speed(app, line)
                if not seen or seen[-1] != s:
                    seen.append(s)
                return s.startswith("Waiting for the server… ") and int(s.split("… ")[1].split()[0]) >= 8
            wait_for(counting, timeout=40, what="the wait to count to 8 s")
            self.assertIn("0 KB/s", seen)
            waits = [int(s.split("… ")[1].split()[0]) for s in seen if s.startswith("Waiting")]
            self.assertEqual(waits, sorted(waits))
            self.assertGreaterEqual(waits[0], 5)
            self.assertEqual(app.execute(dot), "rgb(245, 158, 11)")
            self.shot(app, "shown-waiting-upload-%s.png" % self.mode)
            # the frame's progress card on another tab says the same
            app.click(app.find_css('.desktop-sidebar button[data-tab="calendar"]'))
            wait_for(lambda: (self.speed(app, ".transfer-card .transfer-speed") or "").startswith("Waiting for the server… "),
                     what="the card's wait")
            self.shot(app, "shown-waiting-card-%s.png" % self.mode)
        finally:
            for pid in sessions:
                os.kill(pid, signal.SIGCONT)
        app.click(app.find_css('.desktop-sidebar button[data-tab="upload"]'))
        wait_for(lambda: "Uploaded: " + BIG in self.logs(app), timeout=120, what="the clip to finish")
        with open(os.path.join(self.ftp.root, *LEVELS, BIG), "rb") as f:
            self.assertEqual(f.read(), self.big)

    def run_theme(self, dark):
        self.mode = "dark" if dark else "light"
        app = self.start(dark=dark, settings={"uploadSpeedLimit": 8})
        try:
            self.connect(app, "explicit", self.ftp.port)
            wait_for(lambda: LEVELS[0] in self.names(app, REMOTE), what="the server's folders")
            self.quick_access_walked_back(app)
            self.upload_menu_walked_back(app)
            # the clip goes into the deepest folder, shown last
            self.down_the_server_folders(app)
            self.silent_server(app)
        finally:
            self.quit(app)

    def test_lists_focus_and_a_silent_server_dark(self):
        self.run_theme(True)

    def test_lists_focus_and_a_silent_server_light(self):
        self.run_theme(False)


if __name__ == "__main__":
    unittest.main()
