"""End-to-end: very long texts in the real window. A shoot whose description is 5 MB without a
single blank opens its event window and "Show Full Google Event" without holding the page, and a
conversation whose message is 5 MB without a blank opens too; the whole text is there behind
"Show all". A description and a message of one letter under hundreds of thousands of combining
accents open too, the run cut to the bound. Many short runs and one unbroken word are drawn with
a break opportunity every few dozen letters and a piece a frame, so no layout holds the page. The
times are printed with the machine's load; the bound asserted is a hang guard, not a speed goal."""
import contextlib
import datetime
import os
import shutil
import sys
import tempfile
import unicodedata
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin  # noqa: E402
from time_scale import scaled  # noqa: E402
from sync_run import start_signed_in  # noqa: E402
from calendar_run import CHICAGO, calendar_with, google_event  # noqa: E402

ACCESS = "ya29.e2e-long"
HUGE = 5 * 1024 * 1024
MARKS = 200_000
MARK_RUN_LIMIT = 8
WORD_PIECE = 64  # letters between two break opportunities of a long word
# a stall, not a speed goal: beyond this on the machine at hand the page counts as frozen
OPENS_WITHIN_MS = scaled(30) * 1000
# the page's own clock: a click, then two frames drawn
TIMED_CLICK = """var done = arguments[1], t0 = performance.now();
    document.querySelector(arguments[0]).click();
    requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - t0); }); });"""


def today():
    return datetime.datetime.now(CHICAGO).date()


def longest_mark_run(text):
    best = run = 0
    for ch in text:
        run = run + 1 if unicodedata.category(ch).startswith("M") else 0
        best = max(best, run)
    return best


ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}


@contextlib.contextmanager
def chat_with(body, others=()):
    """The app signed in on fresh stand-ins, on the Sync tab, with a conversation c1 with Robin
    whose second message is `body`, and one more (c2, ...) with each person of `others`; the
    window, the display, the stand-ins and the run's folder are ended when the block is left."""
    with contextlib.ExitStack() as ended:
        google = ended.enter_context(GoogleStandin())
        notify = ended.enter_context(NotifyStandin())
        conversations = [{"id": "c%d" % n, "otherParticipants": [person], "lastMessageId": 2, "lastReadMessageId": 2}
                         for n, person in enumerate([ROBIN, *others], 1)]
        notify.configure({"answers": {
            "GET /sync/conversations": conversations,
            "GET /sync/messages": [{"id": 1, "senderEmail": ROBIN["email"], "body": "short one", "createdAt": 1781000000000, "reactions": []},
                                   {"id": 2, "senderEmail": ROBIN["email"], "body": body, "createdAt": 1781000060000, "reactions": []}],
        }})
        google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        tmp = tempfile.mkdtemp(prefix="lf-e2e-long-chat-")
        ended.callback(shutil.rmtree, tmp, True)
        with Display() as display:
            app = start_signed_in(display, tmp, google, notify)
            try:
                app.click(app.find_css('.desktop-sidebar [data-tab="sync"]'))
                wait_for(lambda: app.execute("return !!document.querySelector('.sync-conversation[data-id=\"c1\"]')"), timeout=20,
                         what="the conversation list")
                yield app
            finally:
                app.quit()
                wait_for(lambda: not display.windows(), what="the window to close")


