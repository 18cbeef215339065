"""End-to-end: the frame in the real window: desktop layout, tabs, the offline override, settings file."""
import glob
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import OneAppTest, wait_for  # noqa: E402


class FrameTest(OneAppTest):
    config_prefix = "lf-e2e-frame-"

    def state(self):
        return self.app.execute(
            "var f = document.querySelector('.app-frame'); if (!f) return null;"
            "var h = document.querySelector('.app-header h1');"
            "return {layout: f.getAttribute('data-layout'), loaded: f.getAttribute('data-settings-loaded'),"
            " offline: f.getAttribute('data-offline'), header: h ? h.textContent : null,"
            " tab: document.querySelector('.app-card[data-active-tab]').getAttribute('data-active-tab'),"
            " sidebar: !!document.querySelector('.desktop-sidebar'), mobile: !!document.querySelector('.mobile-nav')}")

    def click_tab(self, key):
        self.app.click(self.app.find_css('.desktop-sidebar button[data-tab="%s"]' % key))

    def wait_tab(self, key):
        return wait_for(lambda: self.state()["tab"] == key, what="tab %s" % key)

    def test_desktop_frame_tabs_and_offline_override(self):
        s = wait_for(lambda: (lambda v: v if v and v["loaded"] == "true" and v["header"] != "Lumenfold v" else None)(self.state()),
                     what="the frame with its settings read")
        self.assertEqual(s["layout"], "desktop")  # the phone user agent does not decide
        self.assertTrue(s["sidebar"])
        self.assertFalse(s["mobile"])
        self.assertEqual(s["header"], "Lumenfold v4.3.0")
        self.assertEqual(s["tab"], "calendar")
        # The default working folders exist on disk and fill the three empty folder settings.
        root = os.path.join(self.documents, "Lumenfold")
        folders = wait_for(lambda: self.app.execute(
            "var k = ['sorter_base_output', 'sorter_raw_media', 'sorter_trash'].map(function (n) { return localStorage.getItem(n); });"
            "return k.every(Boolean) ? k : null;"), what="the default folders")
        self.assertEqual(folders, [os.path.join(root, n) for n in ("Shoots", "Media", "Trash")])
        for path in folders:
            self.assertTrue(os.path.isdir(path), path)
        # A fresh installation is greeted by What's New above the frame; close it first.
        wait_for(lambda: self.app.execute("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New")
        self.app.execute("Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                         ".filter(function (b) { return b.textContent === 'Get Started'; })[0].click()")
        wait_for(lambda: not self.app.execute("return !!document.querySelector('.lf-whatsnew-card')"),
                 what="What's New to close")

        for key in ("upload", "sync", "sorter", "settings"):
            self.click_tab(key)
            self.wait_tab(key)
        self.app.wait_value("return localStorage.getItem('last_active_tab')", "settings")

        # The first start's settings reach the file through the store's automatic save.
        def settings_file():
            for path in glob.glob(os.path.join(self.config, "**", ".settings.dat"), recursive=True):
                with open(path) as f:
                    data = json.load(f)
                if "cleanupArmedAt" in data:
                    return data
            return None
        data = wait_for(settings_file, what="the settings file")
        self.assertIs(data["numberVideosInOrder"], True)
        self.assertEqual([data[k] for k in ("outputCleanupAge", "mediaCleanupAge", "trashCleanupAge")], ["1w"] * 3)
        self.assertGreater(data["cleanupArmedAt"], 1_600_000_000)

        # An override stored by the developer console holds across a reload and sends the desktop
        # start tab "upload" and any click on Files or Upload back to Calendar.
        self.app.execute("localStorage.setItem('dev_force_offline', 'offline');"
                         "localStorage.setItem('default_startup_tab', 'upload');")
        self.app.navigate(self.app.url())  # waits for the new page, unlike location.reload()
        s = wait_for(lambda: (lambda v: v if v and v["loaded"] == "true" else None)(self.state()), what="the reloaded frame")
        self.assertEqual(s["offline"], "true")
        self.assertEqual(s["tab"], "calendar")
        for key in ("sorter", "upload"):
            self.click_tab(key)
            self.wait_tab("calendar")
        self.click_tab("sync")
        self.wait_tab("sync")
        # Let the web view paint the new tab before the picture is taken.
        self.app.next_frames()
        shot_dir = os.path.dirname(os.environ["LUMENFOLD_BINARY"])
        self.app.screenshot(os.path.join(shot_dir, "lumenfold-e2e-frame.png"))


if __name__ == "__main__":
    unittest.main()
