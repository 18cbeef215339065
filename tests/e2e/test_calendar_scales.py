"""End-to-end: the Calendar tab in the real window, maximized on screens of 1280×800 and
1920×1200 at GNOME's text scales 1, 1.25, 1.5 and 1.75, against the Google stand-in. Shoots that
arrive after the day was seen empty are drawn in full at once, beside no "No shoots scheduled",
whatever their entry animation does; a booking titled "Open for inspection" is one of them. With
the access token inside its renewal margin and Google's tokens short-lived, the listing and a
search never renew twice at once (the stand-in's POST /token log); after a refused refresh token
Google is asked once before the session is said to have expired."""
import datetime
import json
import os
import subprocess
import sys
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, wait_for  # noqa: E402
from calendar_run import make_config, run_window, standin_env, start_standins  # noqa: E402
from standins import CALENDAR_SCOPE  # noqa: E402

CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
ACCESS = "ya29.e2e-scales"
SERVICES = "Services: Full Shoot: 25 %<br><b>PHOTOG ONLY</b><br>Images shot: <br>"
SCREENS = ["1280x800x24", "1920x1200x24"]
SCALES = ["1", "1.25", "1.5", "1.75"]

# Every card of the list, as drawn: its id, opacity, and its height against its slot's.
CARDS = """return Array.from(document.querySelectorAll('.calendar-day-list .shoot-card')).map(function (c) {
    var slot = c.closest('.card-slot'), r = c.getBoundingClientRect(), s = slot.getBoundingClientRect();
    var o = 1; for (var e = c; e; e = e.parentElement) o *= +getComputedStyle(e).opacity;
    return {id: c.getAttribute('data-event-id'), opacity: o, height: r.height, slot: s.height,
            phase: slot.getAttribute('data-phase')}; });"""
TODAY_TEXT = "var t = document.querySelector('#today-card'); return t ? t.innerText : ''"


def timed(ident, day, start, summary, **extra):
    begin = datetime.datetime.combine(day, datetime.time.fromisoformat(start), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    e = {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary,
         "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
         "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}}
    e.update(extra)
    return e


def saved_token(folder, seconds_left, refresh="1//e2e-refresh"):
    """token.json whose access token ends in `seconds_left`."""
    t = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_left)
    expiry = [t.year, t.timetuple().tm_yday, t.hour, t.minute, t.second, 0, 0, 0, 0]
    with open(os.open(os.path.join(folder, "token.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        json.dump([{"scopes": [CALENDAR_SCOPE], "token": {"access_token": ACCESS, "refresh_token": refresh,
                                                          "expires_at": expiry, "id_token": None}}], f)


