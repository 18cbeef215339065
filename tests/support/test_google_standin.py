"""The Google stand-in answers as Google's reference pages say: the OAuth 2.0 token endpoint, and
the Calendar v3 events list, insert, get, patch and delete, with their refusals in Google's form."""
import json
import os
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standins import GoogleStandin  # noqa: E402
from time_scale import scaled  # noqa: E402

EVENTS = "/calendar/v3/calendars/primary/events"
ACCESS = "ya29.contract"
CHICAGO = {"timeZone": "America/Chicago"}


def at(text, **extra):
    t = {"dateTime": text}
    t.update(extra)
    return t


def weekly(summary="Open", start="2025-01-13T15:00:00Z", end="2025-01-13T16:00:00Z", rule="RRULE:FREQ=WEEKLY;BYDAY=MO"):
    return {"summary": summary, "start": at(start, **CHICAGO), "end": at(end, **CHICAGO), "recurrence": [rule]}


class GoogleStandinTest(unittest.TestCase):
    def setUp(self):
        self.s = GoogleStandin()
        self.addCleanup(self.s.stop)
        self.s.configure({"access_tokens": [ACCESS]})

    def call(self, method, path, body=None, query=None, token=ACCESS, form=None):
        url = self.s.url(path) + ("?" + urllib.parse.urlencode(query) if query else "")
        headers = {}
        data = None
        if token:
            headers["Authorization"] = "Bearer " + token
        if form is not None:
            data = urllib.parse.urlencode(form).encode()
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        elif body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        req = urllib.request.Request(url, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=scaled(10)) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def refusal(self, answer):
        """(status, reason, message) of a refusal in Google's form, checked for its shape."""
        status, body = answer
        err = body["error"]
        self.assertEqual(err["code"], status)
        self.assertEqual(err["errors"][0]["domain"], "global")
        self.assertEqual(err["errors"][0]["message"], err["message"]) if err["errors"][0]["reason"] != "authError" else None
        return status, err["errors"][0]["reason"], err["message"]

    def insert(self, event):
        status, body = self.call("POST", EVENTS, event)
        self.assertEqual(status, 200, body)
        return body

    def listing(self, **query):
        status, body = self.call("GET", EVENTS, query=query)
        self.assertEqual(status, 200, body)
        return body["items"]

    def test_refusals_are_googles(self):
        ok = {"summary": "x", "start": at("2025-01-15T15:00:00Z"), "end": at("2025-01-15T16:00:00Z")}
        existing = self.insert(ok)["id"]
        cases = [
            ("insert, end before start", "POST", EVENTS, dict(ok, end=at("2025-01-15T14:00:00Z")), None,
             (400, "timeRangeEmpty", "The specified time range is empty.")),
            ("insert, all-day ending on its start", "POST", EVENTS,
             {"start": {"date": "2025-01-15"}, "end": {"date": "2025-01-15"}}, None,
             (400, "timeRangeEmpty", "The specified time range is empty.")),
            ("insert, no end", "POST", EVENTS, {"start": at("2025-01-15T15:00:00Z")}, None,
             (400, "required", "Missing end time.")),
            ("insert, a date and a dateTime", "POST", EVENTS, {"start": {"date": "2025-01-15"}, "end": at("2025-01-15T16:00:00Z")},
             None, (400, "invalid", "Start and end times must either both be date or both be dateTime.")),
            ("insert, local time without a zone", "POST", EVENTS, dict(ok, start=at("2025-01-15T09:00:00")), None,
             (400, "required", "Missing time zone definition for start time.")),
            ("recurring insert without time zone", "POST", EVENTS, dict(ok, recurrence=["RRULE:FREQ=WEEKLY;BYDAY=WE"]), None,
             (400, "required", "Missing time zone definition for start time.")),
            ("recurring insert, end without time zone", "POST", EVENTS,
             dict(ok, start=at("2025-01-15T15:00:00Z", **CHICAGO), recurrence=["RRULE:FREQ=WEEKLY;BYDAY=WE"]), None,
             (400, "required", "Missing time zone definition for end time.")),
            ("insert, a rule that is no rule", "POST", EVENTS, dict(weekly(), recurrence=["RRULE:FREQ=WEEKLY;BYDAY=XX"]), None,
             (400, "invalid", "Invalid recurrence rule.")),
            ("patch, end before start", "PATCH", EVENTS + "/" + existing, {"end": at("2025-01-15T08:00:00-06:00")}, None,
             (400, "timeRangeEmpty", "The specified time range is empty.")),
            ("listing, timeMin after timeMax", "GET", EVENTS, None,
             {"timeMin": "2025-01-20T00:00:00Z", "timeMax": "2025-01-13T00:00:00Z"},
             (400, "timeRangeEmpty", "The specified time range is empty.")),
            ("listing, timeMin without offset", "GET", EVENTS, None, {"timeMin": "2025-01-20T00:00:00"},
             (400, "badRequest", "Bad Request")),
            ("listing, orderBy=startTime without singleEvents", "GET", EVENTS, None, {"orderBy": "startTime"},
             (400, "badRequest", "The requested ordering is not available for the particular query.")),
            ("listing, maxResults over 2500", "GET", EVENTS, None, {"maxResults": "2501"},
             (400, "invalid", "Invalid value '2501'. Values must be within the range: [1, 2500]")),
            ("an event that never was", "GET", EVENTS + "/nosuchevent", None, None, (404, "notFound", "Not Found")),
            ("an instance the series never makes", "GET", EVENTS + "/" + existing + "_20250116T150000Z", None, None,
             (404, "notFound", "Not Found")),
            ("another calendar", "GET", "/calendar/v3/calendars/someone%40example.com/events", None, None,
             (404, "notFound", "Not Found")),
        ]
        for what, method, path, body, query, want in cases:
            with self.subTest(what):
                self.assertEqual(self.refusal(self.call(method, path, body, query)), want)
        self.assertEqual(self.call("GET", EVENTS + "/" + existing)[1]["end"]["dateTime"], "2025-01-15T10:00:00-06:00")

    def test_unknown_access_tokens_are_refused(self):
        for token in (None, "ya29.never-issued"):
            with self.subTest(token=token):
                status, reason, message = self.refusal(self.call("GET", EVENTS, token=token))
                self.assertEqual((status, reason), (401, "authError"))
                self.assertTrue(message.startswith("Request had invalid authentication credentials."))

    def test_token_endpoint(self):
        good = {"client_id": "standin-client", "client_secret": "standin-secret", "refresh_token": "1//r",
                "grant_type": "refresh_token"}
        cases = [
            ("no client_id", {k: v for k, v in good.items() if k != "client_id"}, 401, "invalid_client"),
            ("no client_secret", {k: v for k, v in good.items() if k != "client_secret"}, 401, "invalid_client"),
            ("an empty client_secret", dict(good, client_secret=""), 401, "invalid_client"),
            ("no refresh token", {k: v for k, v in good.items() if k != "refresh_token"}, 400, "invalid_grant"),
            ("another grant", dict(good, grant_type="password"), 400, "unsupported_grant_type"),
        ]
        for what, form, status, error in cases:
            with self.subTest(what):
                got = self.call("POST", "/token", form=form, token=None)
                self.assertEqual((got[0], got[1]["error"]), (status, error))
                self.assertIsInstance(got[1]["error_description"], str)
        status, body = self.call("POST", "/token", form=good, token=None)
        self.assertEqual(status, 200, body)
        self.assertEqual((body["token_type"], body["expires_in"]), ("Bearer", 3599))
        self.assertEqual(self.call("GET", EVENTS, token=body["access_token"])[0], 200)

        self.s.configure({"refresh_tokens": ["1//other"], "clients": {"standin-client": "standin-secret"}})
        self.assertEqual(self.call("POST", "/token", form=good, token=None)[1]["error"], "invalid_grant")
        wrong = self.call("POST", "/token", form=dict(good, client_secret="guess", refresh_token="1//other"), token=None)
        self.assertEqual((wrong[0], wrong[1]["error"]), (401, "invalid_client"))

    def test_times_come_back_with_the_calendars_offset(self):
        made = self.insert({"summary": "x", "start": at("2025-07-15T14:00:00Z", **CHICAGO), "end": at("2025-07-15T15:30:00Z")})
        self.assertEqual(made["start"], {"dateTime": "2025-07-15T09:00:00-05:00", "timeZone": "America/Chicago"})
        self.assertEqual(made["end"], {"dateTime": "2025-07-15T10:30:00-05:00"})
        self.assertEqual((made["kind"], made["status"]), ("calendar#event", "confirmed"))
        local = self.insert({"start": at("2025-01-15T09:00:00", timeZone="America/New_York"),
                             "end": at("2025-01-15T10:00:00", timeZone="America/New_York")})
        self.assertEqual(local["start"], {"dateTime": "2025-01-15T08:00:00-06:00", "timeZone": "America/New_York"})
        day = self.insert({"summary": "OPEN all day", "start": {"date": "2025-07-15"}, "end": {"date": "2025-07-16"}})
        self.assertEqual((day["start"], day["end"]), ({"date": "2025-07-15"}, {"date": "2025-07-16"}))
        items = self.listing(timeMin="2025-07-15T00:00:00-05:00", timeMax="2025-07-16T00:00:00-05:00", singleEvents="true",
                             orderBy="startTime")
        self.assertEqual([i["id"] for i in items], [day["id"], made["id"]])
        utc = self.listing(timeMin="2025-07-15T00:00:00Z", timeMax="2025-07-16T00:00:00Z", timeZone="UTC")
        self.assertIn({"dateTime": "2025-07-15T14:00:00Z", "timeZone": "America/Chicago"}, [i["start"] for i in utc])

    def test_a_weekly_series_over_three_weeks(self):
        series = self.insert(weekly())
        window = {"timeMin": "2025-01-12T06:00:00Z", "timeMax": "2025-02-02T05:59:59Z"}
        instances = self.listing(singleEvents="true", orderBy="startTime", **window)
        self.assertEqual([i["id"] for i in instances],
                         [series["id"] + "_2025011%dT150000Z" % 3, series["id"] + "_20250120T150000Z",
                          series["id"] + "_20250127T150000Z"])
        first = instances[0]
        self.assertEqual(first["recurringEventId"], series["id"])
        self.assertEqual(first["originalStartTime"], {"dateTime": "2025-01-13T09:00:00-06:00", "timeZone": "America/Chicago"})
        self.assertEqual(first["end"], {"dateTime": "2025-01-13T10:00:00-06:00", "timeZone": "America/Chicago"})
        self.assertNotIn("recurrence", first)
        # Without singleEvents: the series once, with its rule.
        listed = self.listing(**window)
        self.assertEqual([(i["id"], i["recurrence"]) for i in listed], [(series["id"], ["RRULE:FREQ=WEEKLY;BYDAY=MO"])])
        # The wall-clock time stays across the change to daylight-saving time.
        march = self.listing(singleEvents="true", timeMin="2025-03-03T00:00:00Z", timeMax="2025-03-11T00:00:00Z")
        self.assertEqual([i["start"]["dateTime"] for i in march], ["2025-03-03T09:00:00-06:00", "2025-03-10T09:00:00-05:00"])

    def test_rules_the_program_writes(self):
        cases = [
            # A start that is not one of the days is an instance too, as in Google.
            ("two days from a Wednesday", "RRULE:FREQ=WEEKLY;BYDAY=WE,MO", "2025-01-15T15:00:00Z",
             ["20250115", "20250120", "20250122", "20250127"]),
            ("days given twice and out of order", "RRULE:FREQ=WEEKLY;BYDAY=FR,MO,FR", "2025-01-13T15:00:00Z",
             ["20250113", "20250117", "20250120", "20250124", "20250127"]),
            ("a start off the rule's days", "RRULE:FREQ=WEEKLY;BYDAY=TH", "2025-01-14T15:00:00Z",
             ["20250114", "20250116", "20250123"]),
            ("COUNT counts the rule's own days", "RRULE:FREQ=WEEKLY;BYDAY=TH;COUNT=1", "2025-01-14T15:00:00Z",
             ["20250114", "20250116"]),
            ("COUNT", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=3", "2025-01-13T15:00:00Z", ["20250113", "20250115", "20250120"]),
            ("UNTIL", "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20250120T150000Z", "2025-01-13T15:00:00Z", ["20250113", "20250120"]),
            ("every other week", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", "2025-01-13T15:00:00Z", ["20250113", "20250127"]),
            ("daily", "RRULE:FREQ=DAILY;COUNT=3", "2025-01-25T15:00:00Z", ["20250125", "20250126", "20250127"]),
        ]
        for what, rule, start, days in cases:
            with self.subTest(what):
                self.s.configure({"events": {"primary": []}})
                end = start.replace("T15:", "T16:")
                series = self.insert(weekly(start=start, end=end, rule=rule))["id"]
                items = self.listing(singleEvents="true", orderBy="startTime", timeMin="2025-01-13T00:00:00Z",
                                     timeMax="2025-01-28T00:00:00Z")
                self.assertEqual([i["id"] for i in items], ["%s_%sT150000Z" % (series, d) for d in days])

    def test_single_instances_are_changed_and_deleted(self):
        series = self.insert(weekly())["id"]
        window = {"timeMin": "2025-01-12T06:00:00Z", "timeMax": "2025-02-02T05:59:59Z"}
        second, third = series + "_20250120T150000Z", series + "_20250127T150000Z"
        status, got = self.call("GET", EVENTS + "/" + second)
        self.assertEqual((status, got["recurringEventId"], got["summary"]), (200, series, "Open"))
        status, patched = self.call("PATCH", EVENTS + "/" + second, {"summary": "Unavailable"})
        self.assertEqual((status, patched["id"], patched["summary"]), (200, second, "Unavailable"))
        self.assertEqual(self.call("DELETE", EVENTS + "/" + third), (204, None))
        self.assertEqual(self.refusal(self.call("DELETE", EVENTS + "/" + third)), (410, "deleted", "Resource has been deleted"))
        self.assertEqual(self.call("GET", EVENTS + "/" + third)[1]["status"], "cancelled")
        items = self.listing(singleEvents="true", orderBy="startTime", **window)
        self.assertEqual([(i["id"], i["summary"]) for i in items], [(series + "_20250113T150000Z", "Open"), (second, "Unavailable")])
        # Without singleEvents: the series, the changed instance and the cancelled one.
        listed = self.listing(**window)
        self.assertEqual(sorted((i["id"], i["status"]) for i in listed),
                         sorted([(series, "confirmed"), (second, "confirmed"), (third, "cancelled")]))
        # A moved instance keeps its id and original start.
        moved = self.call("PATCH", EVENTS + "/" + series + "_20250113T150000Z",
                          {"start": at("2025-01-14T15:00:00Z", **CHICAGO), "end": at("2025-01-14T16:00:00Z", **CHICAGO)})[1]
        self.assertEqual(moved["originalStartTime"]["dateTime"], "2025-01-13T09:00:00-06:00")
        self.assertEqual(self.listing(singleEvents="true", timeMin="2025-01-14T06:00:00Z", timeMax="2025-01-15T06:00:00Z")[0]["id"],
                         moved["id"])
        # The whole series: gone from both listings, still readable as cancelled.
        self.assertEqual(self.call("DELETE", EVENTS + "/" + series)[0], 204)
        self.assertEqual(self.listing(singleEvents="true", **window), [])
        self.assertEqual(self.listing(**window), [])
        self.assertEqual(self.call("GET", EVENTS + "/" + series)[1]["status"], "cancelled")

    def test_listing_pages_search_and_the_window(self):
        for i in range(5):
            self.insert({"summary": "Smith %d" % i, "start": at("2025-01-1%dT15:00:00Z" % i), "end": at("2025-01-1%dT16:00:00Z" % i)})
        self.s.configure({"page_size": 2})
        first = self.call("GET", EVENTS, query={"q": "smith"})[1]
        self.assertEqual((len(first["items"]), first["nextPageToken"]), (2, "2"))
        self.assertEqual(first["timeZone"], "America/Chicago")
        last = self.call("GET", EVENTS, query={"q": "smith", "pageToken": "4"})[1]
        self.assertEqual(([i["summary"] for i in last["items"]], "nextPageToken" in last), (["Smith 4"], False))
        # Events overlapping the window, however little.
        items = self.listing(timeMin="2025-01-11T15:30:00Z", timeMax="2025-01-12T15:00:00Z", maxResults="10")
        self.assertEqual([i["summary"] for i in items], ["Smith 1"])

    def test_planned_failures_and_recorded_pages_stay(self):
        self.s.configure({"fail": [{"method": "GET", "skip": 1, "status": 503, "body": "down"}]})
        self.assertEqual(self.call("GET", EVENTS)[0], 200)
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(urllib.request.Request(self.s.url(EVENTS), headers={"Authorization": "Bearer " + ACCESS}))
        self.assertEqual((refused.exception.code, refused.exception.read()), (503, b"down"))
        refused.exception.close()
        self.s.configure({"pages": {"": '{"items":[],"nextPageToken":"p2"}', "p2": '{"items":[]}'}})
        self.assertEqual(self.call("GET", EVENTS, query={"pageToken": "p2"}), (200, {"items": []}))
        logged = self.s.requests(EVENTS)[-1]
        self.assertEqual((logged["raw_query"], logged["authorization"]), ("pageToken=p2", "Bearer " + ACCESS))


if __name__ == "__main__":
    unittest.main()
