"""End-to-end: the Files tab on a Media Source holding damaged camera JPEGs (narrow frame headers,
one cut short and closed with FF D9) among good photos, in the real window. The window stays up
through their previews and a restart on the same folder; the good tiles show their pictures and
the damaged ones say "This file could not be shown: it may be damaged" or the decoder's own
reason. A decoder worker killed in the middle of a preview costs that tile alone, which says so;
one killed while idle is replaced: a preview asked after it still comes."""
import datetime
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, process_name, process_tree, start_app, wait_for  # noqa: E402
import test_files_tab as base  # noqa: E402

GOOD = ["starfish.jpg", "Sony.jpg", "Canon.jpg", "Nikon.nef"]
# A large photo whose worker is killed while it decodes it: the tile says the file could not be shown.
LARGE = "a_large.jpg"
NARROW = [(2000, 1), (65500, 1), (10000, 1), (1, 65500), (20000, 3)]
DAMAGED_TEXT = "This file could not be shown: it may be damaged"


def with_frame_size(data, w, h):
    b = bytearray(data)
    i = 2
    while i + 9 < len(b) and b[i] == 0xFF:
        marker, length = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            struct.pack_into(">HH", b, i + 5, h, w)
            return bytes(b)
        i += 2 + length
    raise ValueError("no frame header")


