"""End-to-end: the Calendar tab in the real window against the Google, census, gallery and
notification stand-ins. The week's shoot cards show their tags and stripes, an Open House is not
a shoot, a safety dot shows with its "(i)" button (a ringed i in the theme's info colour, named, that
opens the Location Safety Matrix), the event window opens, the notes editor's save reaches Google as a
PATCH with the written section and then the notification service as the Floor Plan answer, the
Gallery button opens the chooser for an address photographed three times and the chosen gallery
goes to the desktop's opener; a week of 200 shoots is drawn and scrolled while the page times its own frames (printed, not
asserted). Both themes, with the pictures in the build folder (e2e-shots/)."""
import datetime
import os
import sys
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from calendar_run import install_opener, low_contrast, make_config, run_window, standin_env, start_display, start_standins  # noqa: E402

ACCESS = "ya29.e2e-calendar"
EMAIL = "ann.lee@example.com"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")

EMPTY_SECTION = ("<b>PHOTOG ONLY</b><br><br>Images shot: <br><br>Aerial Images: <br><br>Total raw files: <br><br>"
                 "Reviewed on site: <br><br>Completion time: <br><br>FO notes: <br><br>"
                 "Processing instructions: <b>*ProcReq </b><br>*<br>_____")
COMPLETE_SECTION = ("<b>PHOTOG ONLY</b><br><br>Images shot: 30<br><br>Total raw files: 90<br><br>Reviewed on site: Yes<br><br>"
                    "Completion time: 4:30 PM<br><br>FO notes: none<br><br>Processing instructions: <b>*ProcReq std</b><br>*<br>_____")
PROFILE = "<br>Client Profile:<br>Name: Ann Lee<br>Company: Lee Homes<br>"
GUEST = "/dashboard/guest/101-elm-st-houston-tx-77002"


def google_event(ident, day, start, summary, location, services, section, minutes=90):
    begin = datetime.datetime.combine(day, datetime.time.fromisoformat(start), CHICAGO)
    end = begin + datetime.timedelta(minutes=minutes)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary, "location": location,
            "description": "Services: " + services + " %<br>Phone: 713-555-0142<br>" + section + PROFILE,
            "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(end), "timeZone": "America/Chicago"}}


def week_of(today):
    sunday = today - datetime.timedelta(days=(today.weekday() + 1) % 7)
    return [sunday + datetime.timedelta(days=i) for i in range(7)]


