"""End-to-end: the Files tab in the real window with a fake camera card. The program runs in a
private mount namespace; a tmpfs mounted under the test's mount root (LUMENFOLD_MOUNT_ROOTS) holds
the shared camera fixtures and shows up as a drive while the import dialog is open. The fixtures
are imported into the run's own Documents folder byte for byte, a large import is stopped and
leaves nothing behind, the stand-in `udisksctl` (first on PATH) unmounts the card on Eject, and the
sorted list is committed into the shoot's room folders after the count question. Both themes, with
the pictures saved in the build folder (e2e-shots/)."""
import datetime
import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, PageHelpers, scaled, start_app, wait_for  # noqa: E402
from standins import GoogleStandin  # noqa: E402

FIXTURES = os.environ.get("LF_FIXTURES_DIR", os.path.join(HERE, "..", "..", "..", "shared", "fixtures"))
CAMERA = os.path.join(FIXTURES, "camera")
ACCESS = "ya29.e2e-files"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
CARD_DEVICE = "/dev/sdz1"
BIG_BYTES = 8 << 30  # sparse on the card: costs no memory, takes seconds to copy
SHOOT = "1_10am_101_Elm_AnnLee"
MEDIA_FOLDER = "101 Elm St, Dallas, TX 75201"
DESCRIPTION = ("<b>PHOTOG ONLY</b><br>Gate code 4412<br>Processing instructions: <b> *ProcReq Brighten the kitchen</b><br>*"
               "<br>______<br>Client Profile:<br>Name: Ann Lee<br>Services: Full Shoot: 25, Aerial Photos: 1 %<br>")

UDISKSCTL = """#!/bin/sh
# Stand-in for the disk tool: records its arguments and unmounts the named device.
echo "$*" >> "%(calls)s"
case "$1" in
  unmount) for last; do :; done; exec umount "$last" ;;
esac
exit 0
"""


def date_folder(iso):
    y, m, d = iso.split("-")
    return "%d-%d-%s" % (int(m), int(d), y[-2:])


