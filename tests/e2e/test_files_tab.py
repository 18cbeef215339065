"""End-to-end: the Files tab in the real window over the shared camera files. Preview tiles of the
JPEG, RAW and video files, a video played through the loopback stream and trimmed, an annotation
saved beside its photo, reel clips dragged between reel lanes (Escape puts them back), a commit and
a move between room folders on disk, and the figures of a 3,000-exposure folder: its first render,
a quiet rescan, and how many tiles asked for previews; that folder scrolled end to end, and a
bracket's shown exposure replaced there showing the new picture. Both themes; pictures in e2e-shots/."""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, PageHelpers, scaled, start_app, wait_for  # noqa: E402

FIXTURES = os.path.join(os.environ.get("LF_FIXTURES_DIR", ""), "camera")
MEDIA = ["starfish.jpg", "sony-alpha-6000.jpg", "Canon-R6-pruned.CR3", "Nikon.nef", "small_video.mp4", "sample_640x360.mov", "Matroska.mkv"]


def date_folder(day):
    return "%d-%d-%s" % (day.month, day.day, str(day.year)[-2:])


def make_burst(folder, brackets):
    """`brackets` sets of three exposures of one small JPEG without camera times, apart by their times."""
    os.makedirs(folder)
    seed = os.path.join(folder, "seed.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", seed], check=True)
    base = time.time() - 100000
    n = 0
    for b in range(brackets):
        for k in range(3):
            path = os.path.join(folder, "DSC%05d.jpg" % n)
            shutil.copyfile(seed, path)
            t = base + b * 20 + k
            os.utime(path, (t, t))
            n += 1
    os.remove(seed)


