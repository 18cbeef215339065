"""End-to-end: the Files tab when the world gets messy, in the real window with a fake card in the
program's private mount namespace (the set-up of test_files_import). Two shoots on the day: an
import into the second makes it the Target Shoot and shows the imported folder in the Unsorted
pane; a card unmounted in the middle of a copy says how many files landed (each whole), ends the
progress and leaves the browser, and a folder removed from a card that stays, and a disk that
fills up, are said the same way; a card folder of 5,000 files builds only the rows near the view,
selects all at once and walks by Tab to its end;
Sort waits for the notes of the shoot chosen again while the calendar is slow; a Sort of an item
whose file left the Media Source names it;
emptying the Media Source in Settings says how many sorted items go with it and takes them off."""
import datetime
import filecmp
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lfdriver import Display, shot_dir, wait_for  # noqa: E402
import test_files_import as base  # noqa: E402

SECOND_SHOOT = "2_2pm_202_Oak_BobRay"
SECOND_MEDIA = "202 Oak St, Dallas, TX 75201"
CHUNKS = 120         # sparse files on the card for the pulled-card copy
CHUNK_BYTES = 48 << 20
MANY = 5000          # empty files in one card folder: the rows near the view are built
FULL_FILES = 3       # copied onto a 5 MiB disk: one lands
FULL_BYTES = 3 << 20
DIALOG = "[aria-label=\"Import Media\"]"


