"""End-to-end: what the screen shows is what is so, by keys in the real window, both themes. A card
that comes in while Import Media is open, chosen at once and browsed to DCIM/100CANON with Select
All within a second, stays where the user went, its footer counting what is ticked, and copies what
was chosen; a card's "Move NAME to" walked Down, Escape, Down files it by Enter; the designer's
colour editor opened from its swatch holds the focus, so that Escape closes it and not the
designer; Stats opened from the bottom of Settings shows its focused control; a half-typed chat
message survives Ctrl+W and comes back in its conversation at the next start."""
import filecmp
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lfdriver import shot_dir, start_app, wait_for  # noqa: E402
from sync_run import opened_log  # noqa: E402
import test_a11y_keys  # noqa: E402
from test_a11y_keys import CAMERA, CARD_DEVICE, CARD_FILES  # noqa: E402

DRAFT = "Gate code is 4412, park on the left"
DIALOG = '[aria-label="Import Media"]'
IN_VIEW = ("var e = document.activeElement; if (!e || e === document.body) return null;"
           "var r = e.getBoundingClientRect(), out = [];"
           "for (var p = e.parentElement; p; p = p.parentElement) {"
           "  var s = getComputedStyle(p);"
           "  if (/(auto|scroll)/.test(s.overflowY) && p.scrollHeight > p.clientHeight) {"
           "    var b = p.getBoundingClientRect(); if (r.bottom <= b.top || r.top >= b.bottom) out.push(p.className); } }"
           "if (r.bottom <= 0 || r.top >= innerHeight) out.push('window');"
           "return {text: (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 40), top: r.top, out: out}")


