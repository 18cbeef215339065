"""End-to-end: very long texts in the real window. A shoot whose description is 5 MB without a
single blank opens its event window and "Show Full Google Event" without holding the page, and a
conversation whose message is 5 MB without a blank opens too; the whole text is there behind
"Show all". The times are printed with the machine's load; the bound
asserted is a hang guard, not a speed goal."""
import datetime
import os
import shutil
import sys
import tempfile
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, start_app, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin  # noqa: E402
from sync_run import start_signed_in  # noqa: E402

ACCESS = "ya29.e2e-long"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
HUGE = 5 * 1024 * 1024
# the page's own clock: a click, then two frames drawn
TIMED_CLICK = """var done = arguments[1], t0 = performance.now();
    document.querySelector(arguments[0]).click();
    requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - t0); }); });"""


def google_event(ident, day, summary, description):
    begin = datetime.datetime.combine(day, datetime.time(10, 0), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary, "location": "101 Elm St, Houston, TX",
            "description": description, "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}}


class LongTextsTest(unittest.TestCase):
    def js(self, app, script, *args):
        return app.execute(script, *args)

    def timed_click(self, app, selector):
        return app.execute_async(TIMED_CLICK, selector, timeout=120)

    def test_a_5_mb_description_opens_at_once(self):
        google = GoogleStandin()
        self.addCleanup(google.stop)
        notify = NotifyStandin()
        self.addCleanup(notify.stop)
        today = datetime.datetime.now(CHICAGO).date()
        description = "Services: Full Shoot: 25 %<br>" + "x" * HUGE
        google.configure({"events": {"primary": [google_event("huge", today, "Ann Lee - Photos", description)]}, "access_tokens": [ACCESS]})
        config = tempfile.mkdtemp(prefix="lf-e2e-long-")
        self.addCleanup(shutil.rmtree, config, True)
        folder = os.path.join(config, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        google.write_sign_in(folder, ACCESS)
        env = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": notify.url()}
        with Display() as display:
            app = start_app(display, config_home=config, env=env)
            try:
                app.wait_frame()
                wait_for(lambda: self.js(app, "return !!document.querySelector('.shoot-card[data-event-id=\"huge\"]')"), timeout=60,
                         what="the shoot's card")
                opened = self.timed_click(app, '.shoot-card[data-event-id="huge"]')
                wait_for(lambda: self.js(app, "var o = document.querySelector('.event-window');"
                                              "return !!o && o.getAttribute('data-modal-state') === 'open'"), what="the window to open")
                full = self.timed_click(app, ".event-window .full-event-toggle")
                shown = self.js(app, "return document.querySelector('.event-window .full-description').textContent.length")
                self.assertGreater(shown, 1000)
                self.assertLess(shown, HUGE)
                self.assertTrue(self.js(app, "return !!document.querySelector('.event-window .show-all-text')"))
                app.next_frames()
                app.screenshot(os.path.join(shot_dir(), "calendar-long-description.png"))
                every = self.timed_click(app, ".event-window .show-all-text")
                whole = self.js(app, "return document.querySelector('.event-window .full-text').textContent.length")
                self.assertEqual(whole, len(description))
                load = "load average %.2f %.2f %.2f" % os.getloadavg()
                print("5 MB description: window %.0f ms, Show Full %.0f ms, Show all %.0f ms; %s" % (opened, full, every, load), flush=True)
                # a hang guard: minutes, not the second the window should take
                self.assertLess(max(opened, full, every), 30000)
            finally:
                app.quit()
                wait_for(lambda: not display.windows(), what="the window to close")

    def test_a_5_mb_chat_message_opens_at_once(self):
        google = GoogleStandin()
        self.addCleanup(google.stop)
        notify = NotifyStandin()
        self.addCleanup(notify.stop)
        robin = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
        body = "y" * HUGE
        notify.configure({"answers": {
            "GET /sync/conversations": [{"id": "c1", "otherParticipants": [robin], "lastMessageId": 2, "lastReadMessageId": 2}],
            "GET /sync/messages": [{"id": 1, "senderEmail": robin["email"], "body": "short one", "createdAt": 1781000000000, "reactions": []},
                                   {"id": 2, "senderEmail": robin["email"], "body": body, "createdAt": 1781000060000, "reactions": []}],
        }})
        google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        tmp = tempfile.mkdtemp(prefix="lf-e2e-long-chat-")
        self.addCleanup(shutil.rmtree, tmp, True)
        with Display() as display:
            app = start_signed_in(display, tmp, google, notify)
            try:
                app.click(app.find_css('.desktop-sidebar [data-tab="sync"]'))
                wait_for(lambda: self.js(app, "return !!document.querySelector('.sync-conversation[data-id=\"c1\"]')"), timeout=20,
                         what="the conversation list")
                opened = app.execute_async(
                    "var done = arguments[0], t0 = performance.now();"
                    "document.querySelector('.sync-conversation[data-id=\"c1\"]').click();"
                    "(function wait() {"
                    "  if (document.querySelector('.sync-message[data-id=\"2\"] .sync-show-all')) {"
                    "    requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - t0); }); }); return; }"
                    "  requestAnimationFrame(wait);"
                    "})();", timeout=120)
                # the part of the opening spent fetching the service's answer, from the page's
                # own resource timing: the rest is the drawing
                answered = self.js(app, "var e = performance.getEntriesByType('resource').filter(function (e) {"
                                        " return e.name.indexOf('/sync/messages') >= 0; }).pop();"
                                        "return e ? e.responseEnd - e.startTime : null")
                shown = self.js(app, "return document.querySelector('.sync-message[data-id=\"2\"] .sync-body').textContent")
                self.assertGreater(len(shown), 1000)
                self.assertLess(len(shown), 100000)
                self.assertIn("Showing the first 10,000 of 5,242,880 characters.", shown)
                app.next_frames()
                app.screenshot(os.path.join(shot_dir(), "sync-long-message.png"))
                every = self.timed_click(app, '.sync-message[data-id="2"] .sync-show-all')
                whole = self.js(app, "return document.querySelector('.sync-message[data-id=\"2\"] .sync-full-text').textContent.length")
                self.assertEqual(whole, HUGE)
                load = "load average %.2f %.2f %.2f" % os.getloadavg()
                wire = "%.0f ms of it the answer's fetch" % answered if answered else "no resource timing"
                print("5 MB chat message: conversation %.0f ms (%s), Show all %.0f ms; %s" % (opened, wire, every, load), flush=True)
                self.assertLess(max(opened, every), 30000)
            finally:
                app.quit()
                wait_for(lambda: not display.windows(), what="the window to close")


if __name__ == "__main__":
    unittest.main()
