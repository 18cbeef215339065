#!/usr/bin/python3
"""Stand-in for Google's OAuth 2.0 token endpoint and the Calendar v3 events API, refusing what
Google refuses and answering in Google's error form.

Usage: google_standin.py LOG
Listens on 127.0.0.1 at a free port (plain http) and prints the port on its first line.
Every request is appended to LOG as one JSON line: method, path, query (pairs in order),
raw_query (the query string as sent), the Authorization header, the request kind, `at` (the
arrival time in seconds), the plan step that answered it (`planned`, when one did), and the form
fields (pairs in order) or the JSON body, with raw_body (the body text as sent).

  POST /token                        refresh_token grant; answers access_token, expires_in, scope.
                                     Without client_id or client_secret: 401 invalid_client; an
                                     unknown refresh token: 400 invalid_grant.
  GET  /calendar/v3/calendars/{calendarId}/events                 list (maxResults, pageToken,
                                     timeMin, timeMax, q, singleEvents, orderBy, showDeleted,
                                     timeZone)
  POST /calendar/v3/calendars/{calendarId}/events                 insert
  GET|PATCH|DELETE /calendar/v3/calendars/{calendarId}/events/{eventId}   (If-Match honoured)
  GET  /calendar/v3/calendars/{calendarId}/events/{eventId}/instances     a series' instances
  GET  /standin/events?calendarId=primary    (test only) the events as the calendar keeps them

The calendar keeps its events: a series (`recurrence` lines RRULE, EXRULE, RDATE, EXDATE; see
google_recurrence.py) is listed once, or with singleEvents=true as its instances over the window
(`<seriesId>_<UTC start as YYYYMMDDTHHMMSSZ>`, or `_YYYYMMDD` for all-day series, with
`recurringEventId` and `originalStartTime`). A patch of an instance makes it an exception; a
deleted instance is kept as a cancelled exception; a deleted series takes its changed instances
with it. Deleted events keep status "cancelled": a read still answers them, a second delete
answers 410. showDeleted lists them: with singleEvents, the cancelled instances and a deleted
series' instances, never the series itself. Times are answered with the calendar's offset
(America/Chicago unless `time_zone` says otherwise, or the listing's `timeZone`), each keeping its
own `timeZone`, and the listing names the zone it used. Every event carries its `eventType`
("default", or as kept: outOfOffice, focusTime, workingLocation, ...), and `eventTypes` (repeatable)
lists only those types; without it every type is listed, as Google does. A patch merges
objects member by member (null removes a member; lists are replaced). `q` matches whole words of
the summary, description, location and the attendees' names and addresses.

Pages: maxResults (default 250) may be at most 2500, and a page may hold fewer (see `short`); a
page token names the last event given, so it stays good when the calendar changes between pages
(nothing repeated or skipped).

Every Calendar request needs an access token this endpoint issued and that has not expired
(`expires_in`), or one of `access_tokens`; any other is refused with 401 authError. A token
without a calendar scope (`scope` of the grant) is refused with 403 insufficientPermissions.

POST /standin/config with a JSON object changes the behaviour (keys merge into the config):
  refresh_tokens   refresh tokens the endpoint accepts (default: any); others get invalid_grant
  clients          {client_id: client_secret} the endpoint knows (default: any non-empty pair)
  token_delay      seconds to wait before answering a token request
  expires_in       lifetime given to new access tokens (default 3599)
  scope            the scopes (space-separated) granted to new access tokens
  access_tokens    further access tokens the Calendar API accepts, without an expiry
  revoked          access tokens the server revoked: refused with 401 authError from then on,
                   however they were issued
  per_second       the Calendar API's budget of requests in any one second (default none); a
                   request past it gets 403 rateLimitExceeded, as a burst does at Google
  events           {calendarId: [event, ...]} replacing a calendar's events, kept as given
                   (a test's starting state is not checked)
  time_zone        the calendar's own zone (default America/Chicago): times are answered with its
                   offset, and all-day dates are its days
  page_size        default maxResults of a listing (default 250)
  page_cap         most items on one page whatever maxResults asks (default none)
  pages            {pageToken: JSON text}: listings answer these texts verbatim ("" is the
                   first page), for benchmarks that must not wait for the stand-in
  fail             [{"method", "path", "status", "body"}]: the next matching request is refused
                   with that status and body (a JSON value, or a text sent as text/plain);
                   "skip": n lets the first n matching requests through
  plan             {kind: [step, ...]}: each request of that kind (token, list, instances, get,
                   insert, patch, delete) takes the next step of its list; an emptied list
                   answers normally again. A step holds any of:
                     delay: s         wait s seconds first
                     status, reason   answer this refusal instead, in Google's form for the
                                      reason (rateLimitExceeded, userRateLimitExceeded,
                                      quotaExceeded, backendError, ...); body: a verbatim body
                     retry_after: s   with it, a Retry-After header
                     short: n         (list, instances) at most n items on this page
                     drop: "before" | "after"   close the connection without an answer, before
                                      the request is carried out or after it was
                     hang: s          hold the connection s seconds without an answer (after
                                      carrying the request out when drop is "after"), then drop
                     pass: true       answer normally
"""
import base64
import datetime
import http.server
import json
import re
import sys
import threading
import time
import urllib.parse
import uuid