class LongTextsTest(unittest.TestCase):
    def js(self, app, script, *args):
        return app.execute(script, *args)

    def timed_click(self, app, selector):
        return app.execute_async(TIMED_CLICK, selector, timeout=120)

    def open_event_window(self, app, ident):
        """Opens the shoot's window and its full description; answers both times."""
        opened = self.timed_click(app, '.shoot-card[data-event-id="%s"]' % ident)
        wait_for(lambda: self.js(app, "var o = document.querySelector('.event-window');"
                                      "return !!o && o.getAttribute('data-modal-state') === 'open'"), what="the window to open")
        return opened, self.timed_click(app, ".event-window .full-event-toggle")

    def open_conversation(self, app, drawn):
        """Opens the conversation; answers the time until `drawn` (a selector) shows."""
        return app.execute_async(
            "var drawn = arguments[0], done = arguments[1], t0 = performance.now();"
            "document.querySelector('.sync-conversation[data-id=\"c1\"]').click();"
            "(function wait() {"
            "  if (document.querySelector(drawn)) {"
            "    requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - t0); }); }); return; }"
            "  requestAnimationFrame(wait);"
            "})();", drawn, timeout=120)

    def test_a_5_mb_description_opens_at_once(self):
        description = "<b>Services:</b> Full Shoot: 25 %<br>" + "x" * HUGE
        with calendar_with([google_event("huge", today(), "Ann Lee - Photos", description)], ACCESS, card="huge") as app:
            opened, full = self.open_event_window(app, "huge")
            shown = self.js(app, "return document.querySelector('.event-window .full-description').textContent.length")
            self.assertGreater(shown, 1000)
            self.assertLess(shown, HUGE)
            self.assertTrue(self.js(app, "return !!document.querySelector('.event-window .show-all-text')"))
            app.next_frames()
            app.screenshot(os.path.join(shot_dir(), "calendar-long-description.png"))
            every = self.timed_click(app, ".event-window .show-all-text")
            # the whole text without its markup (never a tag as text), drawn a few blocks at a time
            length = HUGE + len("Services: Full Shoot: 25 %\n")
            wait_for(lambda: self.js(app, "return document.querySelector('.event-window .full-text').textContent.length")
                     == length, timeout=60, what="the whole text")
            whole = self.js(app, "var t = document.querySelector('.event-window .full-text').textContent;"
                                 "return [t.length, t.slice(0, 40)]")
            self.assertEqual(whole, [length, "Services: Full Shoot: 25 %\n" + "x" * 13])
            load = "load average %.2f %.2f %.2f" % os.getloadavg()
            print("5 MB description: window %.0f ms, Show Full %.0f ms, Show all %.0f ms; %s" % (opened, full, every, load), flush=True)
            # a hang guard: minutes, not the second the window should take
            self.assertLess(max(opened, full, every), OPENS_WITHIN_MS)

    def test_a_5_mb_chat_message_opens_at_once(self):
        with chat_with("y" * HUGE) as app:
            opened = self.open_conversation(app, '.sync-message[data-id="2"] .sync-show-all')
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
            full = "return document.querySelector('.sync-message[data-id=\"2\"] .sync-full-text').textContent.length"
            wait_for(lambda: self.js(app, full) == HUGE, timeout=60, what="the whole text")
            load = "load average %.2f %.2f %.2f" % os.getloadavg()
            wire = "%.0f ms of it the answer's fetch" % answered if answered else "no resource timing"
            print("5 MB chat message: conversation %.0f ms (%s), Show all %.0f ms; %s" % (opened, wire, every, load), flush=True)
            self.assertLess(max(opened, every), OPENS_WITHIN_MS)

    # the longest word of a drawn element between blanks, <wbr> break opportunities and blocks
    # (a block's end ends its line too), in letters
    LONGEST_WORD = """var best = 0, run = 0, mark = /[\\p{M}\\u200D]/u, blank = /\\s/u;
        var w = document.createTreeWalker(document.querySelector(arguments[0]), 5);
        for (var n = w.nextNode(); n; n = w.nextNode()) {
          if (n.nodeName === 'WBR' || n.nodeName === 'DIV') { run = 0; continue; }
          if (n.nodeType !== 3) continue;
          for (var ch of n.nodeValue) {
            if (blank.test(ch)) run = 0; else if (!mark.test(ch)) { run++; if (run > best) best = run; }
          }
        }
        return best;"""

    # a click, then the part of the element drawn in the first frame and in the second, in characters
    DRAWN_AT_FIRST = """var sel = arguments[0], part = arguments[1], done = arguments[2];
        document.querySelector(sel).click();
        var drawn = function () { var el = document.querySelector(part); return el ? el.textContent.length : 0; };
        requestAnimationFrame(function () { var first = drawn();
          requestAnimationFrame(function () { done([first, drawn()]); }); });"""

    def assert_drawn_in_pieces(self, app, click, part, whole):
        """A click draws `part` a piece a frame: the first frames show a start of it, then the whole
        `whole` (a count of characters) comes."""
        first, second = app.execute_async(self.DRAWN_AT_FIRST, click, part, timeout=120)
        self.assertGreater(first, 0)
        self.assertLess(second, whole)
        wait_for(lambda: self.js(app, "return document.querySelector(arguments[0]).textContent.length", part) == whole,
                 timeout=60, what="the whole text drawn")

    def test_many_short_runs_and_one_unbroken_word_are_drawn_in_pieces_with_break_opportunities(self):
        short_runs = ("e" + "\u0301" * 50) * 2000
        kept = ("e" + "\u0301" * MARK_RUN_LIMIT) * 2000  # what is left of it once its runs are cut
        word = "x" * 62_000
        events = [google_event("runs", today(), "Ann Lee - Photos " + short_runs, "<p>" + short_runs + "</p>"),
                  google_event("word", today(), "Bo Chan - Photos", word)]
        with calendar_with(events, ACCESS, card="runs") as app:
            for ident, letters in (("runs", 2000), ("word", 62_000)):
                opened = self.timed_click(app, '.shoot-card[data-event-id="%s"]' % ident)
                wait_for(lambda: self.js(app, "var o = document.querySelector('.event-window');"
                                              "return !!o && o.getAttribute('data-modal-state') === 'open'"), what="the window to open")
                toggle = ".event-window .full-event-toggle"
                self.assert_drawn_in_pieces(app, toggle, ".event-window .full-description", len(kept) if ident == "runs" else letters)
                shown = self.js(app, "return document.querySelector('.event-window .full-description').textContent")
                self.assertEqual(shown, kept if ident == "runs" else word)
                self.assertEqual(len(shown) - shown.count("\u0301"), letters)
                self.assertLessEqual(longest_mark_run(shown), MARK_RUN_LIMIT)
                self.assertEqual(self.js(app, self.LONGEST_WORD, ".event-window .full-description"), WORD_PIECE)
                if ident == "runs":
                    # the title of short runs is drawn whole in the window, with its break opportunities
                    wait_for(lambda: self.js(app, "return document.querySelector('.event-window .window-title').textContent")
                             == "Ann Lee - Photos " + kept, what="the whole title")
                    self.assertEqual(self.js(app, self.LONGEST_WORD, ".event-window .window-title"), WORD_PIECE)
                load = "load average %.2f %.2f %.2f" % os.getloadavg()
                print("%s: window %.0f ms; %s" % (ident, opened, load), flush=True)
                self.assertLess(opened, OPENS_WITHIN_MS)
                # hidden again (the choice is kept for the next window), then closed
                app.execute("document.querySelector('.event-window .full-event-toggle').click();"
                            "document.querySelector('.event-window button[aria-label=\"Close\"]').click()")
                wait_for(lambda: not self.js(app, "var o = document.querySelector('.event-window');"
                                                  "return !!o && o.getAttribute('data-modal-state') === 'open'"),
                         what="the window to close")
        with chat_with("y" * 62_000 + " " + short_runs) as app:
            body = '.sync-message[data-id="2"] .sync-body'
            self.open_conversation(app, '.sync-message[data-id="2"] .sync-show-all')
            self.assertEqual(self.js(app, self.LONGEST_WORD, body), WORD_PIECE)
            self.timed_click(app, '.sync-message[data-id="2"] .sync-show-all')
            full = "return document.querySelector('.sync-message[data-id=\"2\"] .sync-full-text').textContent"
            wait_for(lambda: self.js(app, full) == "y" * 62_000 + " " + kept, timeout=60, what="the whole text")
            self.assertEqual(self.js(app, self.LONGEST_WORD, '.sync-message[data-id="2"] .sync-full-text'), WORD_PIECE)
        # a message of short runs within the bound for its markup: drawn a piece a frame, its markup whole in the end
        runs = 1_100
        with chat_with("*bold* " + short_runs[:51 * runs]) as app:
            body = '.sync-message[data-id="2"] .sync-body'
            whole = "bold " + ("e" + "\u0301" * MARK_RUN_LIMIT) * runs
            first = app.execute_async(
                "var sel = arguments[0], done = arguments[1];"
                "document.querySelector('.sync-conversation[data-id=\"c1\"]').click();"
                "(function wait() { var el = document.querySelector(sel);"
                "  if (el) { done(el.textContent.length); return; } requestAnimationFrame(wait); })();", body, timeout=120)
            self.assertGreater(first, 0)
            self.assertLess(first, len(whole))
            wait_for(lambda: self.js(app, "return document.querySelector(arguments[0]).textContent", body) == whole,
                     timeout=60, what="the whole message drawn")
            self.assertEqual(self.js(app, "return document.querySelector(arguments[0] + ' strong').textContent", body), "bold")

    def test_combining_marks_on_one_letter_are_cut_where_they_enter(self):
        accents = "\u0301" * MARKS
        # typed marks in the title and the location, marks as character references in the HTML
        description = "<p>Gate code a" + accents + "</p><p>b" + "&#x1DC0;" * 20_000 + "</p>"
        summary = "Ann Lee" + "\u20d0" * MARKS + " - Photos"
        with calendar_with([google_event("marks", today(), summary, description)], ACCESS, card="marks") as app:
            opened, full = self.open_event_window(app, "marks")
            shown = self.js(app, "return document.querySelector('.event-window .full-description').textContent")
            self.assertIn("Gate code a", shown)
            self.assertEqual(longest_mark_run(shown), MARK_RUN_LIMIT)
            window = self.js(app, "return document.querySelector('.event-window').textContent")
            self.assertEqual(longest_mark_run(window), MARK_RUN_LIMIT)
            load = "load average %.2f %.2f %.2f" % os.getloadavg()
            print("%d marks on one letter: window %.0f ms, Show Full %.0f ms; %s" % (MARKS, opened, full, load), flush=True)
            self.assertLess(max(opened, full), OPENS_WITHIN_MS)
        with chat_with("a" + "\u0301" * (13 * MARKS) + " and " + "b" + "\ufe20" * MARKS) as app:
            opened = self.open_conversation(app, '.sync-message[data-id="2"] .sync-body')
            shown = self.js(app, "return document.querySelector('.sync-message[data-id=\"2\"] .sync-body').textContent")
            self.assertIn(" and b", shown)
            self.assertEqual(longest_mark_run(shown), MARK_RUN_LIMIT)
            self.assertFalse(self.js(app, "return !!document.querySelector('.sync-message[data-id=\"2\"] .sync-show-all')"))
            load = "load average %.2f %.2f %.2f" % os.getloadavg()
            print("%d marks on one letter in chat: conversation %.0f ms; %s" % (13 * MARKS, opened, load), flush=True)
            self.assertLess(opened, OPENS_WITHIN_MS)


if __name__ == "__main__":
    unittest.main()