@unittest.skipUnless(os.path.isdir(FIXTURES), "the shared camera fixtures are not available")
class FilesTabTest(PageHelpers, unittest.TestCase):
    shot_least_bytes = 5000

    def click_text(self, text, within="body"):
        wait_for(lambda: self.js("var want = arguments[0]; var b = Array.from(document.querySelectorAll(arguments[1] + ' button')).filter(function (x) {"
                                 "  return x.textContent === want && !x.disabled; })[0]; if (b) b.click(); return !!b;", text, within),
                 what="an enabled button %r in %s" % (text, within))

    def choose(self, name, room):
        self.js("var c = document.querySelector('[data-item=\"' + arguments[0] + '\"]'); if (c) c.scrollIntoView({block: 'nearest'});", name)
        wait_for(lambda: self.js("return !!document.querySelector('[data-item=\"' + arguments[0] + '\"] select')", name), what="the card of " + name)
        ok = self.js("var s = document.querySelector('[data-item=\"' + arguments[0] + '\"] select');"
                     "if (!s) return false;"
                     "var set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
                     "set.call(s, arguments[1]); s.dispatchEvent(new Event('change', {bubbles: true})); return true;", name, room)
        self.assertTrue(ok, "no room selector for " + name)

    def type_into(self, selector, value):
        wait_for(lambda: self.js("var f = document.querySelector(arguments[0]); if (!f) return false;"
                                 "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, arguments[1]);"
                                 "f.dispatchEvent(new Event('input', {bubbles: true})); return true;", selector, value),
                 what="a field " + selector)

    def shown(self):
        return self.js("var v = document.querySelector('[data-viewer]'); return v ? v.getAttribute('data-viewer') : null")

    def chips(self):
        return self.js("return Array.from(document.querySelectorAll('[data-viewer-chips] [data-chip]')).map(function (c) {"
                       "  return c.textContent + (c.getAttribute('data-current') === 'yes' ? ' *' : ''); })")

    def unsorted_names(self):
        return self.js("return Array.from(document.querySelectorAll('[data-pane=unsorted] [data-item]')).map(function (c) { return c.getAttribute('data-item'); })")

    def open_unsorted(self, name):
        self.js("var c = document.querySelector('[data-pane=unsorted] [data-item=\"' + arguments[0] + '\"]'); c.scrollIntoView({block: 'nearest'});", name)
        wait_for(lambda: self.js("return !!document.querySelector('[data-pane=unsorted] [data-item=\"' + arguments[0] + '\"] [data-preview]')", name),
                 what="the card of " + name)
        self.js("document.querySelector('[data-pane=unsorted] [data-item=\"' + arguments[0] + '\"] [data-preview]').parentNode.click()", name)
        wait_for(lambda: self.shown() == name, what="the viewer on " + name)

    def open_files_tab(self):
        self.js("""
            var b = document.querySelector('.desktop-sidebar button');
            var k = Object.keys(b).filter(function (x) { return x.indexOf('__reactFiber$') === 0; })[0];
            for (var f = b[k]; f; f = f.return)
              if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') { f.memoizedProps.onSelect('sorter'); return; }
            throw new Error('no tab handler');""")
        wait_for(lambda: self.js("return !!document.querySelector('[data-pane=unsorted]')"), what="the Files tab")

    def start(self, dark):
        self.mode = "dark" if dark else "light"
        config = tempfile.mkdtemp(prefix="lf-e2e-files-")
        self.addCleanup(shutil.rmtree, config, True)
        folder = self.folder = os.path.join(config, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark, "numberVideosInOrder": True}, f)
        root = os.path.join(config, "Documents", "Lumenfold")
        self.media = os.path.join(root, "Media")
        self.shoots = os.path.join(root, "Shoots")
        os.makedirs(self.media)
        for n, name in enumerate(MEDIA):
            dest = os.path.join(self.media, name)
            shutil.copyfile(os.path.join(FIXTURES, name), dest)
            os.chmod(dest, 0o644)
            t = time.time() - 50000 + n * 600
            os.utime(dest, (t, t))
        self.shoot = os.path.join(self.shoots, date_folder(datetime.date.today()), "1_9am_10_Elm_AnnLee")
        os.makedirs(self.shoot)
        self.app = start_app(self.display, config_home=config)
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")
        self.app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_base_output', arguments[1]);"
                        "localStorage.setItem('sorter_unsorted_view', 'grid')", self.media, self.shoots)
        wait_for(lambda: self.js("var f = document.querySelector('.app-frame');"
                                 "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the reloaded frame")
        if wait_for(lambda: self.js("return document.querySelector('.lf-whatsnew-card') ? 'yes' : 'no'"), what="What's New") == "yes":
            wait_for(lambda: self.js("var b = Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                                     ".filter(function (b) { return b.textContent === 'Get Started' || b.textContent === 'Got It'; })[0]; if (b) b.click(); return !!b;"),
                     what="What's New's button")
            wait_for(lambda: not self.js("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New to close")
        try:
            self.app._cmd("POST", "/window/rect", {"width": 1280, "height": 980})
        except Exception as e:  # noqa: BLE001 - a fixed-size window still runs the checks, scrolled
            print("window size not changed:", e)
        self.open_files_tab()
        if wait_for(lambda: self.js("return Array.from(document.querySelectorAll('button')).some(function (b) {"
                                    "  return b.textContent === \"Got it, don't show again\"; }) ? 'yes' : 'no'"), what="the cleanup notice") == "yes":
            self.click_text("Got it, don't show again")

    def console_lines(self):
        """The page's console history so far, one JSON line an entry."""
        path = os.path.join(self.folder, "console-history.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.readlines()

    def previews(self):
        return self.js("var out = {}; document.querySelectorAll('[data-pane=unsorted] [data-item]').forEach(function (c) {"
                       "  var p = c.querySelector('[data-preview]'); out[c.getAttribute('data-item')] = p ? p.getAttribute('data-preview') : 'none'; });"
                       "return out;")

    def check_tiles(self):
        wait_for(lambda: len(self.previews()) == len(MEDIA), timeout=30, what="the media tiles")
        # tiles ask only once seen: bring each into view in turn
        for name in MEDIA:
            self.js("document.querySelector('[data-item=\"' + arguments[0] + '\"]').scrollIntoView({block: 'nearest'})", name)
            wait_for(lambda: self.previews()[name] not in ("waiting", "none"), timeout=30, what="the preview of " + name)
        # the Matroska fixture is a cut-off file: its tile shows the warning sign
        want = {name: "failed" if name.endswith(".mkv") else "loaded" for name in MEDIA}
        if self.previews() != want:
            # the page's own words for each failed tile
            print("".join(line for line in self.console_lines() if "Thumbnail" in line or "video" in line.lower())[-4000:])
        self.assertEqual(self.previews(), want)
        self.js("document.querySelector('[data-unsorted-list]').scrollTop = 0")
        # the .mov frame came from the stream, drawn on a canvas: a real picture, not a blank one
        size = self.js("var i = document.querySelector('[data-item=\"sample_640x360.mov\"] img'); return i.naturalWidth + 'x' + i.naturalHeight")
        self.assertEqual(size, "600x338")
        self.shot("unsorted")

    def check_video_and_trim(self):
        self.js("document.querySelector('[data-item=\"small_video.mp4\"] [data-preview]').parentNode.click()")
        try:
            wait_for(lambda: self.js("var v = document.querySelector('[data-viewer-video]'); return !!v && v.readyState >= 2 && v.duration > 0"),
                     timeout=30, what="the video to load through the stream")
        except TimeoutError:
            print(self.js("var v = document.querySelector('[data-viewer-video]'); return v ? [v.readyState, v.networkState, v.error && v.error.code, v.src] : document.body.innerText.slice(0, 300)"))
            raise
        # played through the stream: some stretch of it was shown (a short clip may already have ended)
        state = "var v = document.querySelector('[data-viewer-video]'); if (!v) return document.body.innerText.slice(0, 200);"
        try:
            wait_for(lambda: self.js(state + "if (v.paused && !v.ended) { v.muted = true; v.play().catch(function () {}); }"
                                     "var p = v.played; return v.ended || v.currentTime > 0.05 || (p.length > 0 && p.end(p.length - 1) > 0.05);") is True,
                     timeout=30, what="the video to play")
        except TimeoutError:
            print("video:", self.js(state + "return [v.readyState, v.networkState, v.paused, v.ended, v.currentTime, v.error && v.error.code];"))
            raise
        self.js("document.querySelector('[data-viewer-video]').pause()")
        self.shot("viewer-video")
        self.click_text(" Trim Video")
        duration = self.js("return document.querySelector('[data-viewer-video]').duration")
        for t, button in ((0.1, "[ Set In"), (min(duration * 0.8, duration - 0.1), "Set Out ]")):
            # A seek can settle elsewhere (the decoder snaps, or playback moved on), and on a loaded
            # machine the player may never report its end: ask again until the time holds the target
            # (the trim reads the time), waiting up to 3 s for a seek in progress each time. The two
            # targets' margins stay apart on this short clip, so In always ends up before Out.
            seek = ("var v = document.querySelector('[data-viewer-video]'); var near = Math.abs(v.currentTime - arguments[0]) < 0.1;"
                    "if (near && (!v.seeking || arguments[1])) return 'held';"
                    "if (v.seeking && !arguments[1]) return 'waiting';"
                    "v.pause(); v.currentTime = arguments[0]; return 'asked';")
            asked = [time.monotonic()]

            def held():
                answer = self.js(seek, t, time.monotonic() - asked[0] > scaled(3))
                if answer == "asked":
                    asked[0] = time.monotonic()
                return answer == "held"
            try:
                wait_for(held, timeout=30, what="the seek")
            except TimeoutError:
                print("seek:", self.js("var v = document.querySelector('[data-viewer-video]'); return [v.currentTime, v.seeking, v.paused, v.readyState, v.duration];"))
                raise
            self.click_text(button)
        bar = ("var b = document.querySelector('[data-trim-bar]'), v = document.querySelector('[data-viewer-video]');"
               "return [b && b.innerText, v && [v.currentTime, v.duration, v.seeking, v.readyState]];")
        try:
            wait_for(lambda: self.js("return Array.from(document.querySelectorAll('[data-trim-bar] button')).some(function (b) {"
                                     "  return b.textContent === 'Trim & Save' && !b.disabled; })"), what="Trim & Save to be offered")
        except TimeoutError:
            print("trim:", self.js(bar))
            raise
        self.click_text("Trim & Save")
        trimmed = os.path.join(self.media, "small_video_trimmed.mp4")
        wait_for(lambda: os.path.exists(trimmed) and not self.js("return !!document.querySelector('[data-viewer]')"), timeout=30, what="the trimmed clip")
        self.assertGreater(os.path.getsize(trimmed), 1000)

    def check_annotation(self):
        self.js("document.querySelector('[data-item=\"starfish.jpg\"] [data-preview]').parentNode.click()")
        wait_for(lambda: self.js("return !!document.querySelector('[data-viewer]')"), what="the viewer")
        # At the window's default size the whole picture stays inside the window.
        try:
            self.app._cmd("POST", "/window/rect", {"width": 800, "height": 600})
            resized = True
        except Exception as e:  # noqa: BLE001 - a fixed-size window still draws the canvas
            print("window size not changed:", e)
            resized = False
        self.click_text("Draw / Annotate")
        wait_for(lambda: self.js("var c = document.querySelector('[data-annotation-canvas]'); return !!c && c.width > 10"), timeout=20, what="the canvas")
        if resized:
            wait_for(lambda: self.js("return window.innerWidth") <= 800, what="the smaller window")
            box = "var c = document.querySelector('[data-annotation-canvas]').getBoundingClientRect();"
            wait_for(lambda: self.js(box + "return c.bottom <= window.innerHeight + 0.5 && c.right <= window.innerWidth + 0.5 && c.top >= 0 && c.left >= 0"),
                     what="the canvas inside the window: " + str(self.js(box + "return [c.left, c.top, c.right, c.bottom, window.innerWidth, window.innerHeight]")))
            self.shot("annotate-small")
            self.app._cmd("POST", "/window/rect", {"width": 1280, "height": 980})
            wait_for(lambda: self.js("return window.innerWidth") > 800, what="the window back at its size")
            wait_for(lambda: self.js(box + "return c.width > 700"), what="the canvas refitted")
        self.js("""
            var c = document.querySelector('[data-annotation-canvas]'); var r = c.getBoundingClientRect();
            function ev(type, fx, fy) { c.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: r.left + r.width * fx, clientY: r.top + r.height * fy, pointerId: 1, isPrimary: true, button: 0})); }
            ev('pointerdown', 0.2, 0.2); for (var i = 1; i <= 10; i++) ev('pointermove', 0.2 + i * 0.05, 0.2 + i * 0.04); ev('pointerup', 0.7, 0.6);""")
        self.paint()
        self.shot("annotate")
        self.click_text(" Save")
        written = os.path.join(self.media, "starfish_annotated.jpg")
        wait_for(lambda: os.path.exists(written) and os.path.getsize(written) > 1000, timeout=20, what="the annotated copy")
        with open(written, "rb") as f:
            self.assertEqual(f.read(2), b"\xff\xd8")
        self.js("document.querySelector('[aria-label=\"Close viewer\"]').click()")
        wait_for(lambda: "starfish_annotated.jpg" in self.previews(), timeout=20, what="the annotated copy in the listing")

    def check_sorted_rename(self):
        """A stack sorted into Main and renamed stays in Main under its new name."""
        self.choose("Canon-R6-pruned.CR3", "Main")
        card = "[data-lane=Main] [data-card-name=\"%s\"]"
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", card % "Canon-R6-pruned.CR3"), what="the stack in Main")
        self.js("Array.from(document.querySelectorAll(arguments[0] + ' button')).filter(function (b) { return b.textContent === 'Rename'; })[0].click()",
                card % "Canon-R6-pruned.CR3")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Rename Asset\"] input')"), what="the rename dialog")
        self.type_into('[role=dialog][aria-label="Rename Asset"] input', "Kitchen_Main")
        self.click_text("Save", '[role=dialog][aria-label="Rename Asset"]')
        wait_for(lambda: os.path.exists(os.path.join(self.media, "Kitchen_Main.CR3")), what="the renamed file")
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", card % "Kitchen_Main.CR3"), timeout=20, what="the renamed stack back in Main")
        # and it stays there: out of the Unsorted pane through the next two rescans
        rescans = self.js("return performance.getEntriesByName('lf-scan-apply').length")
        wait_for(lambda: self.js("return performance.getEntriesByName('lf-scan-apply').length") >= rescans + 2, timeout=20,
                 what="two more rescans")
        self.assertTrue(self.js("return !!document.querySelector(arguments[0])", card % "Kitchen_Main.CR3"))
        self.assertNotIn("Kitchen_Main.CR3", self.unsorted_names())
        self.assertNotIn("Canon-R6-pruned.CR3", self.unsorted_names())

    def check_viewer_chips_and_delete(self):
        """The viewer's chip bar, and a delete from the viewer landing on the next Unsorted item."""
        media = [n for n in self.unsorted_names() if n != "burst"]
        self.open_unsorted("starfish.jpg")
        self.assertEqual(self.chips(), [" %d Unsorted *" % len(media), "1 Main", "1 Total Raw"])
        self.shot("viewer-chips")
        self.js("document.querySelector('[data-viewer-chips] [data-chip=Main]').click()")
        wait_for(lambda: self.shown() == "Kitchen_Main.CR3", what="the Main chip to show the lane's item")
        self.assertEqual(self.chips(), [" %d Unsorted" % len(media), "1 Main *", "1 Total Raw"])
        self.js("document.querySelector('[data-viewer-chips] [data-chip=Unsorted]').click()")
        wait_for(lambda: self.shown() == "starfish.jpg", what="the Unsorted chip to show the last Unsorted item")
        self.js("document.querySelector('[aria-label=\"Close viewer\"]').click()")

        # Deleting the annotated copy from the viewer moves on to the item after it.
        doomed = "starfish_annotated.jpg"
        after = media[(media.index(doomed) + 1) % len(media)]
        self.open_unsorted(doomed)
        self.click_text("Delete", "[data-viewer]")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Delete Exposures\"]')"), what="the exposure dialog")
        self.click_text(" Delete All Selected", '[role=dialog][aria-label="Delete Exposures"]')
        wait_for(lambda: not os.path.exists(os.path.join(self.media, doomed)), timeout=20, what="the delete")
        wait_for(lambda: self.shown() == after, what="the viewer on the next item, " + after)
        self.assertEqual(self.chips()[0], " %d Unsorted *" % (len(media) - 1))
        self.js("document.querySelector('[aria-label=\"Close viewer\"]').click()")
        wait_for(lambda: doomed not in self.unsorted_names(), what="the deleted card to go")

    def check_files_view_rename(self):
        """A rename from the shoot-folder view's viewer closes the viewer and re-reads the view at once."""
        card = "[data-files-lane=Main] [data-item=\"%s\"]"
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", card % "Nikon.nef"), timeout=20, what="Nikon.nef in the shoot folder")
        self.js("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'})", card % "Nikon.nef")
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0] + ' span[title]')", card % "Nikon.nef"), what="the card's name")
        self.js("document.querySelector(arguments[0] + ' span[title]').click()", card % "Nikon.nef")
        wait_for(lambda: self.shown() == "Nikon.nef", what="the viewer on the committed file")
        # Only a visible read is marked; the 3-second re-read is silent. ("Reading..." shows while a
        # visible read is out, but a busy page may get the answer before it ever draws it.)
        visible_reads = "return performance.getEntriesByName('lf-files-read').length"
        reads = self.js(visible_reads)
        self.click_text("Rename", "[data-viewer]")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Rename Asset\"] input')"), what="the rename dialog")
        self.type_into('[role=dialog][aria-label="Rename Asset"] input', "Den")
        self.click_text("Save", '[role=dialog][aria-label="Rename Asset"]')
        wait_for(lambda: os.path.exists(os.path.join(self.shoot, "Den.nef")), timeout=20, what="the renamed file in the shoot folder")
        wait_for(lambda: self.shown() is None, what="the viewer to close")
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", card % "Den.nef"), timeout=20, what="the view to show the new name")
        # a busy machine may let the silent re-read show the new name first: the visible read still came
        wait_for(lambda: self.js(visible_reads) > reads, timeout=10, what="the view to be read again at once")
        self.app.wait("return !document.querySelector(arguments[0])", card % "Nikon.nef", what="the old name to go")

    def reel_of(self, name):
        return self.js("var c = document.querySelector('[data-card-name$=\"' + arguments[0] + '\"]'); var r = c && c.closest('[data-reel]');"
                       "return r ? r.getAttribute('data-reel') : null;", name)

    def drag(self, name, to_lane, release):
        """Drags a board card by its handle onto a reel lane's area with real pointer events."""
        return self.js("""
            var h = document.querySelector('[data-card-name$="' + arguments[0] + '"] [data-handle]');
            var a = h.getBoundingClientRect(); var t = document.querySelector('[data-reel="' + arguments[1] + '"]').getBoundingClientRect();
            function ev(target, type, x, y) { target.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true, clientX: x, clientY: y, pointerId: 1, isPrimary: true, button: 0, buttons: 1})); }
            var x0 = a.left + 3, y0 = a.top + 3; ev(h, 'pointerdown', x0, y0);
            ev(document, 'pointermove', x0 + 3, y0 + 3); ev(document, 'pointermove', x0 + 8, y0 + 8);
            var steps = 8; for (var i = 1; i <= steps; i++) ev(document, 'pointermove', x0 + (t.right - 20 - x0) * i / steps, y0 + (t.bottom - 8 - y0) * i / steps);
            if (arguments[2]) ev(document, 'pointerup', t.right - 20, t.bottom - 8);
            return true;""", name, to_lane, release)

    def check_reel_drag(self):
        self.choose("sample_640x360.mov", "Loopcasts")
        # the reel group asks which Loopcast
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Loopcast picker\"] [data-lane=Fizz1]')"), what="the Loopcast picker")
        self.js("document.querySelector('[role=dialog][aria-label=\"Loopcast picker\"] [data-lane=Fizz1]').click()")
        wait_for(lambda: self.reel_of("sample_640x360.mov") == "Fizz1", what="the clip in Fizz 1")
        self.drag("sample_640x360.mov", "Fizz2", False)
        wait_for(lambda: self.reel_of("sample_640x360.mov") == "Fizz2", what="the clip over Fizz 2")
        self.app.wait_value("return document.querySelector('[data-reel=Fizz2]').getAttribute('data-highlighted')", "yes", what="Fizz 2 marked")
        self.shot("dragging")
        self.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', bubbles: true}))")
        wait_for(lambda: self.reel_of("sample_640x360.mov") == "Fizz1", what="Escape to put the clip back")
        self.drag("sample_640x360.mov", "Fizz2", False)
        wait_for(lambda: self.reel_of("sample_640x360.mov") == "Fizz2", what="the clip over Fizz 2 again")
        self.js("var t = document.querySelector('[data-reel=Fizz2]').getBoundingClientRect();"
                "document.dispatchEvent(new PointerEvent('pointerup', {bubbles: true, clientX: t.right - 20, clientY: t.bottom - 8, pointerId: 1, isPrimary: true, button: 0}));")
        # the drag is over once no reel is lit; a drop that did not take puts the clip back in Fizz 1
        wait_for(lambda: self.js("return document.querySelector('[data-reel=Fizz2]').getAttribute('data-highlighted')") == "no",
                 what="the drop")
        self.app.next_frames()
        self.assertEqual(self.reel_of("sample_640x360.mov"), "Fizz2")

    def check_commit_and_move(self):
        self.choose("sony-alpha-6000.jpg", "Main")
        self.choose("Nikon.nef", "Main")
        wait_for(lambda: self.js("return !!document.querySelector('[data-lane=Main] [data-card-name=\"Nikon.nef\"]')"), what="the Main lane")
        self.shot("board")
        wait_for(lambda: self.js("var s = document.querySelector('select[aria-label=\"Target shoot\"]'); return !!s && s.value !== ''"),
                 timeout=20, what="the target shoot")
        self.click_text(" Sort")
        wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Missing Notes\"]')"), what="the notes question")
        self.click_text("Yes, Save Anyway")
        wait_for(lambda: os.path.exists(os.path.join(self.shoot, "sony-alpha-6000.jpg")), timeout=30, what="the commit")
        self.assertFalse(os.path.exists(os.path.join(self.media, "sony-alpha-6000.jpg")))
        self.click_text("Files", "[data-pane=sorted]")
        wait_for(lambda: self.js("return !!document.querySelector('[data-files-lane=Main] [data-item=\"sony-alpha-6000.jpg\"]')"), timeout=20,
                 what="the shoot folder's Main")
        self.choose("sony-alpha-6000.jpg", "Extras")
        extras = lambda: [os.path.join(self.shoot, d, "sony-alpha-6000.jpg") for d in os.listdir(self.shoot) if d.endswith("Extras")]  # noqa: E731
        wait_for(lambda: any(os.path.exists(p) for p in extras()), timeout=20, what="the move into Extras")
        wait_for(lambda: self.js("return !!document.querySelector('[data-files-lane=Extras] [data-item=\"sony-alpha-6000.jpg\"]')"), timeout=20,
                 what="the view re-read")
        self.shot("shoot-folder")
        self.check_files_view_rename()
        self.click_text("Active", "[data-pane=sorted]")

    def settled_requests(self):
        """The number of preview requests so far, once it has held still for a second."""
        counts = []

        def settled():
            counts.append(self.js("return performance.getEntriesByName('lf-preview-request').length"))
            return len(counts) >= 3 and counts[-1] > 0 and counts[-1] == counts[-3]
        wait_for(settled, step=0.5, what="the preview requests to settle")
        return counts[-1]

    def cards_in_view(self):
        """The names of the Unsorted cards that show in the list's visible part, and how many are built."""
        return self.js("var l = document.querySelector('[data-unsorted-list]'), r = l.getBoundingClientRect(), seen = [];"
                       "document.querySelectorAll('[data-pane=unsorted] [data-item]').forEach(function (c) { var b = c.getBoundingClientRect();"
                       "  if (b.bottom > r.top && b.top < r.bottom && b.height > 0) seen.push(c.getAttribute('data-item')); });"
                       "return [seen, document.querySelectorAll('[data-pane=unsorted] [data-item]').length];")

    def check_long_listing(self):
        """The burst folder's 1,000 brackets: only the cards near the visible part are built, every
        part of the list shows its cards when scrolled to, "Select all media" takes all 1,000, and the
        thumbnails scrolled back into view show again without a new request."""
        scroll = ("var l = document.querySelector('[data-unsorted-list]'); l.scrollTop = (l.scrollHeight - l.clientHeight) * arguments[0];"
                  "return l.scrollTop;")
        wait_for(lambda: len(self.cards_in_view()[0]) > 0, what="the first cards")
        top, built = self.cards_in_view()
        self.assertLess(built, 150, "cards built for a folder of 1,000 brackets")
        seen = set(top)
        for at in (0.5, 1.0):
            self.js(scroll, at)
            wait_for(lambda: len(self.cards_in_view()[0]) > 0 and not set(self.cards_in_view()[0]) & seen, what="the cards at %d %% of the list" % (at * 100))
            shown, built = self.cards_in_view()
            self.assertLess(built, 150)
            seen |= set(shown)
            # the cards come near, then build their tiles
            wait_for(lambda: self.js("return document.querySelectorAll('[data-pane=unsorted] [data-preview]').length > 0"), what="tiles at %d %%" % (at * 100))
        # the bottom of the list: its last row of tiles shows whole
        wait_for(lambda: self.js("var l = document.querySelector('[data-unsorted-list]'), r = l.getBoundingClientRect();"
                                 "return l.scrollTop + l.clientHeight >= l.scrollHeight - 1 && Array.from(document.querySelectorAll('[data-pane=unsorted] [data-item]'))"
                                 ".some(function (c) { var b = c.getBoundingClientRect(); return b.bottom <= r.bottom + 1 && b.bottom > r.bottom - 220; });"),
                 what="the last row of tiles whole at the bottom")
        self.js("document.querySelector('[data-pane=unsorted] input[title=\"Select all media\"]').click()")
        bar = "var b = document.querySelector('.selection-bar strong'); return b ? b.textContent : null"
        wait_for(lambda: self.js(bar) == "1000 item(s) selected", what="all 1,000 brackets selected")
        self.js("document.querySelector('[data-pane=unsorted] input[title=\"Select all media\"]').click()")
        wait_for(lambda: self.js(bar) is None, what="the selection cleared")
        asked = self.settled_requests()
        self.js(scroll, 0)
        wait_for(lambda: self.cards_in_view()[0] == top, what="the first cards again")
        wait_for(lambda: self.js("var l = document.querySelector('[data-unsorted-list]').getBoundingClientRect(), n = 0, all = 0;"
                                 "document.querySelectorAll('[data-pane=unsorted] [data-preview]').forEach(function (p) { var b = p.getBoundingClientRect();"
                                 "  if (b.bottom > l.top && b.top < l.bottom) { all++; if (p.getAttribute('data-preview') === 'loaded') n++; } });"
                                 "return all > 0 && n === all;"), what="the first thumbnails again")
        self.assertEqual(self.js("return performance.getEntriesByName('lf-preview-request').length"), asked,
                         "thumbnails scrolled back into view were asked for again")

    def check_replaced_exposure(self):
        """The first bracket's shown (middle) exposure replaced by another picture that keeps the old
        file's time, so the bracket and its last exposure's time stay: the card shows the new
        picture after the rescan, and again after the list is scrolled away and back."""
        card = "[data-pane=unsorted] [data-item=\"DSC00000.jpg\"]"
        thumb = "var i = document.querySelector(arguments[0] + ' [data-preview=loaded] img'); return i ? i.src : null"
        old = wait_for(lambda: self.js(thumb, card), what="the first card's thumbnail")
        middle = os.path.join(self.media, "burst", "DSC00001.jpg")
        other = os.path.join(os.path.dirname(self.media), "other.jpg")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", other], check=True)
        was = os.stat(middle)
        os.utime(other, ns=(was.st_atime_ns, was.st_mtime_ns))
        os.replace(other, middle)
        def changed():
            src = self.js(thumb, card)
            return src if src and src != old else None
        new = wait_for(changed, timeout=30, what="the card to show the new picture")
        scroll = "var l = document.querySelector('[data-unsorted-list]'); l.scrollTop = (l.scrollHeight - l.clientHeight) * arguments[0];"
        self.js(scroll, 1.0)
        wait_for(lambda: not self.js("return !!document.querySelector(arguments[0])", card), what="the first card to go out of the built window")
        self.js(scroll, 0)
        self.assertEqual(wait_for(lambda: self.js(thumb, card), what="the first card's thumbnail again"), new)
        self.shot("replaced-exposure")

    def check_figures(self):
        perf = os.path.join(self.media, "burst")
        make_burst(perf, 1000)
        self.js("localStorage.setItem('sorter_unsorted_view', 'grid')")
        wait_for(lambda: self.js("return !!document.querySelector('[data-item=burst]')"), timeout=20, what="the burst folder")
        self.js("document.querySelector('[data-item=burst]').scrollIntoView({block: 'nearest'})")
        wait_for(lambda: self.js("return !!document.querySelector('[data-item=burst] > div')"), what="the burst folder's card")
        self.js("performance.clearMarks(); performance.clearMeasures();"
                "window.__lfOpen = performance.now(); document.querySelector('[data-item=burst] > div').click();")
        try:
            painted = self.app.execute_async("""
                var done = arguments[0];
                (function poll() {
                  var pane = document.querySelector('[data-pane=unsorted]');
                  if (pane && pane.getAttribute('data-count') === '1000')
                    requestAnimationFrame(function () { setTimeout(function () { done(performance.now()); }, 0); });
                  else setTimeout(poll, 5);
                })();""", timeout=60)
        except Exception:
            print("the pane:", self.js("var p = document.querySelector('[data-pane=unsorted]');"
                                       "return p ? [p.getAttribute('data-count'), p.innerText.slice(0, 300)] : 'none'"))
            print("scan marks:", self.js("return performance.getEntriesByName('lf-scan-answer').length"))
            print("".join(self.console_lines()[-30:])[-4000:])
            raise
        answer = self.js("var m = performance.getEntriesByName('lf-scan-answer'); return m.length ? m[m.length - 1].startTime : null")
        opened = self.js("return window.__lfOpen")
        print("\n[figures %s] 3,000 exposures (1,000 brackets): scan %.0f ms, first full render %.0f ms"
              % (self.mode, answer - opened, painted - answer), flush=True)
        # the tiles on screen ask for their previews; the count holds once they all have
        asked = self.settled_requests()
        print("[figures %s] previews asked by %d of 1000 tiles (the ones on screen)" % (self.mode, asked), flush=True)
        self.js("performance.clearMarks('lf-unsorted-render'); performance.clearMeasures('lf-scan-apply');"
                # This WebKitGTK has no 'longtask' entries: main-thread stalls show as gaps between frames.
                "window.__lfStall = {last: 0, longest: 0, over: 0, on: true};"
                "(function tick(t) { var s = window.__lfStall; if (!s.on) return;"
                " if (s.last) { var gap = t - s.last; s.longest = Math.max(s.longest, gap); if (gap > 50) s.over += gap - 50; }"
                " s.last = t; requestAnimationFrame(tick); })(0);")
        wait_for(lambda: self.js("return performance.getEntriesByName('lf-scan-apply').length") >= 2, timeout=15, what="two quiet rescans")
        renders = self.js("return performance.getEntriesByName('lf-unsorted-render').length")
        apply_ms = self.js("return performance.getEntriesByName('lf-scan-apply').map(function (m) { return m.duration; })")
        stall = self.js("var s = window.__lfStall; s.on = false; return [s.longest, s.over]")
        print("[figures %s] quiet 3 s rescans: %s ms main-thread to apply each, longest frame gap %.0f ms"
              " (%.0f ms beyond 50 ms in all), pane renders %d"
              % (self.mode, ", ".join("%.1f" % m for m in apply_ms), stall[0], stall[1], renders), flush=True)
        self.shot("burst")

    def test_files_tab_dark_and_light(self):
        with Display() as display:
            self.display = display
            for dark in (True, False):
                self.start(dark)
                try:
                    self.check_tiles()
                    if dark:
                        self.check_video_and_trim()
                        self.check_annotation()
                        self.check_sorted_rename()
                        self.check_viewer_chips_and_delete()
                        self.check_reel_drag()
                        self.check_commit_and_move()
                    self.check_figures()
                    self.check_long_listing()
                    if dark:
                        self.check_replaced_exposure()
                finally:
                    self.app.quit()
                    wait_for(lambda: not self.display.windows(), what="the window to close")


if __name__ == "__main__":
    unittest.main()