from google_recurrence import (UTC, calendar_zone, copy, end_of, first_local, instance_start, instance_suffix,
                               instant, make_instance, occurrences, parse_date, parse_rfc3339, read_rule,
                               set_calendar_zone, start_of, utc_text, zone)
from standin_http import CrossOrigin

# Expansion stops here when a listing names no end: Google too lists a bounded stretch.
HORIZON = datetime.timedelta(days=2 * 366)
MAX_PAGE = 2500
CALENDAR_SCOPES = {"https://www.googleapis.com/auth/calendar", "https://www.googleapis.com/auth/calendar.events"}
READ_SCOPES = CALENDAR_SCOPES | {"https://www.googleapis.com/auth/calendar.readonly",
                                 "https://www.googleapis.com/auth/calendar.events.readonly"}

log_path = sys.argv[1] if len(sys.argv) > 1 else "/dev/null"
lock = threading.Lock()
config = {"refresh_tokens": None, "clients": None, "token_delay": 0, "expires_in": 3599, "access_tokens": [], "revoked": [],
          "per_second": None,
          "page_size": 250, "fail": [], "plan": {}, "scope": "https://www.googleapis.com/auth/calendar.events"}
issued = {}  # access token: (monotonic expiry, scopes)
recent = []  # arrival times of the Calendar API's requests within the last second
calendars = {"primary": {}}

STATUS_NAMES = {400: "INVALID_ARGUMENT", 401: "UNAUTHENTICATED", 403: "PERMISSION_DENIED", 404: "NOT_FOUND",
                409: "ALREADY_EXISTS", 410: "GONE", 412: "FAILED_PRECONDITION", 429: "RESOURCE_EXHAUSTED",
                500: "INTERNAL", 503: "UNAVAILABLE"}
# reason: (domain, message of the item, message of the answer when it differs)
REASONS = {
    "rateLimitExceeded": ("usageLimits", "Rate Limit Exceeded", None),
    "userRateLimitExceeded": ("usageLimits", "User Rate Limit Exceeded", None),
    "quotaExceeded": ("usageLimits", "Calendar usage limits exceeded.", None),
    "dailyLimitExceeded": ("usageLimits", "Daily Limit Exceeded", None),
    "backendError": ("global", "Backend Error", None),
    "insufficientPermissions": ("global", "Insufficient Permission", "Request had insufficient authentication scopes."),
    "forbidden": ("global", "Forbidden", None),
    "notFound": ("global", "Not Found", None),
    "conditionNotMet": ("global", "Precondition Failed", None),
}


class Refusal(Exception):
    """A request Google refuses: the status and the body of its answer."""

    def __init__(self, status, body, headers=None):
        super().__init__(status)
        self.status, self.body, self.headers = status, body, headers or {}


def google_error(code, message, reason, status=None, domain="global", top=None, **where):
    item = {"message": message, "domain": domain, "reason": reason}
    item.update(where)
    return {"error": {"code": code, "message": top or message, "errors": [item],
                      "status": status or STATUS_NAMES.get(code, "UNKNOWN")}}


def reason_error(code, reason):
    domain, message, top = REASONS.get(reason, ("global", reason, None))
    return google_error(code, message, reason, domain=domain, top=top)


def bad_request(message, reason="invalid", **where):
    return Refusal(400, google_error(400, message, reason, "INVALID_ARGUMENT", **where))