class CalendarTabTest(unittest.TestCase):
    def start_standins(self):
        # fresh stand-ins for each theme, so each run's requests are its own
        start_standins(self, lookups=True)
        self.lookups.configure({"match": {"city": "HOUSTON", "state": "48", "county": "201", "tract": "100000"}, "median": "250000",
                                "routes": self.gallery_pages()})
        # The page's today is the machine's local date; the runs share one zone (TZ, see lfdriver).
        self.today = datetime.date.today()
        self.week = week_of(self.today)
        self.events = [
            google_event("owes", self.today, "10:00", "Ann Lee - Photos", "101 Elm St, Houston, TX 77002",
                         "Full Shoot: 25, Aerial Photos: 5, Floor Plan", EMPTY_SECTION),
            google_event("done", self.today, "13:00", "Ann Lee - Photos", "9 Oak Ln, Houston, TX 77002",
                         "Full Shoot: 25, Twilight, Matterport", COMPLETE_SECTION),
            google_event("house", self.week[(self.week.index(self.today) + 2) % 7], "15:00", "Open House 5 Elm", "5 Elm St, Houston, TX",
                         "Full Shoot: 25", EMPTY_SECTION),
            # A slot as the program makes it: no place, notes or guests.
            dict(google_event("slot", self.today, "17:00", "Open 5-7", "", "", ""), description=""),
            google_event("hold", self.week[(self.week.index(self.today) + 1) % 7], "09:00", "Hold - 12 Pine", "12 Pine St, Houston",
                         "Full Shoot: 25, Video", COMPLETE_SECTION),
        ]

    def gallery_pages(self):
        # Three galleries of the shoot that owes notes; numbers 120, 340 and 200, and only the
        # newest (the second page) with a cover whose date the service gives.
        cover = self.lookups.url("/covers/elm-2.jpg")

        def page(number, image):
            og = '<meta property="og:image" content="%s">' % image if image else ""
            return {"status": 200, "body": '<html><head><meta property="og:title" content="101 Elm St &amp; Annex | Lee Photo">%s'
                                           '</head><body><script>var data = {"galleryId": %d, "tags": []};</script></body></html>' % (og, number)}
        return {GUEST: page(120, None), GUEST + "-2": page(340, cover), GUEST + "-3": page(200, None),
                "/covers/elm-2.jpg": {"status": 200, "headers": {"Last-Modified": "Fri, 07 Mar 2025 23:30:00 -0500"}, "body": "jpeg"}}

    def run_mode(self, dark):
        mode = "dark" if dark else "light"
        self.start_standins()
        self.google.configure({"events": {"primary": self.events}, "access_tokens": [ACCESS]})
        config, folder = make_config(self, "lf-e2e-calendar-", {"darkMode": dark})
        self.google.write_sign_in(folder, ACCESS)
        env, self.opened_log = install_opener(config)
        env.update(standin_env(self))
        run_window(self.display, config, lambda app: self.check(app, mode), env)

    def scroll_settled(self, app):
        return app.execute_async("""var done = arguments[0], l = document.querySelector('.calendar-day-list'), a = l.scrollTop;
            setTimeout(function () { done(l.scrollTop === a); }, 150);""")

    def js(self, app, script, *args):
        return app.execute(script, *args)

    def paint(self, app):
        app.next_frames()

    def shot(self, app, mode, name):
        self.paint(app)
        path = app.screenshot(os.path.join(shot_dir(), "calendar-%s-%s.png" % (name, mode)))
        self.assertGreater(os.path.getsize(path), 10000)

    def wait_frame(self, app):
        app.wait_frame()

    def card(self, app, ident):
        return self.js(app, """
            var c = document.querySelector('.shoot-card[data-event-id="' + arguments[0] + '"]');
            if (!c) return null;
            return {stripe: c.getAttribute('data-stripe'), state: c.getAttribute('data-notes-state'),
                    tags: Array.from(c.querySelectorAll('.service-tag-pill')).map(function (p) { return p.textContent.trim(); }),
                    buttons: Array.from(c.querySelectorAll('button.card-action')).map(function (b) { return b.textContent; }),
                    dot: (c.querySelector('.safety-dot') || {getAttribute: function () { return null; }}).getAttribute('data-score'),
                    stripeColour: getComputedStyle(c).borderLeftColor};""", ident)

    def click_text(self, app, selector, text):
        self.js(app, "var t = arguments[1]; Array.from(document.querySelectorAll(arguments[0]))"
                     ".filter(function (b) { return b.textContent.trim() === t; })[0].click()", selector, text)

    def check(self, app, mode):
        self.wait_frame(app)
        # The signed-in address the answers are filed under, as the sign-in leaves it.
        app.reload("localStorage.setItem('user_email_cache', arguments[0])", EMAIL)
        self.wait_frame(app)

        wait_for(lambda: self.card(app, "owes"), timeout=30, what="the week's shoot cards")
        owes = self.card(app, "owes")
        self.assertEqual(owes["tags"], ["Aerials", "Floor Plan"])
        self.assertEqual((owes["stripe"], owes["state"], owes["buttons"]), ("calStripeMissing", "missing", ["Do Notes"]))
        done = self.card(app, "done")
        self.assertEqual((done["stripe"], done["buttons"], done["tags"]), ("calStripeDone", [], ["Matterport", "Twilight"]))
        self.assertEqual(self.card(app, "hold")["stripe"], "calStripeHold")
        # An open house is a shoot like any other; an open slot is no card.
        self.assertEqual(self.card(app, "house")["state"], "missing")
        self.assertIsNone(self.card(app, "slot"))
        app.wait_value("return document.getElementById('today-card').getAttribute('data-date')", self.today.isoformat(), what="today's card")
        self.assertNotEqual(owes["stripeColour"], done["stripeColour"])

        # The shoot that owes notes is looked up once; the finished one is not.
        wait_for(lambda: self.card(app, "owes")["dot"] == "green", timeout=20, what="the safety dot")
        geocoded = [r["raw_query"] for r in self.lookups.requests() if r["path"].endswith("onelineaddress")]
        self.assertEqual(len([q for q in geocoded if "101" in q]), 1, geocoded)
        self.assertEqual([q for q in geocoded if "Oak" in q], [])
        self.safety_info(app, mode)
        # "Today" brings today's card to the top of the list.
        self.js(app, "document.querySelector('.calendar-day-list').scrollTop = 100000")
        self.click_text(app, ".calendar-header button", "Today")
        # The scroll is smooth and the week starts out at its bottom: only a settled scroll with
        # today's card at the top counts, or below it when the list ends too soon to bring it up.
        def today_on_top():
            if not self.scroll_settled(app):
                return False
            at = self.js(app, """var l = document.querySelector('.calendar-day-list'), t = document.getElementById('today-card');
                return {d: t.getBoundingClientRect().top - l.getBoundingClientRect().top, end: l.scrollTop + l.clientHeight >= l.scrollHeight - 2};""")
            return abs(at["d"]) < 40 or (at["d"] > 0 and at["end"])
        wait_for(today_on_top,
                 what="today's card at the top")
        self.shot(app, mode, "week")
        self.assertEqual(low_contrast(app, mode, [".shoot-card"]), [])
        self.search(app, mode)

        # The event window.
        self.js(app, "document.querySelector('.shoot-card[data-event-id=\"owes\"]').click()")
        wait_for(lambda: self.js(app, "var o = document.querySelector('.event-window');"
                                      "return !!o && o.getAttribute('data-modal-state') === 'open'"), what="the window to open")
        win = self.js(app, """var o = document.querySelector('.event-window');
            return {title: o.querySelector('.window-title').textContent, phone: o.querySelector('[data-row=phone] a').getAttribute('href'),
                    stored: JSON.parse(localStorage.getItem('calendar_selected_event')).id};""")
        self.assertEqual(win, {"title": "Ann Lee - Photos", "phone": "tel:7135550142", "stored": "owes"})
        self.click_text(app, ".event-window button", "▶ Show Full Google Event")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.event-window .full-description b')"), what="the full event")
        self.shot(app, mode, "window")
        wait_for(lambda: self.js(app, "return getComputedStyle(document.querySelector('.event-window')).opacity") == "1",
                 what="the window to fade in")
        self.assertEqual(low_contrast(app, mode, [".event-window"]), [])

        # The notes editor: Auto Fill, the Floor Plan answer, Save.
        self.click_text(app, ".event-window .window-footer button", "Do Notes")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.notes-editor')"), what="the editor")
        self.js(app, "document.querySelector('.notes-editor [title=\"Auto Fill known fields\"]').click()")
        wait_for(lambda: self.js(app, "return document.querySelector('.notes-editor [data-field=imagesShot]').value") == "30",
                 what="Auto Fill")
        self.js(app, """var s = document.querySelector('.notes-editor [data-question=floorPlan]');
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'yes');
            s.dispatchEvent(new Event('change', {bubbles: true}));""")
        wait_for(lambda: self.js(app, "return getComputedStyle(document.querySelector('.notes-editor')).opacity") == "1",
                 what="the editor to fade in")
        self.shot(app, mode, "editor")
        self.js(app, "document.querySelector('.notes-editor .notes-save').click()")
        wait_for(lambda: self.js(app, "return !document.querySelector('.notes-editor') && !!document.querySelector('.event-window')"),
                 timeout=20, what="the window back after the save")

        patches = [r for r in self.google.requests() if r["method"] == "PATCH" and r["path"].endswith("/events/owes")]
        self.assertEqual(len(patches), 1)
        written = patches[0]["body"]["description"]
        self.assertIn("<b>PHOTOG ONLY</b><br><br>Images shot: 30<br><br>Aerial Images: 5<br><br>Total raw files: 90<br><br>"
                      "Reviewed on site: Yes<br><br>Completion time: 11:00 AM<br><br>FO notes: No Notes<br><br>", written)
        self.assertTrue(written.startswith("Services: Full Shoot: 25, Aerial Photos: 5, Floor Plan %"))
        # What Google now holds: the written notes, the shoot otherwise as it was.
        held = self.google.stored()["owes"]
        self.assertEqual(held["description"], written)
        self.assertEqual((held["summary"], held["location"]), ("Ann Lee - Photos", "101 Elm St, Houston, TX 77002"))
        answers = [r["json"] for r in self.notify.requests("/upload-status") if r["method"] == "POST"]
        self.assertEqual(answers, [{"calendarId": EMAIL, "eventId": "owes", "floorPlan": "yes", "matterport": None}])
        self.gallery(app, mode)
        self.js(app, "document.querySelector('.event-window [title=Close]').click()")
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.event-window')"), what="the window to close")

        self.frames_of_a_busy_week(app, mode)

    def safety_info(self, app, mode):
        # The dot's "(i)": a ringed i in the theme's info colour, a button named for what it does,
        # that opens the Location Safety Matrix.
        info = self.js(app, """var b = document.querySelector('.shoot-card[data-event-id="owes"] .safety-info'),
                s = getComputedStyle(b), r = b.getBoundingClientRect();
            return {tag: b.tagName, text: b.textContent, name: b.getAttribute('aria-label'), title: b.title, colour: s.color,
                    ring: s.borderTopColor, round: s.borderTopLeftRadius, size: [r.width, r.height]};""")
        grey = {"dark": "rgb(136, 136, 136)", "light": "rgb(153, 153, 153)"}[mode]
        self.assertEqual(info, {"tag": "BUTTON", "text": "i", "name": "What does this color mean?", "title": "What does this color mean?",
                                "colour": grey, "ring": grey, "round": "50%", "size": [18, 18]})
        self.js(app, "document.querySelector('.calendar-day-list').scrollTop = 0;"
                     "document.querySelector('.shoot-card[data-event-id=\"owes\"]').scrollIntoView({block: 'center'})")
        self.shot(app, mode, "safety-card")
        self.js(app, "document.querySelector('.shoot-card[data-event-id=\"owes\"] .safety-info').click()")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.safety-matrix [role=dialog][aria-label=\"Location Safety Matrix\"]')"),
                 what="the Location Safety Matrix")
        # Opening the matrix is the button's own doing: the card's event window stays shut.
        self.assertFalse(self.js(app, "return !!document.querySelector('.event-window')"))
        self.assertEqual(self.js(app, "return document.querySelector('.safety-matrix [title=\"View Disclaimer\"]').getAttribute('aria-label')"),
                         "View Disclaimer")
        self.click_text(app, ".safety-matrix button", "Close")
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.safety-matrix')"), what="the matrix to close")

    def search(self, app, mode):
        # The whole calendar searched through Google: each result's title, date line and address readable.
        self.js(app, """var el = document.querySelector('.calendar-search input');
            el.focus();
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Ann');
            el.dispatchEvent(new Event('input', {bubbles: true}));""")
        wait_for(lambda: self.js(app, "return document.querySelectorAll('.calendar-search-result').length") >= 2, timeout=20,
                 what="the search results")
        whens = self.js(app, "return Array.from(document.querySelectorAll('.calendar-search-when')).map(function (w) { return w.textContent; })")
        self.assertIn(self.today.isoformat() + " @ 10:00am", whens)
        self.assertEqual(low_contrast(app, mode, [".calendar-search"]), [])
        self.shot(app, mode, "search")
        self.js(app, "document.querySelector('.calendar-search-clear').click()")
        wait_for(lambda: not self.js(app, "return !!document.querySelector('.calendar-search-results')"), what="the results to close")

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().split()

    def gallery(self, app, mode):
        app.wait_value("return document.querySelector('.event-window .gallery-btn').textContent.trim()", "Gallery", what="the Gallery button")
        self.js(app, "document.querySelector('.event-window .gallery-btn').click()")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.gallery-chooser .gallery-choice')"), timeout=20,
                 what="the gallery chooser")
        chooser = self.js(app, """var c = document.querySelector('.gallery-chooser');
            return {title: c.querySelector('h3').textContent, text: c.querySelector('p').textContent,
                    choices: Array.from(c.querySelectorAll('.gallery-choice')).map(function (b) {
                        return Array.from(b.children).map(function (s) { return s.textContent; }); }),
                    buttons: Array.from(c.querySelectorAll('button')).map(function (b) { return b.textContent; })};""")
        self.assertEqual(chooser["title"], "Which gallery?")
        self.assertEqual(chooser["text"], "101 Elm St & Annex has been photographed 3 times.")
        # newest first by gallery number; the dated one in the user's locale, the others by position
        self.assertEqual(chooser["choices"], [["Mar 7, 2025", "Delivered", "Most recent"], ["Shoot 2"], ["Shoot 1"]])
        self.assertEqual(chooser["buttons"][-1], "Cancel")
        # the selection's prefetch and the press shared one probe
        heads = [r for r in self.lookups.requests() if r["method"] == "HEAD" and r["path"] == GUEST]
        self.assertEqual(len(heads), 1)
        self.shot(app, mode, "gallery")
        self.js(app, "document.querySelectorAll('.gallery-chooser .gallery-choice')[1].click()")
        wait_for(lambda: self.opened(), what="the opener to be asked")
        self.assertEqual(self.opened(), [self.lookups.url(GUEST + "-3")])
        app.wait("return !document.querySelector('.gallery-chooser')", what="the chooser to close")

    def frames_of_a_busy_week(self, app, mode):
        busy = []
        for i in range(200):
            day = self.week[i % 7]
            busy.append(google_event("busy%d" % i, day, "%02d:%02d" % (7 + (i // 7) % 12, (i * 7) % 60), "Shoot %d - Photos" % i,
                                     "%d Main St, Houston, TX" % (100 + i), "Full Shoot: 25, Aerial Photos, Video, Floor Plan",
                                     EMPTY_SECTION if i % 3 else COMPLETE_SECTION, minutes=30))
        self.google.configure({"events": {"primary": busy}})
        # The page's own timeline: each frame's start as requestAnimationFrame gives it, and the
        # moment the new week's first card enters the page; once while the week is drawn, once
        # while it scrolls. Figures are printed with the machine's load, never asserted: the
        # window is drawn in software and shares the machine.
        self.start_timeline(app)
        self.js(app, "document.querySelector('.calendar-refresh').click()")
        wait_for(lambda: self.js(app, "return document.querySelectorAll('.shoot-card').length") == 200, timeout=40,
                 what="200 cards")
        self.paint(app)
        drawn = self.stop_timeline(app)
        self.start_timeline(app)
        app.execute_async("""var done = arguments[0], list = document.querySelector('.calendar-day-list'), step = 0;
            function next() { if (step++ >= 60) { done(); return; } list.scrollTop = list.scrollHeight * step / 60;
              requestAnimationFrame(next); }
            next();""", timeout=60)
        self.paint(app)
        scrolled = self.stop_timeline(app)
        load = "load average %.2f %.2f %.2f" % os.getloadavg()
        print("calendar 200-event week, drawn (%s): first draw frame %.1f ms, longest %.1f ms, mean %.1f ms, %d of %d frames over 50 ms; %s"
              % (mode, drawn["first"], drawn["longest"], drawn["mean"], drawn["over50"], drawn["frames"], load), flush=True)
        print("calendar 200-event week, scrolled (%s): longest %.1f ms, mean %.1f ms, %d of %d frames over 50 ms; %s"
              % (mode, scrolled["longest"], scrolled["mean"], scrolled["over50"], scrolled["frames"], load), flush=True)
        self.shot(app, mode, "busy-week")

    def start_timeline(self, app):
        self.js(app, """var gen = window.__lfGen = (window.__lfGen || 0) + 1, list = document.querySelector('.calendar-day-list');
            window.__lfFrames = []; window.__lfFirst = null;
            (function tick(t) { if (gen !== window.__lfGen) return; window.__lfFrames.push(t); requestAnimationFrame(tick); })(performance.now());
            var seen = new MutationObserver(function () {
              if (gen !== window.__lfGen) { seen.disconnect(); return; }
              if (window.__lfFirst === null && list.querySelector('.shoot-card[data-event-id^="busy"]')) { window.__lfFirst = performance.now(); seen.disconnect(); } });
            seen.observe(list, {childList: true, subtree: true});""")

    def stop_timeline(self, app):
        # `first`: the frame in which the new week's first cards were drawn (0 when none came)
        return self.js(app, """window.__lfGen++; var f = window.__lfFrames, gaps = [], first = 0, at = window.__lfFirst;
            for (var i = 1; i < f.length; i++) { gaps.push(f[i] - f[i - 1]); if (at !== null && f[i - 1] <= at && at < f[i]) first = f[i] - f[i - 1]; }
            return {frames: gaps.length, longest: gaps.length ? Math.max.apply(null, gaps) : 0, first: first,
                    mean: gaps.length ? gaps.reduce(function (a, b) { return a + b; }, 0) / gaps.length : 0,
                    over50: gaps.filter(function (g) { return g > 50; }).length};""")

    def test_dark_then_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
