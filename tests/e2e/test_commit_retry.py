"""End-to-end: Sort onto a shoot folder whose volume fills up part-way, then Sort again once there
is room. The first commit lands some files and fails with the volume's own error; the sorted list
then holds only what is still in the Media folder, so the second commit places the rest: every
file in its room once, byte for byte, none left behind. The shoot folder is a small tmpfs in the
program's own mount namespace. A reel copy whose clip moved before the volume filled stays in the
list at the clip's new place, and Sort again makes it."""
import hashlib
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
from lfdriver import Display, start_app, wait_for  # noqa: E402
from standins import GoogleStandin, write_saved_token  # noqa: E402

ACCESS = "ya29.e2e-commit"

SHOOT = "1_10am_101_Elm_AnnLee"
MiB = 1 << 20


def date_folder(iso):
    y, m, d = iso.split("-")
    return "%d-%d-%s" % (int(m), int(d), y[-2:])


def can_mount():
    r = subprocess.run(["unshare", "-m", "sh", "-c", 'd=$(mktemp -d) && mount -t tmpfs x "$d" && umount "$d"; rmdir "$d"'],
                       capture_output=True, text=True)
    return r.returncode == 0


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipUnless(can_mount(), "needs a private mount namespace")
class CommitRetryTest(unittest.TestCase):
    def js(self, script, *args):
        return self.app.execute(script, *args)

    def click_text(self, scope, text):
        return self.js("""var text = arguments[1], b = Array.from(document.querySelectorAll(arguments[0] + ' button')).filter(function (x) {
              return x.textContent.trim() === text && !x.disabled; })[0];
            if (!b) return false; b.click(); return true;""", scope, text)

    def press(self, scope, text):
        wait_for(lambda: self.click_text(scope, text), what="the button " + text)

    def in_app(self, command):
        """Runs a shell command inside the program's mount namespace."""
        subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "sh", "-c", command], check=True)

    def shoot_files(self, shoot):
        """{path inside the shoot: sha256} as the program sees the folder (its tmpfs)."""
        out = subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "find", shoot, "-type", "f", "-exec", "sha256sum", "{}", "+"],
                             capture_output=True, text=True, check=True).stdout
        files = {}
        for line in out.splitlines():
            sha, path = line.split(None, 1)
            files[os.path.relpath(path.strip(), shoot)] = sha
        return files

    def close_alert(self, main_id):
        """Waits for the native message over the window and closes it."""
        dialog = wait_for(lambda: [w for w in self.display.windows() if w["title"] == "Lumenfold" and w["id"] != main_id],
                          timeout=30, what="the native alert")[0]
        subprocess.run(["wmctrl", "-i", "-c", dialog["id"]], env=self.display.env(), check=True)
        wait_for(lambda: not [w for w in self.display.windows() if w["id"] == dialog["id"]], what="the alert to close")

    def sort(self, existing=False, count=None):
        self.press(".sorter-toolbar", "Sort")
        if existing:
            wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Existing Media Found\"]')"),
                     what="the existing media question")
            self.press("[role=dialog][aria-label=\"Existing Media Found\"]", "Yes, Continue")
        if count:
            # the count question: what the shoot holds with what is left to sort, against the expected
            said = wait_for(lambda: self.js("var d = document.querySelector('[role=dialog][aria-label=\"Image Count Mismatch\"]');"
                                            "return d ? d.textContent : null"), what="the count question")
            self.assertIn(count, said)
            self.press("[role=dialog][aria-label=\"Image Count Mismatch\"]", "Yes, Save Anyway")
        # no notes for this shoot: the question comes once more before anything moves
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Missing Notes\"]')"), what="the notes question")
        self.press("[role=dialog][aria-label=\"Missing Notes\"]", "Yes, Save Anyway")

    def open_sorted(self, run, size, make_items, expected_images=None):
        """Mounts a tmpfs of `size` bytes on the shoot folder, puts the items `make_items(media, shoot)`
        answers in the sorted list and opens the Files tab on that shoot; answers the shoot and
        Media folders and the window's id."""
        self.app.wait_frame()
        day = self.js("var d = new Date(); return d.getFullYear() + '-' + ('0' + (d.getMonth() + 1)).slice(-2) + '-' +"
                      "('0' + d.getDate()).slice(-2);")
        docs = os.path.join(run, "Documents", "Lumenfold")
        shoot = os.path.join(docs, "Shoots", date_folder(day), SHOOT)
        media = os.path.join(docs, "Media", date_folder(day), "101 Elm St")
        os.makedirs(shoot, exist_ok=True)
        os.makedirs(media, exist_ok=True)
        self.in_app("mount -t tmpfs -o size=%d lf-shoot '%s'" % (size, shoot))
        items = make_items(media, shoot)
        self.app.reload("localStorage.setItem('sorter_global_sorted', arguments[0]);"
                        "if (arguments[1]) localStorage.setItem(arguments[1], arguments[2]);", json.dumps(items),
                        "sorter_base_count_%s_%s" % (date_folder(day), SHOOT) if expected_images else None,
                        str(expected_images))
        self.app.wait_frame()
        main_id = [w for w in self.display.windows() if w["title"] == "Lumenfold"][0]["id"]
        wait_for(lambda: self.js("var b = document.querySelector('.desktop-sidebar button[title=\"Files\"]');"
                                 "if (!b) return false; b.click(); return true;"), what="the Files button")
        if wait_for(lambda: self.js("return document.querySelector('[aria-label=\"Automatic cleanup\"]') ? 'yes' : 'no'"),
                    what="the cleanup notice or not") == "yes":
            self.press("[aria-label=\"Automatic cleanup\"]", "Got it, don't show again")
        wait_for(lambda: self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]');"
                                 "return !!s && s.value === arguments[0];", SHOOT), what="the target shoot")
        return shoot, media, main_id

    def sort_failing(self, main_id, count=None):
        self.sort(count=count)
        self.close_alert(main_id)
        wait_for(lambda: (self.js("return document.querySelector('.sorter-sort').textContent") or "").strip() == "Sort",
                 what="the commit to end")

    def sort_again(self, shoot, count=None):
        # room again: Sort places the rest
        self.in_app("mount -o remount,size=%d '%s'" % (32 * MiB, shoot))
        self.sort(existing=True, count=count)
        wait_for(lambda: (self.js("return document.querySelector('.sorter-sort').textContent") or "").strip() == "Finished!",
                 timeout=30, what="Finished!")
        # the sorted list is stored once the commit's answer is applied, which may follow the label
        wait_for(lambda: self.js("return localStorage.getItem('sorter_global_sorted')") == "[]", what="the sorted list emptied")

    def run_app(self, body):
        run = tempfile.mkdtemp(prefix="lf-e2e-commit-")
        self.addCleanup(shutil.rmtree, run, True)
        folder = os.path.join(run, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        # Signed in to a calendar with no event that day: the expected counts are the ones stored.
        google = GoogleStandin()
        self.addCleanup(google.stop)
        google.configure({"access_tokens": [ACCESS]})
        google.write_credentials(folder)
        write_saved_token(folder, ACCESS)
        env = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/")}
        with Display() as self.display:
            self.app = start_app(self.display, config_home=run, env=env,
                                 driver_prefix=["unshare", "-m", "--propagation", "private"])
            try:
                body(run)
            finally:
                self.app.quit()
                wait_for(lambda: not self.display.windows(), what="the window to close")

    def test_sort_again_after_a_full_volume_places_the_rest_once(self):
        sums = {}

        def make_items(media, shoot):
            items = []
            for i in range(8):
                path = os.path.join(media, "IMG_%04d.JPG" % i)
                with open(path, "wb") as f:
                    f.write(os.urandom(MiB))
                # ten minutes apart: each its own picture when the shoot's files are counted
                os.utime(path, (1_700_000_000 + i * 600, 1_700_000_000 + i * 600))
                sums[os.path.basename(path)] = digest(path)
                items.append({"id": "img-%d" % i, "primary_path": path, "all_exposures": [path], "room_label": "Main",
                              "timestamp": i, "created": i, "asset_type": "Bracket", "name": os.path.basename(path)})
            return items

        def body(run):
            # room for two of the eight pictures: the third copy runs out of space; nine are expected
            shoot, media, main_id = self.open_sorted(run, int(2.5 * MiB), make_items, expected_images=9)
            self.sort_failing(main_id, count="Images: 8 / 9")
            first = self.shoot_files(shoot)
            landed = [n for n in sums if n in first]
            self.assertTrue(0 < len(landed) < len(sums), first)
            self.assertEqual({n: first[n] for n in landed}, {n: sums[n] for n in landed})
            self.assertEqual(sorted(os.listdir(media)), sorted(n for n in sums if n not in landed))
            left = json.loads(self.js("return localStorage.getItem('sorter_global_sorted')"))
            self.assertEqual(sorted(i["name"] for i in left), sorted(n for n in sums if n not in landed))

            # the count question counts what the shoot holds with what is left, not the rest alone
            self.sort_again(shoot, count="Images: 8 / 9")
            self.assertEqual(self.shoot_files(shoot), sums)
            self.assertEqual(os.listdir(media), [])

        self.run_app(body)

    def test_a_reel_copy_whose_clip_moved_is_made_on_sort_again(self):
        sums = {}

        def make_items(media, shoot):
            items = []
            for i, (name, room) in enumerate([("IMG_0001.JPG", "Main"), ("clip.mp4", "Videos")]):
                path = os.path.join(media, name)
                with open(path, "wb") as f:
                    f.write(os.urandom(MiB))
                sums[name] = digest(path)
                items.append({"id": "item-%d" % i, "primary_path": path, "all_exposures": [path], "room_label": room,
                              "timestamp": i, "created": i, "asset_type": "Video" if room == "Videos" else "Bracket", "name": name})
            items.append(dict(items[1], id="item-1::copy::1", copy_of="item-1", room_label="Fizz1"))
            return items

        def body(run):
            # room for the picture and the clip: the clip's reel copy runs out of space
            shoot, media, main_id = self.open_sorted(run, int(2.5 * MiB), make_items)
            self.sort_failing(main_id)
            first = self.shoot_files(shoot)
            clip = [p for p in first if first[p] == sums["clip.mp4"]]
            self.assertEqual(len(clip), 1, first)
            self.assertEqual(sorted(first.values()), sorted(sums.values()))
            self.assertEqual(os.listdir(media), [])
            # the copy not made stays, its clip at the clip's new place
            left = json.loads(self.js("return localStorage.getItem('sorter_global_sorted')"))
            self.assertEqual([(i["copy_of"], i["room_label"], i["all_exposures"]) for i in left],
                             [("item-1", "Fizz1", [os.path.join(shoot, clip[0])])])

            self.sort_again(shoot)
            files = self.shoot_files(shoot)
            self.assertEqual(sorted(files.values()), sorted([sums["IMG_0001.JPG"], sums["clip.mp4"], sums["clip.mp4"]]))
            self.assertEqual(files[clip[0]], sums["clip.mp4"])
            self.assertEqual([p for p in files if p != clip[0] and files[p] == sums["clip.mp4"]][0].split("/")[:2], ["Videos", "fizz1"])

        self.run_app(body)


if __name__ == "__main__":
    unittest.main()