NOT_FOUND = (404, google_error(404, "Not Found", "notFound", "NOT_FOUND"))
UNAUTHENTICATED = (401, google_error(
    401, "Invalid Credentials", "authError", "UNAUTHENTICATED", location="Authorization", locationType="header",
    top="Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other "
        "valid authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project."))
INSUFFICIENT_SCOPE = (403, reason_error(403, "insufficientPermissions"))
PRECONDITION = google_error(412, "Precondition Failed", "conditionNotMet", location="If-Match", locationType="header")
TIME_RANGE_EMPTY = "The specified time range is empty."


def stamp():
    return datetime.datetime.now(UTC).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def check_times(event):
    """Refuses the start and end Google refuses."""
    kinds = []
    for key in ("start", "end"):
        t = event.get(key)
        if not isinstance(t, dict) or not ("dateTime" in t or "date" in t):
            raise bad_request("Missing %s time." % key, "required")
        if "dateTime" in t and "date" in t and t["date"] is not None and t["dateTime"] is not None:
            raise bad_request("Invalid %s time." % key)
        if t.get("timeZone") is not None and zone(t["timeZone"]) is None:
            raise bad_request("Invalid time zone definition for %s time." % key)
        if "dateTime" in t and t["dateTime"] is not None:
            at = parse_rfc3339(t["dateTime"], need_offset=False)
            if at is None:
                raise bad_request("Invalid %s time." % key)
            if at.tzinfo is None and not t.get("timeZone"):
                raise bad_request("Missing time zone definition for %s time." % key, "required")
            kinds.append("dateTime")
        else:
            if parse_date(t.get("date")) is None:
                raise bad_request("Invalid %s time." % key)
            kinds.append("date")
    if kinds[0] != kinds[1]:
        raise bad_request("Start and end times must either both be date or both be dateTime.")
    begin, end = instant(event["start"]), instant(event["end"])
    if end < begin or (kinds[0] == "date" and end == begin):
        raise bad_request(TIME_RANGE_EMPTY, "timeRangeEmpty")
    if event.get("recurrence") is not None:
        if event.get("recurringEventId"):
            raise bad_request("Invalid recurrence rule.")
        if not isinstance(event["recurrence"], list):
            raise bad_request("Invalid value for: recurrence")
        if kinds[0] == "dateTime":
            for key in ("start", "end"):
                if not event[key].get("timeZone"):
                    raise bad_request("Missing time zone definition for %s time." % key, "required")
        if read_rule(event) is False:
            raise bad_request("Invalid recurrence rule.")


def find_instance(events, event_id):
    """The not yet changed instance that `event_id` names, or None."""
    series_id, sep, suffix = event_id.rpartition("_")
    series = events.get(series_id) if sep else None
    if not series or not series.get("recurrence") or series.get("status") == "cancelled" or read_rule(series) is False:
        return None
    wanted, until = instance_start(suffix)
    if wanted is None:
        return None
    for start in occurrences(series, until):
        if start == wanted:
            return make_instance(series, start)
    return None


def merged(stored, change):
    """A patch as Google applies it: objects merge member by member, null removes, the rest replaces."""
    out = copy(stored)
    for key, value in change.items():
        if value is None:
            out.pop(key, None)
        elif isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merged(out[key], value)
        else:
            out[key] = copy(value)
    return out


WORD = re.compile(r"\w+")


def search_text(event):
    parts = [str(event.get(k) or "") for k in ("summary", "description", "location")]
    for person in event.get("attendees") or []:
        if isinstance(person, dict):
            parts += [str(person.get("displayName") or ""), str(person.get("email") or "")]
    return set(WORD.findall(" ".join(parts).lower()))


def encode_token(n, key):
    return base64.urlsafe_b64encode(json.dumps([n, key]).encode()).decode().rstrip("=")


def decode_token(token):
    try:
        n, key = json.loads(base64.urlsafe_b64decode(token + "=" * (-len(token) % 4)))
        if isinstance(n, int) and isinstance(key, list) and len(key) == 2 and all(isinstance(k, str) for k in key):
            return n, tuple(key)
    except (ValueError, TypeError):
        pass
    raise bad_request("Invalid page token", location="pageToken", locationType="parameter")


