"""End-to-end: the Stats screen's sync against the Google stand-in, behind a relay that can take
Google away. A pay week is synced; with Google gone, a sync of two months fails: the screen keeps
the week, its figures and its averages, puts the dates back, and says that the two months could not
be loaded because Google could not be reached; after a turn through Settings to the dark mode the
week's figures are there again with their range. With Google back the two months sync. The calendar is kept in Auckland: shoots
count on Chicago's days, and Google's own kinds and all-day entries never. Pictures in the build
folder (e2e-shots/)."""
import datetime
import os
import sys
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from calendar_run import CHICAGO, google_event, make_config, native_dialog, run_window, start_services  # noqa: E402
from test_google_outage import Relay  # noqa: E402

ACCESS = "ya29.e2e-stats"
SHOOT = "Services: Full Shoot: 25 %<br>Sq Ft: 2,100<br>PHOTOG ONLY<br>"
# Fixed days: a Friday-to-Thursday pay week with three shoots, and one more shoot in July.
WEEK = ("2025-08-01", "2025-08-07")
MONTHS = ("2025-07-01", "2025-08-31")
EVENTS = [google_event("s1", datetime.date(2025, 8, 1), "Ann Lee - Photos", SHOOT),
          google_event("s2", datetime.date(2025, 8, 4), "Bo Ray - Photos", SHOOT),
          google_event("s3", datetime.date(2025, 8, 6), "Cy Dunn - Photos", SHOOT),
          google_event("s4", datetime.date(2025, 7, 15), "Di Park - Photos", SHOOT)]
# The calendar is kept in Auckland (17 hours ahead): a shoot late on a Chicago evening is the
# next day there, and an all-day entry is Auckland's day. Shoots are counted on Chicago's days.
ZONE = "Pacific/Auckland"


def late(ident, day, summary):
    e = google_event(ident, day, summary, SHOOT)
    for key, hours in (("start", 0), ("end", 1)):
        at = datetime.datetime.combine(day, datetime.time(22, 30), CHICAGO) + datetime.timedelta(hours=hours)
        e[key] = {"dateTime": at.astimezone(zoneinfo.ZoneInfo(ZONE)).isoformat(), "timeZone": ZONE}
    return e


EVENTS += [late("eve", datetime.date(2025, 7, 31), "Ed Fox - Photos"),   # Aug 1 in Auckland: July's
           late("last", datetime.date(2025, 8, 7), "Flo Gray - Photos"),  # Aug 8 in Auckland: the week's
           # Google's own kinds and an all-day entry, in the week, are no shoots.
           dict(google_event("away", datetime.date(2025, 8, 5), "Ann Lee - Photos", SHOOT), eventType="outOfOffice"),
           dict(google_event("focus", datetime.date(2025, 8, 5), "Bo Ray - Photos", SHOOT), eventType="focusTime"),
           dict(google_event("day", datetime.date(2025, 8, 5), "Cy Dunn - Photos", SHOOT),
                start={"date": "2025-08-05"}, end={"date": "2025-08-06"})]

JS_SET = """var el = document.querySelector(arguments[0]);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
    el.dispatchEvent(new Event('input', {bubbles: true})); el.dispatchEvent(new Event('change', {bubbles: true}));"""
FIGURES = """var q = function (s) { var e = document.querySelector(s); return e ? e.textContent : null; };
    return {shoots: q('[data-counter="Total Shoots"] .stats-counter-value'), weekly: q('[data-line="Avg Weekly Revenue"] span:last-child'),
            daily: q('[data-line="Avg Daily Revenue"] span:last-child'), total: q('[data-line="Est. All-Time Revenue"] span:last-child'),
            start: document.querySelector('input[aria-label="START DATE"]').value, end: document.querySelector('input[aria-label="END DATE"]').value,
            failed: q('.stats-sync-failed'), syncing: !!Array.from(document.querySelectorAll('button')).filter(function (b) {
                return b.textContent === 'Syncing...'; }).length};"""

LOOK = """var l = document.querySelector('[data-line="Avg Weekly Revenue"]');
    return {line: getComputedStyle(l).color};"""


