"""End-to-end: the Calendar tab's Price Sheet and Service Examples in the real window, dark and light."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import wait_for  # noqa: E402
from calendar_run import make_config, run_window, start_display  # noqa: E402

SHOT_DIR = os.path.dirname(os.environ.get("LUMENFOLD_BINARY", "")) or tempfile.gettempdir()


class CalendarSheetsTest(unittest.TestCase):
    def run_mode(self, dark):
        config, _ = make_config(self, "lf-e2e-sheets-", {"darkMode": dark})
        run_window(self.display, config, lambda app: self.check_sheets(app, "dark" if dark else "light"))

    def js(self, app, script):
        return app.execute(script)

    def paint(self, app):
        app.next_frames()

    def click_text(self, app, selector, text):
        app.execute("var t = arguments[1]; Array.from(document.querySelectorAll(arguments[0]))"
                    ".filter(function (b) { return b.textContent === t; })[0].click()", selector, text)

    def check_sheets(self, app, mode):
        app.wait_frame()

        app.click(app.find_css('.calendar-tab [data-tool="price-sheet"]'))
        wait_for(lambda: self.js(app, "var o = document.querySelector('.price-sheet');"
                                      "return !!o && o.getAttribute('data-modal-state') === 'open' && getComputedStyle(o).opacity === '1'"),
                 what="the price sheet to fade in")
        state = self.js(app, """
            var o = document.querySelector('.price-sheet'), s = o.querySelector('[role=dialog]'), r = s.getBoundingClientRect();
            return {rows: o.querySelectorAll('.price-row').length, overlay: getComputedStyle(o).backgroundColor,
                    sheet: getComputedStyle(s).backgroundColor, width: r.width, height: r.height, inner: innerHeight, innerWidth: innerWidth,
                    placeholder: o.querySelector('.price-sheet-search').placeholder};""")
        self.assertEqual(state["rows"], 82)
        self.assertEqual(state["placeholder"], "Search services, prices, sqft...")
        self.assertEqual(state["overlay"], "rgba(0, 0, 0, 0.7)")
        self.assertEqual(state["sheet"], "rgb(30, 30, 30)" if mode == "dark" else "rgb(255, 255, 255)")
        self.assertEqual(round(state["width"]), min(850, state["innerWidth"]))  # at most the window
        self.assertAlmostEqual(state["height"], state["inner"] * 0.85, delta=1)

        self.click_text(app, ".price-sheet-chips button", "Common")
        wait_for(lambda: self.js(app, "return document.querySelectorAll('.price-sheet .price-row').length") == 21,
                 what="the Common rows")
        self.paint(app)
        shot = app.screenshot(os.path.join(SHOT_DIR, "lumenfold-e2e-price-sheet-%s.png" % mode))
        self.assertGreater(os.path.getsize(shot), 10000)

        app.click(app.find_css('.price-sheet [aria-label="Close"]'))
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.price-sheet')"), what="the sheet to go")

        # The example pictures made at build time reach the window from the app's own pages.
        app.click(app.find_css('.calendar-tab [data-tool="service-examples"]'))
        wait_for(lambda: self.js(app, "return !!document.querySelector('.service-examples [role=dialog] button')"),
                 what="the examples")
        self.click_text(app, ".service-examples [role=dialog] > div:last-child button", "Blue Skies")
        loaded = wait_for(lambda: self.js(app, "var i = document.querySelectorAll('.before-after-viewer img');"
                                               "return i.length === 2 && Array.from(i).every(function (x) { return x.complete && x.naturalWidth > 0; })"
                                               " ? Array.from(i).map(function (x) { return x.alt; }) : null"),
                          what="both pictures")
        self.assertEqual(loaded, ["Blue Skies — after", "Blue Skies — before"])
        if mode == "dark":
            self.paint(app)
            app.screenshot(os.path.join(SHOT_DIR, "lumenfold-e2e-before-after.png"))
        self.js(app, "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.before-after-viewer')"), what="the viewer to close")

    def test_price_sheet_dark_and_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
