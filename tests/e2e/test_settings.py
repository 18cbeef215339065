"""End-to-end: the Settings screen in the real window, dark and light.

The nine sections and the search; the folder rows measuring the run's own Documents folder; Empty
moving the Output Destination's content into the Trash and nothing else; a reminder change posting
to the notification stand-in; launch at login writing and removing the XDG autostart entry; the
Change Logs, Report and Console buttons. In the dark run a Trash on a tmpfs of its own shows the
different-drive warning. Pictures in the build folder (e2e-shots/)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, start_app, wait_for  # noqa: E402
from standins import NotifyStandin  # noqa: E402

SECTIONS = ["general", "appearance", "notifications", "calendar", "folders", "upload", "sync", "developer", "appInfo"]
# The Output Destination's shoot: (relative path, size in bytes)
SHOOT = [("12-1-26/1_9am_101_Elm_AnnLee/IMG_0001.jpg", 400_000),
         ("12-1-26/1_9am_101_Elm_AnnLee/IMG_0002.jpg", 350_000),
         ("12-1-26/1_9am_101_Elm_AnnLee/101_Elm_Videos/clip.mp4", 250_000)]
CARD = [("card/DSC_0100.ARW", 120_000)]


def ui_size(n):
    """The screen's size format: powers of 1,000, the unit chosen before rounding."""
    if n <= 0:
        return "0 B"
    units = ["B", "KB", "MB", "GB", "TB", "PB"]
    i = 0
    while i < 5 and n >= 1000 ** (i + 1):
        i += 1
    v = n / 1000 ** i
    text = ("%.0f" % v) if i == 0 or v >= 100 else ("%.1f" % v) if v >= 10 else ("%.2f" % v)
    return text + " " + units[i]


def fill(root, files):
    for rel, size in files:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\x5a" * size)