def second_event(day):
    ev = base.google_event(day)
    begin = datetime.datetime.combine(datetime.date.fromisoformat(day), datetime.time(14, 0), base.CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    ev.update({"id": "shoot2", "summary": "Bob Ray - Photos", "location": SECOND_MEDIA,
               "description": "<b>PHOTOG ONLY</b><br>Side gate<br>______<br>Client Profile:<br>Name: Bob Ray<br>",
               "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
               "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}})
    return ev


class FilesMishapsTest(base.FilesImportTest):
    # the parent's own run is not repeated here
    test_card_import_eject_and_commit_dark_and_light = None

    def target(self):
        return self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]'); return s ? s.value : null;")

    def choose_destination(self, media_folder, target):
        self.press(DIALOG, "Copy Selected To...")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=Destination] [data-folder=\"%s\"]')" % media_folder),
                 what="the destination rows")
        self.js("document.querySelector('[role=dialog][aria-label=Destination] [data-folder=\"%s\"]').click()" % media_folder)
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Media type\"] [data-target=%s]')" % target),
                 what="the media-type chooser")
        self.js("document.querySelector('[role=dialog][aria-label=\"Media type\"] [data-target=%s]').click()" % target)

    def rows(self):
        """The rows built now: those near the list's visible part."""
        return self.js("return Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path]'))"
                       ".map(function (r) { return r.getAttribute('data-path'); })")

    def listed(self):
        """How many entries the folder shown holds."""
        return self.js("var l = document.querySelector('[aria-label=\"Import Media\"] [data-card-rows]');"
                       "return l ? Number(l.getAttribute('data-count')) : 0;")

    def insert_card(self, size, fill):
        """A card of `size` bytes that shows up whole: filled by the shell commands `fill` while it is
        mounted aside, then moved under the mount root (a poll never lists it half-written)."""
        stage = os.path.join(os.path.dirname(self.mount_root), "card-stage")
        self.in_card("mkdir -p '%s' && mount -t tmpfs -o size=%d %s '%s' && (cd '%s' && %s) && mount --move '%s' '%s'"
                     % (stage, size, base.CARD_DEVICE, stage, stage, fill, stage, self.card))

    def in_card_output(self, command):
        return subprocess.run(["nsenter", "-t", str(self.app.pid), "-m", "-r", "-w", "--", "sh", "-c", command], check=True,
                              capture_output=True, text=True, timeout=base.scaled(60)).stdout

    def keys(self, key, times):
        """Presses `key` `times` times (U+E004 is Tab)."""
        actions = [a for _ in range(times) for a in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]
        self.app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def check_many_rows(self):
        """A card folder of 5,000 files lists at once with only the rows near the view built; Select All
        takes all of them at once; Tab walks past the built rows, and from the last row out of the list."""
        self.press(DIALOG, "Back")
        wait_for(lambda: os.path.join(self.card, "MANY") in (self.rows() or []), what="the card's top")
        self.js("window.__t0 = performance.now(); Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path] button'))"
                ".filter(function (b) { return b.textContent === 'MANY'; })[0].click()")
        wait_for(lambda: self.listed() == MANY and self.rows()[0].endswith("IMG_0001.JPG"), timeout=30, what="the folder of 5,000 files")
        listed_ms = self.js("return performance.now() - window.__t0")
        built = len(self.rows())
        print("[figures] a card folder of %d files: listed in %.0f ms, %d rows built" % (MANY, listed_ms, built), flush=True)
        self.assertLess(built, 200)
        count = "[aria-label=\"Import Media\"] .import-footer-count"
        self.js("window.__t0 = performance.now(); document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        wait_for(lambda: self.text_of(count) == "%d items selected" % MANY, what="all 5,000 selected")
        print("[figures] Select All of %d rows: %.0f ms" % (MANY, self.js("return performance.now() - window.__t0")), flush=True)
        self.shot("mishap-many-rows")
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        wait_for(lambda: self.text_of(count) == "0 items selected", what="the selection cleared")

        # From Select All, 70 Tabs go 70 rows down, past the rows built at first.
        label = "var e = document.activeElement; return e ? (e.getAttribute('aria-label') || e.textContent.trim()) : null"
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').focus();")
        self.keys("\ue004", 70)
        self.app.wait_value(label, "IMG_0070.JPG", what="the 70th row focused")
        self.assertGreater(70, built, "the walk stayed inside the rows built at first")
        # At the end: the last rows, then out of the list to Cancel.
        self.js("var l = document.querySelector('[aria-label=\"Import Media\"] [data-card-rows]'); l.scrollTop = l.scrollHeight;")
        wait_for(lambda: (self.rows() or [""])[-1].endswith("IMG_5000.JPG"), what="the last rows")
        self.js("window.__walked = []; document.addEventListener('focusin', function (e) {"
                " window.__walked.push(e.target.getAttribute('aria-label') || e.target.textContent.trim()); });"
                "document.querySelector('[aria-label=\"Import Media\"] input[aria-label=\"IMG_4997.JPG\"]').focus();")
        self.keys("\ue004", 4)
        self.app.wait_value("return window.__walked.slice(-4)", ["IMG_4998.JPG", "IMG_4999.JPG", "IMG_5000.JPG", "Cancel"], what="Tab out of the list's end")

    def tick(self, name):
        self.js("document.querySelector('[aria-label=\"Import Media\"] input[aria-label=\"' + arguments[0] + '\"]').click();", name)

    def console_text(self):
        path = os.path.join(self.config, "console-history.jsonl")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close_native_alert(self, picture=None):
        """The message the program shows over its window, closed; pictured first from the root window
        (the page's screenshot misses it) when `picture` names the shot."""
        dialog = wait_for(lambda: [w for w in self.display.windows() if w["title"] == "Lumenfold" and w["id"] not in self.main_ids],
                          timeout=30, what="the native alert")[0]
        if picture:
            self.app.hold(0.5)
            subprocess.run(["import", "-silent", "-window", "root", os.path.join(shot_dir(), "files-%s-%s.png" % (self.mode, picture))],
                           env=self.display.env(), check=False)
        subprocess.run(["wmctrl", "-i", "-c", dialog["id"]], env=self.display.env(), check=True)
        wait_for(lambda: not [w for w in self.display.windows() if w["id"] == dialog["id"]], what="the alert to close")

    def check_files_tab(self, docs):
        self.config = os.path.join(os.path.dirname(os.path.dirname(docs)), "com.lumen.fold")
        self.open_files_tab()
        self.main_ids = {w["id"] for w in self.display.windows()}
        day = self.js("var d = new Date(); return d.getFullYear() + '-' + ('0' + (d.getMonth() + 1)).slice(-2) + '-' +"
                      " ('0' + d.getDate()).slice(-2);")
        self.google.configure({"events": {"primary": [base.google_event(day), second_event(day)]}})
        self.press(".sorter-toolbar", "Create")
        day_dir = base.date_folder(day)
        first_shoot = os.path.join(docs, "Shoots", day_dir, base.SHOOT)
        second_media = os.path.join(docs, "Media", day_dir, SECOND_MEDIA)
        wait_for(lambda: os.path.isdir(first_shoot) and os.path.isdir(second_media), timeout=30, what="the shoot folders")
        wait_for(lambda: self.target() == base.SHOOT, what="the first shoot as the target")
        self.assertIn(SECOND_SHOOT, os.listdir(os.path.dirname(first_shoot)))

        # The card: three photos at its top, the chunks of a long copy in a folder.
        photos = ["Canon.jpg", "Nikon.jpg", "Sony.jpg"]
        self.press("[data-slot=unsorted]", "Import Media")
        wait_for(lambda: "Please select a drive to view files." in (self.text_of(DIALOG) or ""), what="the empty browser")
        self.insert_card(CHUNKS * CHUNK_BYTES + (64 << 20),
                         "cp %s . && mkdir CHUNKS && for i in $(seq -w 1 %d); do truncate -s %d CHUNKS/C$i.MP4; done &&"
                         " mkdir MANY && for i in $(seq -w 1 %d); do : > MANY/IMG_$i.JPG; done"
                         % (" ".join(os.path.join(base.CAMERA, p) for p in photos), CHUNKS, CHUNK_BYTES, MANY))
        wait_for(lambda: len(self.rows() or []) == 5, timeout=30, what="the card's listing")

        # 1. Into the second shoot: it becomes the target and the Unsorted pane shows what came in.
        for p in photos:
            self.tick(p)
        self.choose_destination(SECOND_MEDIA, "Main")
        wait_for(lambda: "Transfer Complete!" in (self.text_of(DIALOG) or ""), timeout=60, what="the import")
        match, mismatch, errors = filecmp.cmpfiles(base.CAMERA, second_media, photos, shallow=False)
        self.assertEqual((mismatch, errors), ([], []))
        wait_for(lambda: self.target() == SECOND_SHOOT, what="the second shoot as the target")
        wait_for(lambda: self.js("return localStorage.getItem('sorter_current_path')") == second_media,
                 what="the Unsorted pane on the imported folder")
        self.shot("mishap-imported-target")

        # 6. A card folder of 5,000 files.
        self.check_many_rows()

        # 3. The card goes away in the middle of a copy.
        self.press(DIALOG, "Back")
        wait_for(lambda: os.path.join(self.card, "CHUNKS") in (self.rows() or []), what="the card's top again")
        self.js("Array.from(document.querySelectorAll('[aria-label=\"Import Media\"] [data-path] button'))"
                ".filter(function (b) { return b.textContent === 'CHUNKS'; })[0].click()")
        wait_for(lambda: self.listed() == CHUNKS, what="the chunks folder")
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        self.choose_destination(SECOND_MEDIA, "Videos")
        bar = lambda: self.js("var b = document.querySelector('[aria-label=\"Import Media\"] [role=progressbar]');"  # noqa: E731
                              "return b ? Number(b.getAttribute('data-copied')) : null;")
        wait_for(lambda: (bar() or 0) > CHUNK_BYTES, timeout=60, what="the copy to be under way")
        self.in_card("umount -l '%s'" % self.card)
        said = r"The card was removed: (\d+) of %d files copied, the rest not copied" % CHUNKS
        m = wait_for(lambda: re.search(said, self.console_text()), timeout=60, what="the card's removal to be said")
        # Behind the alert the progress has ended and the gone card's folder is no longer offered.
        wait_for(lambda: self.js("return !document.querySelector('[aria-label=\"Import Media\"] [role=progressbar]')"),
                 what="the progress to end")
        self.shot("mishap-card-removed")
        self.close_native_alert()
        wait_for(lambda: "Please select a drive to view files." in (self.text_of(DIALOG) or ""), timeout=20,
                 what="the browser to leave the card")
        self.assertEqual(self.text_of("[aria-label=\"Import Media\"] .import-footer-count"), "0 items selected")
        videos = os.path.join(second_media, "Videos")
        landed = sorted(os.listdir(videos))
        self.assertEqual(len(landed), int(m.group(1)), landed)
        for name in landed:
            self.assertEqual(os.path.getsize(os.path.join(videos, name)), CHUNK_BYTES, name)
        self.press(DIALOG, "Cancel")

        # 3b. The card stays, but the folder being copied goes from it: said the same way.
        self.press("[data-slot=unsorted]", "Import Media")
        wait_for(lambda: "Please select a drive to view files." in (self.text_of(DIALOG) or ""), what="the empty browser again")
        self.insert_card(CHUNKS * CHUNK_BYTES + (64 << 20),
                         "mkdir CHUNKS && for i in $(seq -w 1 %d); do truncate -s %d CHUNKS/C$i.MP4; done" % (CHUNKS, CHUNK_BYTES))
        # the card comes back on the folder last shown
        wait_for(lambda: self.listed() == CHUNKS, timeout=40, what="the chunks folder again")
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        self.choose_destination(SECOND_MEDIA, "Videos")
        wait_for(lambda: (bar() or 0) > CHUNK_BYTES, timeout=60, what="the second copy to be under way")
        self.in_card("rm -rf '%s'" % os.path.join(self.card, "CHUNKS"))
        said = r"Files being imported are no longer on the card: (\d+) of %d files copied, the rest not copied" % CHUNKS
        m = wait_for(lambda: re.search(said, self.console_text()), timeout=60, what="the folder's going to be said")
        self.shot("mishap-card-folder-gone")
        self.close_native_alert()
        # what landed (files copied before, the same bytes, count as landed) is whole
        for name in os.listdir(videos):
            self.assertEqual(os.path.getsize(os.path.join(videos, name)), CHUNK_BYTES, name)
        self.in_card("umount -l '%s'" % self.card)
        self.press(DIALOG, "Cancel")

        # 3c. The disk being imported to fills up: said with the count of what landed, each whole.
        # (the dialog still lists the folder that went; the card coming back opens it anew)
        self.press("[data-slot=unsorted]", "Import Media")
        wait_for(self.dialog_open, what="the import dialog once more")
        self.in_card("mount -t tmpfs -o size=5m lf-full '%s'" % videos)
        self.insert_card(64 << 20, "mkdir CHUNKS && for i in $(seq 1 %d); do head -c %d /dev/urandom > CHUNKS/F$i.MP4; done" % (FULL_FILES, FULL_BYTES))
        wait_for(lambda: self.listed() == FULL_FILES, timeout=40, what="the chunks folder of the third card")
        self.js("document.querySelector('[aria-label=\"Import Media\"] label input[type=checkbox]').click();")
        self.choose_destination(SECOND_MEDIA, "Videos")
        said = r"The disk being imported to is full \(%s\): (\d+) of %d files copied, the rest not copied" % (re.escape(videos), FULL_FILES)
        m = wait_for(lambda: re.search(said, self.console_text()), timeout=60, what="the full disk to be said")
        self.close_native_alert("mishap-disk-full")
        sizes = self.in_card_output("cd '%s' && for f in *; do [ -e \"$f\" ] && echo \"$f $(stat -c %%s \"$f\")\"; done; true" % videos).split()
        self.assertEqual(len(sizes) // 2, int(m.group(1)), sizes)
        self.assertGreaterEqual(int(m.group(1)), 1)
        self.assertEqual(sizes[1::2], [str(FULL_BYTES)] * int(m.group(1)))
        self.in_card("umount -l '%s' && umount -l '%s'" % (self.card, videos))
        self.press(DIALOG, "Cancel")

        # 2. A Sort of an item whose file has left the Media Source names it, and moves nothing.
        scanned = self.app.invoke_in_page("scan_directory", {"folderPath": second_media})
        items = [dict(i, room_label="Main") for i in scanned["value"] if i["asset_type"] == "Bracket"]
        self.assertGreaterEqual(len(items), 1, scanned)
        gone = items[0]["all_exposures"][0]
        os.remove(gone)
        self.app.reload("localStorage.setItem('sorter_global_sorted', arguments[0])", json.dumps(items))
        self.open_files_tab()
        wait_for(lambda: self.target() == SECOND_SHOOT, what="the target after the reload")

        # 1d. A refresh of the target (focus, the folder watch and the timer start one) out while a
        # shoot is chosen never undoes the choice. The refresh after it, which lists a shoot folder
        # made meanwhile, tells the one before has been applied.
        shoots_dir = os.path.dirname(first_shoot)
        for k, shoot in enumerate((base.SHOOT, SECOND_SHOOT) * 3):
            self.js("var v = arguments[0]; window.dispatchEvent(new Event('focus'));"
                    "setTimeout(function () { var s = document.querySelector('select[aria-label=\"Target shoot\"]');"
                    " Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, v);"
                    " s.dispatchEvent(new Event('change', {bubbles: true})); }, 0);", shoot)
            marker = "%d_5pm_Round_%d" % (90 + k, k)
            os.mkdir(os.path.join(shoots_dir, marker))
            wait_for(lambda: self.js("window.dispatchEvent(new Event('focus'));"
                                     " return !!document.querySelector('select[aria-label=\"Target shoot\"] option[value=\"%s\"]')" % marker),
                     step=0.5, what="the refresh after the choice of %s" % shoot)
            self.assertEqual(self.target(), shoot, "round %d: a refresh undid the choice" % k)
            os.rmdir(os.path.join(shoots_dir, marker))
        wait_for(lambda: not self.js("window.dispatchEvent(new Event('focus'));"
                                     " return !!document.querySelector('select[aria-label=\"Target shoot\"] option[value^=\"9\"]')"),
                 step=0.5, what="the round folders to leave the list")
        self.assertEqual(self.target(), SECOND_SHOOT)

        # 2a. With the calendar answering slowly, the target changed away and back: Sort waits for
        # the notes of the shoot now chosen, never going by what was read when it was chosen before.
        choose = ("var s = document.querySelector('select[aria-label=\"Target shoot\"]');"
                  "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[0]);"
                  "s.dispatchEvent(new Event('change', {bubbles: true}));")
        sort_enabled = "var b = document.querySelector('.sorter-sort'); return !!b && !b.disabled;"
        notes = "var t = document.querySelector('textarea[aria-label=\"Processing notes\"]'); return t ? t.value : null;"
        def open_notes():
            # a change of shoot closes them; a click while the toolbar is busy may not take
            if self.js(notes) is None:
                self.click_text(".sorter-sorted-header", "Notes")
            return self.js(notes) is not None
        self.js(choose, base.SHOOT)
        wait_for(open_notes, step=0.5, what="the notes to open")
        wait_for(lambda: self.js(notes) == "Brighten the kitchen" and self.js(sort_enabled), what="the first shoot's notes")
        self.google.configure({"plan": {"list": [{"delay": 6}] * 6}})
        self.js(choose, SECOND_SHOOT)
        wait_for(lambda: not self.js(sort_enabled), what="Sort to wait for the second shoot")
        self.js("window.__sortNotes = undefined; var notes = function () {" + notes + "};"
                "new MutationObserver(function () { var b = document.querySelector('.sorter-sort');"
                " if (window.__sortNotes === undefined && b && !b.disabled) window.__sortNotes = notes(); })"
                ".observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ['disabled']});")
        self.js(choose, base.SHOOT)
        wait_for(open_notes, step=0.5, what="the notes to open again")
        seen = wait_for(lambda: self.js("return window.__sortNotes === undefined ? false : [window.__sortNotes]"),
                        timeout=40, what="Sort to be ready again")
        self.assertEqual(seen, ["Brighten the kitchen"], "Sort was ready before the notes were read")
        self.google.configure({"plan": {}})
        self.js(choose, SECOND_SHOOT)
        wait_for(lambda: self.js(sort_enabled), timeout=40, what="Sort ready for the second shoot")
        self.press(".sorter-toolbar", "Sort")
        for q in ("Missing Notes",):
            wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"%s\"]')" % q), what=q)
            self.press("[role=dialog][aria-label=\"%s\"]" % q, "Yes, Save Anyway")
        wait_for(lambda: "%s is no longer in the Media Source" % os.path.basename(gone) in self.console_text(), timeout=30,
                 what="the missing file to be named")
        self.close_native_alert()
        for i in items[1:]:
            self.assertTrue(os.path.exists(i["all_exposures"][0]))

        # 2. Settings → Media Source → Empty says how many sorted items go with it, and they go.
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="settings"]'))
        wait_for(lambda: self.js("return !!document.querySelector('[data-section=\"folders\"]')"), what="the Settings screen")
        if self.js("return document.querySelector('[data-section=\"folders\"]').dataset.open") != "true":
            self.app.click(self.app.find_css('[data-section="folders"] .settings-section-header'))
        wait_for(lambda: self.js("return !!document.querySelector('.folder-row[data-label=\"Media Source\"] .folder-empty:not([disabled])')"),
                 timeout=30, what="the Media Source's Empty")
        self.app.click(self.app.find_css('.folder-row[data-label="Media Source"] .folder-empty'))
        wait_for(lambda: self.js("return !!document.querySelector('.empty-folder-sorted')"), what="the sorted items' line")
        self.assertEqual(self.text_of(".empty-folder-sorted"),
                         "%d items sorted in the Files tab come from this folder: they leave the sorted list with their files." % len(items)
                         if len(items) > 1 else
                         "1 item sorted in the Files tab comes from this folder: it leaves the sorted list with its file.")
        self.shot("mishap-empty-media")
        self.app.click(self.app.find_css(".empty-folder-confirm"))
        wait_for(lambda: not self.js("return !!document.querySelector('.empty-folder-dialog')"), timeout=60, what="the Empty to finish")
        self.assertFalse(os.path.exists(second_media))
        wait_for(lambda: self.js("return localStorage.getItem('sorter_global_sorted')") == "[]", what="the sorted list to drop them")

    def test_import_into_the_second_shoot_a_pulled_card_and_a_missing_file(self):
        with Display() as display:
            self.display = display
            self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
