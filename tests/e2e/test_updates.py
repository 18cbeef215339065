"""End-to-end: the update check in the real window: the background run at start, the Settings
controls, the error dialog of a failed manual check and the saved interval."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import OneAppTest, wait_for  # noqa: E402

BUTTON = ("var b = document.querySelector('button.update-button');"
          " return b && [b.textContent, b.disabled, b.getAttribute('data-status')]")


class UpdatesTest(OneAppTest):
    config_prefix = "lf-e2e-updates-"

    def setUp(self):
        self.started = int(time.time() * 1000)
        super().setUp()

    def settings(self):
        path = os.path.join(self.folder, ".settings.dat")
        if not os.path.exists(path):
            return {}
        with open(path) as f:
            try:
                return json.load(f)
            except ValueError:
                return {}

    def history(self):
        path = os.path.join(self.folder, "console-history.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(l)["m"] for l in f if l.strip()]

    def titles(self):
        return [w["title"] for w in self.display.windows()]

    def test_background_run_settings_controls_and_failed_manual_check(self):
        app = self.app
        wait_for(lambda: app.execute("var f = document.querySelector('.app-frame');"
                                     " return f && f.getAttribute('data-settings-loaded') === 'true'"),
                 what="the settings read")
        # The first start's background run records when it began, before it asks the updater.
        stamp = wait_for(lambda: self.settings().get("lastUpdateCheck"), what="lastUpdateCheck saved")
        self.assertGreaterEqual(stamp, self.started)
        # This build offers no signed updates: the run's failure goes to the console only.
        wait_for(lambda: any(m.startswith("Background update check failed:") for m in self.history()),
                 timeout=30, what="the background failure in the console history")
        self.assertEqual(len(self.display.windows()), 1)

        wait_for(lambda: app.execute("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New")
        app.execute("Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                    ".filter(function (b) { return b.textContent === 'Get Started'; })[0].click()")
        app.click(app.find_css('.desktop-sidebar button[data-tab="settings"]'))
        self.assertEqual(wait_for(lambda: app.execute(BUTTON), what="the update button"),
                         ["Check for Updates", False, "idle"])
        options = app.execute("return Array.from(document.querySelectorAll('.update-section option'))"
                              ".map(function (o) { return [o.textContent, o.value]; })")
        self.assertEqual(options, [["Every 1 Day", "daily"], ["Every 1 Week", "weekly"],
                                   ["Every 1 Month", "monthly"], ["Never", "never"]])

        # A failed manual check shows the native error dialog; the button waits for it to close.
        app.click(app.find_css("button.update-button"))
        wait_for(lambda: "Error" in self.titles(), timeout=30, what="the error dialog")
        self.assertEqual(app.execute(BUTTON), ["Check for Updates", True, "error"])
        subprocess.run(["wmctrl", "-c", "Error"], env=self.display.env(), check=True)
        wait_for(lambda: app.execute(BUTTON) == ["Check for Updates", False, "idle"], what="the button to come back")
        wait_for(lambda: any(m.startswith("Update failed:") for m in self.history()), what="the logged failure")

        # Choosing an interval is saved at once.
        app.execute("var s = document.querySelector('.update-section select'); s.value = 'never';"
                    " s.dispatchEvent(new Event('change', {bubbles: true}));")
        wait_for(lambda: self.settings().get("autoUpdateInterval") == "never", what="the interval saved")


if __name__ == "__main__":
    unittest.main()
