"""End-to-end: the keyboard run of what the first one missed, in both themes, by keys alone (no
click, no focus set by script). What's New closed and Sign in pressed, the focus kept on the screen
after each; the Calendar's side menu and each dialog it opens, the focus back
on the menu button after each; the Upload tab's Connection panel as a dialog; a stack sorted into a
named room with the arrow keys walking the rooms and Enter filing it; the Stats and Console
screens opened from Settings with the focus on the new screen, and the Console's log reached by
Tab. axe-core runs over the side menu, the Price Sheet, the Console, Stats and Folders screens."""
import os
import sys
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lfdriver import free_port, scaled, wait_for  # noqa: E402
from sync_run import ME, config_folder, opened_log, start_window  # noqa: E402
import test_a11y  # noqa: E402

# The design's given colours on the screens this run adds, beside the first run's list: the
# accent blue of the active view, the chips and the section titles, text in `tabInactive`, the
# Price Sheet's prices in their green, the Stats screen's fixed label grey and the Console's own
# palette (its restored-line grey).
MORE_GIVEN = {
    mode: {".calendar-side-menu": [test_a11y.BLUE, test_a11y.MUTED[mode]],
           ".price-sheet": [test_a11y.BLUE, test_a11y.MUTED[mode], "#27ae60"],
           'main.app-card[data-active-tab="stats"]': [test_a11y.BLUE, "#8b949e"],
           'main.app-card[data-active-tab="console"]': [test_a11y.BLUE, "#6e7681"],
           ".generator-tab": [test_a11y.MUTED[mode]]}
    for mode in ("light", "dark")}

MENU_DIALOGS = (("price-sheet", "Price Sheet"), ("service-examples", "Service Examples"),
                ("manage-availability", "Manage Availability"))


