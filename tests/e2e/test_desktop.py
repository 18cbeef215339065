"""End-to-end: the window as the desktop sees it. WM_CLASS and the GTK application id name the
desktop entry (com.lumen.fold), the window carries the icon's sizes, and a second start with the
same configuration folder raises and focuses the running window instead of opening another one
(with --minimized, as the login starts it, it leaves the window as it is); a start with another
configuration folder gets a window of its own."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lfdriver  # noqa: E402
from lfdriver import Display, start_app, wait_for  # noqa: E402

APP_ID = "com.lumen.fold"


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.config = tempfile.mkdtemp(prefix="lf-e2e-desktop-")
        self.addCleanup(shutil.rmtree, self.config, True)

    def xprop(self, *args):
        return subprocess.run(["xprop"] + list(args), env=self.display.env(), capture_output=True, text=True).stdout

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.xprop("-root", "_NET_ACTIVE_WINDOW"))
        return int(m.group(1), 16) if m else None

    def start(self, **kw):
        app = start_app(self.display, config_home=self.config, **kw)
        self.addCleanup(app.quit)
        return app

    def start_again(self, *args, config=None):
        """The program started by hand (a menu entry, the login) beside the running one."""
        env = self.display.env()
        env["XDG_CONFIG_HOME"] = config or self.config
        return subprocess.run([lfdriver.LUMENFOLD] + list(args), env=env, capture_output=True, text=True, timeout=120)

    def test_window_identity_and_icon(self):
        # A private session bus, so the application registers as it does on a desktop.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(10), bus.stdout.close()))
        address = bus.stdout.readline().strip()
        self.start(env={"DBUS_SESSION_BUS_ADDRESS": address})
        wid = wait_for(self.display.windows, what="the window")[0]["id"]
        props = self.xprop("-id", wid, "WM_CLASS", "_GTK_APPLICATION_ID", "_NET_WM_PID")
        self.assertIn('WM_CLASS(STRING) = "%s", "%s"' % (APP_ID, APP_ID), props)
        self.assertIn('_GTK_APPLICATION_ID(UTF8_STRING) = "%s"' % APP_ID, props)
        icons = re.findall(r"Icon \((\d+) x (\d+)\)", self.xprop("-id", wid, "_NET_WM_ICON"))
        # The sizes window managers and task bars draw (GDK may leave the largest out).
        self.assertLessEqual({16, 24, 32, 48, 64, 128}, {int(w) for w, h in icons if w == h})

    def test_a_second_start_raises_the_first_window(self):
        app = self.start(args=("--minimized",))
        window = wait_for(lambda: [w for w in self.display.windows() if w["hidden"]], what="the minimized window")[0]

        # The login's start leaves the running window minimized.
        again = self.start_again("--minimized")
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, "", ""))
        self.assertEqual([(w["id"], w["hidden"]) for w in self.display.windows()], [(window["id"], True)])

        # A start from the menu brings the one window back and gives it the focus.
        again = self.start_again()
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, "", ""))
        wait_for(lambda: [w for w in self.display.windows() if not w["hidden"]], what="the window to come back")
        wait_for(lambda: self.active_window() == int(window["id"], 16), what="the window to take the focus")
        self.assertEqual([w["id"] for w in self.display.windows()], [window["id"]])
        self.assertTrue(app.alive())
        app.wait_value("return document.visibilityState", "visible")

        # Another configuration folder is another program, with its own window.
        other = tempfile.mkdtemp(prefix="lf-e2e-desktop-other-")
        self.addCleanup(shutil.rmtree, other, True)
        env = self.display.env()
        env["XDG_CONFIG_HOME"] = other
        proc = subprocess.Popen([lfdriver.LUMENFOLD], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        second = wait_for(lambda: [w for w in self.display.windows() if w["id"] != window["id"]], timeout=60,
                          what="the other folder's window")[0]
        subprocess.run(["wmctrl", "-i", "-c", second["id"]], env=self.display.env(), check=True)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)


if __name__ == "__main__":
    unittest.main()
