"""End-to-end: the Calendar tab's side menu and the Manage Availability screen in the real window
against the Google stand-in. A weekly slot is published (the insert carries its weekly rule), then
toggled (a PATCH of its title), a shoot is moved into an open slot (the swap's two reads and two
PATCHes), Time Off over three open slots marks them Unavailable through Google's rate limits (all
of them, and says so in a native message; or, when a limit outlasts the retries, as many as it
could, and says how many), and the weekly slot goes: one instance, then the whole series. After
each action the stand-in's stored events show what Google would hold. Out of office, focus time
and working location entries and all-day events titled as slots are never shown, counted or
retitled; in the light run the calendar is kept in Auckland and the days are still Chicago's, and
a Time Off that Google refuses says Google's message. Both themes, with the pictures in the build
folder (e2e-shots/)."""
import datetime
import json
import os
import sys
import time
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from calendar_run import make_config, native_dialog, run_window, standin_env, start_display, start_standins  # noqa: E402
from test_calendar_tab import ACCESS, week_of  # noqa: E402

CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
CODES = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"]
EVENTS = "/calendar/v3/calendars/primary/events"
SHEET = '[role=dialog][aria-label="Selected event"]'

# Sets a field's value the way React notices it, then sends the events a person's typing would.
JS_SET = """var el = arguments[0], v = arguments[1];
    var proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', {bubbles: true})); el.dispatchEvent(new Event('change', {bubbles: true}));"""


def utc(day, clock):
    t = datetime.datetime.combine(day, datetime.time.fromisoformat(clock), CHICAGO)
    return t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def timed(ident, day, start, end, summary, **extra):
    e = {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary,
         "start": {"dateTime": utc(day, start), "timeZone": "America/Chicago"},
         "end": {"dateTime": utc(day, end), "timeZone": "America/Chicago"}}
    e.update(extra)
    return e


