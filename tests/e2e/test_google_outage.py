"""End-to-end: the Calendar tab while Google cannot be reached. This week and the next load; Google
goes away (its port refuses connections); Next shows the week viewed seconds before as it was
listed, and says so; Next again moves to a week never viewed: the tab says so, with a retry, and no
day of that week reads as free. Google comes back on the same port and Refresh shows the week as
Google now holds it. Pictures in the build folder (e2e-shots/)."""
import datetime
import json
import os
import socket
import sys
import threading
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import free_port, shot_dir, wait_for  # noqa: E402
from calendar_run import make_config, run_window, start_services  # noqa: E402

ACCESS = "ya29.e2e-outage"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")


def google_event(ident, day, summary):
    begin = datetime.datetime.combine(day, datetime.time(10, 0), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary, "location": "101 Elm St, Houston, TX",
            "description": "Services: Full Shoot: 25 %", "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}}


class Relay:
    """A loopback port that forwards to the stand-in while up, and refuses connections while down,
    as a host that went away does; brought up again on the same port."""

    def __init__(self, target):
        self.target = target
        self.port = free_port()
        self.listener = None
        self.open = []
        self.lock = threading.Lock()

    def up(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port))
        s.listen(16)
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def down(self):
        if self.listener:
            # a blocked accept keeps the port listening until the socket is shut down
            try:
                self.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.listener.close()
            self.listener = None
        with self.lock:
            for c in self.open:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()
            self.open = []

    def _accept(self, s):
        while True:
            try:
                client, _ = s.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target))
            with self.lock:
                self.open += [client, upstream]
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for c in (a, b):
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class GoogleOutageTest(unittest.TestCase):
    def js(self, app, script, *args):
        return app.execute(script, *args)

    def banner(self, app):
        return self.js(app, "var b = document.querySelector('.offline-banner'); return b ? b.textContent : null")

    def cards(self, app):
        return self.js(app, "return Array.from(document.querySelectorAll('.shoot-card')).map(function (c) { return c.getAttribute('data-event-id'); })")

    @staticmethod
    def listings(google):
        return [r for r in google.requests() if r["method"] == "GET" and r["path"].endswith("/events")]

    def settled(self, app):
        """No listing loads: the week can move again."""
        return self.js(app, "return !document.querySelector('.calendar-loading')")

    def click_text(self, app, text):
        self.js(app, "var t = arguments[0]; Array.from(document.querySelectorAll('.calendar-header button'))"
                     ".filter(function (b) { return b.textContent.trim() === t; })[0].click()", text)

    def test_unreachable_google_keeps_the_week_and_says_so(self):
        start_services(self)
        google, notify = self.google, self.notify
        today = datetime.datetime.now(CHICAGO).date()
        sunday = today - datetime.timedelta(days=(today.weekday() + 1) % 7)
        google.configure({"events": {"primary": [google_event("this-week", sunday + datetime.timedelta(days=2), "Ann Lee - Photos"),
                                                 google_event("next-week", sunday + datetime.timedelta(days=9), "Bo Ray - Photos")]},
                          "access_tokens": [ACCESS]})
        relay = Relay(google.port)
        relay.up()
        self.addCleanup(relay.down)

        config, folder = make_config(self, "lf-e2e-outage-")
        google.write_sign_in(folder, ACCESS)
        env = {"LUMENFOLD_GOOGLE_API_BASE": "http://127.0.0.1:%d/calendar/v3/" % relay.port, "LUMENFOLD_NOTIFY_BASE_URL": notify.url()}

        def check(app):
            app.wait_frame()
            wait_for(lambda: self.cards(app) == ["this-week"], timeout=30, what="this week's shoot")
            self.assertIsNone(self.banner(app))
            # Next week viewed, then back: both weeks are kept for this run.
            for step, shown in (("Next", "next-week"), ("Previous", "this-week")):
                listed = len(self.listings(google))
                self.click_text(app, step)
                wait_for(lambda: len(self.listings(google)) > listed and self.cards(app) == [shown] and self.settled(app),
                         timeout=30, what="the week of %s listed" % shown)
            self.assertIsNone(self.banner(app))

            relay.down()
            # The week viewed seconds before is shown as it was listed, and the tab says so.
            self.click_text(app, "Next")
            wait_for(lambda: self.banner(app), timeout=20, what="the failed listing on the tab")
            self.assertIn("⚠️ Couldn't reach Google Calendar — showing the last week loaded", self.banner(app))
            wait_for(lambda: self.cards(app) == ["next-week"], timeout=20, what="next week's shoot as last listed")
            app.wait("return document.querySelectorAll('.day-placeholder').length >= 6", what="the free days of the kept week")
            app.next_frames()
            app.screenshot(os.path.join(shot_dir(), "calendar-google-unreachable-kept-week.png"))

            # A week never viewed cannot be shown.
            wait_for(lambda: self.settled(app), what="the listing to end")
            self.click_text(app, "Next")
            try:
                wait_for(lambda: self.banner(app), timeout=20, what="the failed listing on the tab")
            except TimeoutError:
                print(self.js(app, "return document.body.innerText.slice(0, 1500)"))
                print(app.driver_output()[-3000:])
                raise
            self.assertIn("Couldn't reach Google Calendar", self.banner(app))
            self.assertIn("this week isn't loaded", self.banner(app))
            app.wait_value("return [document.querySelectorAll('.day-card').length, document.querySelectorAll('.day-placeholder').length,"
                           " !!document.querySelector('.offline-banner [title=\"Retry connection\"]')]", [7, 0, True],
                           what="the unloaded week's days, with Retry")
            app.next_frames()
            app.screenshot(os.path.join(shot_dir(), "calendar-google-unreachable.png"))

            # Google back on the same address: Refresh lists the week, and next week's shoot moved meanwhile.
            wait_for(lambda: self.settled(app), what="the listing to end")
            self.click_text(app, "Previous")
            wait_for(lambda: self.cards(app) == ["next-week"], timeout=20, what="next week's shoot as last listed")
            google.configure({"events": {"primary": [google_event("this-week", sunday + datetime.timedelta(days=2), "Ann Lee - Photos"),
                                                     google_event("moved", sunday + datetime.timedelta(days=10), "Bo Ray - Photos")]}})
            relay.up()
            # Refresh is disabled while a listing runs (the one "Previous" started may still be going).
            wait_for(lambda: self.js(app, "var b = document.querySelector('.calendar-refresh');"
                                          "if (!b || b.disabled) return false; b.click(); return true;"), what="Refresh to take the click")
            wait_for(lambda: self.cards(app) == ["moved"], timeout=30, what="next week's shoot as Google now holds it")
            wait_for(lambda: self.banner(app) is None, what="the banner to go")
            # the free days read as free again
            app.wait("return document.querySelectorAll('.day-placeholder').length >= 6", what="the free days again")

        run_window(self.display, config, check, env)

    def test_a_refusal_and_a_rate_limit_are_said_as_what_they_are(self):
        # Dark: Google refuses the listing; its words are on the tab, not an outage. Light: a rate
        # limit longer than the listing's bound; the tab says so and lists again by itself. The
        # start lists once or twice (the second when the sign-in is found), so each plan covers both.
        start_services(self)
        google, notify = self.google, self.notify
        today = datetime.datetime.now(CHICAGO).date()
        google.configure({"events": {"primary": [google_event("this-week", today, "Ann Lee - Photos")]}, "access_tokens": [ACCESS]})
        env = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": notify.url()}
        forbidden = {"status": 403, "reason": "forbidden"}
        limited = {"status": 429, "reason": "rateLimitExceeded", "retry_after": 12}
        for dark, plan, want in ((True, [forbidden] * 3, "⚠️ Google refused the request: Forbidden"),
                                 (False, [limited] * 2, "⚠️ Google is limiting requests; trying again in 12 s")):
            google.configure({"plan": {"list": plan}})
            config, folder = make_config(self, "lf-e2e-refusal-", {"darkMode": dark})
            google.write_sign_in(folder, ACCESS)

            def check(app):
                app.wait_frame()
                wait_for(lambda: self.banner(app), timeout=30, what="the failed listing on the tab")
                app.wait_value("return document.querySelector('.offline-banner span').textContent", want, what="the banner's words")
                self.assertNotIn("Couldn't reach", self.banner(app))
                app.next_frames()
                app.screenshot(os.path.join(shot_dir(), "calendar-google-%s-%s.png" % ("refused" if dark else "limited",
                                                                                       "dark" if dark else "light")))
                if not dark:
                    # No one clicks: the wait over, the week is listed and shown.
                    listed = len(self.listings(google))
                    wait_for(lambda: self.cards(app) == ["this-week"] and self.banner(app) is None, timeout=40,
                             what="the listing again after the limit's wait")
                    self.assertGreater(len(self.listings(google)), listed)

            run_window(self.display, config, check, env)

    def test_an_answer_nested_too_deep_is_an_error_on_the_tab_and_the_window_goes_on(self):
        # The listing holds a title of 100,000 nested arrays before the event's start: the tab says
        # the listing failed, the window stays up, and once Google answers plainly Refresh lists it.
        start_services(self)
        google, notify = self.google, self.notify
        today = datetime.datetime.now(CHICAGO).date()
        event = google_event("this-week", today, "Ann Lee - Photos")
        depth = 100000
        deep = dict(event, id="deep")
        deep_text = json.dumps({"kind": "calendar#events", "items": [deep]})
        deep_text = deep_text.replace('"summary": "Ann Lee - Photos"', '"summary": ' + "[" * depth + "1" + "]" * depth, 1)
        google.configure({"events": {"primary": [event]}, "access_tokens": [ACCESS], "pages": {"": deep_text}})
        config, folder = make_config(self, "lf-e2e-deep-")
        google.write_sign_in(folder, ACCESS)
        env = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": notify.url()}

        def check(app):
            app.wait_frame()
            wait_for(lambda: self.banner(app), timeout=30, what="the failed listing on the tab")
            self.assertEqual(self.cards(app), [])
            self.assertGreaterEqual(len(self.listings(google)), 1)
            app.next_frames()
            app.screenshot(os.path.join(shot_dir(), "calendar-google-deep-answer.png"))
            google.configure({"pages": {}})
            wait_for(lambda: self.js(app, "var b = document.querySelector('.calendar-refresh');"
                                          "if (!b || b.disabled) return false; b.click(); return true;"), what="Refresh to take the click")
            wait_for(lambda: self.cards(app) == ["this-week"] and self.banner(app) is None, timeout=30,
                     what="the week listed once the answer is plain")

        run_window(self.display, config, check, env)


if __name__ == "__main__":
    unittest.main()
