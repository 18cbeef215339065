"""End-to-end: the hidden Stats screen and the Custom Calendar designer in the real window, dark and
light, with pictures in the build folder (e2e-shots/).

The Stats screen is opened the way the developer console is: `"defaultTab": "stats"` in
`.settings.dat`. It shows the stored results of the last sync; the test stores those of 2,000 shoots
over 24 months and prints how long the page took to paint the tables and the four charts."""
import json
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import shot_dir, wait_for  # noqa: E402
from calendar_run import make_config, run_window, start_display  # noqa: E402


def stored_results():
    """The local-storage values a sync of 2,000 shoots over 2024 and 2025 leaves behind."""
    months, left = [], 2000
    for i in range(24):
        shoots = left if i == 23 else int(round(83 + 22 * math.sin(i / 1.9)))
        left -= shoots
        lux = shoots // 6
        prem = shoots // 3
        revenue = shoots * 310.0
        months.append({"month": "%d-%02d" % (2024 + i // 12, i % 12 + 1), "shoots": shoots, "Standard": shoots - lux - prem,
                       "Premium": prem, "Luxury": lux, "AttachmentRate": round(30 + 10 * math.cos(i / 2.3), 1),
                       "AddonRate": round(18 + 6 * math.sin(i / 3.1), 1), "revenue": revenue, "incomeBase": revenue * 0.8,
                       "flatIncome": shoots * 9.0, "travelComp": shoots * 12.0})
    total = lambda k: sum(m[k] for m in months)  # noqa: E731
    services = {"25 Images": {"count": 900, "gross": 162000, "incomeBase": 162000, "flatIncome": 0},
                "36 Images": {"count": 700, "gross": 154000, "incomeBase": 154000, "flatIncome": 0},
                "5 Aerial Images": {"count": 600, "gross": 72000, "incomeBase": 72000, "flatIncome": 0},
                "MLS 2D Floor Plan": {"count": 420, "gross": 25200, "incomeBase": 0, "flatIncome": 5040},
                "Matterport MLS Standard": {"count": 150, "gross": 24750, "incomeBase": 0, "flatIncome": 8167.5},
                "Green Grass": {"count": 210, "gross": 3150, "incomeBase": 0, "flatIncome": 0},
                "Weekend Fee": {"count": 95, "gross": 2755, "incomeBase": 0, "flatIncome": 2755},
                "Trip Charge": {"count": 1400, "gross": 24000, "incomeBase": 0, "flatIncome": 21600},
                "Cancellation Fee": {"count": 12, "gross": 300, "incomeBase": 0, "flatIncome": 300},
                "Contract Discount": {"count": 30, "gross": -750, "incomeBase": -750, "flatIncome": 0}}
    return {
        "dev_stats_start": "2024-01-01", "dev_stats_end": "2025-12-31", "dev_stats_pay_rate": "33", "dev_stats_hire_date": "",
        "dev_stats_data": {"totalShoots": 2000, "groundImages": 61000, "aerialImages": 4200, "totalRaw": 188000, "floorPlans": 420,
                           "matterports": 150, "videosShot": 260, "aerialVideos": 140, "lowestSqFt": 640, "highestSqFt": 11800,
                           "greenGrass": 210, "blueSky": 180, "twilight": 75, "measurement": 330},
        "dev_stats_week": {"0": 90, "1": 360, "2": 380, "3": 370, "4": 350, "5": 340, "6": 110},
        "dev_stats_hourly": {"8": 310, "9": 420, "10": 390, "11": 300, "12": 180, "13": 200, "14": 150, "15": 50},
        "dev_stats_trends": months,
        "dev_stats_revenue": {"totalRevenue": total("revenue"), "totalIncomeBase": total("incomeBase"),
                              "totalFlatIncome": total("flatIncome"), "totalTravelComp": total("travelComp")},
        "dev_stats_services": services,
    }


PAINTED = ("var done = arguments[0];"
           "function ready() { return document.querySelectorAll('.stats-chart canvas').length === 4"
           "  && !!document.querySelector('.stats-weekly') && !!document.querySelector('.stats-hourly')"
           "  && !!document.querySelector('.stats-services'); }"
           "(function tick() { if (ready()) requestAnimationFrame(function () { done(performance.now()); });"
           "  else requestAnimationFrame(tick); })();")


class StatsDesignerTest(unittest.TestCase):
    def run_mode(self, dark):
        mode = "dark" if dark else "light"
        config, folder = make_config(self, "lf-e2e-stats-", {"darkMode": dark, "defaultTab": "stats"})
        # A saved Google sign-in: the sync buttons are live.
        with open(os.path.join(folder, "token.json"), "w") as f:
            json.dump({"refresh_token": "e2e-refresh", "access_token": "e2e-access", "expiry_date": 0}, f)
        run_window(self.display, config, lambda app: self.check(app, mode))

    def check(self, app, mode):
        self.check_stats(app, mode)
        self.check_designer(app, mode)

    def js(self, app, script, *args):
        return app.execute(script, *args)

    def paint(self, app):
        app.next_frames()

    def click_text(self, app, selector, text):
        app.execute("var t = arguments[1]; Array.from(document.querySelectorAll(arguments[0]))"
                    ".filter(function (b) { return b.textContent === t; })[0].click()", selector, text)

    def frame_ready(self, app):
        app.wait_frame()

    def check_stats(self, app, mode):
        self.frame_ready(app)
        wait_for(lambda: self.js(app, "return !!document.querySelector('.stats-tab')"), what="the Stats screen")
        self.assertFalse(self.js(app, "return !!document.querySelector('.stats-charts')"))
        # The stored results of a sync, then a fresh page that shows them.
        app.reload("var v = arguments[0]; Object.keys(v).forEach(function (k) { localStorage.setItem(k, JSON.stringify(v[k])); })",
                   stored_results())
        painted = app.execute_async(PAINTED)
        print("\nstats screen (%s), stored results of 2,000 shoots: tables and four charts painted %.0f ms after the page started"
              % (mode, painted))
        self.frame_ready(app)
        state = self.js(app, """
            var counter = function (n) { return document.querySelector('[data-counter="' + n + '"] .stats-counter-value').textContent; };
            return {shoots: counter('Total Shoots'), lowest: counter('Lowest Sq Ft'),
                    growth: (document.querySelector('.stats-growth') || {}).textContent,
                    weekly: Array.from(document.querySelectorAll('.stats-weekly thead th')).map(function (c) { return c.textContent; }),
                    rows: document.querySelectorAll('.stats-services tbody tr').length,
                    font: getComputedStyle(document.querySelector('.stats-tab')).fontFamily,
                    bg: getComputedStyle(document.querySelector('.stats-tab')).backgroundColor};""")
        self.assertEqual(state["shoots"], "2,000")
        self.assertEqual(state["lowest"], "640")
        self.assertTrue(state["growth"].startswith("YoY Growth: "), state["growth"])
        self.assertEqual(state["weekly"], ["F", "S", "S", "M", "T", "W", "TH"])
        self.assertEqual(state["rows"], 10)
        self.assertIn("Courier New", state["font"])
        self.assertEqual(state["bg"], "rgb(30, 30, 30)" if mode == "dark" else "rgb(255, 255, 255)")
        self.paint(app)
        app.screenshot(os.path.join(shot_dir(), "stats-%s-top.png" % mode))
        self.js(app, "document.querySelector('.stats-charts').scrollIntoView({block: 'start'})")
        self.paint(app)
        shot = app.screenshot(os.path.join(shot_dir(), "stats-%s-charts.png" % mode))
        self.assertGreater(os.path.getsize(shot), 10000)
        self.js(app, "document.querySelector('[data-chart=\"revenue\"]').scrollIntoView({block: 'start'})")
        self.paint(app)
        app.screenshot(os.path.join(shot_dir(), "stats-%s-revenue.png" % mode))

    def check_designer(self, app, mode):
        app.click(app.find_css('.desktop-sidebar [data-tab="settings"]'))
        # The switch lives in the Appearance section, closed when the screen opens.
        app.click(app.find_css('[data-section="appearance"] .settings-section-header'))
        wait_for(lambda: self.js(app, "return !!document.querySelector('.settings-custom-calendar')"), what="the Custom Calendar section")
        app.click(app.find_css('.settings-custom-calendar [role="switch"]'))
        wait_for(lambda: self.js(app, "return !!document.querySelector('.calendar-designer .calendar-preview')"), what="the designer")
        app.click(app.find_css('.calendar-designer [data-group="core"] button[aria-expanded]'))
        app.click(app.find_css('.calendar-designer [data-token="accent"] .designer-token-swatch'))
        wait_for(lambda: self.js(app, "return !!document.querySelector('.designer-editor')"), what="the token editor")
        app.click(app.find_css('.designer-editor button[aria-label="#f97316"]'))
        accent = wait_for(lambda: self.js(app, "var t = Array.from(document.querySelectorAll('.designer-preview .calendar-preview span'))"
                                               ".filter(function (s) { return s.textContent === 'Today'; })[0];"
                                               "return t && getComputedStyle(t).color === 'rgb(249, 115, 22)' ? 'orange' : null"),
                          what="the preview to follow the new accent")
        self.assertEqual(accent, "orange")
        self.paint(app)
        shot = app.screenshot(os.path.join(shot_dir(), "designer-%s.png" % mode))
        self.assertGreater(os.path.getsize(shot), 10000)
        # The choice is in the settings file at once.
        stored = app.invoke_in_page("plugin:store|load", {"path": ".settings.dat", "options": {"autoSave": True, "defaults": {}}})
        self.assertTrue(stored["ok"], stored)
        value = app.invoke_in_page("plugin:store|get", {"rid": stored["value"], "key": "customCalendarColors"})
        self.assertEqual(value["value"][0][mode], {"accent": "#f97316"})
        self.click_text(app, ".calendar-designer button", "Share")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.designer-share textarea')"), what="the design code")
        code = self.js(app, "return document.querySelector('.designer-share textarea').value")
        self.assertTrue(code.startswith("PVWCAL1:"), code)
        self.paint(app)
        app.screenshot(os.path.join(shot_dir(), "designer-share-%s.png" % mode))
        self.click_text(app, ".designer-share button", "Close")
        self.click_text(app, ".calendar-designer button", "Done")
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.calendar-designer')"), what="the designer to close")

    def test_stats_and_designer_dark_and_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