@unittest.skipUnless(os.path.exists(test_a11y.AXE), "axe-core is not installed under web/node_modules")
class KeyboardTwoTest(test_a11y.A11yTest):
    # the first run's own cases run in their own module
    test_axe_both_themes = None
    test_keyboard = None

    def setUp(self):
        super().setUp()
        for mode, more in MORE_GIVEN.items():
            kept = dict(test_a11y.GIVEN_CONTRAST[mode])
            test_a11y.GIVEN_CONTRAST[mode].update(more)
            self.addCleanup(lambda m=mode, k=kept: (test_a11y.GIVEN_CONTRAST[m].clear(), test_a11y.GIVEN_CONTRAST[m].update(k)))

    def start(self, dark):
        """The program started signed out; "Sign in" is pressed by keys, and the focus, whose
        button goes away, lands on the screen."""
        self.mode = "dark" if dark else "light"
        tmp = os.path.join(self.tmp, self.mode)
        os.makedirs(tmp)
        self.app = start_window(self.display, tmp, self.google, self.notify, dark=dark)
        self.addCleanup(self.app.quit)
        # What's New of a first start, closed by Escape: the focus goes to the screen
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")
        if wait_for(lambda: "yes" if self.has(".lf-whatsnew-card") else "no", what="What's New or not") == "yes":
            wait_for(lambda: self.js("var e = document.activeElement; return !!e && !!e.closest('.lf-whatsnew-card')"),
                     what="the focus in What's New")
            self.keys("Escape")
            wait_for(lambda: not self.has(".lf-whatsnew-card"), what="What's New to close")
            wait_for(lambda: self.active() is not None, what="the focus kept off the page body after What's New")
        self.app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_base_output', arguments[1]);"
                        "localStorage.setItem('sorter_unsorted_view', 'grid'); localStorage.setItem('uploadTab_lastLocalPath', arguments[2]);"
                        "localStorage.setItem('user_email_cache', arguments[3])", self.media, self.shoots, self.local, ME)
        self.app.wait_frame()
        self.config = config_folder(tmp)
        self.js("document.activeElement && document.activeElement.blur()")
        self.tab_to(".app-header button", "Sign in")
        self.keys("Enter")
        log = opened_log(tmp)
        def opened():
            if not os.path.exists(log):
                return ""
            with open(log) as f:
                return f.read().strip()
        url = wait_for(opened, what="the browser to be asked")
        with urllib.request.urlopen(url, timeout=scaled(20)) as r:
            self.assertIn("Authentication Successful!", r.read().decode())
        wait_for(lambda: "Welcome Ann Lee" in self.js("var h = document.querySelector('.app-header'); return h ? h.innerText : ''"),
                 what="the welcome line")
        wait_for(lambda: self.active() is not None, what="the focus kept off the page body after Sign in")

    def walk_to(self, selector, limit=150):
        """Presses Tab until the focus is on `selector`, leaving the opener mark where it is."""
        for _ in range(limit):
            if self.js("var e = document.activeElement; return !!e && e.matches(arguments[0])", selector):
                return
            self.keys("Tab")
        self.fail("Tab did not reach %s (the focus is on %r)" % (selector, self.active()))

    def screen_has_focus(self, what):
        wait_for(lambda: self.js("var e = document.activeElement; return !!e && e !== document.body &&"
                                 " !!e.closest('main.app-card')"),
                 what="the focus on the %s screen (it is on %r)" % (what, self.active()))

    def side_menu(self, findings):
        wait_for(lambda: self.has('.shoot-card[data-event-id="shoot-oak"]'), timeout=30, what="the shoot card")
        self.tab_to('[data-tool="menu"]')
        for n, (tool, label) in enumerate(MENU_DIALOGS):
            self.keys("Enter")
            wait_for(lambda: self.has('.calendar-side-menu[data-menu-state="open"]'), what="the side menu")
            if n == 0:
                self.settle()
                self.scan("side menu", findings)
            self.walk_to('.calendar-side-menu [data-tool="%s"]' % tool)
            self.keys("Enter")
            self.wait_dialog(label)
            if tool == "price-sheet":
                self.settle()
                self.scan("price sheet", findings, label)
                # the list scrolls by keys: it is a Tab stop of its own
                self.walk_to(".price-sheet-list", limit=40)
            self.check_dialog(label)

    def connection_panel(self):
        self.tab_to('.desktop-sidebar button[data-tab="upload"]')
        self.keys("Enter")
        wait_for(lambda: self.has('[aria-label="Local Device"] .file-pane-row[data-name="Shoot A"]'), timeout=20, what="the local pane")
        if self.dialog("Connection"):
            # not connected, the tab opens with the panel: it took the focus from the sidebar
            self.check_dialog("Connection")
        self.tab_to(".upload-conn-header button")
        self.keys("Enter")
        self.check_dialog("Connection")
        self.failed_connect()

    def type_keys(self, text, select_all=False):
        ctrl = "\ue009"
        actions = [{"type": "keyDown", "value": ctrl}, {"type": "keyDown", "value": "a"}, {"type": "keyUp", "value": "a"},
                   {"type": "keyUp", "value": ctrl}] if select_all else []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.app.next_frames()

    def failed_connect(self):
        """Connect & Save against a loopback port nobody listens on: the connect fails, the panel
        stays open and the focus stays in it."""
        self.keys("Enter")
        self.wait_dialog("Connection")
        panel = ".upload-conn-panel "
        self.walk_to(panel + 'input[aria-label="USERNAME"]', limit=10)
        self.type_keys("lfxfer", select_all=True)
        self.walk_to(panel + ".upload-conn-adv", limit=10)
        self.keys("Enter")
        wait_for(lambda: self.has(panel + 'input[aria-label="HOST"]'), what="the advanced settings")
        self.walk_to(panel + 'input[aria-label="HOST"]', limit=10)
        self.type_keys("127.0.0.1", select_all=True)
        self.walk_to(panel + 'input[aria-label="PORT"]', limit=10)
        self.type_keys(str(free_port()), select_all=True)
        self.walk_to(panel + "button.btn-primary", limit=10)
        self.js("window.__lfBusy = false; var b = document.querySelector('.upload-conn-panel button.btn-primary');"
                "new MutationObserver(function () { if (b.disabled) window.__lfBusy = true; }).observe(b, {attributes: true});")
        self.keys("Enter")
        wait_for(lambda: self.js("return window.__lfBusy"), what="the connect to start")
        wait_for(lambda: self.js("var b = document.querySelector('.upload-conn-panel button.btn-primary'); return !!b && !b.disabled"),
                 timeout=60, what="the connect to fail")
        self.app.next_frames()
        self.assertEqual((self.active() or {}).get("dialog"), "Connection", "the focus after a failed connect: %r" % (self.active(),))
        self.keys("Escape")
        self.wait_dialog("Connection", False)
        wait_for(lambda: self.js("var e = document.activeElement; return !!e && e.matches('.upload-conn-header button')"),
                 what="the focus back on the Connection button (it is on %r)" % (self.active(),))

    def sort_by_keys(self):
        self.tab_to('.desktop-sidebar button[data-tab="sorter"]')
        self.keys("Enter")
        if wait_for(lambda: "yes" if self.dialog("Automatic cleanup") else "no", what="the notice or not") == "yes":
            self.check_dialog("Automatic cleanup")
        wait_for(lambda: self.has('[data-pane=unsorted] [data-item="kitchen.jpg"] [data-room-select]'), timeout=30, what="the unsorted photos")
        choice = '[data-pane=unsorted] [data-item="kitchen.jpg"] [data-room-select]'
        self.walk_to(choice)
        filed = lambda: self.js("return Array.from(document.querySelectorAll('[data-lane] [data-card-name=\"kitchen.jpg\"]'))"  # noqa: E731
                                ".map(function (c) { return c.closest('[data-lane]').getAttribute('data-lane'); })")
        # Down walks Main, Extras, Aerials, Sun Cover without filing the stack anywhere
        for room in ("Main", "Extras", "Aerials", "Sun Cover"):
            self.keys("Down")
            wait_for(lambda: self.js("return document.querySelector(arguments[0]).value", choice) == room, what="the choice %r" % room)
            self.assertEqual(filed(), [], "the walk filed the stack at %r" % room)
            self.app.wait("return document.activeElement === document.querySelector(arguments[0])", choice, what="the focus on the choice")
        self.keys("Enter")
        wait_for(lambda: filed() == ["Sun Cover"], timeout=20, what="the stack in Sun Cover (it is in %r)" % (filed(),))
        wait_for(lambda: self.active() is not None, what="the focus kept off the page body")

    def hidden_screens(self, findings):
        for opener, screen in ((".settings-open-stats", "stats"), (".settings-open-console", "console")):
            self.tab_to('.desktop-sidebar button[data-tab="settings"]')
            self.keys("Enter")
            wait_for(lambda: self.has('[data-section="developer"]'), timeout=20, what="the Settings screen")
            if self.js("return document.querySelector('[data-section=\"developer\"]').dataset.open") != "true":
                self.walk_to('[data-section="developer"] .settings-section-header')
                self.keys("Enter")
            wait_for(lambda: self.has(opener), what="the Developer section open")
            self.walk_to(opener)
            self.keys("Enter")
            wait_for(lambda: self.has('main.app-card[data-active-tab="%s"]' % screen), timeout=20, what="the %s screen" % screen)
            self.screen_has_focus(screen)
            self.scan(screen, findings)
        self.walk_to(".console-list")

    def folders_screen(self, findings):
        """The Folders screen has no button in the desktop layout: it is shown as the phone's does."""
        self.js("var b = document.querySelector('.desktop-sidebar button[data-tab]');"
                "var k = Object.keys(b).filter(function (k) { return k.indexOf('__reactFiber') === 0; })[0];"
                "for (var f = b[k]; f; f = f.return) {"
                "  if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') { f.memoizedProps.onSelect('generator'); return; }"
                "}")
        wait_for(lambda: self.has(".generator-tab"), timeout=20, what="the Folders screen")
        self.scan("folders", findings)

    def run_theme(self, dark):
        self.start(dark)
        self.seen_contrast = set()
        self.shown_given = set()
        findings = []
        self.side_menu(findings)
        self.connection_panel()
        self.sort_by_keys()
        self.hidden_screens(findings)
        self.folders_screen(findings)
        self.assertEqual(findings, [], "\n" + "\n".join(findings))

    def test_keys_light(self):
        self.run_theme(False)

    def test_keys_dark(self):
        self.run_theme(True)


if __name__ == "__main__":
    unittest.main()