class CalendarToolsTest(unittest.TestCase):
    def start_standins(self):
        start_standins(self, lookups=True)
        # The page's own today, which the screen's day cards and the reschedule panel start from.
        self.today = datetime.date.today()
        week = week_of(self.today)
        before = [d for d in week if d < self.today]
        after = [d for d in week if d > self.today]
        # Three days in a row beside today hold the open slots Time Off takes.
        self.off_days = after[:3] if len(after) >= 3 else before[-3:]
        self.events = [
            timed("shoot", self.today, "10:00", "11:30", "Ann Lee - Photos", location="101 Elm St, Houston, TX 77002",
                  description="Services: Full Shoot: 25 %<br>Phone: 713-555-0142<br>"),
            timed("target", self.today, "15:00", "16:30", "Open"),
        ] + [timed("off%d" % i, d, "09:00", "10:00", "Open") for i, d in enumerate(self.off_days)]
        # Shoots whose titles hold the letters open, among the slots Time Off takes: never retitled.
        self.shoots_in_range = {"house": "Open House Photos - Maria Gomez", "opening": "Grand Opening Twilight",
                                "reopened": "Reopened kitchen shoot"}
        self.events += [timed(i, d, "12:00", "13:00", t, location="5 Elm St, Houston, TX 77002")
                        for (i, t), d in zip(self.shoots_in_range.items(), self.off_days)]
        # Google's own kinds titled as slots, and an all-day entry, on the Time Off days: neither
        # shoots nor slots, so never shown, counted or retitled.
        self.not_events = {"away": "Open", "focus": "Unavailable", "where": "Open", "allday": "Open"}
        self.events += [
            timed("away", self.off_days[0], "13:00", "14:00", "Open", eventType="outOfOffice",
                  outOfOfficeProperties={"autoDeclineMode": "declineNone"}),
            timed("focus", self.off_days[1], "13:00", "14:00", "Unavailable", eventType="focusTime",
                  focusTimeProperties={"chatStatus": "doNotDisturb"}),
            timed("where", self.off_days[2], "13:00", "14:00", "Open", eventType="workingLocation",
                  workingLocationProperties={"type": "homeOffice", "homeOffice": {}}),
            {"kind": "calendar#event", "id": "allday", "status": "confirmed", "summary": "Open",
             "start": {"date": self.off_days[1].isoformat()}, "end": {"date": self.off_days[2].isoformat()}}]
        # A shoot and an open slot late on the last Time Off day: the next day in UTC and in Auckland.
        self.events += [timed("eve", self.off_days[-1], "21:30", "22:15", "Bo Ray - Twilight", location="7 Elm St, Houston, TX 77002"),
                        timed("late", self.off_days[-1], "22:30", "23:15", "Open")]
        # Bookings titled as slots: a place, notes or a client make each a shoot, never a slot; and
        # a booking the photographer declined, which is not shown.
        client = {"email": "sam.poe@example.com", "responseStatus": "accepted"}
        me = {"email": "ann.lee@example.com", "self": True, "responseStatus": "accepted"}
        self.bookings = {"inspect": "Open for inspection - 12 Bay St", "guests": "Unavailable", "notes": "\uff2f\uff50\uff45\uff4e slot"}
        self.events += [
            timed("inspect", self.off_days[0], "14:00", "15:00", self.bookings["inspect"], location="12 Bay St, Houston, TX 77002",
                  description="Services: Full Shoot %<br><b>PHOTOG ONLY</b>", attendees=[me, client]),
            timed("guests", self.off_days[1], "15:00", "16:00", self.bookings["guests"], attendees=[me, client]),
            timed("notes", self.off_days[2], "15:00", "16:00", self.bookings["notes"], description="Services: Full Shoot"),
            timed("declined", self.off_days[1], "17:00", "18:00", "Jo Day - Photos", location="9 Elm St, Houston, TX 77002",
                  description="Services: Full Shoot %<br><b>PHOTOG ONLY</b>", attendees=[dict(me, responseStatus="declined"), client])]
        # Open slots two and three weeks past the shown one, for a Time Off the week on screen knows nothing of.
        self.far_days = [week[-1] + datetime.timedelta(days=n) for n in (9, 19)]
        self.events += [timed("far%d" % i, d, "11:00", "12:00", "Open") for i, d in enumerate(self.far_days)]

    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        self.start_standins()
        self.google.configure({"events": {"primary": self.events}, "access_tokens": [ACCESS]})
        # The light run's calendar is kept in Auckland: Google answers its offsets and all-day days,
        # and the screens still show Chicago's days.
        if not dark:
            self.google.configure({"time_zone": "Pacific/Auckland"})
        config, folder = make_config(self, "lf-e2e-tools-", {"darkMode": dark})
        self.google.write_sign_in(folder, ACCESS)
        # The backoff's first wait, short so that the rate-limited Time Off stays quick.
        env = dict(standin_env(self), LUMENFOLD_GOOGLE_BACKOFF_MS="50")
        run_window(self.display, config, self.check_app, env)

    def check_app(self, app):
        self.app = app
        self.check()

    # -- helpers ------------------------------------------------------------------------------
    def js(self, script, *args):
        return self.app.execute(script, *args)

    def shot(self, name):
        self.app.next_frames()
        path = self.app.screenshot(os.path.join(shot_dir(), "calendar-tools-%s-%s.png" % (name, self.mode)))
        self.assertGreater(os.path.getsize(path), 10000)

    def click_text(self, selector, text):
        wait_for(lambda: self.js("var t = arguments[1], b = Array.from(document.querySelectorAll(arguments[0]))"
                                 ".filter(function (b) { return b.textContent.trim() === t; })[0];"
                                 "if (!b) return false; b.click(); return true;", selector, text),
                 what="a %s reading %r" % (selector, text))

    def set_field(self, selector, value):
        el = self.js("return document.querySelector(arguments[0])", selector)
        self.assertIsNotNone(el, selector)
        self.js(JS_SET, el, value)

    def cards(self):
        """The screen's event cards: {id: [date, kind, text]}."""
        return self.js("""var out = {};
            document.querySelectorAll('.manage-availability .availability-event').forEach(function (c) {
              out[c.getAttribute('data-event-id')] = [c.closest('.availability-day').getAttribute('data-date'),
                                                     c.getAttribute('data-kind'), c.innerText]; });
            return out;""")

    def stored(self, ident):
        return self.google.stored().get(ident)

    def sent(self, method, path=None):
        return [r for r in self.google.requests() if r["method"] == method and (path is None or r["path"] == path)]

    def native_dialog(self, title, accept=False):
        native_dialog(self.display, title, os.path.join(shot_dir(), "calendar-tools-dialog-%s-%s.png" % (title.lower(), self.mode)),
                      accept=accept)

    def settled(self, selector, prop, want):
        wait_for(lambda: self.js("var e = document.querySelector(arguments[0]);"
                                 "return !!e && getComputedStyle(e)[arguments[1]] === arguments[2]", selector, prop, want),
                 what="%s to settle" % selector)

    # -- the run ------------------------------------------------------------------------------
    def check(self):
        app = self.app
        app.wait_frame()
        wait_for(lambda: self.js("return !!document.querySelector('.calendar-day-list .shoot-card[data-event-id=\"shoot\"]')"),
                 timeout=30, what="the week's shoot card")
        # An open house is a shoot: a card on the Calendar tab like any other, and no slot's card.
        shown = self.js("return Array.from(document.querySelectorAll('.calendar-day-list .shoot-card'))"
                        ".map(function (c) { return c.getAttribute('data-event-id'); })")
        self.assertTrue(set(self.shoots_in_range) <= set(shown), shown)
        self.assertFalse({"target", "off0"} & set(shown), shown)
        self.assertFalse(set(self.not_events) & set(shown), shown)
        self.assertTrue(set(self.bookings) <= set(shown), shown)
        self.assertNotIn("declined", shown)
        self.assertEqual(self.js("return document.querySelector('.shoot-card[data-event-id=eve]').closest('.day-card')"
                                 ".getAttribute('data-date')"), self.off_days[-1].isoformat())
        self.shot("open-house-card")

        # The side menu: 280 px wide, the views, the tools and the contact.
        self.js("document.querySelector('.calendar-tools [data-tool=menu]').click()")
        wait_for(lambda: self.js("var n = document.querySelector('.calendar-side-menu');"
                                 "return !!n && n.getAttribute('data-menu-state') === 'open' && n.getBoundingClientRect().left === 0"),
                 what="the menu to slide in")
        menu = self.js("""var n = document.querySelector('.calendar-side-menu');
            return {width: n.getBoundingClientRect().width, current: n.querySelector('[aria-current=true]').textContent,
                    tools: Array.from(n.querySelectorAll('[data-tool]')).map(function (b) { return b.textContent.trim(); }),
                    apps: n.querySelectorAll('.app-shortcut').length};""")
        self.assertEqual(menu["width"], 280)
        self.assertEqual(menu["current"], "Week")
        self.assertEqual(menu["tools"], ["💲 Price Sheet", "🗺️ Trip Charge Map", "📅 Manage Availability", "🪪 E-Business Card",
                                         "🖼️ Service Examples"])
        self.assertEqual(menu["apps"], 10)
        self.shot("menu")
        self.custom_shortcut()

        self.js("document.querySelector('.calendar-side-menu [data-tool=manage-availability]').click()")
        self.settled(".manage-availability", "opacity", "1")
        wait_for(lambda: not self.js("return !!document.querySelector('.calendar-side-menu')"), what="the menu to close")
        wait_for(lambda: "off0" in self.cards(), what="the screen's cards")
        days = self.js("return Array.from(document.querySelectorAll('.manage-availability .availability-day'))"
                       ".map(function (d) { return [d.getAttribute('data-date'), d.id, d.querySelectorAll('[data-day-action]').length]; })")
        self.assertEqual([d[0] for d in days], [d.isoformat() for d in week_of(self.today)])
        self.assertIn([self.today.isoformat(), "today-card-availability", 2], days)
        cards = self.cards()
        self.assertEqual(cards["shoot"][:2], [self.today.isoformat(), "Work"])
        self.assertIn("ANN LEE - PHOTOS", cards["shoot"][2])
        self.assertEqual(cards["target"][:2], [self.today.isoformat(), "Open"])
        for ident, title in self.shoots_in_range.items():
            self.assertEqual(cards[ident][1], "Work", ident)
            self.assertIn(title.upper(), cards[ident][2])
        self.assertEqual(cards["late"][:2], [self.off_days[-1].isoformat(), "Open"])
        self.assertEqual(cards["eve"][:2], [self.off_days[-1].isoformat(), "Work"])
        self.assertTrue(cards["late"][2].startswith("10:30pm"), cards["late"])
        self.assertFalse(set(self.not_events) & set(cards), cards)
        self.shot("days")

        self.publish_weekly_slot()
        self.toggle_it()
        self.reschedule()
        self.time_off()
        self.whole_day()
        self.time_off_beyond_the_week()
        self.delete_weekly_slot()
        self.never_sent_for_a_booking()

        self.js("document.querySelector('.manage-availability .availability-close').click()")
        wait_for(lambda: not self.js("return !!document.querySelector('.manage-availability')"), what="the screen to close")

    def custom_shortcut(self):
        # A link of another scheme is refused in the dialog; a bare host name is saved as https.
        self.js("document.querySelector('.calendar-side-menu [title=\"Add shortcut\"]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.shortcut-dialog')"), what="the shortcut dialog")
        self.app.wait_value("return document.activeElement.getAttribute('name')", "name", what="the name field's focus")
        self.set_field(".shortcut-dialog [name=name]", "Showings")
        self.set_field(".shortcut-dialog [name=url]", "ftp://files.example.com")
        self.click_text(".shortcut-dialog button", "Save")
        wait_for(lambda: self.js("return !!document.querySelector('.shortcut-dialog .shortcut-error')"), what="the refusal")
        self.app.wait_value("return document.querySelector('.shortcut-dialog .shortcut-error').textContent",
                            "Only web (http, https), e-mail (mailto) and phone (tel) links can be saved as shortcuts.")
        self.shot("menu-dialog")
        self.set_field(".shortcut-dialog [name=url]", "example.com")
        self.click_text(".shortcut-dialog button", "Save")
        wait_for(lambda: not self.js("return !!document.querySelector('.shortcut-dialog')"), what="the dialog to close")
        stored = json.loads(self.js("return localStorage.getItem('custom_shortcuts')"))
        self.assertEqual([(s["name"], s["url"]) for s in stored], [("Showings", "https://example.com")])
        self.assertRegex(stored[0]["id"], r"^custom-\d+-[0-9a-z]{6}$")
        self.js("var n = document.querySelector('.calendar-side-menu'); n.scrollTop = n.scrollHeight")
        self.app.wait("return !!document.querySelector('.calendar-side-menu [title=\"Edit shortcuts\"]')", what="the Edit shortcuts button")
        self.shot("menu-end")

    def publish_weekly_slot(self):
        # A weekly slot early in the day, on today's weekday and the next: nothing starts near it.
        # It starts on the shown week's Sunday, so both its days are in the week whatever today is.
        self.js("document.querySelector('.manage-availability [data-action=add]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.availability-form')"), what="the slot form")
        self.js("document.querySelector('.availability-form [name=repeat]').click()")
        wait_for(lambda: self.js("return document.querySelectorAll('.availability-form [data-weekday]').length") == 7,
                 what="the weekday buttons")
        week = week_of(self.today)
        first = (self.today.weekday() + 1) % 7
        second = (first + 1) % 7
        for day in (first, second):
            self.js("document.querySelector('.availability-form [data-weekday=\"%d\"]').click()" % day)
        self.set_field(".availability-form [name=date]", week[0].isoformat())
        days = [d for d in week if (d.weekday() + 1) % 7 in (first, second)]
        self.set_field(".availability-form [name=start]", "07:00")
        self.set_field(".availability-form [name=end]", "08:00")
        labels = self.js("return Array.from(document.querySelectorAll('.availability-form label')).map(function (l) { return l.innerText.split('\\n')[0].trim(); })")
        self.assertIn("Start Date", labels)
        self.shot("form")
        self.click_text(".availability-form button", "Create Event")
        insert = wait_for(lambda: self.sent("POST", EVENTS), timeout=20, what="the insert")[0]
        self.assertEqual(insert["body"], {
            "summary": "Open", "recurrence": ["RRULE:FREQ=WEEKLY;BYDAY=%s,%s" % (CODES[first], CODES[second])],
            "start": {"dateTime": utc(days[0], "07:00"), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(days[0], "08:00"), "timeZone": "America/Chicago"}})
        wait_for(lambda: not self.js("return !!document.querySelector('.availability-form')"), what="the form to close")
        # The series as its instances in the shown week: today and, when the week holds it, tomorrow.
        known = {"shoot", "target", "eve", "late", "declined"} | set(self.shoots_in_range) | set(self.bookings)
        made = wait_for(lambda: {i: c[:2] for i, c in self.cards().items() if i not in known and not i.startswith("off")},
                        timeout=20, what="the new slot's cards")
        series = {i.rsplit("_", 1)[0] for i in made}
        self.assertEqual(len(series), 1, made)
        series = series.pop()
        self.assertEqual(made, {"%s_%s" % (series, utc(d, "07:00").replace("-", "").replace(":", "")): [d.isoformat(), "Open"]
                                for d in days})
        self.weekly = [i for i, c in made.items() if c[0] == self.today.isoformat()][0]
        self.series = series
        self.assertEqual(self.stored(series)["recurrence"], insert["body"]["recurrence"])

    def toggle_it(self):
        self.js("document.querySelector('.manage-availability [data-event-id=\"%s\"]').click()" % self.weekly)
        wait_for(lambda: self.js("return !!document.querySelector('.availability-selected')"), what="the selected-event sheet")
        sheet = self.js("return document.querySelector('.availability-selected').innerText")
        self.assertIn("Mark as Unavailable", sheet)
        self.assertTrue(self.js("return !!document.querySelector(arguments[0] + ' [title=Edit]')"
                                " && !!document.querySelector(arguments[0] + ' [title=Delete]')", SHEET))
        self.shot("selected")
        self.click_text(".availability-selected button", "Mark as Unavailable")
        patch = wait_for(lambda: self.sent("PATCH", EVENTS + "/" + self.weekly), timeout=20, what="the toggle")
        self.assertEqual([p["body"] for p in patch], [{"summary": "Unavailable"}])
        wait_for(lambda: self.cards().get(self.weekly, [None, None])[1] == "Unavailable", timeout=20, what="the slot to show Unavailable")
        self.app.wait("return !document.querySelector('.availability-selected')", what="the sheet to close")
        # The instance is an exception of the series now; the series itself is still Open.
        self.assertEqual((self.stored(self.weekly)["summary"], self.stored(self.weekly)["recurringEventId"]),
                         ("Unavailable", self.series))
        self.assertEqual(self.stored(self.series)["summary"], "Open")

    def reschedule(self):
        self.js("document.querySelector('.manage-availability [data-event-id=shoot]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.availability-selected')"), what="the shoot's sheet")
        self.assertFalse(self.js("return !!document.querySelector(arguments[0] + ' [title=Edit]')", SHEET))
        self.click_text(".availability-selected button", "Reschedule Shoot")
        options = lambda: self.js("var s = document.querySelector('.availability-reschedule select');"  # noqa: E731
                                  "return s ? Array.from(s.options).map(function (o) { return [o.value, o.textContent]; }) : []")
        wait_for(lambda: len(options()) == 3, timeout=20, what="today's slots")
        # Both kinds of slot, by start: the weekly one (now Unavailable) before the open one.
        self.assertEqual(options(), [["", "-- Slots for %s --" % self.today.isoformat()],
                                     [self.weekly, "7:00am - Unavailable"], ["target", "3:00pm - Open"]])
        self.set_field(".availability-reschedule select", "target")
        self.shot("reschedule")
        self.click_text(".availability-reschedule button", "Confirm Move")
        wait_for(lambda: len(self.sent("PATCH", EVENTS + "/target")) == 1, timeout=20, what="the swap")
        swap = [(r["method"], r["path"].rsplit("/", 1)[1], r["body"]) for r in self.google.requests()
                if r["path"] in (EVENTS + "/shoot", EVENTS + "/target")]
        self.assertEqual(swap, [
            ("GET", "shoot", None), ("GET", "target", None),
            ("PATCH", "shoot", {"start": {"dateTime": utc(self.today, "15:00"), "timeZone": "America/Chicago"},
                                "end": {"dateTime": utc(self.today, "16:30"), "timeZone": "America/Chicago"}}),
            ("PATCH", "target", {"start": {"dateTime": utc(self.today, "10:00"), "timeZone": "America/Chicago"},
                                 "end": {"dateTime": utc(self.today, "11:30"), "timeZone": "America/Chicago"},
                                 "summary": "Open", "description": "", "location": ""}),
        ])
        wait_for(lambda: self.cards().get("shoot", [None, None, ""])[2].startswith("3:00pm"), timeout=20,
                 what="the shoot at the slot's time")
        self.app.wait("return !document.querySelector('.availability-selected')", what="the sheet to close")
        shoot, target = self.stored("shoot"), self.stored("target")
        self.assertEqual((shoot["summary"], shoot["start"]["dateTime"], shoot["location"]),
                         ("Ann Lee - Photos", utc(self.today, "15:00"), "101 Elm St, Houston, TX 77002"))
        self.assertEqual((target["summary"], target["start"]["dateTime"], target["description"], target["location"]),
                         ("Open", utc(self.today, "10:00"), "", ""))

    def time_off(self):
        # Google limits the run: in the dark run every limit is waited out and every open slot of
        # the range changes; in the light run the last slot stays limited past every try, and the
        # count is said. The range holds off0..off2 and, on some days, the weekly slot's other day.
        first, last = self.off_days[0].isoformat(), self.off_days[-1].isoformat()
        opens = sorted(i for i, c in self.cards().items() if first <= c[0] <= last and c[1] == "Open")
        self.assertTrue({"off0", "off1", "off2", "late"} <= set(opens), opens)
        limited = {"status": 403, "reason": "rateLimitExceeded"}
        if self.mode == "dark":
            plan = [limited, {"pass": True}, {"status": 429, "reason": "rateLimitExceeded", "retry_after": 1},
                    {"status": 503, "reason": "backendError"}]
        else:
            plan = [{"pass": True}] * (len(opens) - 1) + [dict(limited, reason="userRateLimitExceeded")] * 5
        self.google.configure({"plan": {"patch": plan}})
        before = len(self.google.requests())
        started = time.monotonic()
        self.js("document.querySelector('.manage-availability [data-action=time-off]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.availability-time-off')"), what="the Time Off form")
        self.set_field(".availability-time-off [name=start]", first)
        self.set_field(".availability-time-off [name=end]", last)
        self.shot("time-off")
        self.click_text(".availability-time-off button", "Confirm Time Off")
        # The shoots in the range are named; going on changes the open slots only.
        self.native_dialog("Scheduled Shoots Detected")
        self.native_dialog("Confirm Time Off", accept=True)
        self.native_dialog("Success" if self.mode == "dark" else "Error")
        patches = [r for r in self.google.requests()[before:] if r["method"] == "PATCH"]
        self.assertTrue(all(r["body"] == {"summary": "Unavailable"} for r in patches))
        self.assertEqual({r["path"].rsplit("/", 1)[1] for r in patches}, set(opens))
        planned = [r.get("planned", {}).get("status") for r in patches]
        if self.mode == "dark":
            self.assertEqual(planned, [403, None, 429, 503, None] + [None] * (len(opens) - 2))
            wait_for(lambda: not self.js("return !!document.querySelector('.availability-time-off')"), what="the form to close")
            still_open = set()
        else:
            self.assertEqual(planned, [None] * (len(opens) - 1) + [403] * 5)
            still_open = {patches[-1]["path"].rsplit("/", 1)[1]}
            self.click_text(".availability-time-off button", "Cancel")
        want = {i: "Open" if i in still_open else "Unavailable" for i in opens}
        wait_for(lambda: {i: self.cards().get(i, [None, None])[1] for i in opens} == want, timeout=20,
                 what="the slots to show what Google holds")
        stored = self.google.stored()
        self.assertEqual({i: stored[i]["summary"] for i in opens if i in stored}, {i: k for i, k in want.items() if i in stored})
        self.assertTrue({"off0", "off1", "off2"} <= set(stored))
        self.assertEqual({i: stored[i]["summary"] for i in self.shoots_in_range}, self.shoots_in_range)
        self.assertEqual({i: stored[i]["summary"] for i in self.bookings}, self.bookings)
        self.assertEqual({i: self.cards()[i][1] for i in self.bookings}, {i: "Work" for i in self.bookings})
        self.assertEqual({i: stored[i]["summary"] for i in self.not_events}, self.not_events)
        self.assertEqual(stored["eve"]["summary"], "Bo Ray - Twilight")
        self.js("document.querySelector('.manage-availability .availability-day[data-date=\"%s\"]').scrollIntoView()" % first)
        self.shot("after")
        # The shown week is listed again once, not once for each dialog the run showed. The page's
        # own listing falls in once a minute, more often on a slow machine, so repeats are told
        # apart by their spacing: the timer's come 60 s apart, a repeat within seconds.
        self.app.hold(3)
        week_min = utc(week_of(self.today)[0], "00:00")[:10]
        relisted = [r for r in self.google.requests()[before:] if r["method"] == "GET" and r["path"] == EVENTS
                    and dict(r["query"]).get("timeMin", "")[:10] == week_min]
        minutes = int((time.monotonic() - started) // 60) + 1
        self.assertTrue(1 <= len(relisted) <= 1 + minutes, (minutes, relisted))
        times = [r["at"] for r in relisted]
        self.assertTrue(all(c - a >= 30 for a, c in zip(times, times[2:])), times)

    def whole_day(self):
        # Both whole-day changes of a day that holds a booking titled as a slot: the slots change,
        # the booking is never sent for.
        day = self.off_days[0].isoformat()
        for target in ("Open", "Unavailable"):
            before = len(self.google.requests())
            wait_for(lambda: self.js("var b = document.querySelector(arguments[0]); if (!b || b.disabled) return false; b.click(); return true",
                                     '.availability-day[data-date="%s"] [data-day-action=%s]' % (day, target)),
                     what="the whole-day %s button" % target)
            wait_for(lambda: self.cards()["off0"][1] == target, timeout=20, what="off0 to show %s" % target)
            patched = [r["path"].rsplit("/", 1)[1] for r in self.google.requests()[before:] if r["method"] == "PATCH"]
            self.assertIn("off0", patched)
            self.assertNotIn("inspect", patched)

    def never_sent_for_a_booking(self):
        # Over every slot path of the run: no request changed or deleted a booking.
        booked = set(self.bookings) | set(self.shoots_in_range) | {"eve", "declined"}
        touched = [(r["method"], r["path"]) for r in self.google.requests()
                   if r["method"] in ("PATCH", "DELETE", "PUT") and r["path"].rsplit("/", 1)[1] in booked]
        self.assertEqual(touched, [])

    def time_off_beyond_the_week(self):
        # Three weeks after the shown one: Google's listing of the range decides, not the week on screen.
        first = week_of(self.today)[-1] + datetime.timedelta(days=1)
        last = first + datetime.timedelta(days=20)
        self.assertFalse({"far0", "far1"} & set(self.cards()))
        # In the light run Google first refuses the first change as an event gone meanwhile: the
        # message says so in Google's words, and nothing else changed.
        gone = [{"status": 404, "reason": "notFound"}] if self.mode == "light" else []
        self.google.configure({"plan": {"patch": list(gone)}})
        before = len(self.google.requests())
        self.js("document.querySelector('.manage-availability [data-action=time-off]').click()")
        wait_for(lambda: self.js("return !!document.querySelector('.availability-time-off')"), what="the Time Off form")
        self.set_field(".availability-time-off [name=start]", first.isoformat())
        self.set_field(".availability-time-off [name=end]", last.isoformat())
        if gone:
            self.click_text(".availability-time-off button", "Confirm Time Off")
            self.native_dialog("Error")
            refused = self.app.invoke_in_page("toggle_availability", {"eventId": "neverthere", "newStatus": "Open"})
            self.assertEqual(refused, {"ok": False, "error": "Failed to update event: Google refused the request: Not Found\n"})
            self.assertEqual([r.get("planned", {}).get("status") for r in self.google.requests()[before:]
                              if r["method"] == "PATCH" and "neverthere" not in r["path"]], [404])
            self.assertEqual({self.stored(i)["summary"] for i in ("far0", "far1")}, {"Open"})
        self.click_text(".availability-time-off button", "Confirm Time Off")
        self.native_dialog("Success")
        wait_for(lambda: not self.js("return !!document.querySelector('.availability-time-off')"), what="the form to close")
        sent = self.google.requests()[before:]
        lists = [dict(r["query"]) for r in sent if r["method"] == "GET" and r["path"] == EVENTS]
        self.assertIn(utc(first, "00:00")[:10], [q.get("timeMin", "")[:10] for q in lists])
        # The two far slots and the weekly slot's instances of those three weeks, two a week.
        patched = sorted({r["path"].rsplit("/", 1)[1] for r in sent if r["method"] == "PATCH" and "neverthere" not in r["path"]})
        self.assertEqual([i for i in patched if not i.startswith(self.series + "_")], ["far0", "far1"])
        self.assertEqual(len(patched), 2 + 6, patched)
        stored = self.google.stored()
        self.assertEqual({stored[i]["summary"] for i in patched}, {"Unavailable"})

    def delete_weekly_slot(self):
        # One instance, then the whole series through another: the calendar's own state says what is left.
        def weekly_cards():
            return {i: c[:2] for i, c in self.cards().items() if i.startswith(self.series + "_")}

        def delete(ident, choice):
            self.js("document.querySelector('.manage-availability [data-event-id=\"%s\"]').click()" % ident)
            wait_for(lambda: self.js("return !!document.querySelector(arguments[0] + ' [title=Delete]')", SHEET), what="the sheet")
            self.js("document.querySelector(arguments[0] + ' [title=Delete]').click()", SHEET)
            wait_for(lambda: self.js("return !!document.querySelector('[role=dialog][aria-label=\"Recurring event\"]')"),
                     what="the series question")
            self.click_text('[role=dialog][aria-label="Recurring event"] button', choice)

        others = [i for i in weekly_cards() if i != self.weekly]
        self.assertEqual(len(others), 1, weekly_cards())  # the week holds both days, whatever today is
        delete(others[0], "Just This Instance")
        wait_for(lambda: others[0] not in weekly_cards(), timeout=20, what="the instance to go")
        self.assertEqual(len(self.sent("DELETE")), 1)
        self.assertEqual(self.sent("DELETE")[0]["path"], EVENTS + "/" + others[0])
        self.assertIn(self.weekly, weekly_cards())
        self.assertEqual(self.stored(others[0])["status"], "cancelled")
        before = len(self.google.requests())
        delete(self.weekly, "Entire Series")
        wait_for(lambda: not weekly_cards(), timeout=20, what="the series to go")
        self.assertEqual([(r["method"], r["path"]) for r in self.google.requests()[before:] if r["method"] != "GET" or r["path"] != EVENTS],
                         [("GET", EVENTS + "/" + self.weekly), ("GET", EVENTS + "/" + self.series),
                          ("DELETE", EVENTS + "/" + self.series)])  # the series is read as a slot before it goes
        self.assertEqual((self.cards()["shoot"][:2], self.cards()["target"][:2]),
                         ([self.today.isoformat(), "Work"], [self.today.isoformat(), "Open"]))
        # The series is cancelled, and its changed instances went with it.
        stored = self.google.stored()
        self.assertEqual(stored[self.series]["status"], "cancelled")
        self.assertEqual([i for i in stored if i.startswith(self.series + "_")], [])

    def test_dark_then_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