class StatsSyncTest(unittest.TestCase):
    def test_a_failed_sync_keeps_the_range_loaded_and_says_google_was_unreachable(self):
        start_services(self)
        self.google.configure({"events": {"primary": EVENTS}, "access_tokens": [ACCESS], "time_zone": ZONE})
        relay = Relay(self.google.port)
        relay.up()
        self.addCleanup(relay.down)
        config, folder = make_config(self, "lf-e2e-stats-sync-", {"darkMode": False, "defaultTab": "stats"})
        self.google.write_sign_in(folder, ACCESS)
        env = {"LUMENFOLD_GOOGLE_API_BASE": "http://127.0.0.1:%d/calendar/v3/" % relay.port, "LUMENFOLD_NOTIFY_BASE_URL": self.notify.url()}
        run_window(self.display, config, lambda app: self.check(app, relay), env)

    def sync(self, app, start, end):
        app.execute(JS_SET, 'input[aria-label="START DATE"]', start)
        app.execute(JS_SET, 'input[aria-label="END DATE"]', end)
        wait_for(lambda: app.execute("var b = Array.from(document.querySelectorAll('button')).filter(function (b) {"
                                     " return b.textContent === 'Custom Sync'; })[0]; return !!b && !b.disabled"),
                 timeout=30, what="Custom Sync to be enabled")
        app.execute("Array.from(document.querySelectorAll('button')).filter(function (b) { return b.textContent === 'Custom Sync'; })[0].click()")

    def figures(self, app):
        return app.execute(FIGURES)

    def listed(self):
        return [dict(r["query"]).get("timeMin", "")[:10] for r in self.google.requests()
                if r["method"] == "GET" and r["path"] == "/calendar/v3/calendars/primary/events"]

    def check(self, app, relay):
        app.wait_frame()
        wait_for(lambda: app.execute("return !!document.querySelector('.stats-tab')"), timeout=30, what="the Stats screen")
        self.sync(app, *WEEK)
        week = wait_for(lambda: (lambda f: f if f["shoots"] == "4" and not f["syncing"] else None)(self.figures(app)),
                        timeout=30, what="the pay week's figures")
        self.assertIsNone(week["failed"])
        self.assertIn(WEEK[0], self.listed())

        # Google gone: the two months cannot be listed.
        relay.down()
        self.sync(app, *MONTHS)
        native_dialog(self.display, "Stats", os.path.join(shot_dir(), "stats-sync-unreachable-dialog.png"))
        kept = wait_for(lambda: (lambda f: f if f["failed"] and not f["syncing"] else None)(self.figures(app)),
                        timeout=30, what="the failed sync's line")
        self.assertEqual(kept["failed"], "Jul 1, 2025 – Aug 31, 2025 could not be loaded: Google Calendar could not be reached. "
                                         "Showing the last range loaded, Aug 1, 2025 – Aug 7, 2025.")
        self.assertEqual(dict(kept, failed=None), week)
        self.assertEqual(app.execute("return [localStorage.getItem('dev_stats_start'), localStorage.getItem('dev_stats_end')]"),
                         ['"%s"' % WEEK[0], '"%s"' % WEEK[1]])
        self.assertNotIn(MONTHS[0], self.listed())
        light = app.execute(LOOK)
        app.next_frames()
        app.screenshot(os.path.join(shot_dir(), "stats-sync-unreachable-light.png"))
        # To Settings and dark mode, and back through its Developer section: the line, the figures
        # and their range are as they were.
        app.execute("document.querySelector('.desktop-sidebar [data-tab=\"settings\"]').click()")
        wait_for(lambda: app.execute("var a = document.querySelector('[data-section=\"appearance\"]');"
                                     "if (a && a.dataset.open !== 'true') a.querySelector('.settings-section-header').click();"
                                     "return !!a && a.dataset.open === 'true'"), what="the Appearance section")
        wait_for(lambda: app.execute("var s = Array.from(document.querySelectorAll('[role=switch]')).filter(function (e) {"
                                     " return e.textContent.indexOf('Enable Dark Mode') >= 0; })[0];"
                                     "if (s) s.click(); return !!s"), what="the dark mode switch")
        wait_for(lambda: app.execute("var d = document.querySelector('[data-section=\"developer\"]');"
                                     "if (d && d.dataset.open !== 'true') d.querySelector('.settings-section-header').click();"
                                     "var b = document.querySelector('.settings-open-stats'); if (b) b.click(); return !!b"),
                 what="the Stats button of the Developer section")
        # The failed sync's line belongs to that sync; the figures keep the range they were loaded for.
        again = wait_for(lambda: (lambda f: f if f["shoots"] == "4" and not f["syncing"] else None)(self.figures(app)),
                         timeout=20, what="Stats again")
        self.assertEqual(again, dict(kept, failed=None))
        dark = app.execute(LOOK)
        # The figures are drawn in each mode's own text colour.
        self.assertNotEqual(dark["line"], light["line"])
        app.next_frames()
        app.screenshot(os.path.join(shot_dir(), "stats-sync-unreachable-dark.png"))

        # Google back: the two months sync, and the line goes.
        relay.up()
        self.sync(app, *MONTHS)
        months = wait_for(lambda: (lambda f: f if f["shoots"] == "6" and not f["syncing"] else None)(self.figures(app)),
                          timeout=30, what="the two months' figures")
        self.assertIsNone(months["failed"])
        self.assertEqual((months["start"], months["end"]), MONTHS)
        self.assertNotEqual(months["weekly"], week["weekly"])
        self.assertIn(MONTHS[0], self.listed())
        self.assertEqual(sorted(self.google.stored()), sorted(e["id"] for e in EVENTS))


if __name__ == "__main__":
    unittest.main()
