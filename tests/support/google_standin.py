#!/usr/bin/python3
"""Stand-in for Google's OAuth 2.0 token endpoint and the Calendar v3 events API, refusing what
Google refuses and answering in Google's error form.

Usage: google_standin.py LOG
Listens on 127.0.0.1 at a free port (plain http) and prints the port on its first line.
Every request is appended to LOG as one JSON line: method, path, query (pairs in order),
raw_query (the query string as sent), the Authorization header, and the form fields (pairs in
order) or the JSON body, with raw_body (the body text as sent).

  POST /token                        refresh_token grant; answers access_token, expires_in.
                                     Without client_id or client_secret: 401 invalid_client; an
                                     unknown refresh token: 400 invalid_grant.
  GET  /calendar/v3/calendars/{calendarId}/events                 list (maxResults, pageToken,
                                     timeMin, timeMax, q, singleEvents, orderBy, showDeleted,
                                     timeZone)
  POST /calendar/v3/calendars/{calendarId}/events                 insert
  GET|PATCH|DELETE /calendar/v3/calendars/{calendarId}/events/{eventId}

The calendar keeps its events: a series (`recurrence` with an RRULE of FREQ=WEEKLY or DAILY,
BYDAY, INTERVAL, COUNT, UNTIL) is listed once, or with singleEvents=true as its instances over
the window (`<seriesId>_<UTC start as YYYYMMDDTHHMMSSZ>`, or `_YYYYMMDD` for all-day series,
with `recurringEventId` and `originalStartTime`). As Google does, the series' start is always
its first instance, and COUNT counts the instances the rule itself makes. A patch of an
instance makes it an exception; a deleted instance is kept as a cancelled exception, listed
only without singleEvents; a deleted series takes its changed instances with it. Deleted
events keep status "cancelled": a read still answers them, a second delete answers 410. Times are answered with the calendar's offset (America/Chicago, or
the listing's `timeZone`), each keeping its own `timeZone`.

Every Calendar request needs an access token this endpoint issued (or one of `access_tokens`);
any other is refused with 401 authError.

POST /standin/config with a JSON object changes the behaviour (keys merge into the config):
  refresh_tokens   refresh tokens the endpoint accepts (default: any); others get invalid_grant
  clients          {client_id: client_secret} the endpoint knows (default: any non-empty pair)
  token_delay      seconds to wait before answering a token request
  expires_in       lifetime given to new access tokens (default 3599)
  access_tokens    further access tokens the Calendar API accepts
  events           {calendarId: [event, ...]} replacing a calendar's events, kept as given
                   (a test's starting state is not checked)
  page_size        default maxResults of a listing (default 250)
  page_cap         most items on one page whatever maxResults asks (default none)
  pages            {pageToken: JSON text}: listings answer these texts verbatim ("" is the
                   first page), for benchmarks that must not wait for the stand-in
  fail             [{"method", "path", "status", "body"}]: the next matching request is refused
                   with that status and body (a JSON value, or a text sent as text/plain);
                   "skip": n lets the first n matching requests through
"""
import datetime
import http.server
import json
import re
import sys
import threading
import time
import urllib.parse
import uuid
import zoneinfo

from standin_http import CrossOrigin

CALENDAR_ZONE = "America/Chicago"
UTC = datetime.timezone.utc
# Expansion stops here when a listing names no end: Google too lists a bounded stretch.
HORIZON = datetime.timedelta(days=2 * 366)
MAX_INSTANCES = 2000

log_path = sys.argv[1] if len(sys.argv) > 1 else "/dev/null"
lock = threading.Lock()
config = {"refresh_tokens": None, "clients": None, "token_delay": 0, "expires_in": 3599, "access_tokens": [],
          "page_size": 250, "fail": []}
issued = set()
calendars = {"primary": {}}

WEEKDAYS = {"MO": 0, "TU": 1, "WE": 2, "TH": 3, "FR": 4, "SA": 5, "SU": 6}


class Refusal(Exception):
    """A request Google refuses: the status and the body of its answer."""

    def __init__(self, status, body):
        super().__init__(status)
        self.status, self.body = status, body