def google_event(day):
    begin = datetime.datetime.combine(datetime.date.fromisoformat(day), datetime.time(10, 0), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": "shoot1", "status": "confirmed", "summary": "Ann Lee - Photos",
            "location": "101 Elm St, Dallas, TX 75201", "description": DESCRIPTION,
            "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}}


def can_mount():
    r = subprocess.run(["unshare", "-m", "sh", "-c", 'd=$(mktemp -d) && mount -t tmpfs x "$d" && umount "$d"; rmdir "$d"'],
                       capture_output=True, text=True, timeout=scaled(30))
    return r.returncode == 0


@unittest.skipUnless(can_mount(), "needs a private mount namespace")
class FilesImportTest(PageHelpers, unittest.TestCase):
    def setUp(self):
        self.google = GoogleStandin()
        self.addCleanup(self.google.stop)
        self.google.configure({"access_tokens": [ACCESS]})

    # -- page helpers ------------------------------------------------------------------
    def click_text(self, scope, text):
        """Clicks the first enabled button under `scope` whose text, trimmed, is `text`."""
        return self.js("""
            var scope = arguments[0], text = arguments[1];
            var b = Array.from(document.querySelectorAll(scope + ' button')).filter(function (x) {
              return x.textContent.trim() === text && !x.disabled;
            })[0];
            if (!b) return false;
            b.click();
            return true;""", scope, text)

    def press(self, scope, text, what=None):
        wait_for(lambda: self.click_text(scope, text), what=what or ("the button " + text))

    def text_of(self, selector):
        return self.js("var e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)

    def in_card(self, command):
        """Runs a shell command inside the program's mount namespace, with its root and working folder
        too, so that it also lands in the right place when the tests run inside a chroot."""
        subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "sh", "-c", command], check=True,
                       timeout=scaled(60))

    # -- the run -----------------------------------------------------------------------
    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        run = tempfile.mkdtemp(prefix="lf-e2e-files-")
        self.addCleanup(shutil.rmtree, run, True)
        folder = os.path.join(run, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark}, f)
        self.google.write_sign_in(folder, ACCESS)
        self.mount_root = os.path.join(run, "media")
        self.card = os.path.join(self.mount_root, "EOS_DIGITAL")
        os.makedirs(self.card)
        bin_dir = os.path.join(run, "bin")
        os.makedirs(bin_dir)
        self.calls = os.path.join(run, "udisksctl-calls")
        with open(os.path.join(bin_dir, "udisksctl"), "w") as f:
            f.write(UDISKSCTL % {"calls": self.calls})
        os.chmod(os.path.join(bin_dir, "udisksctl"), 0o755)
        env = {"LUMENFOLD_GOOGLE_API_BASE": self.google.url("/calendar/v3/"), "LUMENFOLD_MOUNT_ROOTS": self.mount_root,
               "PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        self.app = start_app(self.display, config_home=run, env=env, driver_prefix=["unshare", "-m", "--propagation", "private"])
        try:
            self.check_files_tab(os.path.join(run, "Documents", "Lumenfold"))
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def open_files_tab(self):
        self.app.wait_frame()
        wait_for(lambda: self.js("var b = document.querySelector('.desktop-sidebar button[title=\"Files\"]');"
                                 "if (!b) return false; b.click(); return true;"), what="the Files button")
        wait_for(lambda: self.js("return !!document.querySelector('[data-screen=Files]')"), what="the Files tab")
        # The one-time cleanup notice of a fresh install covers the tab until it is answered.
        if wait_for(lambda: self.js("return document.querySelector('[aria-label=\"Automatic cleanup\"]') ? 'yes' : 'no'"),
                    what="the cleanup notice or not") == "yes":
            self.press("[aria-label=\"Automatic cleanup\"]", "Got it, don't show again")

    def check_files_tab(self, docs):
        self.open_files_tab()
        day = self.js("var d = new Date(); return d.getFullYear() + '-' + ('0' + (d.getMonth() + 1)).slice(-2) + '-' +"
                      " ('0' + d.getDate()).slice(-2);")
        self.google.configure({"events": {"primary": [google_event(day)]}})
        # No shoot folders yet: Create builds them from the calendar, in Shoots and in Media.
        self.press(".sorter-toolbar", "Create")
        shoot_dir = os.path.join(docs, "Shoots", date_folder(day), SHOOT)
        media_dir = os.path.join(docs, "Media", date_folder(day), MEDIA_FOLDER)
        wait_for(lambda: os.path.isdir(shoot_dir) and os.path.isdir(media_dir), timeout=30, what="the shoot folders")
        wait_for(lambda: self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]');"
                                 "return !!s && s.value === arguments[0];", SHOOT), what="the target shoot")
        self.shot("target-shoot")
        self.js("document.querySelector('.sorter-toolbar [title=Advanced]').click()")
        wait_for(lambda: self.js("var s = document.querySelector('[role=dialog][aria-label=Advanced] select[aria-label=\"Target shoot folder\"]');"
                                 "return !!s && s.value === arguments[0];", SHOOT), what="the Advanced panel")
        self.shot("advanced")
        self.press("[role=dialog][aria-label=Advanced]", "✕")

        self.import_card(media_dir)
        self.stop_large_import(media_dir)
        self.eject()
        self.commit(day, media_dir, shoot_dir)

    def dialog_open(self):
        return self.js("return !!document.querySelector('[role=dialog][aria-label=\"Import Media\"]')")

    def import_card(self, media_dir):
        self.press("[data-slot=unsorted]", "Import Media")
        wait_for(self.dialog_open, what="the import dialog")
        wait_for(lambda: "Please select a drive to view files." in self.text_of("[aria-label=\"Import Media\"]"),
                 what="the empty browser")
        self.shot("import-no-drive")
        # The card: the fixtures at its top, a folder of one large clip.
        self.in_card("mount -t tmpfs -o size=%d %s '%s' && cp %s/* '%s/' && mkdir '%s/CLIPS' && truncate -s %d '%s/CLIPS/BIG_CLIP.MP4'"
                     % (BIG_BYTES + (64 << 20), CARD_DEVICE, self.card, CAMERA, self.card, self.card, BIG_BYTES, self.card))
        inserted = time.monotonic()
        # Polled every 3 s: the drive shows in the selector within 4 s, and opens a second later.
        wait_for(lambda: self.js("var card = arguments[0];"
                                 "return Array.from(document.querySelectorAll('select[aria-label=Drive] option'))"
                                 ".some(function (o) { return o.value === card; })", self.card),
                 timeout=4.0, what="the card in the drive list")
        print("card listed after %.2f s" % (time.monotonic() - inserted))
        wait_for(lambda: self.js("return document.querySelectorAll('[aria-label=\"Import Media\"] [data-path]').length") > 10,
                 what="the card's listing")
        names = sorted(os.listdir(CAMERA))
        shown = self.js("return Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path]'))"
                        ".map(function (r) { return r.getAttribute('data-path'); })")
        self.assertEqual(shown, [os.path.join(self.card, n) for n in ["CLIPS"] + sorted(names, key=lambda n: n.encode())])
        # Everything but the clips folder.
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        self.js("document.querySelector('[aria-label=\"Import Media\"] input[aria-label=CLIPS]').click();")
        self.assertEqual(self.text_of("[aria-label=\"Import Media\"] .import-footer-count"), "%d items selected" % len(names))
        self.shot("import-listing")
        # Advanced mode's calendar panel: today's shoot, then back to basic, which closes it.
        self.press("[aria-label=\"Import Media\"]", "advanced")
        self.js("document.querySelector('[title=\"Toggle Calendar Panel\"]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.import-calendar [data-event=shoot1]')"), what="the calendar panel")
        self.assertIn("101 Elm St, Dallas, TX 75201", self.text_of(".import-calendar"))
        self.shot("import-calendar")
        self.press("[aria-label=\"Import Media\"]", "basic")
        wait_for(lambda: not self.js("return !!document.querySelector('.import-calendar')"), what="the calendar panel to close")
        self.press("[aria-label=\"Import Media\"]", "Copy Selected To...")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=Destination] [data-folder]')"),
                 what="the destination rows")
        self.shot("import-destination")
        self.js("document.querySelector('[role=dialog][aria-label=Destination] [data-folder=\"%s\"]').click()" % MEDIA_FOLDER)
        # Images and videos on the card: all four targets.
        wait_for(lambda: self.js("return document.querySelectorAll('[role=dialog][aria-label=\"Media type\"] [data-target]').length") == 4,
                 what="the media-type chooser")
        self.shot("import-media-type")
        self.js("document.querySelector('[role=dialog][aria-label=\"Media type\"] [data-target=Main]').click()")
        wait_for(lambda: "Transfer Complete!" in (self.text_of("[aria-label=\"Import Media\"]") or ""), timeout=60,
                 what="the import to finish")
        self.shot("import-done")
        self.assertEqual(sorted(os.listdir(media_dir)), names)
        match, mismatch, errors = filecmp.cmpfiles(CAMERA, media_dir, names, shallow=False)
        self.assertEqual((mismatch, errors), ([], []))

    def stop_large_import(self, media_dir):
        self.press("[aria-label=\"Import Media\"]", "Back")
        self.js("Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path] button'))"
                ".filter(function (b) { return b.textContent === 'CLIPS'; })[0].click()")
        wait_for(lambda: self.js("return Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path]'))"
                                 ".map(function (r) { return r.getAttribute('data-path'); })")
                 == [os.path.join(self.card, "CLIPS", "BIG_CLIP.MP4")], what="the clips folder")
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        self.press("[aria-label=\"Import Media\"]", "Copy Selected To...")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=Destination] [data-folder]')"),
                 what="the destination rows")
        self.js("document.querySelector('[role=dialog][aria-label=Destination] [data-folder=\"%s\"]').click()" % MEDIA_FOLDER)
        # One video: only the video targets.
        wait_for(lambda: self.js("return Array.from(document.querySelectorAll('[role=dialog][aria-label=\"Media type\"] [data-target]'))"
                                 ".map(function (b) { return b.getAttribute('data-target'); })") == ["Videos", "Aerial Videos"],
                 what="the video targets")
        self.js("document.querySelector('[role=dialog][aria-label=\"Media type\"] [data-target=Videos]').click()")
        bar = lambda: self.js("var b = document.querySelector('[aria-label=\"Import Media\"] [role=progressbar]');"  # noqa: E731
                              "return b ? Number(b.getAttribute('data-copied')) : null;")
        first = wait_for(lambda: (bar() or 0) > 0 and bar(), timeout=30, what="the progress bar")
        wait_for(lambda: (bar() or 0) > first, timeout=30, what="the progress bar to move")
        eta = self.text_of("[aria-label=\"Import Media\"] .import-eta")
        self.assertRegex(eta, r"^ETA: (\d+ sec|\d+m \d+s)$")
        self.assertRegex(self.text_of("[aria-label=\"Import Media\"] .import-sizes"), r"^[\d.]+ [KMG]?B / 8 GB$")
        self.shot("import-progress")
        self.press("[aria-label=\"Import Media\"]", "Stop Transfer")
        # Stopped: no alert, the listing again, and nothing of the clip in the destination.
        wait_for(lambda: self.js("return !document.querySelector('[aria-label=\"Import Media\"] [role=progressbar]')"),
                 timeout=30, what="the stop")
        wait_for(lambda: self.js("return !!document.querySelector('[aria-label=\"Import Media\"] [data-path]')"), what="the listing")
        self.assertIsNone(self.app.alert_text())
        videos = os.path.join(media_dir, "Videos")
        self.assertEqual(os.listdir(videos) if os.path.isdir(videos) else [], [])

    def eject(self):
        self.press("[aria-label=\"Import Media\"]", "Eject Drive")
        wait_for(lambda: self.js("return document.querySelectorAll('select[aria-label=Drive] option').length") == 1,
                 what="the card to leave the drive list")
        self.assertIn("Please select a drive to view files.", self.text_of("[aria-label=\"Import Media\"]"))
        with open(self.calls) as f:
            self.assertEqual(f.read().splitlines(), ["unmount --no-user-interaction -b " + CARD_DEVICE,
                                                     "power-off --no-user-interaction -b " + CARD_DEVICE])
        mounts = subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "cat", "/proc/self/mountinfo"],
                                capture_output=True, text=True, check=True, timeout=scaled(30)).stdout
        self.assertNotIn(self.card, mounts)
        # Two more polls (every 3 s, later on a busy machine): the card stays away.
        time.sleep(scaled(6.5))
        self.assertEqual(self.js("return document.querySelectorAll('select[aria-label=Drive] option').length"), 1)
        self.shot("import-ejected")
        self.press("[aria-label=\"Import Media\"]", "Cancel")
        wait_for(lambda: not self.dialog_open(), what="the dialog to close")

    def commit(self, day, media_dir, shoot_dir):
        scanned = self.app.invoke_in_page("scan_directory", {"folderPath": media_dir})
        self.assertTrue(scanned["ok"], scanned)
        items = [i for i in scanned["value"] if i["asset_type"] != "Folder"]
        images = [i for i in items if i["asset_type"] == "Bracket"]
        videos = [i for i in items if i["asset_type"] == "Video"]
        self.assertGreater(len(images), 3)
        self.assertGreater(len(videos), 1)
        rooms = {images[0]["id"]: "Aerials"}
        rooms.update({i["id"]: "Main" for i in images[1:]})
        rooms.update({i["id"]: "Videos" for i in videos})
        # Clips carry their numbers in Videos, as the tab names them when they are sorted.
        sorted_list = [dict(i, room_label=rooms[i["id"]]) for i in images]
        sorted_list += [dict(v, room_label="Videos", name="%d_%s" % (n + 1, v["name"])) for n, v in enumerate(videos)]
        # The sorted list as the tab stores it between starts; the page reads it when the tab mounts.
        self.app.reload("localStorage.setItem('sorter_global_sorted', arguments[0])", json.dumps(sorted_list))
        self.open_files_tab()
        wait_for(lambda: self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]');"
                                 "return !!s && s.value === arguments[0];", SHOOT), what="the target shoot")
        # The notes come from the event, the expected counts with them.
        self.press(".sorter-sorted-header", "Notes")
        wait_for(lambda: self.js("var t = document.querySelector('textarea[aria-label=\"Processing notes\"]');"
                                 "return !!t && t.value === 'Brighten the kitchen';"), what="the notes from the event")
        wait_for(lambda: self.js("return !!document.querySelector('[title=\"25 images expected for this shoot\"]')"),
                 what="the expected counts")
        self.shot("sorted-notes")
        # Two clips selected: the bar offers the video rooms.
        for v in videos[:2]:
            # Ticked once its card is drawn (a busy machine may still be drawing the board).
            wait_for(lambda: self.js("var i = document.querySelector('[data-card=\"' + arguments[0] + '\"] input');"
                                     "if (!i) return false; if (!i.checked) i.click(); return i.checked;", v["id"]),
                     what="the clip's tick")
        wait_for(lambda: self.text_of(".selection-bar strong") == "2 item(s) selected", what="the selection bar")
        self.shot("selection")
        self.press(".selection-bar", "Cancel")
        self.press(".sorter-toolbar", "Sort")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Image Count Mismatch\"]')"),
                 what="the mismatch question")
        text = self.text_of("[role=dialog][aria-label=\"Image Count Mismatch\"]")
        self.assertIn("Images: %d / 25" % (len(images) - 1), text)
        self.assertIn("Aerials: 1 / 1", text)
        self.shot("mismatch")
        self.press("[role=dialog][aria-label=\"Image Count Mismatch\"]", "Yes, Save Anyway")
        wait_for(lambda: (self.text_of(".sorter-sort") or "").strip() == "Finished!", timeout=30, what="Finished!")
        self.shot("finished")

        # On disk: Main in the shoot folder, Aerials and Videos in their room folders, numbered clips.
        aerials = [d for d in os.listdir(shoot_dir) if d == "Aerials" or d.endswith("_Aerials")]
        self.assertEqual(len(aerials), 1, os.listdir(shoot_dir))
        for item in images:
            room = shoot_dir if rooms[item["id"]] == "Main" else os.path.join(shoot_dir, aerials[0])
            for p in item["all_exposures"]:
                self.assertTrue(os.path.isfile(os.path.join(room, os.path.basename(p))), p)
                self.assertFalse(os.path.exists(p), p)
        video_dirs = [d for d in os.listdir(shoot_dir) if d == "Videos" or d.endswith("_Videos")]
        self.assertEqual(len(video_dirs), 1, os.listdir(shoot_dir))
        landed = sorted(os.listdir(os.path.join(shoot_dir, video_dirs[0])))
        self.assertEqual(landed, sorted("%d_%s" % (n + 1, v["name"]) for n, v in enumerate(videos)))
        self.app.wait_value("return localStorage.getItem('sorter_global_sorted')", "[]", what="the sorted list emptied")

    def test_card_import_eject_and_commit_dark_and_light(self):
        with Display() as display:
            self.display = display
            self.run_mode(True)
            self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
