"""The Google stand-in answers as Google's reference pages say: the OAuth 2.0 token endpoint, and
the Calendar v3 events list, insert, get, patch and delete, with their refusals in Google's form."""
import http.client
import json
import os
import sys
import time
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

    def call(self, method, path, body=None, query=None, token=ACCESS, form=None, headers=None, full=False):
        """(status, JSON answer), with the answer's headers between them when `full`."""
        url = self.s.url(path) + ("?" + urllib.parse.urlencode(query, doseq=True) if query else "")
        headers = dict(headers or {})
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
                answer = r.status, r.headers, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            answer = e.code, e.headers, json.loads(e.read() or b"null")
            e.close()
        return answer if full else (answer[0], answer[2])

    def refusal(self, answer):
        """(status, reason, message) of a refusal in Google's form, checked for its shape."""
        status, body = answer
        err = body["error"]
        self.assertEqual(err["code"], status)
        self.assertEqual(err["errors"][0]["domain"], "usageLimits" if "imit" in err["errors"][0]["reason"] else "global")
        if err["errors"][0]["reason"] not in ("authError", "insufficientPermissions"):
            self.assertEqual(err["errors"][0]["message"], err["message"])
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

    def test_a_token_revoked_while_held_is_refused_and_a_burst_is_rate_limited(self):
        status, grant = self.call("POST", "/token", token=None,
                                  form={"client_id": "c", "client_secret": "s", "refresh_token": "r", "grant_type": "refresh_token"})
        self.assertEqual(status, 200, grant)
        held = (ACCESS, grant["access_token"])
        self.assertEqual([self.call("GET", EVENTS, token=t)[0] for t in held], [200, 200])
        self.s.configure({"revoked": list(held)})
        self.assertEqual([self.refusal(self.call("GET", EVENTS, token=t))[:2] for t in held], [(401, "authError")] * 2)
        # Over the budget within one second: Google's burst limit; the next second takes requests again.
        self.s.configure({"revoked": [], "per_second": 3})
        answers = [self.call("GET", EVENTS) for _ in range(5)]
        self.assertEqual([a[0] for a in answers[:3]], [200, 200, 200])
        self.assertIn((403, "rateLimitExceeded"), [self.refusal(a)[:2] for a in answers[3:]])
        time.sleep(1.1)
        self.assertEqual(self.call("GET", EVENTS)[0], 200)

    def test_empty_fields_are_left_out_as_google_does(self):
        made = self.insert({"summary": "", "description": "", "location": "", "start": at("2025-01-13T15:00:00Z", **CHICAGO),
                            "end": at("2025-01-13T16:00:00Z", **CHICAGO)})
        for event in (made, self.call("GET", EVENTS + "/" + made["id"])[1],
                      self.listing(timeMin="2025-01-13T00:00:00Z", timeMax="2025-01-14T00:00:00Z")[0]):
            self.assertFalse({"summary", "description", "location"} & set(event), event)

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

    def test_a_calendar_in_another_zone_and_the_event_types(self):
        # Auckland (+13:00 in January): its day of 15 January runs 14 Jan 11:00Z to 15 Jan 11:00Z.
        self.s.configure({"time_zone": "Pacific/Auckland"})
        made = self.insert({"summary": "x", "start": at("2025-01-14T20:00:00Z"), "end": at("2025-01-14T21:00:00Z")})
        self.assertEqual((made["start"], made["eventType"]), ({"dateTime": "2025-01-15T09:00:00+13:00"}, "default"))
        day = self.insert({"summary": "all day", "start": {"date": "2025-01-15"}, "end": {"date": "2025-01-16"}})
        away = self.insert({"summary": "Open", "eventType": "outOfOffice", "outOfOfficeProperties": {"autoDeclineMode": "declineNone"},
                            "start": at("2025-01-14T22:00:00Z"), "end": at("2025-01-14T23:00:00Z")})
        page = self.call("GET", EVENTS, query={"timeMin": "2025-01-14T11:00:00Z", "timeMax": "2025-01-15T11:00:00Z",
                                               "singleEvents": "true", "orderBy": "startTime"})[1]
        self.assertEqual(page["timeZone"], "Pacific/Auckland")
        self.assertEqual([(i["id"], i["eventType"]) for i in page["items"]],
                         [(day["id"], "default"), (made["id"], "default"), (away["id"], "outOfOffice")])
        # The all-day event is Auckland's day: nothing of it falls on 15 January in UTC's afternoon.
        self.assertEqual(self.listing(timeMin="2025-01-15T12:00:00Z", timeMax="2025-01-15T20:00:00Z"), [])
        self.assertEqual([i["id"] for i in self.listing(eventTypes="outOfOffice")], [away["id"]])
        self.assertEqual({i["id"] for i in self.listing(eventTypes=["default", "focusTime"])}, {made["id"], day["id"]})
        self.assertEqual(self.listing(timeZone="America/Chicago", eventTypes="default")[-1]["start"],
                         {"dateTime": "2025-01-14T14:00:00-06:00"})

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
        self.assertEqual((len(first["items"]), first["timeZone"]), (2, "America/Chicago"))
        second = self.call("GET", EVENTS, query={"q": "smith", "pageToken": first["nextPageToken"]})[1]
        last = self.call("GET", EVENTS, query={"q": "smith", "pageToken": second["nextPageToken"]})[1]
        self.assertEqual(([i["summary"] for i in last["items"]], "nextPageToken" in last), (["Smith 4"], False))
        self.assertEqual(self.refusal(self.call("GET", EVENTS, query={"pageToken": "4"})), (400, "invalid", "Invalid page token"))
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

    def pages(self, query, path=EVENTS, between=None):
        """Every page of a listing, following its tokens; `between(n)` runs after page n."""
        out, token = [], None
        for n in range(50):
            q = dict(query, **({"pageToken": token} if token else {}))
            status, page = self.call("GET", path, query=q)
            self.assertEqual(status, 200, page)
            out.append(page)
            token = page.get("nextPageToken")
            if not token:
                return out
            if between:
                between(n)
        self.fail("the listing did not end")

    def test_planned_limits_and_outages_on_every_kind(self):
        made = self.insert({"summary": "x", "start": at("2025-01-15T15:00:00Z"), "end": at("2025-01-15T16:00:00Z")})["id"]
        requests = {
            "list": ("GET", EVENTS, None, None), "get": ("GET", EVENTS + "/" + made, None, None),
            "insert": ("POST", EVENTS, {"start": at("2025-01-16T15:00:00Z"), "end": at("2025-01-16T16:00:00Z")}, None),
            "patch": ("PATCH", EVENTS + "/" + made, {"summary": "y"}, None),
            "token": ("POST", "/token", None, {"grant_type": "refresh_token", "client_id": "c", "client_secret": "s",
                                               "refresh_token": "r"}),
            "delete": ("DELETE", EVENTS + "/" + made, None, None),
        }
        steps = [({"status": 403, "reason": "rateLimitExceeded"}, 403, "usageLimits", "Rate Limit Exceeded"),
                 ({"status": 403, "reason": "userRateLimitExceeded", "retry_after": 2}, 403, "usageLimits",
                  "User Rate Limit Exceeded"),
                 ({"status": 429, "reason": "rateLimitExceeded"}, 429, "usageLimits", "Rate Limit Exceeded"),
                 ({"status": 500}, 500, "global", "Backend Error"),
                 ({"status": 503, "reason": "backendError"}, 503, "global", "Backend Error")]
        for kind, (method, path, body, form) in requests.items():
            with self.subTest(kind):
                self.s.configure({"plan": {kind: [s for s, *_ in steps]}})
                for step, status, domain, message in steps:
                    got, headers, answer = self.call(method, path, body, form=form, full=True)
                    self.assertEqual(got, status)
                    self.assertEqual(headers.get("Retry-After"), str(step["retry_after"]) if "retry_after" in step else None)
                    if kind == "token":
                        self.assertEqual(answer["error_description"], message)
                        continue
                    item = answer["error"]["errors"][0]
                    self.assertEqual((answer["error"]["code"], item["domain"], item["message"]), (status, domain, message))
                self.assertIn(self.call(method, path, body, form=form)[0], (200, 204))
        logged = [e for e in self.s.requests() if e["kind"] == "patch"]
        self.assertEqual([e.get("planned", {}).get("status") for e in logged], [403, 403, 429, 500, 503, None])
        self.assertTrue(all(a["at"] <= b["at"] for a, b in zip(logged, logged[1:])))

    def test_a_request_delayed_dropped_or_held(self):
        self.s.configure({"plan": {"insert": [{"delay": 0.3}, {"drop": "before"}, {"drop": "after"},
                                              {"hang": 0.3, "drop": "after"}]}})
        event = {"start": at("2025-01-16T15:00:00Z"), "end": at("2025-01-16T16:00:00Z")}
        started = time.monotonic()
        self.insert(dict(event, summary="late"))
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        for summary in ("never stored", "stored, unanswered", "stored, held"):
            with self.subTest(summary), self.assertRaises((http.client.HTTPException, ConnectionError, OSError)):
                self.call("POST", EVENTS, dict(event, summary=summary))
        stored = sorted(e["summary"] for e in self.stored())
        self.assertEqual(stored, ["late", "stored, held", "stored, unanswered"])

    def stored(self):
        return self.call("GET", "/standin/events", query={"calendarId": "primary"})[1]["items"]

    def test_tokens_expire_and_carry_their_scopes(self):
        def grant():
            return self.call("POST", "/token", form={"grant_type": "refresh_token", "client_id": "c",
                                                     "client_secret": "s", "refresh_token": "r"})[1]
        self.s.configure({"expires_in": 1})
        fresh = grant()
        self.assertEqual((fresh["expires_in"], fresh["scope"]), (1, "https://www.googleapis.com/auth/calendar.events"))
        self.assertEqual(self.call("GET", EVENTS, token=fresh["access_token"])[0], 200)
        time.sleep(1.2)
        self.assertEqual(self.refusal(self.call("GET", EVENTS, token=fresh["access_token"]))[:2], (401, "authError"))
        body = {"start": at("2025-01-16T15:00:00Z"), "end": at("2025-01-16T16:00:00Z")}
        cases = [("read-only", "https://www.googleapis.com/auth/calendar.readonly", 200, 403),
                 ("no calendar scope", "openid email", 403, 403),
                 ("the whole calendar", "https://www.googleapis.com/auth/calendar", 200, 200)]
        for what, scope, reads, writes in cases:
            with self.subTest(what):
                self.s.configure({"expires_in": 3599, "scope": scope})
                token = grant()["access_token"]
                self.assertEqual(self.call("GET", EVENTS, token=token)[0], reads)
                answer = self.call("POST", EVENTS, body, token=token)
                self.assertEqual(answer[0], writes)
                if writes == 403:
                    self.assertEqual(self.refusal(answer), (403, "insufficientPermissions",
                                                            "Request had insufficient authentication scopes."))

    def test_every_rule_google_expands(self):
        cases = [
            ("monthly on a day of the month", "2025-01-15T15:00:00Z", ["RRULE:FREQ=MONTHLY;BYMONTHDAY=15;COUNT=3"],
             ["20250115", "20250215", "20250315"]),
            ("monthly on the second Tuesday", "2025-01-14T15:00:00Z", ["RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=3"],
             ["20250114", "20250211", "20250311"]),
            ("monthly on the last Friday", "2025-01-31T15:00:00Z", ["RRULE:FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20250401T000000Z"],
             ["20250131", "20250228", "20250328"]),
            ("the 31st skips short months", "2025-01-31T15:00:00Z", ["RRULE:FREQ=MONTHLY;COUNT=3"],
             ["20250131", "20250331", "20250531"]),
            ("yearly", "2025-02-10T15:00:00Z", ["RRULE:FREQ=YEARLY;COUNT=2"], ["20250210", "20260210"]),
            ("every third day", "2025-01-13T15:00:00Z", ["RRULE:FREQ=DAILY;INTERVAL=3;COUNT=3"],
             ["20250113", "20250116", "20250119"]),
            ("an until date", "2025-01-13T15:00:00Z", ["RRULE:FREQ=DAILY;UNTIL=20250115"], ["20250113", "20250114", "20250115"]),
            ("an excluded and an added day", "2025-01-13T15:00:00Z",
             ["RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3", "EXDATE;TZID=America/Chicago:20250120T090000",
              "RDATE:20250122T150000Z"], ["20250113", "20250122", "20250127"]),
        ]
        window = {"timeMin": "2025-01-01T00:00:00Z", "timeMax": "2027-01-01T00:00:00Z"}
        for what, start, rules, days in cases:
            with self.subTest(what):
                self.s.configure({"events": {"primary": []}})
                series = self.insert(weekly(start=start, end=start.replace("T15:", "T16:"), rule=rules[0]) |
                                     {"recurrence": rules})["id"]
                # 09:00 in Chicago every time, whatever the offset of the day
                want = ["%s-%s-%sT09:00:00" % (d[:4], d[4:6], d[6:]) for d in days]
                items = self.listing(singleEvents="true", orderBy="startTime", **window)
                self.assertEqual([i["start"]["dateTime"][:19] for i in items], want)
                instances = [i for p in self.pages(window, EVENTS + "/" + series + "/instances") for i in p["items"]]
                self.assertEqual([i["id"] for i in instances], [i["id"] for i in items])
        for rule in ("RRULE:FREQ=MONTHLY;BYDAY=9TU", "RRULE:FREQ=WEEKLY;COUNT=2;UNTIL=20250301T000000Z",
                     "EXDATE:2025-01-20", "RRULE:FREQ=FORTNIGHTLY"):
            with self.subTest(rule):
                self.assertEqual(self.refusal(self.call("POST", EVENTS, weekly(rule=rule)))[:2], (400, "invalid"))

    def test_instances_keep_their_edits_and_cancellations(self):
        series = self.insert(weekly(rule="RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3"))["id"]
        second, third = series + "_20250120T150000Z", series + "_20250127T150000Z"
        self.call("PATCH", EVENTS + "/" + second, {"summary": "Booked"})
        self.call("DELETE", EVENTS + "/" + third)
        path = EVENTS + "/" + series + "/instances"
        listed = self.pages({})[0]["items"]
        self.assertEqual([(i["id"], i["summary"]) for i in self.pages({}, path)[0]["items"]],
                         [(series + "_20250113T150000Z", "Open"), (second, "Booked")])
        shown = self.pages({"showDeleted": "true"}, path)[0]["items"]
        self.assertEqual([(i["id"], i["status"]) for i in shown][2], (third, "cancelled"))
        self.assertEqual(shown[1]["originalStartTime"]["dateTime"], "2025-01-20T09:00:00-06:00")
        self.assertEqual(sorted(i["id"] for i in listed), sorted([series, second, third]))
        # A deleted series: with showDeleted and singleEvents, its instances as cancelled, never the series.
        self.call("DELETE", EVENTS + "/" + series)
        deleted = self.listing(singleEvents="true", showDeleted="true")
        self.assertEqual({i["status"] for i in deleted}, {"cancelled"})
        self.assertNotIn(series, [i["id"] for i in deleted])
        self.assertEqual(len(deleted), 3)
        self.assertEqual(self.listing(singleEvents="true"), [])

    def test_pages_short_empty_and_steady_while_the_calendar_changes(self):
        ids = [self.insert({"summary": "e%d" % i, "start": at("2025-01-1%dT15:00:00Z" % i),
                            "end": at("2025-01-1%dT16:00:00Z" % i)})["id"] for i in range(6)]
        query = {"maxResults": "2", "singleEvents": "true", "orderBy": "startTime"}
        self.s.configure({"plan": {"list": [{"short": 0}, {"short": 1}, {"pass": True}]}})
        got = self.pages(query)
        self.assertEqual([len(p["items"]) for p in got], [0, 1, 2, 2, 1])
        self.assertEqual([i["id"] for p in got for i in p["items"]], ids)
        self.assertEqual(len({p.get("nextPageToken") for p in got}), len(got))

        def change(n):
            if n == 0:  # one before the cursor, one after; the first event of the next page goes
                self.insert({"summary": "early", "start": at("2025-01-09T15:00:00Z"), "end": at("2025-01-09T16:00:00Z")})
                self.insert({"summary": "late", "start": at("2025-01-19T15:00:00Z"), "end": at("2025-01-19T16:00:00Z")})
                self.call("DELETE", EVENTS + "/" + ids[2])
        seen = [i["summary"] for p in self.pages(query, between=change) for i in p["items"]]
        self.assertEqual(seen, ["e0", "e1", "e3", "e4", "e5", "late"])
        self.assertEqual(self.listing(maxResults="2500", singleEvents="true")[0]["summary"], "early")

    def test_patch_merges_etags_guard_and_search_takes_words(self):
        made = self.insert({"summary": "Shoot for Smith", "location": "12 Elm St", "attendees": [{"email": "ann@example.com"}],
                            "start": at("2025-01-15T15:00:00Z", **CHICAGO), "end": at("2025-01-15T16:00:00Z", **CHICAGO)})
        path = EVENTS + "/" + made["id"]
        status, patched = self.call("PATCH", path, {"start": {"dateTime": "2025-01-15T14:00:00Z"}, "description": "x"})
        self.assertEqual((status, patched["start"]), (200, {"dateTime": "2025-01-15T08:00:00-06:00", "timeZone": "America/Chicago"}))
        self.assertEqual(patched["location"], "12 Elm St")
        self.assertEqual(self.call("PATCH", path, {"location": None})[1].get("location"), None)
        stale = made["etag"]
        current = self.call("GET", path)[1]["etag"]
        self.assertEqual(self.refusal(self.call("PATCH", path, {"summary": "z"}, headers={"If-Match": stale})),
                         (412, "conditionNotMet", "Precondition Failed"))
        self.assertEqual(self.call("PATCH", path, {"summary": "Shoot for Smith"}, headers={"If-Match": current})[0], 200)
        self.assertEqual(self.refusal(self.call("DELETE", path, headers={"If-Match": stale}))[0], 412)
        for q, found in (("smith", True), ("mit", False), ("SMITH shoot", True), ("ann", True), ("example.com", True),
                         ("shoot jones", False)):
            with self.subTest(q=q):
                self.assertEqual(bool(self.listing(q=q)), found)

    def test_the_stored_events_are_readable_as_kept(self):
        made = self.insert(weekly())
        self.call("PATCH", EVENTS + "/" + made["id"] + "_20250120T150000Z", {"summary": "Booked"})
        stored = {e["id"]: e for e in self.stored()}
        self.assertEqual(stored[made["id"]]["start"], {"dateTime": "2025-01-13T15:00:00Z", "timeZone": "America/Chicago"})
        self.assertEqual(stored[made["id"] + "_20250120T150000Z"]["summary"], "Booked")
        self.assertEqual([e for e in self.s.requests() if e["path"] == "/standin/events"], [])


if __name__ == "__main__":
    unittest.main()