def tree(root):
    out = []
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            out.append((os.path.relpath(p, root), os.path.getsize(p)))
    return sorted(out)


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.notify = NotifyStandin()
        self.addCleanup(self.notify.stop)

    def test_dark(self):
        self.run_mode(True)

    def test_light(self):
        self.run_mode(False)

    # -- helpers ---------------------------------------------------------------------------
    def js(self, script, *args):
        return self.app.execute(script, *args)

    def shot(self, name):
        self.app.next_frames()
        path = self.app.screenshot(os.path.join(shot_dir(), "settings-%s-%s.png" % (self.mode, name)))
        self.assertGreater(os.path.getsize(path), 5000)

    def click(self, css):
        self.app.click(self.app.find_css(css))

    def open_section(self, key):
        if self.js("return document.querySelector('[data-section=\"%s\"]').dataset.open" % key) != "true":
            self.click('[data-section="%s"] .settings-section-header' % key)
        wait_for(lambda: self.js("return document.querySelector('[data-section=\"%s\"]').dataset.open" % key) == "true",
                 what="the %s section to open" % key)

    def switch(self, label):
        """Clicks the switch whose label is `label`; answers its state afterwards."""
        return self.js("""
            var t = arguments[0];
            var s = Array.from(document.querySelectorAll('[role=switch]')).filter(function (e) {
              var l = e.querySelector('.settings-toggle-label'); return l && l.textContent === t; })[0];
            s.click(); return s;""", label)

    def switch_state(self, label):
        return self.js("""
            var t = arguments[0];
            var s = Array.from(document.querySelectorAll('[role=switch]')).filter(function (e) {
              var l = e.querySelector('.settings-toggle-label'); return l && l.textContent === t; })[0];
            return s ? s.dataset.checked : null;""", label)

    def stats_line(self, label):
        return self.js("var r = document.querySelector('.folder-row[data-label=\"' + arguments[0] + '\"] .folder-stats');"
                       "return r ? r.textContent : ''", label)

    def wait_frame(self):
        self.app.wait_frame()

    def open_settings(self):
        self.click('.desktop-sidebar [data-tab="settings"]')
        wait_for(lambda: self.js("return !!document.querySelector('.settings-tab')"), what="the Settings screen")

    # -- the run ---------------------------------------------------------------------------
    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        self.config = tempfile.mkdtemp(prefix="lf-e2e-settings-")
        self.addCleanup(shutil.rmtree, self.config, True)
        folder = os.path.join(self.config, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark}, f)
        root = os.path.join(self.config, "Documents", "Lumenfold")
        self.shoots, self.media, self.trash = (os.path.join(root, n) for n in ("Shoots", "Media", "Trash"))
        fill(self.shoots, SHOOT)
        fill(self.media, CARD)
        self.app = start_app(self.display, config_home=self.config, env={"LUMENFOLD_NOTIFY_BASE_URL": self.notify.url()})
        try:
            self.check(dark)
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def check(self, dark):
        self.wait_frame()
        self.js("localStorage.setItem('user_email_cache', 'ann.lee@example.com');"
                "localStorage.setItem('machine_id', '0b8f6c1e-1111-4222-8333-944455556666');")
        self.open_settings()
        shown = lambda: self.js("return Array.from(document.querySelectorAll('.settings-section')).map(function (s) { return s.dataset.section; })")  # noqa: E731
        wait_for(lambda: shown() == SECTIONS, what="the sections")
        self.app.wait_value("var b = document.querySelector('.settings-build'); return b && b.textContent", "Linux Build: 106263",
                            what="the build line")
        self.shot("overview")

        # The search keeps what holds the word, opened.
        self.js("""var i = document.querySelector('input[aria-label="Search settings"]');
                   Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, 'trash');
                   i.dispatchEvent(new Event('input', {bubbles: true}));""")
        wait_for(lambda: shown() == ["folders"], what="the search")
        self.shot("search-trash")
        self.click(".settings-search-clear")
        wait_for(lambda: shown() == SECTIONS, what="the cleared search")

        self.check_folders()
        self.check_reminders()
        self.check_launch_at_login()
        self.check_upload()
        self.check_app_info()
        if dark:
            self.check_other_drive()

    def check_folders(self):
        self.open_section("folders")
        out_bytes = sum(s for _, s in SHOOT)
        want = ui_size(out_bytes) + "in 3 files· "
        wait_for(lambda: self.stats_line("Output Destination").startswith(want), what="the Output Destination's statistics")
        wait_for(lambda: self.stats_line("Media Source").startswith(ui_size(CARD[0][1]) + "in 1 file· "), what="the Media Source's statistics")
        wait_for(lambda: self.stats_line("Trash").startswith("0 Bin 0 files"), what="the Trash's statistics")
        self.assertIn(" free of ", self.stats_line("Output Destination"))
        self.assertFalse(self.js("return !!document.querySelector('.cross-drive-warning')"))
        self.app.wait_value("return document.querySelector('#cleanup-output-destination').value", "1w", what="the clean-up choice")
        self.js("document.querySelector('.settings-folder-block').scrollIntoView()")
        self.shot("files")

        media_before = tree(self.media)
        self.click('.folder-row[data-label="Output Destination"] .folder-empty')
        wait_for(lambda: self.js("return !!document.querySelector('.empty-folder-dialog')"), what="the Empty dialog")
        self.app.wait_value("return document.querySelector('.empty-folder-dialog h3').textContent", "Empty Output Destination?",
                            what="the dialog's title")
        self.app.wait("return document.querySelector('.empty-folder-text').textContent.indexOf(arguments[0]) >= 0",
                      "This moves 3 files (%s)" % ui_size(out_bytes), what="the files it moves")
        self.shot("empty-dialog")
        self.click(".empty-folder-confirm")
        wait_for(lambda: not self.js("return !!document.querySelector('.empty-folder-dialog')"), timeout=30, what="the Empty to finish")

        # The shoot is in the Trash, byte for byte; the Output Destination stays, empty; nothing else moved.
        self.assertEqual(tree(os.path.join(self.trash, "12-1-26")), sorted((r.split("/", 1)[1], s) for r, s in SHOOT))
        self.assertTrue(os.path.exists(os.path.join(self.trash, ".lumenfold-trash.json")))
        self.assertEqual(os.listdir(self.shoots), [])
        self.assertEqual(tree(self.media), media_before)
        wait_for(lambda: self.stats_line("Output Destination").startswith("0 Bin 0 files"), what="the emptied folder's statistics")
        wait_for(lambda: self.stats_line("Trash").startswith(ui_size(out_bytes) + "in 3 files"), what="the Trash's new statistics")
        wait_for(lambda: self.js("return document.querySelector('.folder-row[data-label=\"Output Destination\"] .folder-empty').disabled"),
                 what="the emptied folder's Empty button disabled")
        self.shot("files-emptied")

    def check_reminders(self):
        self.open_section("notifications")
        self.assertEqual(self.switch_state('Enable Daily "Floor Plan" Reminder'), "true")
        self.switch('Enable Daily "Floor Plan" Reminder')
        wait_for(lambda: self.notify.requests("/update-settings"), what="the settings update")
        body = self.notify.requests("/update-settings")[-1]["json"]
        self.assertEqual(body, {
            "calendarId": "ann.lee@example.com", "machineId": "0b8f6c1e-1111-4222-8333-944455556666",
            "notificationsEnabled": True, "remindersEnabled": True, "reminderMinutes": 30, "notesRemindersEnabled": True,
            "notesReminderTime": "20:00", "floorPlanRemindersEnabled": False, "floorPlanReminderTime": "20:00",
            "matterportRemindersEnabled": True, "matterportReminderTime": "20:00", "mediaUploadRemindersEnabled": True,
            "mediaUploadReminderTime": "22:00"})
        self.assertEqual(self.switch_state('Enable Daily "Floor Plan" Reminder'), "false")
        held = self.notify.state()["devices"]["0b8f6c1e-1111-4222-8333-944455556666"]
        self.assertEqual((held["calendarId"], held["settings"]["floorPlanRemindersEnabled"]), ("ann.lee@example.com", False))
        self.js("document.querySelector('[data-section=\"notifications\"]').scrollIntoView()")
        self.shot("notifications")

        # No notification server answers on this display's session bus: turning it back on is refused.
        sent = len(self.notify.requests("/update-settings"))
        self.switch('Enable Daily "Floor Plan" Reminder')
        dialog = wait_for(lambda: [w for w in self.display.windows() if w["title"] == "Permission Denied"], what="the Permission Denied dialog")
        subprocess.run(["import", "-silent", "-window", dialog[0]["id"], os.path.join(shot_dir(), "settings-%s-permission-denied.png" % self.mode)],
                       env=self.display.env(), check=False)
        subprocess.run(["wmctrl", "-c", "Permission Denied"], env=self.display.env(), check=False)
        wait_for(lambda: not [w for w in self.display.windows() if w["title"] == "Permission Denied"], what="the dialog to close")
        self.assertEqual(self.switch_state('Enable Daily "Floor Plan" Reminder'), "false")
        self.assertEqual(len(self.notify.requests("/update-settings")), sent)

    def check_launch_at_login(self):
        entry = os.path.join(self.config, "autostart", "com.lumen.fold.desktop")
        self.open_section("general")
        wait_for(lambda: self.switch_state("Start App on System Boot") == "false", what="the launch-at-login state")
        self.js("document.querySelector('[data-section=\"general\"]').scrollIntoView()")
        self.switch("Start App on System Boot")
        wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        with open(entry) as f:
            text = f.read()
        exec_line = [line for line in text.splitlines() if line.startswith("Exec=")][0]
        self.assertIn("--minimized", exec_line)
        wait_for(lambda: self.switch_state("Start App on System Boot") == "true", what="the switch to show on")
        self.shot("general")
        self.switch("Start App on System Boot")
        wait_for(lambda: not os.path.exists(entry), what="the autostart entry to go")
        wait_for(lambda: self.switch_state("Start App on System Boot") == "false", what="the switch to show off")

    def check_upload(self):
        self.open_section("upload")
        self.js("document.querySelector('[data-section=\"upload\"]').scrollIntoView()")
        field = "return document.querySelector('input[aria-label=\"Simultaneous transfers\"]').value"
        wait_for(lambda: self.js(field) == "4", what="the simultaneous transfers field")
        help_text = self.js("return document.querySelector('input[aria-label=\"Simultaneous transfers\"]').nextElementSibling.textContent")
        self.assertIn("over SFTP they share the one connection", help_text)
        self.shot("upload")

    def check_app_info(self):
        self.js("document.querySelector('[data-section=\"appInfo\"]').scrollIntoView()")
        self.shot("app-info")
        self.click(".settings-changelogs")
        wait_for(lambda: self.js("return !!document.querySelector('.release-notes-overlay')"), what="the release notes")
        self.shot("changelogs")
        self.click('.release-notes-overlay button[aria-label="Close"]')
        wait_for(lambda: not self.js("return !!document.querySelector('.release-notes-overlay')"), what="the release notes to close")
        self.click(".settings-report-problem")
        wait_for(lambda: self.js("return !!document.querySelector('.report-window-overlay')"), what="the report window")
        self.shot("report")
        # A click on the backdrop closes it.
        self.js("var o = document.querySelector('.report-window-overlay');"
                "o.dispatchEvent(new MouseEvent('click', {bubbles: true}));")
        wait_for(lambda: not self.js("return !!document.querySelector('.report-window-overlay')"), what="the report window to close")
        self.open_section("developer")
        self.click(".settings-open-console")
        wait_for(lambda: self.js("return document.querySelector('.app-card').dataset.activeTab") == "console", what="the console")

    def check_other_drive(self):
        other = os.path.join(self.config, "other-drive")
        os.makedirs(other)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", other], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", other], check=False)
        self.app.reload("localStorage.setItem('sorter_trash', arguments[0])", other)
        self.wait_frame()
        self.open_settings()
        self.open_section("folders")
        expected = ("The Trash is on a different drive from the Output Destination and the Media Source. Moving files "
                    "between drives copies them, so clearing those folders will use space on the Trash's drive instead of "
                    "freeing it where the files are now. Keeping the Trash on the same drive avoids this.")
        shown = lambda: self.js("var w = document.querySelector('.cross-drive-warning'); return w ? w.textContent : ''")  # noqa: E731
        # each folder's drive is checked on its own: the text names the Media Source once its check is in
        try:
            wait_for(lambda: shown() == expected, what="the different-drive warning")
        except TimeoutError:
            pass
        self.assertEqual(shown(), expected)
        self.js("document.querySelector('.cross-drive-warning').scrollIntoView({block: 'center'})")
        self.shot("other-drive")


if __name__ == "__main__":
    unittest.main()
