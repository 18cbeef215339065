"""End-to-end: the first second of a start shows one colour (the stored theme's page colour) and
then the frame; Tab through the frame gives each control a visible focus ring. Both themes, with
the pictures saved in the build folder (e2e-shots/)."""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import shutil
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, shot_dir, start_app, wait_for  # noqa: E402

# The frame's page and sidebar colours (web/src/frame/theme.ts) and the focus ring's.
THEMES = {
    "light": {"dark": False, "page": (255, 255, 255), "sidebar": (240, 240, 242), "ring": (0, 86, 179)},
    "dark": {"dark": True, "page": (30, 30, 30), "sidebar": (24, 24, 24), "ring": (77, 163, 255)},
}
TAB = "\ue004"


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM as ImageMagick writes it."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def pixel(img, x, y):
    w, _, rgb = img
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def shade(seen, base):
    """The factor (0.25 to 1) that darkens `base` into `seen`, or None when no one factor does."""
    f = sum(seen) / sum(base)
    if not 0.25 <= f <= 1.0 or any(abs(s - b * f) > 2 for s, b in zip(seen, base)):
        return None
    return f


def colours(img):
    _, _, rgb = img
    return {rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97)} | {rgb[-3:]}


class StartAndFocusTest(unittest.TestCase):
    def start(self, theme):
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        config = tempfile.mkdtemp(prefix="lf-e2e-start-")
        self.addCleanup(shutil.rmtree, config, True)
        folder = os.path.join(config, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": THEMES[theme]["dark"]}, f)
        return config

    def capture(self, stop, shots, taken):
        """Pictures of the program's window from its first map until `stop` is set."""
        wid = None
        while not stop.is_set() and len(shots) < 40:
            if wid is None:
                wins = [w for w in self.display.windows() if w["title"] == "Lumenfold"]
                if not wins:
                    time.sleep(0.02)
                    continue
                wid = wins[0]["id"]
            r = subprocess.run(["import", "-silent", "-window", wid, "-depth", "8", "ppm:-"], env=self.display.env(),
                               capture_output=True)
            taken.append(1)
            # Only changes are kept, so a slow start does not fill the series with one picture.
            if r.returncode == 0 and r.stdout and (not shots or shots[-1][1] != r.stdout):
                shots.append((time.monotonic(), r.stdout))

    def check_start(self, theme):
        config = self.start(theme)
        t = THEMES[theme]
        stop, shots, taken = threading.Event(), [], []
        grabber = threading.Thread(target=self.capture, args=(stop, shots, taken))
        grabber.start()
        try:
            app = start_app(self.display, config_home=config)
            self.addCleanup(app.quit)
            wait_for(lambda: app.execute("var f = document.querySelector('.app-frame');"
                                         " return f && f.getAttribute('data-settings-loaded') === 'true'"),
                     what="the frame")
            app.next_frames()
            # Two more pictures once the frame is painted close the series.
            now = len(taken)
            wait_for(lambda: len(taken) >= now + 2 or not grabber.is_alive(), what="the last pictures")
        finally:
            stop.set()
            grabber.join()
        self.assertTrue(shots, "no picture of the window was taken")
        out = shot_dir()
        t0 = shots[0][0]
        seen_frame = False
        for i, (when, ppm) in enumerate(shots):
            name = os.path.join(out, "start-%s-%02d-%04dms.png" % (theme, i, int((when - t0) * 1000)))
            subprocess.run(["convert", "ppm:-", name], input=ppm, check=True)
            img = read_ppm(ppm)
            w, h, _ = img
            found = colours(img)
            if len(found) == 1:
                # Before the frame: the page colour only, never black, grey or the other theme's.
                self.assertEqual(tuple(next(iter(found))), t["page"], name)
                self.assertFalse(seen_frame, "the window went back to one colour after the frame: " + name)
            elif not seen_frame:
                # The next picture is the frame: its sidebar down the left side and the page colour
                # beside it, both under the same shade where What's New already greets.
                f = shade(pixel(img, 8, h // 2), t["sidebar"])
                self.assertIsNotNone(f, "not the frame's sidebar: " + name)
                self.assertAlmostEqual(shade(pixel(img, w - 4, 4), t["page"]) or 0, f, delta=0.03, msg=name)
                seen_frame = True
        self.assertTrue(seen_frame, "no picture shows the frame")
        return app

    def check_focus(self, theme, app):
        t = THEMES[theme]
        wait_for(lambda: app.execute("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New")
        app.execute("Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                    ".filter(function (b) { return b.textContent === 'Get Started'; })[0].click()")
        wait_for(lambda: not app.execute("return !!document.querySelector('.lf-whatsnew-card')"),
                 what="What's New to close")
        app.execute("document.activeElement && document.activeElement.blur();")
        sidebar = app.execute("return document.querySelectorAll('.desktop-sidebar button').length")
        self.assertGreater(sidebar, 3)
        out = shot_dir()
        seen = []
        first, went_round = None, False
        for i in range(20):
            app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": TAB}, {"type": "keyUp", "value": TAB}]}]})
            app.next_frames()
            el = app.execute(
                "var e = document.activeElement; if (!e || e === document.body) return null;"
                "var s = getComputedStyle(e), r = e.getBoundingClientRect();"
                "return {tag: e.tagName, label: e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30),"
                " sidebar: !!e.closest('.desktop-sidebar'),"
                # a date or time field keeps the focus in its inner parts
                " visible: e.matches(':focus-visible') || (/^(date|time)$/.test(e.type) && e.matches(':focus-within')),"
                " style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor,"
                " x: r.left, y: r.top, w: r.width, h: r.height}")
            self.assertIsNotNone(el, "Tab %d reached no control" % (i + 1))
            where = (el["label"], el["x"], el["y"])
            if where == first:
                went_round = True
                break
            first = first or where
            name = os.path.join(out, "focus-%s-%02d.png" % (theme, i + 1))
            app.screenshot(name)
            seen.append((el["label"], el["sidebar"]))
            self.assertTrue(el["visible"], el)
            self.assertNotEqual(el["style"], "none", el)
            self.assertGreaterEqual(el["width"], 2, el)
            if el["sidebar"]:
                # The ring is drawn: left of the button, where the sidebar is otherwise plain.
                ppm = subprocess.run(["convert", name, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
                img = read_ppm(ppm)
                y = int(el["y"] + el["h"] / 2)
                self.assertEqual(pixel(img, int(el["x"]) - 3, y), t["ring"], (name, el))
        self.assertTrue(went_round, "Tab did not come back to the first control: %s" % seen)
        self.assertEqual(sum(1 for s in seen if s[1]), sidebar, "Tab did not reach every sidebar button: %s" % seen)
        self.assertIn(("Sign in", False), seen)

    def test_light_start_and_focus(self):
        self.check_focus("light", self.check_start("light"))

    def test_dark_start_and_focus(self):
        self.check_focus("dark", self.check_start("dark"))


if __name__ == "__main__":
    unittest.main()