def google_error(code, message, reason, status, **where):
    item = {"message": message, "domain": "global", "reason": reason}
    item.update(where)
    return {"error": {"code": code, "message": message, "errors": [item], "status": status}}


def bad_request(message, reason="invalid", **where):
    return Refusal(400, google_error(400, message, reason, "INVALID_ARGUMENT", **where))


NOT_FOUND = (404, google_error(404, "Not Found", "notFound", "NOT_FOUND"))
UNAUTHENTICATED = (401, google_error(
    401, "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other "
    "valid authentication credential. See https://developers.google.com/identity/sign-in/web/devconsole-project.",
    "authError", "UNAUTHENTICATED", location="Authorization", locationType="header"))
UNAUTHENTICATED[1]["error"]["errors"][0]["message"] = "Invalid Credentials"
TIME_RANGE_EMPTY = "The specified time range is empty."


def stamp():
    return datetime.datetime.now(UTC).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def zone(name):
    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, TypeError):
        return None


def parse_rfc3339(text, need_offset=True):
    """An aware datetime, or a naive one when the text has no offset and `need_offset` is false;
    None when the text is not RFC 3339."""
    if not isinstance(text, str) or not re.fullmatch(
            r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?([zZ]|[+-]\d\d:\d\d)?", text):
        return None
    try:
        t = datetime.datetime.fromisoformat(re.sub(r"[zZ]$", "+00:00", text))
    except ValueError:
        return None
    if t.tzinfo is None and need_offset:
        return None
    return t


def parse_date(text):
    if not isinstance(text, str) or not re.fullmatch(r"\d{4}-\d\d-\d\d", text):
        return None
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        return None


def instant(t):
    """The UTC instant of a start or end as stored (a date is its midnight in the calendar's zone);
    None when it names none."""
    if not isinstance(t, dict):
        return None
    if "dateTime" in t:
        at = parse_rfc3339(t["dateTime"], need_offset=False)
        if at is None:
            return None
        if at.tzinfo is None:
            at = at.replace(tzinfo=zone(t.get("timeZone") or CALENDAR_ZONE) or zone(CALENDAR_ZONE))
        return at.astimezone(UTC)
    day = parse_date(t.get("date"))
    if day is None:
        return None
    return datetime.datetime.combine(day, datetime.time(), zone(CALENDAR_ZONE)).astimezone(UTC)


def start_of(event):
    return instant(event.get("start")) or datetime.datetime.min.replace(tzinfo=UTC)


def end_of(event):
    return instant(event.get("end")) or start_of(event)


def utc_text(at):
    return at.astimezone(UTC).strftime("%Y-%m-%dT%H:%M:%SZ")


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


def read_rule(event):
    """The event's RRULE as a dict, None when it has none, False when Google would refuse it."""
    rule = None
    for line in event.get("recurrence") or []:
        if not isinstance(line, str):
            return False
        name, _, value = line.partition(":")
        if name.split(";")[0].upper() != "RRULE":
            continue  # EXRULE, RDATE, EXDATE: accepted, not expanded here
        parts = {}
        for piece in value.split(";"):
            key, eq, v = piece.partition("=")
            if not eq or not v:
                return False
            parts[key.upper()] = v.upper()
        freq = parts.get("FREQ")
        if freq not in ("SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"):
            return False
        rule = {"freq": freq, "interval": 1, "count": None, "until": None, "byday": None, "wkst": 0}
        try:
            if "INTERVAL" in parts:
                rule["interval"] = int(parts["INTERVAL"])
                if rule["interval"] < 1:
                    return False
            if "COUNT" in parts:
                rule["count"] = int(parts["COUNT"])
                if rule["count"] < 1:
                    return False
        except ValueError:
            return False
        if "COUNT" in parts and "UNTIL" in parts:
            return False
        if "UNTIL" in parts:
            u = parts["UNTIL"]
            if re.fullmatch(r"\d{8}", u):
                d = datetime.date(int(u[:4]), int(u[4:6]), int(u[6:]))
                rule["until"] = datetime.datetime.combine(d, datetime.time(23, 59, 59), zone(CALENDAR_ZONE)).astimezone(UTC)
            elif re.fullmatch(r"\d{8}T\d{6}Z", u):
                rule["until"] = datetime.datetime.strptime(u, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC)
            else:
                return False
        if "BYDAY" in parts:
            days = []
            for code in parts["BYDAY"].split(","):
                if code not in WEEKDAYS:
                    return False  # ordinal days (1MO, -1FR) are not used by this program
                days.append(WEEKDAYS[code])
            rule["byday"] = sorted(set(days))
        if "WKST" in parts:
            if parts["WKST"] not in WEEKDAYS:
                return False
            rule["wkst"] = WEEKDAYS[parts["WKST"]]
    return rule


def occurrences(series, until):
    """The series' instance starts (UTC, or dates for an all-day series), in order, up to `until`."""
    rule = read_rule(series)
    all_day = "date" in series.get("start", {}) and "dateTime" not in series.get("start", {})
    if all_day:
        first_day = parse_date(series["start"]["date"])
        local0 = datetime.datetime.combine(first_day, datetime.time())
        tz = zone(CALENDAR_ZONE)
    else:
        tz = zone(series["start"].get("timeZone") or CALENDAR_ZONE)
        local0 = instant(series["start"]).astimezone(tz).replace(tzinfo=None)

    def out(local):
        return local.date() if all_day else local.replace(tzinfo=tz).astimezone(UTC)

    def beyond(local):
        at = local.replace(tzinfo=tz).astimezone(UTC)
        return at >= until

    yield out(local0)
    if not rule or rule["freq"] not in ("DAILY", "WEEKLY"):
        return
    made = 1
    matched = 0
    days = rule["byday"] if rule["byday"] is not None else ([local0.weekday()] if rule["freq"] == "WEEKLY" else None)
    if days is None or local0.weekday() in days:
        matched = 1
    if rule["freq"] == "WEEKLY":
        wkst = rule["wkst"]
        week0 = local0.date() - datetime.timedelta(days=(local0.weekday() - wkst) % 7)
        order = sorted(days, key=lambda d: (d - wkst) % 7)

        def candidates():
            k = 0
            while True:
                for d in order:
                    day = week0 + datetime.timedelta(weeks=k * rule["interval"], days=(d - wkst) % 7)
                    yield datetime.datetime.combine(day, local0.time())
                k += 1
    else:
        def candidates():
            k = 1
            while True:
                yield local0 + datetime.timedelta(days=k * rule["interval"])
                k += 1
    for local in candidates():
        if local <= local0:
            continue
        if days is not None and local.weekday() not in days:
            continue
        at = local.replace(tzinfo=tz).astimezone(UTC)
        if rule["until"] is not None and at > rule["until"]:
            return
        if rule["count"] is not None and matched >= rule["count"]:
            return
        if beyond(local) or made >= MAX_INSTANCES:
            return
        matched += 1
        made += 1
        yield out(local)


def instance_suffix(start):
    return start.strftime("%Y%m%d") if isinstance(start, datetime.date) and not isinstance(start, datetime.datetime) \
        else start.strftime("%Y%m%dT%H%M%SZ")


def make_instance(series, start):
    """The instance of `series` that starts at `start` (a UTC datetime, or a date)."""
    event = {k: v for k, v in series.items() if k not in ("recurrence", "id")}
    event["id"] = series["id"] + "_" + instance_suffix(start)
    event["recurringEventId"] = series["id"]
    if isinstance(start, datetime.datetime):
        length = end_of(series) - start_of(series)
        tzname = series["start"].get("timeZone")
        event["start"] = {"dateTime": utc_text(start)}
        end_tz = series["end"].get("timeZone")
        event["end"] = {"dateTime": utc_text(start + length)}
        event["originalStartTime"] = {"dateTime": utc_text(start)}
        for key, name in (("start", tzname), ("end", end_tz), ("originalStartTime", tzname)):
            if name:
                event[key]["timeZone"] = name
    else:
        days = parse_date(series["end"]["date"]) - parse_date(series["start"]["date"])
        event["start"] = {"date": start.isoformat()}
        event["end"] = {"date": (start + days).isoformat()}
        event["originalStartTime"] = {"date": start.isoformat()}
    return event


def find_instance(events, event_id):
    """The not yet changed instance that `event_id` names, or None."""
    series_id, sep, suffix = event_id.rpartition("_")
    series = events.get(series_id) if sep else None
    if not series or not series.get("recurrence") or series.get("status") == "cancelled" or read_rule(series) is False:
        return None
    try:
        if re.fullmatch(r"\d{8}T\d{6}Z", suffix):
            wanted = datetime.datetime.strptime(suffix, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC)
            until = wanted + datetime.timedelta(seconds=1)
        elif re.fullmatch(r"\d{8}", suffix):
            wanted = datetime.datetime.strptime(suffix, "%Y%m%d").date()
            until = datetime.datetime.combine(wanted, datetime.time(), UTC) + datetime.timedelta(days=2)
        else:
            return None
    except ValueError:
        return None
    for start in occurrences(series, until):
        if start == wanted:
            return make_instance(series, start)
    return None


def shown(event, tz):
    """The event as Google answers it: every dateTime with the offset of `tz`."""
    out = json.loads(json.dumps(event))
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


class Handler(CrossOrigin, http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self, extra):
        url = urllib.parse.urlsplit(self.path)
        entry = {"method": self.command, "path": url.path,
                 "query": urllib.parse.parse_qsl(url.query, keep_blank_values=True), "raw_query": url.query,
                 "authorization": self.headers.get("Authorization")}
        entry.update(extra)
        with lock, open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body=None, text=None):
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

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        raw = self.read_body()
        if url.path == "/standin/config" and self.command == "POST":
            with lock:
                change = json.loads(raw)
                for cal, events in change.pop("events", {}).items():
                    calendars[cal] = {e["id"]: e for e in events}
                if "pages" in change:
                    change["pages"] = {k: v.encode() for k, v in change["pages"].items()}
                config.update(change)
            return self.reply(200, {})
        if url.path == "/token":
            form = urllib.parse.parse_qsl(raw.decode(errors="replace"), keep_blank_values=True)
            self.record({"form": form})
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
        failure = self.planned_failure(url.path)
        if failure:
            b = failure.get("body")
            return self.reply(failure.get("status", 400), body=None if isinstance(b, str) else b,
                              text=b if isinstance(b, str) else None)
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")]
        if len(parts) not in (6, 7) or parts[1:4] != ["calendar", "v3", "calendars"] or parts[5] != "events":
            return self.reply(*NOT_FOUND)
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else None
        with lock:
            known = token in issued or token in config["access_tokens"]
        if not known:
            return self.reply(*UNAUTHENTICATED)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        try:
            with lock:
                events = calendars.get(parts[4])
                if events is None:
                    return self.reply(*NOT_FOUND)
                if len(parts) == 6:
                    if self.command == "GET":
                        return self.listing(events, query)
                    if self.command == "POST":
                        return self.insert(events, body)
                else:
                    if self.command in ("GET", "PATCH", "DELETE"):
                        return self.one(events, parts[6], body, query)
        except Refusal as r:
            return self.reply(r.status, r.body)
        return self.reply(405, google_error(405, "Method Not Allowed", "httpMethodNotAllowed", "METHOD_NOT_ALLOWED"))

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
        with lock:
            issued.add(access)
        return self.reply(200, {"access_token": access, "expires_in": config["expires_in"],
                                "scope": "https://www.googleapis.com/auth/calendar.events", "token_type": "Bearer"})

    # -- Calendar ------------------------------------------------------------------------------
    def listing(self, events, query):
        pages = config.get("pages")
        if pages:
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
        single = query.get("singleEvents", "false").lower() == "true"
        deleted = query.get("showDeleted", "false").lower() == "true"
        order = query.get("orderBy")
        if order not in (None, "startTime", "updated"):
            raise bad_request("Invalid value for: orderBy", location="orderBy", locationType="parameter")
        if order == "startTime" and not single:
            raise bad_request("The requested ordering is not available for the particular query.", "badRequest")
        tz = zone(query["timeZone"]) if query.get("timeZone") else zone(CALENDAR_ZONE)
        if tz is None:
            raise bad_request("Invalid time zone definition.", "invalid")
        size = config["page_size"]
        if query.get("maxResults"):
            try:
                size = int(query["maxResults"])
            except ValueError:
                size = 0
            if not 1 <= size <= 2500:
                raise bad_request("Invalid value '%s'. Values must be within the range: [1, 2500]" % query["maxResults"],
                                  location="maxResults", locationType="parameter")
        if config.get("page_cap"):
            size = min(size, config["page_cap"])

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
            if e.get("recurringEventId"):
                continue
            cancelled = e.get("status") == "cancelled"
            if e.get("recurrence") and not cancelled and read_rule(e) is not False:
                made = []
                for start in occurrences(e, until):
                    iid = e["id"] + "_" + instance_suffix(start)
                    used.add(iid)
                    if iid in events:
                        made.append(events[iid])
                    else:
                        made.append(make_instance(e, start))
                if single:
                    items += [i for i in made if i.get("status") != "cancelled" or deleted]
                elif any(overlaps(i) for i in made if i.get("status") != "cancelled"):
                    items.append(e)
            elif not cancelled or deleted:
                items.append(e)
        for e in events.values():
            if not e.get("recurringEventId") or (single and e["id"] in used):
                continue
            # Without singleEvents Google lists the changed and the cancelled instances too.
            if e.get("status") == "cancelled" and single and not deleted:
                continue
            items.append(e)
        items = [e for e in items if overlaps(e) or (not single and e.get("recurrence"))]
        if query.get("q"):
            words = query["q"].lower().split()
            items = [e for e in items if all(
                w in " ".join(str(e.get(k, "")) for k in ("summary", "description", "location")).lower() for w in words)]
        if order == "updated":
            items.sort(key=lambda e: e.get("updated", ""))
        else:
            items.sort(key=lambda e: (start_of(e) if "start" in e else instant(e.get("originalStartTime"))
                                      or datetime.datetime.min.replace(tzinfo=UTC)))
        start = int(query.get("pageToken") or 0) if (query.get("pageToken") or "0").isdigit() else None
        if start is None:
            raise bad_request("Invalid page token")
        page = {"kind": "calendar#events", "etag": "\"standin\"", "summary": "primary", "updated": stamp(),
                "timeZone": tz.key, "accessRole": "owner", "defaultReminders": [],
                "items": [shown(e, tz) for e in items[start:start + size]]}
        if start + size < len(items):
            page["nextPageToken"] = str(start + size)
        return self.reply(200, page)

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
        return self.reply(200, shown(event, zone(CALENDAR_ZONE)))

    def one(self, events, event_id, body, query):
        tz = zone(query["timeZone"]) if query.get("timeZone") and zone(query["timeZone"]) else zone(CALENDAR_ZONE)
        stored = events.get(event_id)
        event = stored or find_instance(events, event_id)
        if event is None:
            raise Refusal(*NOT_FOUND)
        if self.command == "GET":
            return self.reply(200, shown(event, tz))
        if self.command == "DELETE":
            if event.get("status") == "cancelled":
                raise Refusal(410, google_error(410, "Resource has been deleted", "deleted", "GONE"))
            if event.get("recurringEventId"):
                events[event_id] = cancelled_stub(event)
            else:
                event["status"] = "cancelled"
                event["updated"] = stamp()
                for other in list(events.values()):
                    if other.get("recurringEventId") == event_id:
                        del events[other["id"]]
            self.reply(204)
            return None
        if not isinstance(body, dict):
            raise bad_request("Bad Request", "badRequest")
        changed = json.loads(json.dumps(event))
        for key, value in body.items():
            if key in ("id", "kind", "etag", "htmlLink", "created", "updated", "iCalUID", "recurringEventId",
                       "originalStartTime"):
                continue
            changed[key] = value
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