@unittest.skipUnless(os.path.isdir(base.FIXTURES), "the shared camera fixtures are not available")
class FilesDamagedTest(base.FilesTabTest):
    test_files_tab_dark_and_light = None  # the Files tab's own run, not repeated here

    def damaged_names(self):
        return ["bad_%dx%d_%s" % (w, h, src) for src in ("starfish.jpg", "Canon.jpg") for (w, h) in NARROW] + ["bad_cut_2000x1.jpg"]

    def fill_media(self):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=gray:s=8000x6000,noise=alls=100:allf=t",
                        "-frames:v", "1", "-q:v", "1", os.path.join(self.media, LARGE)], check=True)
        for n, name in enumerate(GOOD):
            shutil.copyfile(os.path.join(base.FIXTURES, name), os.path.join(self.media, name))
        for src in ("starfish.jpg", "Canon.jpg"):
            with open(os.path.join(base.FIXTURES, src), "rb") as f:
                data = f.read()
            for (w, h) in NARROW:
                with open(os.path.join(self.media, "bad_%dx%d_%s" % (w, h, src)), "wb") as f:
                    f.write(with_frame_size(data, w, h))
        with open(os.path.join(base.FIXTURES, "starfish.jpg"), "rb") as f:
            narrow = with_frame_size(f.read(), 2000, 1)
        with open(os.path.join(self.media, "bad_cut_2000x1.jpg"), "wb") as f:
            f.write(narrow[:len(narrow) // 3] + b"\xff\xd9")
        for n, name in enumerate(sorted(os.listdir(self.media))):
            t = time.time() - 50000 + n * 600
            os.utime(os.path.join(self.media, name), (t, t))

    def launch(self, config):
        self.app = start_app(self.display, config_home=config)
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")

    def start_on_damaged(self):
        self.mode = "light"
        config = tempfile.mkdtemp(prefix="lf-e2e-damaged-")
        self.addCleanup(shutil.rmtree, config, True)
        self.folder = os.path.join(config, "com.lumen.fold")
        os.makedirs(self.folder, mode=0o700)
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": False}, f)
        root = os.path.join(config, "Documents", "Lumenfold")
        self.media = os.path.join(root, "Media")
        self.shoots = os.path.join(root, "Shoots")
        os.makedirs(self.media)
        os.makedirs(os.path.join(self.shoots, base.date_folder(datetime.date.today()), "1_9am_10_Elm_AnnLee"))
        self.fill_media()
        self.launch(config)
        self.app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_base_output', arguments[1]);"
                        "localStorage.setItem('sorter_unsorted_view', 'grid')", self.media, self.shoots)
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the reloaded frame")
        if wait_for(lambda: self.js("return document.querySelector('.lf-whatsnew-card') ? 'yes' : 'no'"), what="What's New") == "yes":
            wait_for(lambda: self.js("var b = Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                                     ".filter(function (b) { return b.textContent === 'Get Started' || b.textContent === 'Got It'; })[0]; if (b) b.click(); return !!b;"),
                     what="What's New's button")
        return config

    def enter_files_tab(self):
        try:
            self.app._cmd("POST", "/window/rect", {"width": 1280, "height": 980})
        except Exception as e:  # noqa: BLE001 - a fixed-size window still runs the checks, scrolled
            print("window size not changed:", e)
        self.open_files_tab()
        if wait_for(lambda: self.js("return Array.from(document.querySelectorAll('button')).some(function (b) {"
                                    "  return b.textContent === \"Got it, don't show again\"; }) ? 'yes' : 'no'"), what="the cleanup notice") == "yes":
            self.click_text("Got it, don't show again")

    def tiles(self):
        """name -> (state, the failure's words on the tile)"""
        return self.js("var out = {}; document.querySelectorAll('[data-pane=unsorted] [data-item]').forEach(function (c) {"
                       "  var p = c.querySelector('[data-preview]'); var w = c.querySelector('[data-preview-failure]');"
                       "  out[c.getAttribute('data-item')] = [p ? p.getAttribute('data-preview') : 'none', w ? w.textContent : ''];"
                       "}); return out;")

    def check_all_tiles(self):
        """Scrolls the windowed list end to end, each tile on view waited for until it settles."""
        names = GOOD + [LARGE] + self.damaged_names()
        seen = {}
        self.js("document.querySelector('[data-unsorted-list]').scrollTop = 0")
        for _ in range(len(names) + 5):
            wait_for(lambda: self.tiles(), timeout=30, what="tiles on view")
            for name in self.tiles():
                if name in seen:
                    continue
                # a tile asks for its preview once it is seen
                self.js("var c = document.querySelector('[data-pane=unsorted] [data-item=\"' + arguments[0] + '\"]'); if (c) c.scrollIntoView({block: 'nearest'});", name)
                wait_for(lambda: self.tiles().get(name, ("gone",))[0] not in ("waiting", "none"), timeout=60, what="the preview of " + name)
                self.assertTrue(self.app.alive(), "the window ended on " + name)
                seen[name] = self.tiles()[name]
            if set(names) <= set(seen):
                break
            self.js("var l = document.querySelector('[data-unsorted-list]'); l.scrollTop += l.clientHeight / 2")
            self.paint()
        self.assertEqual(sorted(seen), sorted(names))
        for name in GOOD:
            self.assertEqual(seen[name][0], "loaded", name)
        for name in self.damaged_names():
            state, words = seen[name]
            # libvips reads a damaged stream with warnings: a picture of what is there, or a failure said on the tile
            self.assertIn(state, ("loaded", "failed"), name)
            if state == "failed":
                self.assertNotEqual(words, "", name)
        print("damaged tiles:", {n: seen[n] for n in self.damaged_names()})
        self.js("document.querySelector('[data-unsorted-list]').scrollTop = 0")
        return seen

    def decoder_workers(self):
        return [p for p in process_tree(self.app.pid) if p != self.app.pid and process_name(p) == "lumenfold-decod"]

    def kill_the_worker_on(self, name, stop):
        """Kills the first worker seen holding `name` open (decoding it); answers its pid."""
        target = os.path.join(self.media, name)
        while not stop.is_set():
            for pid in self.decoder_workers():
                try:
                    held = any(os.readlink("/proc/%d/fd/%s" % (pid, fd)) == target for fd in os.listdir("/proc/%d/fd" % pid))
                except OSError:
                    continue
                if held:
                    os.kill(pid, signal.SIGKILL)
                    return pid
            time.sleep(0.001)
        return None

    def test_damaged_jpegs_among_good_ones(self):
        with Display() as display:
            self.display = display
            config = self.start_on_damaged()
            try:
                stop = threading.Event()
                killed = []
                watcher = threading.Thread(target=lambda: killed.append(self.kill_the_worker_on(LARGE, stop)))
                watcher.start()
                try:
                    self.enter_files_tab()
                    seen = self.check_all_tiles()
                finally:
                    stop.set()
                    watcher.join()
                self.assertTrue(killed and killed[0], "no worker was seen decoding " + LARGE)
                self.assertEqual(seen[LARGE], ["failed", DAMAGED_TEXT])
                self.shot("damaged")
                # A worker killed under the window: the viewer's high-res preview still comes.
                workers = self.decoder_workers()
                self.assertTrue(workers, "no decoder worker under the window")
                for pid in workers:
                    os.kill(pid, signal.SIGKILL)
                self.open_unsorted("Sony.jpg")
                wait_for(lambda: self.js("return !!document.querySelector('[data-viewer] [data-preview=loaded], [data-viewer] [data-preview=failed]')"),
                         timeout=60, what="the viewer's preview")
                self.assertTrue(self.js("return !!document.querySelector('[data-viewer] [data-preview=loaded]')"))
                self.assertTrue(self.app.alive())
            finally:
                self.app.quit()
            # Started again on the same folder: the window comes up and shows the tab as before.
            self.launch(config)
            try:
                self.enter_files_tab()
                self.check_all_tiles()
                self.assertTrue(self.app.alive())
            finally:
                self.app.quit()


if __name__ == "__main__":
    unittest.main()