class ShownByKeysTest(test_a11y_keys.KeyboardTwoTest):
    # the day's own runs live in their own module
    test_keys_light = None
    test_keys_dark = None

    def dialog_text(self):
        return self.js("var d = document.querySelector(arguments[0]); return d ? d.textContent : ''", DIALOG)

    def rows(self):
        return self.js("return Array.from(document.querySelectorAll(arguments[0] + ' [data-path]'))"
                       ".map(function (r) { return r.getAttribute('data-path'); })", DIALOG)

    def agrees(self):
        """The footer counts the ticked rows and Copy Selected To... is live when one is."""
        seen = self.js("var d = document.querySelector(arguments[0]);"
                       "var ticked = d.querySelectorAll('[data-path] input[type=checkbox]:checked').length;"
                       "var copy = Array.from(d.querySelectorAll('button')).filter(function (b) {"
                       " return b.textContent.trim() === 'Copy Selected To...'; })[0];"
                       "var f = d.querySelector('.import-footer-count');"
                       "return {ticked: ticked, footer: f ? f.textContent : null, copy: copy ? !copy.disabled : null}", DIALOG)
        if seen["footer"] is not None:
            self.assertEqual(seen["footer"], "%d items selected" % seen["ticked"], seen)
            self.assertEqual(seen["copy"], seen["ticked"] > 0, seen)
        return seen

    def open_row(self, name, path):
        self.js("var name = arguments[1]; Array.from(document.querySelectorAll(arguments[0] + ' [data-path] button'))"
                ".filter(function (b) { return b.textContent === name; })[0].click()", DIALOG, name)
        wait_for(lambda: self.agrees() and any(r.startswith(path + "/") for r in self.rows()), what="the rows of " + path)

    def import_at_once(self):
        dcim = os.path.join(self.card, "DCIM")
        canon = os.path.join(dcim, "100CANON")
        self.tab_to("[data-slot=unsorted] button", "Import Media")
        self.keys("Enter")
        self.wait_dialog("Import Media")
        drive = DIALOG + ' select[aria-label="Drive"]'
        self.walk_to(drive, limit=20)
        self.in_card("mount -t tmpfs -o size=64m %s '%s' && mkdir -p '%s' && cp %s '%s/'"
                     % (CARD_DEVICE, self.card, canon, " ".join("'%s'" % os.path.join(CAMERA, n) for n in CARD_FILES), canon))
        # the drive list names the card: chosen at once, by Down on the closed list
        wait_for(lambda: self.js("var card = arguments[1]; return Array.from(document.querySelectorAll(arguments[0] + ' option'))"
                                 ".some(function (o) { return o.value === card; })", drive, self.card), timeout=10, what="the card in the drive list")
        for _ in range(5):
            if self.js("return document.querySelector(arguments[0]).value", drive) == self.card:
                break
            self.keys("Down")
        wait_for(lambda: self.rows() == [dcim], what="the card's root")
        self.open_row("DCIM", dcim)
        self.open_row("100CANON", canon)
        self.js("document.querySelector(arguments[0] + ' label input[type=checkbox]').click()", DIALOG)
        chosen = sorted(os.path.join(canon, n) for n in CARD_FILES)
        wait_for(lambda: self.agrees()["ticked"] == len(CARD_FILES), what="every file ticked")
        # past the second the dialog waits before it opens a card itself, and a poll of the drives more
        self.app.hold(4.5)
        self.assertEqual(sorted(self.rows()), chosen)
        self.assertIn(canon, self.dialog_text())
        self.assertEqual(self.agrees()["ticked"], len(CARD_FILES))
        self.shot("import-browsed")
        self.walk_to(DIALOG + " button", text="Copy Selected To...", limit=30)
        self.keys("Enter")
        self.wait_dialog("Destination")
        folder = os.path.basename(self.media_shoot())
        wait_for(lambda: self.has('[aria-label="Destination"] [data-folder="%s"]' % folder), what="the shoot's row")
        self.walk_to('[aria-label="Destination"] [data-folder="%s"]' % folder, limit=20)
        self.keys("Enter")
        self.wait_dialog("Media type")
        wait_for(lambda: self.has('[aria-label="Media type"] [data-target="Main"]'), what="the media types")
        self.walk_to('[aria-label="Media type"] [data-target="Main"]', limit=10)
        self.keys("Enter")
        wait_for(lambda: "Transfer Complete!" in self.dialog_text(), timeout=60, what="the import to finish")
        names = sorted(CARD_FILES)
        self.assertEqual(sorted(os.listdir(self.media_shoot())), names)
        self.assertEqual(filecmp.cmpfiles(CAMERA, self.media_shoot(), names, shallow=False)[1:], ([], []))
        self.walk_to(DIALOG + " button", text="Close", limit=20)
        self.keys("Enter")
        self.wait_dialog("Import Media", False)

    def move_walked_back(self):
        """A card's "Move NAME to", walked Down, Escape, Down: Enter files it where the list shows."""
        name = "Canon.jpg"
        choice = '[data-pane=unsorted] [data-item="%s"] [data-room-select]' % name
        wait_for(lambda: self.has(choice), timeout=30, what="the imported photos")
        self.walk_to(choice)
        filed = lambda: self.js("return Array.from(document.querySelectorAll('[data-lane] [data-card-name=\"' + arguments[0] + '\"]'))"  # noqa: E731
                                ".map(function (c) { return c.closest('[data-lane]').getAttribute('data-lane'); })", name)
        for key, shown in (("Down", "Main"), ("Escape", ""), ("Down", "Main")):
            self.keys(key)
            wait_for(lambda: self.js("return document.querySelector(arguments[0]).value", choice) == shown, what="the choice %r" % shown)
            self.assertEqual(filed(), [], "the walk filed the stack")
        self.keys("Enter")
        wait_for(lambda: filed() == ["Main"], timeout=20, what="the stack in Main (it is in %r)" % (filed(),))

    def designer_editor(self):
        self.tab_to('.desktop-sidebar button[data-tab="settings"]')
        self.keys("Enter")
        wait_for(lambda: self.has('[data-section="appearance"]'), timeout=20, what="the Settings screen")
        if self.js("return document.querySelector('[data-section=\"appearance\"]').dataset.open") != "true":
            self.walk_to('[data-section="appearance"] .settings-section-header')
            self.keys("Enter")
        self.tab_to('.settings-custom-calendar [role="switch"]')
        self.keys("Space")
        self.wait_dialog("Custom Calendar")
        if not self.has(".designer-token-swatch"):
            self.walk_to('[aria-label="Custom Calendar"] [data-group] button[aria-expanded="false"]', limit=60)
            self.keys("Enter")
        self.walk_to('[aria-label="Custom Calendar"] .designer-token-swatch', limit=60)
        token = self.js("return document.activeElement.closest('[data-token]').getAttribute('data-token')")
        self.keys("Enter")
        wait_for(lambda: self.js("var e = document.activeElement; return !!e && !!e.closest('.designer-editor')"),
                 what="the focus in the colour editor (it is on %r)" % (self.active(),))
        self.shot("designer-editor")
        self.keys("Escape")
        wait_for(lambda: not self.has(".designer-editor"), what="the editor to close")
        self.assertTrue(self.dialog("Custom Calendar"), "Escape closed the designer")
        self.assertTrue(self.js("var e = document.activeElement; return !!e && e.matches('[data-token=\"' + arguments[0] + '\"] .designer-token-swatch')",
                                token), "the focus after the editor: %r" % (self.active(),))
        self.keys("Escape")
        self.wait_dialog("Custom Calendar", False)

    def stats_in_view(self):
        self.tab_to('.desktop-sidebar button[data-tab="settings"]')
        self.keys("Enter")
        wait_for(lambda: self.has('[data-section="developer"]'), timeout=20, what="the Settings screen")
        if self.js("return document.querySelector('[data-section=\"developer\"]').dataset.open") != "true":
            self.walk_to('[data-section="developer"] .settings-section-header')
            self.keys("Enter")
        wait_for(lambda: self.has(".settings-open-stats"), what="the Developer section open")
        self.walk_to(".settings-open-stats")
        self.keys("Enter")
        wait_for(lambda: self.has('main.app-card[data-active-tab="stats"]'), timeout=20, what="the Stats screen")
        self.screen_has_focus("stats")
        self.app.next_frames()
        seen = self.js(IN_VIEW)
        self.assertEqual(seen["out"], [], "the focus on Stats is out of view: %r" % (seen,))
        self.shot("stats-focus")

    def draft_across_quit(self):
        self.tab_to('.desktop-sidebar button[data-tab="sync"]')
        self.keys("Enter")
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        self.tab_to('.sync-conversation[data-id="c1"]')
        self.keys("Enter")
        wait_for(lambda: self.has(".sync-composer-field"), timeout=20, what="the composer")
        self.walk_to(".sync-composer-field", limit=60)
        self.type_keys(DRAFT)
        wait_for(lambda: self.js("return document.querySelector('.sync-composer-field').value") == DRAFT, what="the draft typed")
        # Ctrl+W from the desktop's keyboard: the program ends at once
        subprocess.run(["xdotool", "windowactivate", "--sync", self.app.window_id(), "key", "--clearmodifiers", "ctrl+w"],
                       env=self.display.env(), check=True)
        wait_for(lambda: not self.app.alive(), timeout=30, what="the program to end")
        self.app.quit()
        self.start_again()
        self.app.wait_frame()
        wait_for(lambda: self.js("var b = document.querySelector('.desktop-sidebar button[data-tab=\"sync\"]');"
                                 "if (!b) return false; b.click(); return true;"), what="the Sync button")
        wait_for(lambda: self.js("var c = document.querySelector('.sync-conversation[data-id=\"c1\"]');"
                                 "if (!c) return false; c.click(); return true;"), timeout=20, what="the conversation")
        wait_for(lambda: self.js("var f = document.querySelector('.sync-composer-field'); return f ? f.value : null") == DRAFT,
                 timeout=20, what="the draft back in the composer")
        self.shot("composer-draft-after-quit")

    def shot(self, name):
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "shown-%s-%s.png" % (self.mode, name)))

    def start_again(self):
        """The program started as the first start of the theme did: its configuration, environment
        and mount namespace."""
        tmp = os.path.join(self.tmp, self.mode)
        bindir = os.path.join(tmp, "bin")
        env = {"LUMENFOLD_GOOGLE_API_BASE": self.google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": self.notify.url(),
               "LF_OPENED_LOG": opened_log(tmp), "PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "LUMENFOLD_MOUNT_ROOTS": self.mount_root, "SSL_CERT_FILE": self.ca}
        self.app = start_app(self.display, config_home=os.path.join(tmp, "config"), env=env,
                             driver_prefix=["unshare", "-m", "--propagation", "private"])
        self.addCleanup(self.app.quit)

    def run_screens(self, dark):
        self.seen_contrast = set()
        self.shown_given = set()
        self.findings = findings = []
        self.start(dark)
        self.files_tab(findings)
        self.create_folders(findings)
        self.import_at_once()
        self.move_walked_back()
        self.designer_editor()
        self.stats_in_view()
        self.draft_across_quit()

    def test_what_the_screen_shows_dark(self):
        self.run_screens(True)

    def test_what_the_screen_shows_light(self):
        self.run_screens(False)


if __name__ == "__main__":
    unittest.main()