def shown(event, tz):
    """The event as Google answers it: every dateTime with the offset of `tz`, its `eventType`
    ("default" unless kept otherwise), and no empty title, description or location (Google leaves
    empty fields out)."""
    out = json.loads(json.dumps(event))
    if out.get("status") != "cancelled" or "start" in out:
        out.setdefault("eventType", "default")
    for key in ("summary", "description", "location"):
        if out.get(key) == "":
            del out[key]
    for key in ("start", "end", "originalStartTime"):
        t = out.get(key)
        if isinstance(t, dict) and isinstance(t.get("dateTime"), str):
            at = instant(t)
            if at is not None:
                t["dateTime"] = at.astimezone(tz).isoformat(timespec="seconds").replace("+00:00", "Z")
    return out


def cancelled_stub(event):
    stub = {k: event[k] for k in ("kind", "etag", "id", "recurringEventId", "originalStartTime") if k in event}
    stub["status"] = "cancelled"
    return stub


KINDS = {("GET", 6): "list", ("POST", 6): "insert", ("GET", 7): "get", ("PATCH", 7): "patch",
         ("DELETE", 7): "delete", ("PUT", 7): "update", ("GET", 8): "instances"}


class Handler(CrossOrigin, http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self, extra):
        url = urllib.parse.urlsplit(self.path)
        entry = {"method": self.command, "path": url.path,
                 "query": urllib.parse.parse_qsl(url.query, keep_blank_values=True), "raw_query": url.query,
                 "authorization": self.headers.get("Authorization"), "kind": self.kind, "at": time.time()}
        if self.headers.get("If-Match") is not None:
            entry["if_match"] = self.headers.get("If-Match")
        if self.step is not None:
            entry["planned"] = self.step
        entry.update(extra)
        with lock, open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body=None, text=None, headers=None):
        step = self.step or {}
        if step.get("drop") == "after":
            time.sleep(step.get("hang") or 0)
            self.close_connection = True
            return
        data = b""
        ctype = None
        if body is not None:
            data = json.dumps(body).encode()
            ctype = "application/json; charset=UTF-8"
        elif text is not None:
            data = text.encode()
            ctype = "text/plain"
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def planned_failure(self, path):
        with lock:
            for i, f in enumerate(config["fail"]):
                if f.get("method", self.command) == self.command and f.get("path", path) in path:
                    if f.get("skip", 0) > 0:
                        f["skip"] -= 1
                        continue
                    return config["fail"].pop(i)
        return None

    def next_step(self):
        with lock:
            steps = config["plan"].get(self.kind) if self.kind else None
            return steps.pop(0) if steps else None

    def planned_answer(self):
        """Carries out the step's part before the request; True when that answered it."""
        step = self.step
        if not step:
            return False
        if step.get("delay"):
            time.sleep(step["delay"])
        if step.get("drop") == "before":
            time.sleep(step.get("hang") or 0)
            self.close_connection = True
            return True
        if step.get("hang") and step.get("drop") != "after":
            time.sleep(step["hang"])
            self.close_connection = True
            return True
        if "status" not in step:
            return False
        headers = {"Retry-After": str(step["retry_after"])} if "retry_after" in step else {}
        if "body" in step:
            b = step["body"]
            self.reply(step["status"], body=None if isinstance(b, str) else b, text=b if isinstance(b, str) else None,
                       headers=headers)
        elif self.kind == "token":
            self.reply(step["status"], {"error": step.get("reason") or "temporarily_unavailable",
                                        "error_description": REASONS.get(step.get("reason") or "backendError")[1]},
                       headers=headers)
        else:
            self.reply(step["status"], reason_error(step["status"], step.get("reason") or "backendError"), headers=headers)
        return True

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        raw = self.read_body()
        self.step = None
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")]
        if url.path.startswith("/standin/"):
            return self.test_route(url, raw)
        if url.path == "/token":
            self.kind = "token"
        elif len(parts) in (6, 7, 8) and parts[1:4] == ["calendar", "v3", "calendars"] and parts[5] == "events" and \
                (len(parts) != 8 or parts[7] == "instances"):
            self.kind = KINDS.get((self.command, len(parts)))
        else:
            self.kind = None
        self.step = self.next_step()
        if url.path == "/token":
            form = urllib.parse.parse_qsl(raw.decode(errors="replace"), keep_blank_values=True)
            self.record({"form": form})
            if self.planned_answer():
                return None
            if self.command != "POST":
                return self.reply(405, {"error": "invalid_request", "error_description": "Method not allowed."})
            return self.token(dict(form))
        body = None
        if raw:
            try:
                body = json.loads(raw)
            except ValueError:
                body = raw.decode(errors="replace")
        self.record({"body": body, "raw_body": raw.decode(errors="replace") if raw else None})
        if self.planned_answer():
            return None
        failure = self.planned_failure(url.path)
        if failure:
            b = failure.get("body")
            return self.reply(failure.get("status", 400), body=None if isinstance(b, str) else b,
                              text=b if isinstance(b, str) else None)
        if self.kind is None and not (len(parts) in (6, 7) and parts[1:4] == ["calendar", "v3", "calendars"]
                                      and parts[5] == "events"):
            return self.reply(*NOT_FOUND)
        refused = self.refused_token()
        if refused:
            return self.reply(*refused)
        if self.over_budget():
            return self.reply(403, reason_error(403, "rateLimitExceeded"))
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        try:
            with lock:
                events = calendars.get(parts[4])
                if events is None:
                    return self.reply(*NOT_FOUND)
                if self.kind == "list":
                    return self.listing(events, query)
                if self.kind == "insert":
                    return self.insert(events, body)
                if self.kind == "instances":
                    return self.instances(events, parts[6], query)
                if self.kind in ("get", "patch", "delete"):
                    return self.one(events, parts[6], body, query)
        except Refusal as r:
            return self.reply(r.status, r.body, headers=r.headers)
        return self.reply(405, google_error(405, "Method Not Allowed", "httpMethodNotAllowed", "METHOD_NOT_ALLOWED"))

    def test_route(self, url, raw):
        self.kind = None
        if url.path == "/standin/config" and self.command == "POST":
            with lock:
                change = json.loads(raw)
                for cal, events in change.pop("events", {}).items():
                    # Google gives every event resource an etag.
                    calendars[cal] = {e["id"]: dict(e, etag=e.get("etag") or "\"%d-%d\"" % (time.time_ns(), n))
                                      for n, e in enumerate(events)}
                if "pages" in change:
                    change["pages"] = {k: v.encode() for k, v in change["pages"].items()}
                config["plan"].update(change.pop("plan", {}))
                if "time_zone" in change:
                    set_calendar_zone(change.pop("time_zone"))
                config.update(change)
            return self.reply(200, {})
        if url.path == "/standin/events" and self.command == "GET":
            query = dict(urllib.parse.parse_qsl(url.query))
            with lock:
                stored = copy(list(calendars.get(query.get("calendarId", "primary"), {}).values()))
            return self.reply(200, {"items": stored})
        return self.reply(*NOT_FOUND)

    @staticmethod
    def over_budget():
        """Whether this request goes past the per-second budget (counted, answered or not)."""
        with lock:
            if not config["per_second"]:
                return False
            now = time.monotonic()
            recent[:] = [t for t in recent if now - t < 1.0]
            recent.append(now)
            return len(recent) > config["per_second"]

    def refused_token(self):
        """The refusal of the request's access token, None when it may go on."""
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else None
        with lock:
            if token in config["revoked"]:
                return UNAUTHENTICATED
            if token in config["access_tokens"]:
                return None
            grant = issued.get(token)
        if grant is None or grant[0] <= time.monotonic():
            return UNAUTHENTICATED
        if not grant[1] & (READ_SCOPES if self.kind in ("list", "get", "instances") else CALENDAR_SCOPES):
            return INSUFFICIENT_SCOPE
        return None

    # -- OAuth ---------------------------------------------------------------------------------
    def token(self, form):
        delay = config["token_delay"]
        if delay:
            time.sleep(delay)
        grant = form.get("grant_type")
        if grant != "refresh_token":
            return self.reply(400, {"error": "unsupported_grant_type", "error_description": "Invalid grant_type: " + (grant or "")})
        client, secret = form.get("client_id"), form.get("client_secret")
        clients = config["clients"]
        if not client or not secret or (clients is not None and clients.get(client) != secret):
            return self.reply(401, {"error": "invalid_client", "error_description": "The OAuth client was not found."
                                    if not client or (clients is not None and client not in clients) else "Unauthorized"})
        refresh = form.get("refresh_token")
        accepted = config["refresh_tokens"]
        if not refresh or (accepted is not None and refresh not in accepted):
            return self.reply(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
        access = "ya29.standin-" + uuid.uuid4().hex
        lifetime = config["expires_in"]
        with lock:
            issued[access] = (time.monotonic() + lifetime, set(config["scope"].split()))
        return self.reply(200, {"access_token": access, "expires_in": lifetime, "scope": config["scope"],
                                "token_type": "Bearer"})

    # -- Calendar ------------------------------------------------------------------------------
    def listing(self, events, query, only=None):
        # eventTypes may be repeated: every value counts
        types = {v for k, v in urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query) if k == "eventTypes"}
        pages = config.get("pages")
        if pages and only is None:
            data = pages.get(query.get("pageToken", ""))
            if data is None:
                raise bad_request("Invalid page token")
            self.send_response(200)
            self.send_header("Content-Type", "application/json; charset=UTF-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return None
        window = {}
        for key in ("timeMin", "timeMax"):
            if key in query:
                at = parse_rfc3339(query[key])
                if at is None:
                    raise bad_request("Bad Request", "badRequest")
                window[key] = at.astimezone(UTC)
        if "timeMin" in window and "timeMax" in window and window["timeMin"] >= window["timeMax"]:
            raise bad_request(TIME_RANGE_EMPTY, "timeRangeEmpty")
        single = only is not None or query.get("singleEvents", "false").lower() == "true"
        deleted = query.get("showDeleted", "false").lower() == "true"
        order = query.get("orderBy") if only is None else None
        if order not in (None, "startTime", "updated"):
            raise bad_request("Invalid value for: orderBy", location="orderBy", locationType="parameter")
        if order == "startTime" and not single:
            raise bad_request("The requested ordering is not available for the particular query.", "badRequest")
        tz = zone(query["timeZone"]) if query.get("timeZone") else calendar_zone()
        if tz is None:
            raise bad_request("Invalid time zone definition.", "invalid")
        size = config["page_size"]
        if query.get("maxResults"):
            try:
                size = int(query["maxResults"])
            except ValueError:
                size = 0
            if not 1 <= size <= MAX_PAGE:
                raise bad_request("Invalid value '%s'. Values must be within the range: [1, 2500]" % query["maxResults"],
                                  location="maxResults", locationType="parameter")
        if config.get("page_cap"):
            size = min(size, config["page_cap"])
        if self.step and "short" in self.step:
            size = min(size, self.step["short"])
        cursor = decode_token(query["pageToken"]) if query.get("pageToken") else (0, None)

        low = window.get("timeMin")
        high = window.get("timeMax")
        until = high or (low or datetime.datetime.now(UTC)) + HORIZON

        def overlaps(e):
            if "start" not in e:  # a cancelled instance: where it would have been
                at = instant(e.get("originalStartTime"))
                return at is None or ((low is None or at >= low) and (high is None or at < high))
            return (low is None or end_of(e) > low) and (high is None or start_of(e) < high)

        items = []
        used = set()
        for e in events.values():
            if e.get("recurringEventId") or (only is not None and e["id"] != only):
                continue
            cancelled = e.get("status") == "cancelled"
            if e.get("recurrence") and read_rule(e) is not False and (single or not cancelled):
                made = []
                for start in occurrences(e, until):
                    iid = e["id"] + "_" + instance_suffix(start)
                    used.add(iid)
                    made.append(events.get(iid) or make_instance(e, start))
                if single:
                    # A deleted series: its instances are cancelled too, and listed only as such.
                    made = [cancelled_stub(i) if cancelled else i for i in made]
                    items += [i for i in made if i.get("status") != "cancelled" or deleted]
                elif any(overlaps(i) for i in made if i.get("status") != "cancelled"):
                    items.append(e)
            elif not cancelled or deleted:
                items.append(e)
        for e in events.values():
            if not e.get("recurringEventId") or (single and e["id"] in used):
                continue
            if only is not None and e["recurringEventId"] != only:
                continue
            # Without singleEvents Google lists the changed and the cancelled instances too.
            if e.get("status") == "cancelled" and single and not deleted:
                continue
            items.append(e)
        items = [e for e in items if overlaps(e) or (not single and e.get("recurrence"))]
        if types:
            items = [e for e in items if e.get("eventType", "default") in types]
        if query.get("q"):
            words = WORD.findall(query["q"].lower())
            items = [e for e in items if set(words) <= search_text(e)]

        def key(e):
            if order == "updated":
                return (e.get("updated", ""), e["id"])
            at = start_of(e) if "start" in e else instant(e.get("originalStartTime"))
            return ((at or datetime.datetime.min.replace(tzinfo=UTC)).astimezone(UTC).isoformat(), e["id"])

        items.sort(key=key)
        n, after = cursor
        rest = [e for e in items if after is None or key(e) > after]
        page_items = rest[:size]
        page = {"kind": "calendar#events", "etag": "\"standin\"", "summary": "primary", "updated": stamp(),
                "timeZone": tz.key, "accessRole": "owner", "defaultReminders": [],
                "items": [shown(e, tz) for e in page_items]}
        if len(rest) > len(page_items):
            page["nextPageToken"] = encode_token(n + 1, list(key(page_items[-1])) if page_items else after or ["", ""])
        return self.reply(200, page)

    def instances(self, events, event_id, query):
        series = events.get(event_id)
        if series is None or series.get("recurringEventId"):
            raise Refusal(*NOT_FOUND)
        if not series.get("recurrence"):
            raise bad_request("The event is not a recurring event.", "badRequest")
        return self.listing(events, query, only=event_id)

    def insert(self, events, body):
        if not isinstance(body, dict):
            raise bad_request("Bad Request", "badRequest")
        event = {k: v for k, v in body.items() if k not in ("kind", "etag", "htmlLink", "created", "updated")}
        if "id" in body:
            if not isinstance(body["id"], str) or not re.fullmatch(r"[a-v0-9]{5,1024}", body["id"]):
                raise bad_request("Invalid resource id value.")
            if body["id"] in events:
                raise Refusal(409, google_error(409, "The requested identifier already exists.", "duplicate", "ALREADY_EXISTS"))
        else:
            event["id"] = uuid.uuid4().hex
        check_times(event)
        event.setdefault("status", "confirmed")
        event["kind"] = "calendar#event"
        event["etag"] = "\"%d\"" % time.time_ns()
        event["htmlLink"] = "https://www.google.com/calendar/event?eid=" + event["id"]
        event["iCalUID"] = event["id"] + "@google.com"
        event["created"] = event["updated"] = stamp()
        event["sequence"] = 0
        events[event["id"]] = event
        return self.reply(200, shown(event, calendar_zone()))

    def one(self, events, event_id, body, query):
        tz = zone(query["timeZone"]) if query.get("timeZone") and zone(query["timeZone"]) else calendar_zone()
        stored = events.get(event_id)
        event = stored or find_instance(events, event_id)
        if event is None:
            raise Refusal(*NOT_FOUND)
        if self.command == "GET":
            return self.reply(200, shown(event, tz))
        match = self.headers.get("If-Match")
        if match and match.strip() != "*" and match.strip() != event.get("etag"):
            raise Refusal(412, PRECONDITION)
        if self.command == "DELETE":
            if event.get("status") == "cancelled":
                raise Refusal(410, google_error(410, "Resource has been deleted", "deleted", "GONE"))
            if event.get("recurringEventId"):
                events[event_id] = cancelled_stub(event)
            else:
                event["status"] = "cancelled"
                event["updated"] = stamp()
                event["etag"] = "\"%d\"" % time.time_ns()
                for other in list(events.values()):
                    if other.get("recurringEventId") == event_id:
                        del events[other["id"]]
            self.reply(204)
            return None
        if not isinstance(body, dict):
            raise bad_request("Bad Request", "badRequest")
        change = {k: v for k, v in body.items() if k not in ("id", "kind", "etag", "htmlLink", "created", "updated",
                                                               "iCalUID", "recurringEventId", "originalStartTime")}
        changed = merged(event, change)
        if event.get("recurringEventId") and body.get("recurrence"):
            raise bad_request("Invalid recurrence rule.")
        if changed.get("status") == "cancelled" and event.get("recurringEventId") and "start" not in changed:
            changed = cancelled_stub(changed)
        else:
            check_times(changed)
        changed["updated"] = stamp()
        changed["etag"] = "\"%d\"" % time.time_ns()
        if "start" in body or "end" in body:
            changed["sequence"] = int(changed.get("sequence", 0)) + 1
        events[event_id] = changed
        return self.reply(200, shown(changed, tz))

    do_GET = do_POST = do_PATCH = do_DELETE = do_PUT = handle_any


if __name__ == "__main__":
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()