class CalendarScalesTest(unittest.TestCase):
    def window(self, display, scale, check, seconds_left=3600, settings=None):
        home, folder = make_config(self, "lf-e2e-scales-", settings or {"darkMode": True})
        self.google.write_credentials(folder)
        saved_token(folder, seconds_left)
        env = dict(standin_env(self), GDK_DPI_SCALE=scale)
        return run_window(display, home, check, env)

    def maximize(self, app, display):
        subprocess.run(["wmctrl", "-r", ":ACTIVE:", "-b", "add,maximized_vert,maximized_horz"], env=display.env(), check=False)
        width = int(display.size.split("x")[0])
        wait_for(lambda: app.execute("return window.outerWidth") >= width - 2, what="the window to be maximized")

    def cards_arrive(self, app, display, scale, screen):
        self.maximize(app, display)
        app.wait_frame()
        wait_for(lambda: app.execute("return !!document.querySelector('.shoot-card[data-event-id=seen]')"), timeout=60,
                 what="the day's first card")
        # Two shoots and a booking titled as a slot arrive after the day was seen.
        today = datetime.date.today()
        client = {"email": "sam.poe@example.com", "responseStatus": "accepted"}
        events = [timed("seen", today, "08:00", "Ann Lee - Photos", location="1 Elm St", description=SERVICES),
                  timed("new1", today, "10:00", "Bo Ray - Photos", location="2 Elm St", description=SERVICES),
                  timed("new2", today, "13:00", "Open for inspection - 12 Bay St", location="12 Bay St",
                        description=SERVICES, attendees=[client])]
        self.google.configure({"events": {"primary": events}})
        app.execute("document.querySelector('.calendar-refresh').click()")
        wait_for(lambda: {c["id"] for c in app.execute(CARDS)} >= {"new1", "new2"}, timeout=30, what="the new cards")
        # Beside its cards the day never says it has none.
        self.assertNotIn("No shoots scheduled", app.execute(TODAY_TEXT), (scale, screen))
        # Drawn in full within a second of their data, whatever the entry animation does (the
        # list's own fade while it loads ends in 0.2 s).
        def full(c):
            return c["opacity"] > 0.99 and c["height"] > 30 and c["slot"] + 0.5 >= c["height"]
        try:
            wait_for(lambda: all(full(c) for c in app.execute(CARDS)), timeout=1, what="every card drawn in full")
        except TimeoutError:
            self.fail((scale, screen, app.execute(CARDS)))
        self.assertNotIn("No shoots scheduled", app.execute(TODAY_TEXT), (scale, screen))
        app.next_frames()
        app.screenshot(os.path.join(shot_dir(), "calendar-scales-%s-%s.png" % (screen.split("x2")[0], scale)))

    def test_every_card_is_drawn_at_every_text_scale_and_screen(self):
        for screen in SCREENS:
            with Display(size=screen) as display:
                for scale in SCALES:
                    with self.subTest(screen=screen, scale=scale):
                        start_standins(self)
                        today = datetime.date.today()
                        self.google.configure({"events": {"primary": [timed("seen", today, "08:00", "Ann Lee - Photos",
                                                                               location="1 Elm St", description=SERVICES)]},
                                               "access_tokens": [ACCESS]})
                        self.window(display, scale, lambda app: self.cards_arrive(app, display, scale, screen))

    def test_one_renewal_at_a_time_and_one_ask_after_a_refusal(self):
        with Display(size=SCREENS[0]) as display:
            # Inside the margin, and Google's tokens live 30 s: one renewal serves the listing and the search.
            start_standins(self)
            self.google.configure({"events": {"primary": [timed("seen", datetime.date.today(), "08:00", "Ann Lee - Photos",
                                                                location="1 Elm St", description=SERVICES)]},
                                   "refresh_tokens": ["1//e2e-refresh"], "expires_in": 30})

            def listing_and_search(app):
                app.wait_frame()
                wait_for(lambda: app.execute("return !!document.querySelector('.shoot-card[data-event-id=seen]')"), timeout=60,
                         what="the day's card")
                box = app.execute("return document.querySelector('input[placeholder=\"Search calendar...\"]')")
                app.execute("var el = arguments[0]; el.focus();"
                            "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Ann');"
                            "el.dispatchEvent(new Event('input', {bubbles: true}));", box)
                wait_for(lambda: [r for r in self.google.requests("/calendar/v3/calendars/primary/events")
                                  if dict(r.get("query") or []).get("q") == "Ann"], timeout=30, what="the search")
            self.window(display, "1", listing_and_search, seconds_left=30)
            posts = [r["at"] for r in self.google.requests("/token")]
            self.assertGreaterEqual(len(posts), 1)
            # A renewal's token is good for half its life: two renewals never come close together.
            self.assertTrue(all(b - a > 10 for a, b in zip(posts, posts[1:])), posts)

            # Google refuses the refresh token: asked once, then the session has expired.
            start_standins(self)
            self.google.configure({"events": {"primary": []}, "refresh_tokens": ["another"]})

            def expired(app):
                app.wait_frame()
                wait_for(lambda: app.execute("return !!document.querySelector('.calendar-signed-out')"), timeout=60,
                         what="the signed-out card")
                app.hold(2)
            self.window(display, "1", expired, seconds_left=-60)
            self.assertEqual(len(self.google.requests("/token")), 1)


if __name__ == "__main__":
    unittest.main()
