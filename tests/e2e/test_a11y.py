"""End-to-end: keyboard and assistive use of the real window, signed in against the Google and
notification stand-ins, with a shoot on the calendar, media in the Media Source and a folder on
the local disk.

The axe run injects axe-core (web/node_modules) into each screen and dialog in both themes and
fails on any critical or serious finding, except low contrast on the few colours the product's
design fixes (listed below by selector, so the list cannot grow unseen). The keyboard run opens
each dialog by keys alone, checks the focus inside it, Tab and Shift+Tab kept inside, Escape
closing it and the focus back on the control that opened it; it opens an Upload folder and
asks for a file to attach in the Sync tab by keys alone."""
import base64
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from sync_run import ME, SyncPage, config_folder, start_services, start_signed_in  # noqa: E402

AXE = os.path.join(HERE, "..", "..", "web", "node_modules", "axe-core", "axe.min.js")
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
KEY = {"Tab": "\ue004", "Enter": "\ue007", "Escape": "\ue00c", "Shift": "\ue008", "Space": "\ue00d", "Down": "\ue015"}

# Low contrast the design fixes: white on the primary blue "#007bff" (3.98:1) and text in the muted
# grey `tabInactive` ("#999" on white, "#888" on the dark card). Each entry is one selector axe
# reports, per theme; a finding on any other element fails the run.
BLUE, DANGER, BADGE, SUN = "#007bff", "#e74c3c", "#ff4d4d", "#ff9800"
# `calTodayNumberBg`, white at 20 % over the accent header
TODAY_BADGE = "#3395ff"
MUTED = {"light": "#999999", "dark": "#888888"}


def given(mode):
    m = MUTED[mode]
    return {
        # the header's version and welcome line in `tabInactive`, the sidebar's red count badge
        ".app-version": [m], ".header-welcome": [m], ".nav-badge": [BADGE],
        # the shoot card's safety line (its ringed "i" keeps its contrast on the light card) and action
        **({".safety-info": [m]} if mode == "dark" else {}), ".card-action": [BLUE],
        # the Calendar: "Today" in `accent`, today's card headed in `accent`, the empty days and the
        # card's location in `tabInactive`; the event window's date line, section titles, phone link and toggle
        ".calendar-header": [BLUE], "#today-card .day-header": [BLUE, TODAY_BADGE], ".day-placeholder": [m], ".card-location": [m],
        ".window-when": [m], ".window-section": [m], ".event-window a[href^='tel:']": [BLUE], ".full-event-toggle": [BLUE],
        # the notes button in `calNotesBtnBg`; the notes editor's labels in `tabInactive`, its Auto Fill
        # and Save in their fixed blue and green
        ".event-window .window-footer": [BLUE], ".notes-editor": [m, "#3498db", "#4caf50"],
        # the Files tab: the accent and danger buttons, the room buttons' given fills
        '[aria-label="Automatic cleanup"] button': [BLUE], ".btn-action": [BLUE, DANGER], ".sorter-sorted-header": [BLUE],
        '[aria-label="Import Media"] [role=group]': [BLUE], "[data-room-button]": [BLUE, SUN],
        '[aria-label="Delete Exposures"] button': [DANGER], '[aria-label="Rename Asset"] button': [BLUE],
        # the count question Sort asks: a count that differs in `statusDanger`, the answer in `accent`
        '[aria-label="Image Count Mismatch"]': [BLUE, DANGER],
        # Sync: the selected row and the avatars in `accent`
        ".sync-conversation": [BLUE], ".sync-avatar": [BLUE], ".sync-badge": [BLUE],
        # Settings: the folder rows' notes, the Empty dialog, the report window's hints in `tabInactive`
        ".folder-row": [m], ".empty-folder-dialog": [m, BLUE, DANGER], ".report-window": [m, BLUE],
        # the comment's Delete in `statusDanger`; Release Notes' versions and the share dialog's tabs in
        # `accent`, its field labels in `tabInactive`
        '[aria-label="Delete your comment?"] button': [DANGER], '[aria-label="Release Notes"]': [BLUE],
        '[aria-label="Share a design"]': [BLUE, m],
    }


