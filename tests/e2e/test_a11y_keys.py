"""End-to-end: a photographer's day by keys alone (no click, no focus set by script), in both
themes. What's New closed and Sign in pressed, the focus on a control of the screen after each; the
Calendar's side menu and each dialog it opens, the focus back on the menu button after each; the
day's shoot folders made with ⚙ → Create; a card of camera files (a tmpfs in the program's own
mount namespace) imported into the shoot; one of its stacks sorted into a named room with the arrow
keys walking the rooms and Enter filing it; the Upload tab's Connection panel as a dialog, a failed
Connect & Save, then a folder uploaded over FTPS to vsftpd; a chat message read; the Stats and
Console screens opened from Settings with the focus on the new screen, and the Console's log
reached by Tab. axe-core runs over each screen and dialog the day passes."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lfdriver import free_port, scaled, wait_for  # noqa: E402
from sync_run import ME, config_folder, opened_log, start_window  # noqa: E402
import test_a11y  # noqa: E402
from test_files_import import CAMERA, can_mount  # noqa: E402
from test_upload_tab import PASSWORD, USER, Vsftpd, ensure_test_user, have, make_ca  # noqa: E402

# The card: a few of the camera fixtures, photos of three makers, a raw file and a clip.
CARD_FILES = ("Canon.jpg", "CanonRaw.cr2", "Nikon.jpg", "Sony.jpg", "small_video.mp4")
CARD_DEVICE = "/dev/sdz1"
# WebDriver's key values beside the first run's
MORE_KEYS = {"Up": "\ue013", "PageUp": "\ue00e"}

# The design's given colours on the screens this run adds, beside the first run's list: the
# accent blue of the active view, the chips and the section titles, text in `tabInactive`, the
# Price Sheet's prices in their green, the Stats screen's fixed label grey and the Console's own
# palette (its restored-line grey).
# The day adds What's New and the signed-out screen in `accent` and `tabInactive`, the shoot card's
# safety line and action, Manage Availability's fixed slot colours (green, orange, the event grey)
# beside the accent and today's badge, the import's shoot times in `accent`, and the Upload panes'
# path and footer in `tabInactive`.
MORE_GIVEN = {
    mode: {".calendar-side-menu": [test_a11y.BLUE, test_a11y.MUTED[mode]],
           ".lf-whatsnew-card": [test_a11y.BLUE], ".calendar-signed-out": [test_a11y.BLUE, test_a11y.MUTED[mode]],
           ".safety-info": [test_a11y.MUTED[mode]], ".card-action": [test_a11y.BLUE],
           '[aria-label="Manage Availability"]': [test_a11y.BLUE, test_a11y.MUTED[mode], test_a11y.TODAY_BADGE,
                                                  "#27ae60", "#f39c12", "#7f8c8d"],
           '[aria-label="Destination"]': [test_a11y.BLUE],
           ".file-pane-path": [test_a11y.MUTED[mode]], ".file-pane-footer": [test_a11y.MUTED[mode]],
           # the designer's own chrome in `accent` and `tabInactive`; Stats' fixed red on Force Restart
           ".calendar-designer": [test_a11y.BLUE, test_a11y.MUTED[mode]], ".stats-restart": ["#f85149"],
           ".price-sheet": [test_a11y.BLUE, test_a11y.MUTED[mode], "#27ae60"],
           'main.app-card[data-active-tab="stats"]': [test_a11y.BLUE, "#8b949e"],
           'main.app-card[data-active-tab="console"]': [test_a11y.BLUE, "#6e7681"],
           ".generator-tab": [test_a11y.MUTED[mode]]}
    for mode in ("light", "dark")}

MENU_DIALOGS = (("price-sheet", "Price Sheet"), ("service-examples", "Service Examples"),
                ("manage-availability", "Manage Availability"))


@unittest.skipUnless(os.path.exists(test_a11y.AXE), "axe-core is not installed under web/node_modules")
@unittest.skipUnless(have("/usr/sbin/vsftpd", "openssl") and os.geteuid() == 0 and os.path.isdir(CAMERA) and can_mount(),
                     "vsftpd, root (for the server's user), the camera fixtures and a private mount namespace are needed")
class KeyboardTwoTest(test_a11y.A11yTest):
    # the first run's own cases run in their own module
    test_axe_both_themes = None
    test_keyboard = None

    @classmethod
    def setUpClass(cls):
        ensure_test_user()
        cls.work = tempfile.mkdtemp(prefix="lf-e2e-keys-")
        os.chmod(cls.work, 0o755)
        cls.ca, cls.pem = make_ca(cls.work)
        cls.ftp = Vsftpd(cls.work, cls.pem)

    @classmethod
    def tearDownClass(cls):
        cls.ftp.stop()
        shutil.rmtree(cls.work, True)

    def setUp(self):
        super().setUp()
        # the shoot marked for the photographer, so that Create makes its folders
        event = test_a11y.shoot_event(test_a11y.today())
        event["description"] = "<b>PHOTOG ONLY</b><br>Gate 12<br>______<br>" + event["description"]
        self.google.configure({"events": {"primary": [event]}})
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
        # the card shows up as a drive under the mount root while the import dialog is open
        self.mount_root = os.path.join(tmp, "media")
        self.card = os.path.join(self.mount_root, "LF_CARD")
        os.makedirs(self.card)
        self.app = start_window(self.display, tmp, self.google, self.notify, dark=dark,
                                env={"LUMENFOLD_MOUNT_ROOTS": self.mount_root, "SSL_CERT_FILE": self.ca},
                                driver_prefix=["unshare", "-m", "--propagation", "private"])
        self.addCleanup(self.app.quit)
        # What's New of a first start, closed by Escape: the focus goes to the screen
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")
        if wait_for(lambda: "yes" if self.has(".lf-whatsnew-card") else "no", what="What's New or not") == "yes":
            wait_for(lambda: self.js("var e = document.activeElement; return !!e && !!e.closest('.lf-whatsnew-card')"),
                     what="the focus in What's New")
            self.settle()
            self.scan("whats new", self.findings, self.js("return document.querySelector('.lf-whatsnew-card')"
                                                          ".closest('[role=dialog]').getAttribute('aria-label')"))
            self.keys("Escape")
            wait_for(lambda: not self.has(".lf-whatsnew-card"), what="What's New to close")
            self.sensible_focus("after What's New")
        self.app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_base_output', arguments[1]);"
                        "localStorage.setItem('sorter_unsorted_view', 'grid'); localStorage.setItem('uploadTab_lastLocalPath', arguments[2]);"
                        "localStorage.setItem('user_email_cache', arguments[3])", self.media, self.shoots, self.local, ME)
        self.app.wait_frame()
        self.config = config_folder(tmp)
        self.scan("signed out", self.findings)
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
        self.sensible_focus("after Sign in")

    def walk_to(self, selector, limit=150, text=None):
        """Presses Tab until the focus is on `selector` (reading `text`), leaving the opener mark where it is."""
        for _ in range(limit):
            if self.js("var e = document.activeElement, t = arguments[1];"
                       "return !!e && e.matches(arguments[0]) && (t === null || e.textContent.trim() === t)", selector, text):
                return
            self.keys("Tab")
        self.fail("Tab did not reach %s %r (the focus is on %r)" % (selector, text, self.active()))

    def key(self, name):
        value = MORE_KEYS[name]
        self.app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})
        self.app.next_frames()

    def sensible_focus(self, what, within=None):
        """Waits for the focus to be on a control or a heading that is shown (inside `within` when
        given), never on the page's body; returns what it is on."""
        script = ("var e = document.activeElement, w = arguments[0];"
                  "if (!e || e === document.body || !e.isConnected || !e.getClientRects().length) return null;"
                  "if (w && !e.closest(w)) return null;"
                  "var control = e.matches('button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea, a[href],"
                  " [tabindex], h1, h2, h3, [data-screen-heading]');"
                  "return control ? e.tagName.toLowerCase() + ' ' + (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 40) : null")
        try:
            return wait_for(lambda: self.js(script, within), what="the focus on a control %s" % what)
        except TimeoutError:
            self.fail("the focus %s is on %r, not a control%s" % (what, self.active(), " in " + within if within else ""))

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
            self.settle()
            self.scan(label.lower(), findings, label)
            if tool == "price-sheet":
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

    def upload_ftps(self, findings):
        """The panel again: the password, FTPS and vsftpd's port, Connect & Save; then the local
        folder chosen with Space and sent with "Upload (1)"; the server holds it byte for byte."""
        panel = ".upload-conn-panel "
        self.tab_to(".upload-conn-header button")
        self.keys("Enter")
        self.wait_dialog("Connection")
        self.walk_to(panel + 'input[aria-label="PASSWORD"]', limit=10)
        self.type_keys(PASSWORD, select_all=True)
        if not self.has(panel + 'select[aria-label="Protocol"]'):
            self.walk_to(panel + ".upload-conn-adv", limit=10)
            self.keys("Enter")
        self.walk_to(panel + 'select[aria-label="Protocol"]', limit=10)
        # arrow keys on the closed list walk the protocols
        modes = ["sftp", "explicit", "implicit", "plain"]
        for _ in range(len(modes)):
            at = modes.index(self.js("return document.querySelector('.upload-conn-panel select').value"))
            if at == 1:
                break
            self.keys("Down") if at < 1 else self.key("Up")
        self.assertEqual(self.js("return document.querySelector('.upload-conn-panel select').value"), "explicit")
        self.walk_to(panel + 'input[aria-label="PORT"]', limit=10)
        self.type_keys(str(self.ftp.port), select_all=True)
        self.settle()
        self.scan("connection panel", findings, "Connection")
        self.walk_to(panel + "button.btn-primary", limit=10)
        self.keys("Enter")
        wait_for(lambda: self.js("var h = document.querySelector('.upload-conn-state'); return h ? h.textContent : ''") == "127.0.0.1",
                 timeout=30, what="the FTPS connection")
        self.wait_dialog("Connection", False)
        wait_for(lambda: self.js("var e = document.activeElement; return !!e && e.matches('.upload-conn-header button')"),
                 what="the focus back on the Connection button after Connect & Save (it is on %r)" % (self.active(),))
        local = '[aria-label="Local Device"] '
        self.tab_to(local + 'input[aria-label="Select Shoot A"]')
        self.keys("Space")
        self.tab_to(local + ".file-pane-actions button", "Upload (1)")
        self.keys("Enter")
        sent = os.path.join(self.ftp.root, "Shoot A", "IMG_2.jpg")
        with open(os.path.join(self.local, "Shoot A", "IMG_2.jpg"), "rb") as f:
            data = f.read()
        def landed():
            if os.path.exists(sent):
                with open(sent, "rb") as f:
                    return f.read() == data
            return False
        wait_for(lambda: landed() and "Uploaded: Shoot A" in self.js(
            "return JSON.parse(localStorage.getItem('uploadTab_logs') || '[]').map(function (e) { return e.message; })"),
            timeout=60, what="Shoot A on the FTPS server")
        if wait_for(lambda: "yes" if self.dialog("Pick shoot") else "no", what="the shoot question or not") == "yes":
            self.settle()
            self.scan("pick shoot", findings, "Pick shoot")
            self.check_dialog("Pick shoot")
        self.sensible_focus("after the upload")
        # the panes read their folders again after the upload: scanned once they rest
        wait_for(lambda: self.js("return Array.from(document.querySelectorAll('.file-pane-list')).every(function (l) {"
                                 " return getComputedStyle(l).opacity === '1'; })"), what="the panes to finish listing")
        self.settle()
        self.scan("upload connected", findings)

    def read_message(self, findings):
        """The conversation opened by Enter, its newest message shown, the list scrolled by Page Up."""
        self.tab_to('.desktop-sidebar button[data-tab="sync"]')
        self.keys("Enter")
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        self.sensible_focus("on the Sync tab")
        self.tab_to('.sync-conversation[data-id="c1"]')
        self.keys("Enter")
        wait_for(lambda: "message 30" in self.js("var l = document.querySelector('.sync-message-list'); return l ? l.innerText : ''"),
                 timeout=20, what="the newest message")
        self.walk_to(".sync-message-list")
        # the list opens scrolled to its newest message and may still settle there as it draws
        seen = []
        def rested():
            seen.append(self.js("var l = document.querySelector('.sync-message-list'); return l.scrollHeight + ':' + l.scrollTop"))
            return len(seen) > 5 and len(set(seen[-6:])) == 1 and int(seen[-1].split(":")[1]) > 0
        wait_for(rested, step=0.1, what="the list to rest at its end")
        before = self.js("return document.querySelector('.sync-message-list').scrollTop")
        self.key("PageUp")
        wait_for(lambda: self.js("return document.querySelector('.sync-message-list').scrollTop") < before, what="Page Up to scroll the list")
        self.settle()
        self.scan("sync conversation", findings)
        self.tab_to('.sync-sidebar-header button[aria-label="Search messages"]')
        self.keys("Enter")
        self.wait_dialog("Search messages")
        self.type_keys("message 2")
        self.settle()
        self.scan("sync search", findings, "Search messages")
        self.check_dialog("Search messages")

    def calendar_designer(self, findings):
        """Custom Calendar switched on by Space in Settings → Appearance opens the designer."""
        self.tab_to('.desktop-sidebar button[data-tab="settings"]')
        self.keys("Enter")
        wait_for(lambda: self.has('[data-section="appearance"]'), timeout=20, what="the Settings screen")
        if self.js("return document.querySelector('[data-section=\"appearance\"]').dataset.open") != "true":
            self.walk_to('[data-section="appearance"] .settings-section-header')
            self.keys("Enter")
        self.tab_to('.settings-custom-calendar [role="switch"]')
        self.keys("Space")
        self.wait_dialog("Custom Calendar")
        self.settle()
        self.scan("calendar designer", findings, "Custom Calendar")
        self.keys("Escape")
        self.wait_dialog("Custom Calendar", False)
        self.sensible_focus("after the designer")

    def files_tab(self, findings):
        self.tab_to('.desktop-sidebar button[data-tab="sorter"]')
        self.keys("Enter")
        if wait_for(lambda: "yes" if self.dialog("Automatic cleanup") else "no", what="the notice or not") == "yes":
            self.check_dialog("Automatic cleanup")
        wait_for(lambda: self.has('[data-pane=unsorted] [data-item="kitchen.jpg"]'), timeout=30, what="the unsorted photos")
        self.sensible_focus("on the Files tab")

    def create_folders(self, findings):
        """⚙ → Create makes today's shoot folders from the calendar; the focus stays on a control of
        the Advanced panel meanwhile and after, and goes back to ⚙ when it closes."""
        self.tab_to('.sorter-toolbar button[aria-label="Advanced"]')
        self.keys("Enter")
        self.wait_dialog("Advanced")
        self.settle()
        self.scan("advanced panel", findings, "Advanced")
        self.walk_to('[aria-label="Advanced"] .create-folders-button', limit=20)
        self.js("window.__lfCreateFocus = []; var b = document.querySelector('[aria-label=\"Advanced\"] .create-folders-button');"
                "new MutationObserver(function () { window.__lfCreateFocus.push(b.getAttribute('data-state')); })"
                ".observe(b, {attributes: true, attributeFilter: ['data-state']});")
        self.keys("Enter")
        wait_for(lambda: os.path.isdir(self.media_shoot()), timeout=30, what="the shoot's media folder")
        wait_for(lambda: "created" in self.js("return window.__lfCreateFocus"), timeout=30, what="Create to finish")
        on = self.sensible_focus("after Create", within='[aria-label="Advanced"]')
        self.assertTrue(self.js("return document.activeElement.matches('.create-folders-button')"),
                        "the focus after Create is on %r, not the Create button" % on)
        self.keys("Escape")
        self.wait_dialog("Advanced", False)
        wait_for(lambda: (self.active() or {}).get("opener"), what="the focus back on ⚙ (it is on %r)" % (self.active(),))

    def media_shoot(self):
        """Today's folder in the Media Source, as Create names it after the shoot's location."""
        day = test_a11y.today()
        return os.path.join(self.media, "%d-%d-%s" % (day.month, day.day, str(day.year)[-2:]), "12 Oak Ln, Dallas, TX")

    def in_card(self, command):
        """Runs a shell command in the program's mount namespace, with its root and working folder too."""
        subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "sh", "-c", command], check=True,
                       timeout=scaled(60))

    def import_card(self, findings):
        """The card goes in with the import dialog open; all its files are copied into the shoot as
        Main by keys, and the Unsorted pane shows them."""
        self.tab_to("[data-slot=unsorted] button", "Import Media")
        self.keys("Enter")
        self.wait_dialog("Import Media")
        self.in_card("mount -t tmpfs -o size=64m %s '%s' && cp %s '%s/'"
                     % (CARD_DEVICE, self.card, " ".join("'%s'" % os.path.join(CAMERA, n) for n in CARD_FILES), self.card))
        dialog = '[aria-label="Import Media"] '
        # a card that comes in is opened by itself
        wait_for(lambda: self.js("return document.querySelectorAll(arguments[0] + '[data-path]').length", dialog) == len(CARD_FILES),
                 timeout=20, what="the card's listing")
        self.sensible_focus("with the card listed", within=dialog.strip())
        self.settle()
        self.scan("import listing", findings, "Import Media")
        self.walk_to(dialog + "label input[type=checkbox]", limit=20)
        self.keys("Space")
        wait_for(lambda: self.js("return document.querySelector(arguments[0] + '.import-footer-count').textContent", dialog)
                 == "%d items selected" % len(CARD_FILES), what="every file chosen")
        self.walk_to(dialog + "button", text="Copy Selected To...", limit=20)
        self.keys("Enter")
        self.wait_dialog("Destination")
        folder = os.path.basename(self.media_shoot())
        wait_for(lambda: self.has('[aria-label="Destination"] [data-folder="%s"]' % folder), what="the shoot's row")
        self.settle()
        self.scan("import destination", findings, "Destination")
        self.walk_to('[aria-label="Destination"] [data-folder="%s"]' % folder, limit=20)
        self.keys("Enter")
        self.wait_dialog("Media type")
        wait_for(lambda: self.has('[aria-label="Media type"] [data-target="Main"]'), what="the media types")
        self.settle()
        self.scan("import media type", findings, "Media type")
        self.walk_to('[aria-label="Media type"] [data-target="Main"]', limit=10)
        self.keys("Enter")
        wait_for(lambda: "Transfer Complete!" in self.js("var d = document.querySelector(arguments[0]); return d ? d.textContent : ''",
                                                         dialog.strip()), timeout=60, what="the import to finish")
        self.sensible_focus("after the copy", within=dialog.strip())
        names = sorted(CARD_FILES)
        self.assertEqual(sorted(os.listdir(self.media_shoot())), names)
        self.assertEqual(filecmp.cmpfiles(CAMERA, self.media_shoot(), names, shallow=False)[1:], ([], []))
        self.walk_to(dialog + "button", text="Close", limit=20)
        self.keys("Enter")
        self.wait_dialog("Import Media", False)
        wait_for(lambda: (self.active() or {}).get("opener"), what="the focus back on Import Media (it is on %r)" % (self.active(),))
        wait_for(lambda: self.has('[data-pane=unsorted] [data-item="Canon.jpg"] [data-room-select]'), timeout=30, what="the imported photos")

    def sort_by_keys(self):
        name = "Canon.jpg"
        choice = '[data-pane=unsorted] [data-item="%s"] [data-room-select]' % name
        self.walk_to(choice)
        filed = lambda: self.js("return Array.from(document.querySelectorAll('[data-lane] [data-card-name=\"' + arguments[0] + '\"]'))"  # noqa: E731
                                ".map(function (c) { return c.closest('[data-lane]').getAttribute('data-lane'); })", name)
        # Down walks Main, Extras, Aerials, Sun Cover without filing the stack anywhere
        for room in ("Main", "Extras", "Aerials", "Sun Cover"):
            self.keys("Down")
            wait_for(lambda: self.js("return document.querySelector(arguments[0]).value", choice) == room, what="the choice %r" % room)
            self.assertEqual(filed(), [], "the walk filed the stack at %r" % room)
            self.app.wait("return document.activeElement === document.querySelector(arguments[0])", choice, what="the focus on the choice")
        self.keys("Enter")
        wait_for(lambda: filed() == ["Sun Cover"], timeout=20, what="the stack in Sun Cover (it is in %r)" % (filed(),))
        self.sensible_focus("after the stack was filed")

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
        self.seen_contrast = set()
        self.shown_given = set()
        self.findings = findings = []
        self.start(dark)
        self.side_menu(findings)
        self.files_tab(findings)
        self.create_folders(findings)
        self.import_card(findings)
        self.sort_by_keys()
        self.connection_panel()
        self.upload_ftps(findings)
        self.read_message(findings)
        self.calendar_designer(findings)
        self.hidden_screens(findings)
        self.folders_screen(findings)
        self.assertEqual(findings, [], "\n" + "\n".join(findings))

    def test_keys_light(self):
        self.run_theme(False)

    def test_keys_dark(self):
        self.run_theme(True)


if __name__ == "__main__":
    unittest.main()
