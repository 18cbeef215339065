"""End-to-end: the window opens where the user left it. Moved and resized through the window
manager, then closed with Ctrl+Q, it opens at the same size and place; maximized and closed with
Ctrl+W it opens maximized and, unmaximized, goes back to its own size; a kept place on no monitor
(one unplugged since) opens centred on the screen there is."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, start_app, wait_for  # noqa: E402

PLACE_FILE = os.path.join("com.lumen.fold", "window-place.json")
SCREEN = (1280, 1024)


class WindowPlaceTest(unittest.TestCase):
    def setUp(self):
        self.display = Display("%dx%dx24" % SCREEN).__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.config = tempfile.mkdtemp(prefix="lf-e2e-place-")
        self.addCleanup(shutil.rmtree, self.config, True)

    def run_x(self, *argv):
        return subprocess.run(list(argv), env=self.display.env(), capture_output=True, text=True, timeout=60).stdout

    def start(self):
        app = start_app(self.display, config_home=self.config)
        self.addCleanup(app.quit)
        self.app = app
        self.wid = app.window_id()
        return app

    def geometry(self):
        """The window's client area on the screen: x, y, width, height."""
        info = self.run_x("xwininfo", "-id", self.wid)
        v = {}
        for line in info.splitlines():
            k, _, rest = line.strip().partition(":")
            if k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                v[k] = int(rest.split()[0])
        return (v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"])

    def maximized(self):
        return "_NET_WM_STATE_MAXIMIZED_HORZ" in self.run_x("xprop", "-id", self.wid, "_NET_WM_STATE")

    def kept(self):
        try:
            with open(os.path.join(self.config, PLACE_FILE)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def close_by_key(self, key):
        """The key as the desktop delivers it (the X server's own input), into the focused window."""
        self.run_x("xdotool", "windowactivate", "--sync", self.wid)
        self.run_x("xdotool", "key", "--clearmodifiers", key)
        wait_for(lambda: not self.app.alive(), timeout=30, what="%s to end the program" % key)

    def test_size_place_and_maximized_survive_a_restart(self):
        self.start()
        self.run_x("wmctrl", "-i", "-r", self.wid, "-e", "0,140,110,900,640")
        wait_for(lambda: self.geometry()[2:] == (900, 640), what="the window resized (it is %r)" % (self.geometry(),))
        left = wait_for(lambda: (lambda g: g if self.kept() and self.kept()["width"] == 900 else None)(self.geometry()),
                        what="the new size kept (%r)" % (self.kept(),))
        self.assertFalse(self.kept()["maximized"])
        self.close_by_key("ctrl+q")

        self.start()
        wait_for(lambda: self.geometry() == left, timeout=20, what="the window where it was left %r (it is %r)" % (left, self.geometry()))

        # Maximized and closed with Ctrl+W: it opens maximized, and unmaximized it has its own size again.
        self.run_x("wmctrl", "-i", "-r", self.wid, "-b", "add,maximized_vert,maximized_horz")
        wait_for(self.maximized, what="the window maximized")
        wait_for(lambda: (self.kept() or {}).get("maximized"), what="the maximized state kept")
        self.assertEqual((self.kept()["width"], self.kept()["height"]), (900, 640))
        self.close_by_key("ctrl+w")

        self.start()
        wait_for(self.maximized, timeout=20, what="the window to open maximized")
        self.run_x("wmctrl", "-i", "-r", self.wid, "-b", "remove,maximized_vert,maximized_horz")
        wait_for(lambda: self.geometry()[2:] == (900, 640), what="the unmaximized size 900x640 (it is %r)" % (self.geometry(),))

    def test_a_place_on_no_monitor_opens_centred(self):
        os.makedirs(os.path.join(self.config, "com.lumen.fold"), mode=0o700)
        with open(os.path.join(self.config, PLACE_FILE), "w") as f:
            json.dump({"x": 3400, "y": 200, "width": 800, "height": 600, "maximized": False}, f)
        self.start()
        x, y, w, h = wait_for(lambda: (lambda g: g if g[2:] == (800, 600) else None)(self.geometry()),
                              what="the kept size 800x600 (it is %r)" % (self.geometry(),))
        # centred, give or take the window manager's frame
        self.assertLess(abs(x + w / 2 - SCREEN[0] / 2), 40, (x, y, w, h))
        self.assertLess(abs(y + h / 2 - SCREEN[1] / 2), 40, (x, y, w, h))


if __name__ == "__main__":
    unittest.main()