GIVEN_CONTRAST = {"light": given("light"), "dark": given("dark")}

DIALOG = "[role=dialog],[role=alertdialog]"


def today():
    return datetime.datetime.now(CHICAGO).date()


def shoot_event(day):
    begin = datetime.datetime.combine(day, datetime.time(9, 30), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": "shoot-oak", "status": "confirmed", "summary": "Sam Smith - Photos",
            "location": "12 Oak Ln, Dallas, TX",
            "description": "Client Profile:<br>Name: Sam Smith<br>Phone: 214-555-0100<br>Services: Full Shoot<br>Full Shoot: 25<br>",
            "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=2)), "timeZone": "America/Chicago"}}


def small_jpeg(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", path], check=True)


@unittest.skipUnless(os.path.exists(AXE), "axe-core is not installed under web/node_modules")
class A11yTest(SyncPage, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-a11y-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        start_services(self)
        self.notify.seed({"people": [ROBIN], "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]], "messages": [
            {"id": i + 1, "senderEmail": ROBIN["email"] if i % 2 else ME, "body": "message %d" % (i + 1),
             "createdAt": 1781000000000 + i * 60000} for i in range(30)]}]})
        self.google.configure({"events": {"primary": [shoot_event(today())]}, "access_tokens": ["ya29.standin-access"]})
        # The Media Source with two photos, the Output Destination with one shoot, a local folder for Upload.
        docs = os.path.join(self.tmp, "docs")
        self.media = os.path.join(docs, "Media")
        self.shoots = os.path.join(docs, "Shoots")
        self.local = os.path.join(docs, "Local")
        for d in (self.media, os.path.join(self.shoots, "1_930am_12 Oak Ln_Smith", "Main"), os.path.join(self.local, "Shoot A")):
            os.makedirs(d)
        for name in ("kitchen.jpg", "porch.jpg"):
            small_jpeg(os.path.join(self.media, name))
        small_jpeg(os.path.join(self.shoots, "1_930am_12 Oak Ln_Smith", "Main", "IMG_1.jpg"))
        small_jpeg(os.path.join(self.local, "Shoot A", "IMG_2.jpg"))
        self.attachment = os.path.join(self.tmp, "plan.jpg")
        small_jpeg(self.attachment)
        with open(AXE) as f:
            self.axe = f.read()

    def start(self, dark):
        self.mode = "dark" if dark else "light"
        tmp = os.path.join(self.tmp, self.mode)
        os.makedirs(tmp)
        self.app = start_signed_in(self.display, tmp, self.google, self.notify, dark=dark)
        self.addCleanup(self.app.quit)
        self.app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_base_output', arguments[1]);"
                        "localStorage.setItem('sorter_unsorted_view', 'grid'); localStorage.setItem('uploadTab_lastLocalPath', arguments[2]);"
                        "localStorage.setItem('user_email_cache', arguments[3])", self.media, self.shoots, self.local, ME)
        self.app.wait_frame()
        self.config = config_folder(tmp)

    # -- helpers ---------------------------------------------------------------------------
    def keys(self, *names, shift=False):
        actions = [{"type": "keyDown", "value": KEY["Shift"]}] if shift else []
        for n in names:
            actions += [{"type": "keyDown", "value": KEY[n]}, {"type": "keyUp", "value": KEY[n]}]
        if shift:
            actions.append({"type": "keyUp", "value": KEY["Shift"]})
        self.app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.app.next_frames()

    def tab(self, name):
        self.app.click(self.app.find_css('.desktop-sidebar button[data-tab="%s"]' % name))
        self.app.next_frames()

    def press(self, selector, text=None):
        wait_for(lambda: self.js("var t = arguments[1]; var b = Array.from(document.querySelectorAll(arguments[0])).filter(function (b) {"
                                 " return !b.disabled && (t === null || b.textContent.trim() === t); })[0];"
                                 "if (!b) return false; b.click(); return true;", selector, text),
                 what="an enabled %s reading %r" % (selector, text))

    def dialog(self, label):
        return self.js("var label = arguments[1]; return Array.from(document.querySelectorAll(arguments[0])).some(function (d) {"
                       " return d.getAttribute('aria-label') === label; })", DIALOG, label)

    def wait_dialog(self, label, shown=True):
        wait_for(lambda: self.dialog(label) == shown, timeout=20, what="the dialog %r to %s" % (label, "open" if shown else "close"))
        self.app.next_frames()

    def scan(self, where, findings, within=None):
        """Runs axe on the page, or on the open dialog `within` names (the page behind is inert);
        adds the critical and serious findings to `findings`."""
        self.settle()
        if not self.js("return !!window.axe"):
            self.js(self.axe + "\nreturn true;")
        result = self.app.execute_async(
            "var done = arguments[arguments.length - 1], label = arguments[0], sel = arguments[1], given_ = arguments[2];"
            "var ctx = label === null ? document : Array.from(document.querySelectorAll(sel)).filter(function (d) {"
            "  return d.getAttribute('aria-label') === label; })[0];"
            "if (!ctx) { done({error: 'no dialog ' + label}); return; }"
            "axe.run(ctx, {resultTypes: ['violations']}).then(function (r) {"
            "  done(r.violations.map(function (v) { return {id: v.id, nodes: v.nodes.map(function (n) {"
            "    var data = (n.any[0] || {}).data || {}, el = document.querySelector(n.target[0]);"
            # the entry of the list of given colours this element falls under, if any
            "    var given = Object.keys(given_).filter(function (sel) { return !!el && !!el.closest(sel) &&"
            "      (given_[sel].indexOf(data.fgColor) >= 0 || given_[sel].indexOf(data.bgColor) >= 0); })[0] || null;"
            "    return {target: n.target.join(' '), impact: n.impact || v.impact, html: n.html.slice(0, 120),"
            "            fg: data.fgColor || '', bg: data.bgColor || '', given: given}; })}; }));"
            "}, function (e) { done({error: String(e)}); });", within, DIALOG, GIVEN_CONTRAST[self.mode], timeout=180)
        self.assertNotIn("error", result if isinstance(result, dict) else {}, result)
        # the listed elements that were there to be seen, at rest (a card still fading in is not)
        self.shown_given.update(self.js(
            "return Object.keys(arguments[0]).filter(function (sel) { return Array.from(document.querySelectorAll(sel)).some("
            " function (el) { if (!el.getClientRects().length) return false;"
            "  for (var e = el; e; e = e.parentElement) { var c = getComputedStyle(e);"
            "   if (Number(c.opacity) < 1 || c.visibility !== 'visible' || e.getAnimations().length) return false; }"
            "  return true; }); })", GIVEN_CONTRAST[self.mode]))
        for v in result:
            for n in v["nodes"]:
                if n["impact"] not in ("critical", "serious"):
                    continue
                if v["id"] == "color-contrast" and n["given"]:
                    self.seen_contrast.add(n["given"])
                    continue
                findings.append("%s %s: %s %s %s %s" % (self.mode, where, n["impact"], v["id"], n["target"],
                                                        "%s on %s" % (n["fg"], n["bg"]) if v["id"] == "color-contrast" else n["html"]))
                print(findings[-1], file=sys.stderr, flush=True)
        self.app.screenshot(os.path.join(shot_dir(), "a11y-%s-%s.png" % (self.mode, where.replace(" ", "-"))))

    def close_notice(self):
        """The one-time cleanup notice of a fresh install covers the Files tab until it is answered."""
        if wait_for(lambda: "yes" if self.dialog("Automatic cleanup") else "no", what="the notice or not") == "yes":
            self.press('[aria-label="Automatic cleanup"] button', "Got it, don't show again")
            self.wait_dialog("Automatic cleanup", False)

    def notice_shows(self):
        """Whether the cleanup notice of a fresh install comes up over the Files tab (it may take a moment)."""
        try:
            return wait_for(lambda: self.dialog("Automatic cleanup"), timeout=8, what="the cleanup notice")
        except TimeoutError:
            return False

    def open_files(self):
        self.tab("sorter")
        wait_for(lambda: self.has("[data-pane=unsorted]"), timeout=20, what="the Files tab")
        wait_for(lambda: self.has('[data-pane=unsorted] [data-item="kitchen.jpg"] [data-preview]'), timeout=30, what="the unsorted photos")
        self.app.next_frames()

    def open_viewer(self):
        self.js("document.querySelector('[data-pane=unsorted] [data-item=\"kitchen.jpg\"] [data-preview]').parentNode.click()")
        wait_for(lambda: self.has("[data-viewer]"), what="the viewer")

    def open_upload(self):
        self.tab("upload")
        wait_for(lambda: self.has('[aria-label="Local Device"] .file-pane-row[data-name="Shoot A"]'), timeout=20, what="the local pane")

    def open_settings_files(self):
        self.tab("settings")
        if self.js("return document.querySelector('[data-section=\"folders\"]').dataset.open") != "true":
            self.press('[data-section="folders"] .settings-section-header')
        wait_for(lambda: self.has('.folder-row[data-label="Output Destination"] .folder-empty:not([disabled])'), timeout=20,
                 what="the Output Destination's Empty")

    def open_sync(self):
        self.tab("sync")
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        self.js("document.querySelector('.sync-conversation[data-id=\"c1\"]').click()")
        wait_for(lambda: self.has(".sync-message-list .sync-message, .sync-message-list [data-message-id]"), timeout=20, what="the messages")

    # -- the axe run -----------------------------------------------------------------------
    def settle(self):
        """Waits for the fades and slides to end, so the colours read are the resting ones; a new
        shoot card waits to be seen before it fades in, so it is waited for too."""
        try:
            wait_for(lambda: self.js("return !document.querySelector('.card-slot[data-phase=\"pending-enter\"], .card-slot[data-phase=\"entering\"]')"
                                     " && document.getAnimations().every(function (a) {"
                                     " return a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity; })"),
                     timeout=10, what="the animations to end")
        except TimeoutError:
            pass
        self.app.next_frames()

    def dialog_labels(self):
        return self.js("return Array.from(document.querySelectorAll(arguments[0])).map(function (d) { return d.getAttribute('aria-label'); })",
                       DIALOG)

    def new_dialog_scan(self, findings, where, open_it, close_keys=("Escape",)):
        """Scans the dialog `open_it` opens, whatever its name, and closes it by `close_keys`."""
        before = self.dialog_labels()
        open_it()
        label = wait_for(lambda: ([x for x in self.dialog_labels() if x not in before] or [None])[0], timeout=20,
                         what="a dialog for %s" % where)
        self.dialog_scan(findings, where, label, lambda: None, close_keys)

    def dialog_scan(self, findings, where, label, open_it, close_keys=("Escape",)):
        open_it()
        self.wait_dialog(label)
        self.settle()
        self.scan(where, findings, label)
        self.keys(*close_keys)
        self.wait_dialog(label, False)

    def axe_steps(self, findings):
        def calendar():
            wait_for(lambda: self.has('.shoot-card[data-event-id="shoot-oak"]'), timeout=30, what="the shoot card")
            self.scan("calendar", findings)
            self.dialog_scan(findings, "event window", "Sam Smith - Photos", lambda: self.press('.shoot-card[data-event-id="shoot-oak"] .card-open'))
            # the notes editor takes the window's place; Escape goes back to the window
            self.press('.shoot-card[data-event-id="shoot-oak"] .card-open')
            self.wait_dialog("Sam Smith - Photos")
            self.dialog_scan(findings, "notes editor", "Edit Notes", lambda: self.press(".event-window .window-footer button", "Do Notes"))
            if self.dialog("Sam Smith - Photos"):
                self.keys("Escape")
                self.wait_dialog("Sam Smith - Photos", False)

        def files():
            self.open_files()
            if self.notice_shows():
                self.scan("cleanup notice", findings, "Automatic cleanup")
                self.close_notice()
            self.scan("files", findings)
            self.dialog_scan(findings, "import dialog", "Import Media", lambda: self.press("[data-slot=unsorted] button", "Import Media"))
            self.open_viewer()
            self.scan("viewer", findings, "Viewer")
            self.dialog_scan(findings, "delete exposures", "Delete Exposures", lambda: self.press("[data-viewer] button", "Delete"))
            self.js("document.querySelector('[aria-label=\"Close viewer\"]').click()")
            wait_for(lambda: not self.has("[data-viewer]"), what="the viewer to close")
            # a stack filed into Main by a pick: its card's rename dialog, then the question Sort asks
            self.js("var s = document.querySelector('[data-pane=unsorted] [data-item=\"kitchen.jpg\"] [data-room-select]');"
                    "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'Main');"
                    "s.dispatchEvent(new Event('change', {bubbles: true}));")
            card = '[data-lane=Main] [data-card-name="kitchen.jpg"]'
            wait_for(lambda: self.has(card), timeout=20, what="the stack in Main")
            self.dialog_scan(findings, "rename asset", "Rename Asset", lambda: self.press(card + " button", "Rename"))
            wait_for(lambda: self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]'); return !!s && s.value !== ''"),
                     timeout=20, what="the target shoot")
            self.dialog_scan(findings, "sort count question", "Image Count Mismatch", lambda: self.press(".sorter-sort"))

        def upload():
            self.open_upload()
            self.scan("upload", findings)
            self.dialog_scan(findings, "upload name dialog", "New Folder", lambda: self.press('[aria-label="Local Device"] .file-pane-actions button', "New Folder"))
            self.js("document.querySelector('[aria-label=\"Local Device\"] input[aria-label=\"Select Shoot A\"]').click()")
            self.dialog_scan(findings, "upload delete dialog", "Delete Shoot A?", lambda: self.press('[aria-label="Local Device"] .file-pane-actions button', "Delete"))
            row = '[aria-label="Local Device"] .file-pane-row[data-name="%s"] '
            self.new_dialog_scan(findings, "upload rename dialog", lambda: self.press(row % "Shoot A" + ".file-pane-row-btn", "Rename"))
            self.js("document.querySelector(arguments[0]).click()", (row % "Shoot A").strip())
            wait_for(lambda: self.has(row % "IMG_2.jpg" + ".file-pane-preview"), timeout=20, what="the folder's photo")
            self.dialog_scan(findings, "upload preview", "IMG_2.jpg", lambda: self.press(row % "IMG_2.jpg" + ".file-pane-preview"))

        def sync():
            self.open_sync()
            self.scan("sync", findings)
            for opener, label in (("New message", "New Message"), ("Browse channels", "Browse Channels")):
                self.dialog_scan(findings, "sync " + label, label, lambda: self.press('button[aria-label="%s"]' % opener))
            # the photo in the second conversation
            self.press('.sync-conversation[data-id="c2"]')
            wait_for(lambda: self.js("var i = document.querySelector('.sync-message-list img.sync-thumb');"
                                     "return !!i && i.complete && i.naturalWidth > 0"), timeout=20, what="the attached photo")
            self.dialog_scan(findings, "attachment viewer", "Attachment viewer", lambda: self.press(".sync-message-list .sync-thumb"))
            self.new_dialog_scan(findings, "sync settings", lambda: self.press('button[aria-label="Sync settings"]'))

        def settings():
            self.open_settings_files()
            self.scan("settings", findings)
            self.dialog_scan(findings, "empty dialog", "Empty Output Destination?", lambda: self.press('.folder-row[data-label="Output Destination"] .folder-empty'))
            self.press(".settings-report-problem")
            wait_for(lambda: self.has(".report-window"), what="the report window")
            label = self.js("return document.querySelector('.report-window').getAttribute('aria-label')")
            self.scan("report window", findings, label)
            # the board, a report of the user's own with their comment, and the question before it goes
            self.press(".report-tab-browse")
            wait_for(lambda: self.has(".report-row"), timeout=20, what="the board")
            self.scan("reports board", findings, label)
            self.press(".report-row")
            wait_for(lambda: self.has(".report-comment"), timeout=20, what="the report's comments")
            self.dialog_scan(findings, "report delete", "Delete your comment?", lambda: self.press(".report-comment button", "Delete"))
            self.keys("Escape")
            self.wait_dialog(label, False)
            self.dialog_scan(findings, "release notes", "Release Notes", lambda: self.press(".settings-changelogs"))
            self.share_dialog(findings)

        def map_chooser():
            # the address's "Open with" choice, kept across a restart, shows when the Calendar opens
            self.js("localStorage.setItem('calendar_map_prompt', '12 Oak Ln, Dallas, TX')")
            self.tab("calendar")
            self.wait_dialog("Open with")
            self.dialog_scan(findings, "map chooser", "Open with", lambda: None)

        return (calendar, files, upload, sync, settings, map_chooser)

    def share_dialog(self, findings):
        """Custom Calendar switched on opens the designer (closed again); Share design opens it with
        the share dialog over it."""
        if self.js("return document.querySelector('[data-section=\"appearance\"]').dataset.open") != "true":
            self.press('[data-section="appearance"] .settings-section-header')
        wait_for(lambda: self.has('.settings-custom-calendar [role="switch"]'), what="the Custom Calendar switch")
        self.press('.settings-custom-calendar [role="switch"]')
        self.wait_dialog("Custom Calendar")
        self.keys("Escape")
        self.wait_dialog("Custom Calendar", False)
        self.dialog_scan(findings, "share dialog", "Share a design", lambda: self.press(".settings-custom-calendar button", "Share design"))
        if self.dialog("Custom Calendar"):
            self.keys("Escape")
            self.wait_dialog("Custom Calendar", False)

    def seed_more(self):
        """For the axe run: a second conversation with a photo, the user a Sync admin, and a
        report of theirs on the board with a comment of theirs; the shoot for the photographer, in a
        folder of today's date to sort into."""
        with open(self.attachment, "rb") as f:
            photo = {"id": "img-1", "fileName": "plan.jpg", "mimeType": "image/jpeg", "uploaderEmail": ROBIN["email"],
                     "base64": base64.b64encode(f.read()).decode()}
        self.notify.seed({"admins": [ME], "attachments": [photo], "conversations": [{"id": "c2", "participants": [ME, ROBIN["email"]], "messages": [
            {"id": 101, "senderEmail": ROBIN["email"], "body": "the floor plan", "createdAt": 1782000000000,
             "attachments": ["img-1"]}]}]})
        # the shoot marked for the photographer (its notes can be written) and its folder under today's date
        event = shoot_event(today())
        event["description"] = "<b>PHOTOG ONLY</b><br>Gate 12<br>______<br>" + event["description"]
        self.google.configure({"events": {"primary": [event]}})
        day = today()
        # empty, so that Sort asks about the count (one photo of the 25 booked) first
        os.makedirs(os.path.join(self.shoots, "%d-%d-%s" % (day.month, day.day, str(day.year)[-2:]), "1_930am_12 Oak Ln_Smith"))
        ref = self.notify.post("/reports", {"reporterEmail": ME, "kind": "bug", "title": "Upload tab stalls", "body": "It stops."})["ref"]
        self.notify.post("/reports/public/%s/comments" % ref, {"user": ME, "body": "It happens on every connect."})

    def axe_run(self, dark):
        """Every screen and dialog of one theme; a screen the run cannot reach is a finding too."""
        self.start(dark)
        self.seen_contrast = set()
        self.shown_given = set()
        findings = []
        for step in self.axe_steps(findings):
            try:
                step()
            except Exception as e:  # noqa: BLE001 - reported with the findings, and the run goes on
                findings.append("%s %s: not reached: %s" % (self.mode, step.__name__, e))
                print(findings[-1], file=sys.stderr, flush=True)
                self.keys("Escape", "Escape")
        return findings

    def test_axe_both_themes(self):
        self.seed_more()
        findings = self.axe_run(False)
        light_seen, light_shown = set(self.seen_contrast), set(self.shown_given)
        self.app.quit()
        findings += self.axe_run(True)
        self.assertEqual(findings, [], "\n" + "\n".join(findings))
        # A listed exception shown at rest in either theme that gave no finding any more is taken off
        # the list (the scans wait for new cards to fade in, so each is read at rest).
        shown = light_shown | self.shown_given
        self.assertEqual(sorted((set(GIVEN_CONTRAST["light"]) & shown) - light_seen - self.seen_contrast), [])

    # -- the keyboard run ------------------------------------------------------------------
    def active(self):
        return self.js("var e = document.activeElement; if (!e || e === document.body) return null;"
                       "var d = e.closest(arguments[0]);"
                       "return {dialog: d ? d.getAttribute('aria-label') : null, opener: e.hasAttribute('data-a11y-opener'),"
                       " text: (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 40)}", DIALOG)

    def tab_to(self, selector, text=None, limit=150):
        """Presses Tab until the focus is on `selector` (reading `text`); marks it as the opener."""
        for _ in range(limit):
            if self.js("var e = document.activeElement, t = arguments[1];"
                       "return !!e && e.matches(arguments[0]) && (t === null || e.textContent.trim() === t)", selector, text):
                self.js("document.querySelectorAll('[data-a11y-opener]').forEach(function (e) { e.removeAttribute('data-a11y-opener'); });"
                        "document.activeElement.setAttribute('data-a11y-opener', '');")
                return
            self.keys("Tab")
        self.fail("Tab did not reach %s %r" % (selector, text))

    def check_dialog(self, label, closes=True):
        """The dialog `label` just opened: the focus is inside, Tab and Shift+Tab keep it there,
        Escape closes it and the focus is back on the opener."""
        self.wait_dialog(label)
        wait_for(lambda: (self.active() or {}).get("dialog") == label, what="the focus inside %r (it is on %r)" % (label, self.active()))
        stops = self.js("var label = arguments[1], d = Array.from(document.querySelectorAll(arguments[0])).filter(function (d) {"
                        " return d.getAttribute('aria-label') === label; })[0];"
                        "return d.querySelectorAll('button:not([disabled]), input:not([disabled]), select, textarea, a[href], [tabindex]').length",
                        DIALOG, label)
        for i in range(min(stops, 40) + 2):
            self.keys("Tab")
            self.assertEqual((self.active() or {}).get("dialog"), label, "Tab %d left %r for %r" % (i + 1, label, self.active()))
        for i in range(3):
            self.keys("Tab", shift=True)
            self.assertEqual((self.active() or {}).get("dialog"), label, "Shift+Tab %d left %r" % (i + 1, label))
        if not closes:
            return
        self.keys("Escape")
        self.wait_dialog(label, False)
        wait_for(lambda: (self.active() or {}).get("opener"), what="the focus back on the opener of %r (it is on %r)" % (label, self.active()))

    def test_keyboard(self):
        self.start(False)
        self.js("document.activeElement && document.activeElement.blur()")
        wait_for(lambda: self.has('.shoot-card[data-event-id="shoot-oak"]'), timeout=30, what="the shoot card")
        self.tab_to('.shoot-card[data-event-id="shoot-oak"] .card-open')
        self.keys("Enter")
        self.check_dialog("Sam Smith - Photos")

        # The Files tab by keys: the sidebar button, then the notice that covers a fresh install.
        self.tab_to('.desktop-sidebar button[data-tab="sorter"]')
        self.keys("Enter")
        if wait_for(lambda: "yes" if self.dialog("Automatic cleanup") else "no", what="the notice or not") == "yes":
            self.check_dialog("Automatic cleanup")
        wait_for(lambda: self.has('[data-pane=unsorted] [data-item="kitchen.jpg"] [data-preview]'), timeout=30, what="the unsorted photos")
        self.tab_to("[data-slot=unsorted] button", "Import Media")
        self.keys("Enter")
        self.check_dialog("Import Media")
        self.open_viewer()
        self.tab_to("[data-viewer] button", "Delete")
        self.keys("Enter")
        self.check_dialog("Delete Exposures")
        self.js("document.querySelector('[aria-label=\"Close viewer\"]').click()")

        # Upload: a folder opened by keys, then the name and delete dialogs.
        self.tab_to('.desktop-sidebar button[data-tab="upload"]')
        self.keys("Enter")
        wait_for(lambda: self.has('[aria-label="Local Device"] .file-pane-row[data-name="Shoot A"]'), timeout=20, what="the local pane")
        # not connected, the tab opens with the Connection panel, a dialog: Escape closes it
        if self.dialog("Connection"):
            self.check_dialog("Connection")
        self.tab_to('[aria-label="Local Device"] .file-pane-row[data-name="Shoot A"] .file-pane-name')
        self.keys("Enter")
        wait_for(lambda: self.has('[aria-label="Local Device"] .file-pane-row[data-name="IMG_2.jpg"]'), what="the folder opened by Enter")
        self.tab_to('[aria-label="Local Device"] .file-pane-actions button', "New Folder")
        self.keys("Enter")
        self.check_dialog("New Folder")
        self.tab_to('[aria-label="Local Device"] input[aria-label="Select IMG_2.jpg"]')
        self.keys("Space")
        self.tab_to('[aria-label="Local Device"] .file-pane-actions button', "Delete")
        self.keys("Enter")
        self.check_dialog("Delete IMG_2.jpg?")

        # Sync: the two dialogs, the message list scrolled by keys, and a file attached by keys.
        self.tab_to('.desktop-sidebar button[data-tab="sync"]')
        self.keys("Enter")
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        for opener, label in (("New message", "New Message"), ("Browse channels", "Browse Channels")):
            self.tab_to('button[aria-label="%s"]' % opener)
            self.keys("Enter")
            self.check_dialog(label)
        self.tab_to('.sync-conversation[data-id="c1"]')
        self.keys("Enter")
        wait_for(lambda: self.has(".sync-message-list"), timeout=20, what="the messages")
        self.tab_to(".sync-message-list")
        # the list opens scrolled to its newest message: Page Up is read from there
        before = wait_for(lambda: self.js("return document.querySelector('.sync-message-list').scrollTop"), what="the list scrolled to its end")
        self.app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "\ue00e"}, {"type": "keyUp", "value": "\ue00e"}]}]})  # Page Up
        wait_for(lambda: self.js("return document.querySelector('.sync-message-list').scrollTop") < before, what="Page Up to scroll the list")
        self.tab_to("button.sync-attach")
        self.attach_by_keys()
        wait_for(lambda: self.notify.requests("/sync/attachments"), timeout=30, what="the upload of the attached file")

        self.tab_to('.desktop-sidebar button[data-tab="settings"]')
        self.keys("Enter")
        self.tab_to(".settings-report-problem")
        self.keys("Enter")
        self.check_dialog(self.js("return document.querySelector('.report-window').getAttribute('aria-label')"))
        self.open_settings_files()
        self.tab_to('.folder-row[data-label="Output Destination"] .folder-empty')
        self.keys("Enter")
        self.check_dialog("Empty Output Destination?")

    def attach_by_keys(self):
        """Enter on "Attach files" asks for the file chooser; the driver fills the chooser with the file,
        as WebDriver does for every file chooser (the automation session shows no desktop one)."""
        self.js("window.__lfChooser = 0; document.querySelector('.sync-composer input[type=file]')"
                ".addEventListener('click', function () { window.__lfChooser++; });")
        self.keys("Enter")
        wait_for(lambda: self.js("return window.__lfChooser") == 1, what="Enter on Attach files to open the file chooser")
        self.type_into('.sync-composer input[type="file"]', self.attachment)


if __name__ == "__main__":
    unittest.main()
