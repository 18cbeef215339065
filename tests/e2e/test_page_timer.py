"""End-to-end: hostile texts and answers in the real window never hold the page's own timer. A
booking description of tags never closed, of nested blocks, of marks, of one CJK letter and of a
comment holding a script opens its event window, "Show Full" and "Show all"; the Sync tab lists a
hundred thousand conversations and opens one whose answer holds a hundred thousand messages (the
service ignoring the limit asked) and a sender address of a megabyte with lone surrogates. A
timer of the page's own ticks all along: its longest gap is what the page was held."""
import datetime
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin  # noqa: E402
from time_scale import scaled  # noqa: E402
from sync_run import start_signed_in  # noqa: E402
from calendar_run import CHICAGO, calendar_with, google_event  # noqa: E402

HELD_MS = scaled(0.2) * 1000
CONVERSATIONS = 100_000
MESSAGES = 100_000
MARKS = "\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309"
# the description shapes, each about 500 KB
DESCRIPTIONS = {
    "tags never closed": "<a" * 250_000,
    "nested blocks": "<div>" * 100_000 + "x",
    "a letter and nine marks": ("e" + MARKS) * 50_000,
    "one CJK letter": "\u5b57" * 500_000,
    "a comment holding a script": "<!-- <script> -->" + "word " * 100_000,
}

# A timer ticking every few milliseconds; its longest gap since it started.
START_TIMER = """window.__lfHeld = {last: performance.now(), longest: 0};
    window.__lfHeld.id = setInterval(function () { var h = window.__lfHeld, t = performance.now();
      h.longest = Math.max(h.longest, t - h.last); h.last = t; }, 4);"""
STOP_TIMER = """var h = window.__lfHeld; clearInterval(h.id);
    return Math.max(h.longest, performance.now() - h.last);"""


def today():
    return datetime.datetime.now(CHICAGO).date()


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


class PageTimerTest(unittest.TestCase):
    def js(self, app, script, *args):
        return app.execute(script, *args)

    def held_while(self, app, click, drawn, what):
        """Clicks `click` with the page's timer running; answers its longest gap until `drawn` (a
        script answering true) holds and two frames were drawn after."""
        self.js(app, START_TIMER)
        self.js(app, "document.querySelector(arguments[0]).click()", click)
        wait_for(lambda: self.js(app, drawn), timeout=60, what=what)
        app.next_frames()
        held = self.js(app, STOP_TIMER)
        print("%s: timer held %.0f ms" % (what, held), flush=True)
        return held

    def test_hostile_descriptions_never_hold_the_page(self):
        events = [google_event("d%d" % i, today(), "Shoot %d - Photos" % i, text) for i, text in enumerate(DESCRIPTIONS.values())]
        held = {}
        with calendar_with(events, "ya29.e2e-timer", card="d0") as app:
            for i, name in enumerate(DESCRIPTIONS):
                opened = "var o = document.querySelector('.event-window'); return !!o && o.getAttribute('data-modal-state') === 'open'"
                held[name + ": window"] = self.held_while(app, '.shoot-card[data-event-id="d%d"]' % i, opened, "the window to open")
                full = "return !!document.querySelector('.event-window .full-description, .event-window .full-text')"
                held[name + ": Show Full"] = self.held_while(app, ".event-window .full-event-toggle", full, "the full description")
                # drawn a piece a frame: the timer runs through all of it
                self.js(app, START_TIMER)
                app.hold(2)
                held[name + ": drawing on"] = self.js(app, STOP_TIMER)
                if self.js(app, "return !!document.querySelector('.event-window .show-all-text')"):
                    every = "var t = document.querySelector('.event-window .full-text'); return !!t && t.textContent.length > 0"
                    held[name + ": Show all"] = self.held_while(app, ".event-window .show-all-text", every, "the whole text")
                    # the rest is read and drawn a few blocks at a time: the timer runs through all of it
                    self.js(app, START_TIMER)
                    app.hold(2)
                    held[name + ": reading on"] = self.js(app, STOP_TIMER)
                app.execute("document.querySelector('.event-window .full-event-toggle').click();"
                            "document.querySelector('.event-window button[aria-label=\"Close\"]').click()")
                wait_for(lambda: not self.js(app, "var o = document.querySelector('.event-window');"
                                                  "return !!o && o.getAttribute('data-modal-state') === 'open'"), what="the window to close")
        for name, ms in held.items():
            print("description of %s: timer held %.0f ms" % (name, ms), flush=True)
        print(load(), flush=True)
        self.assertEqual([n for n, ms in held.items() if ms > HELD_MS], [], "held over %.0f ms" % HELD_MS)

    def test_a_hundred_thousand_conversations_and_messages_never_hold_the_page(self):
        google, notify = GoogleStandin(), NotifyStandin()
        self.addCleanup(google.stop)
        self.addCleanup(notify.stop)
        robin = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
        odd = "\ud800x\udfff" * (1024 * 1024 // 3)
        conversations = [{"id": "c%d" % i, "otherParticipants": [dict(robin, email="p%d@example.com" % i, firstName="P%d" % i)],
                          "lastMessageId": i + 1, "lastReadMessageId": i + 1} for i in range(CONVERSATIONS)]
        conversations[0]["otherParticipants"] = [robin]
        messages = [{"id": i + 1, "senderEmail": robin["email"], "body": "message %d" % i, "createdAt": 1781000000000 + i, "reactions": []}
                    for i in range(MESSAGES)]
        messages[-1]["senderEmail"] = odd
        # JSON text carries the lone surrogates as escapes
        notify.configure({"answers": {"GET /sync/conversations": conversations, "GET /sync/messages": messages}})
        google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        tmp = tempfile.mkdtemp(prefix="lf-e2e-timer-")
        self.addCleanup(shutil.rmtree, tmp, True)
        with Display() as display:
            app = start_signed_in(display, tmp, google, notify)
            try:
                listed = "return !!document.querySelector('.sync-conversation[data-id=\"c0\"]')"
                tab = self.held_while(app, '.desktop-sidebar [data-tab="sync"]', listed, "the conversation list")
                built = self.js(app, "return document.querySelectorAll('.sync-conversation').length")
                self.assertLess(built, 500)
                # scrolled to the end, the last rows are built
                self.js(app, START_TIMER)
                self.js(app, "var n = document.querySelector('.sync-sidebar'); n.scrollTop = n.scrollHeight")
                wait_for(lambda: self.js(app, "return !!document.querySelector('.sync-conversation[data-id=\"c%d\"]')" % (CONVERSATIONS - 1)),
                         what="the last conversation")
                app.next_frames()
                scrolled = self.js(app, STOP_TIMER)
                self.js(app, "var n = document.querySelector('.sync-sidebar'); n.scrollTop = 0")
                wait_for(lambda: self.js(app, listed), what="the first conversation again")
                opened = self.held_while(app, '.sync-conversation[data-id="c0"]', "return !!document.querySelector('.sync-message')",
                                         "the conversation's messages")
                kept = self.js(app, "return document.querySelectorAll('.sync-message').length")
                self.assertGreater(kept, 0)
                self.assertLessEqual(kept, 50)
            finally:
                app.quit()
                wait_for(lambda: not display.windows(), what="the window to close")
        print("%d conversations: Sync tab held %.0f ms (%d rows built), scrolled to the end %.0f ms; %d messages and a 1 MB sender:"
              " conversation held %.0f ms; %s" % (CONVERSATIONS, tab, built, scrolled, MESSAGES, opened, load()), flush=True)
        self.assertLess(max(tab, scrolled, opened), HELD_MS)


if __name__ == "__main__":
    unittest.main()
