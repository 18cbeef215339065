"""End-to-end: the update check in the real window of a build without an update address and key:
no background run at start, the Settings controls, the manual check's dialog and the saved interval."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import OneAppTest, wait_for  # noqa: E402

BUTTON = ("var b = document.querySelector('button.update-button');"
          " return b && [b.textContent, b.disabled, b.getAttribute('data-status')]")


class UpdatesTest(OneAppTest):
    config_prefix = "lf-e2e-updates-"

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

    def test_unconfigured_build_settings_controls_and_manual_check(self):
        app = self.app
        wait_for(lambda: app.execute("var f = document.querySelector('.app-frame');"
                                     " return f && f.getAttribute('data-settings-loaded') === 'true'"),
                 what="the settings read")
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
        # The list keeps the stylesheet's arrow (no inline background shorthand over it).
        self.assertIn("data:image/svg+xml", app.execute(
            "return getComputedStyle(document.querySelector('.update-section select')).backgroundImage"))

        # The manual check says plainly that this build has no updates; the button waits for the dialog.
        app.click(app.find_css("button.update-button"))
        wait_for(lambda: "Updates Not Configured" in self.titles(), timeout=30, what="the not-configured dialog")
        app.wait_value(BUTTON, ["Checking...", True, "checking"], what="the button waiting for the dialog")
        subprocess.run(["wmctrl", "-c", "Updates Not Configured"], env=self.display.env(), check=True)
        wait_for(lambda: app.execute(BUTTON) == ["Check for Updates", False, "idle"], what="the button to come back")
        self.assertEqual(len(self.display.windows()), 1)
        # No background run at start: nothing stamped, nothing failed in the console.
        self.assertNotIn("lastUpdateCheck", self.settings())
        self.assertFalse([m for m in self.history() if "update" in m.lower() and "fail" in m.lower()])

        # Choosing an interval is saved at once.
        app.execute("var s = document.querySelector('.update-section select'); s.value = 'never';"
                    " s.dispatchEvent(new Event('change', {bubbles: true}));")
        wait_for(lambda: self.settings().get("autoUpdateInterval") == "never", what="the interval saved")


if __name__ == "__main__":
    unittest.main()
