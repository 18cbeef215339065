#!/usr/bin/python3
"""Stand-in for Google's OAuth 2.0 token endpoint and the Calendar v3 events API.

Usage: google_standin.py LOG
Listens on 127.0.0.1 at a free port (plain http) and prints the port on its first line.
Every request is appended to LOG as one JSON line: method, path, query (pairs in order),
raw_query (the query string as sent), the Authorization header, and the form fields (pairs in
order) or the JSON body, with raw_body (the body text as sent).

  POST /token                        refresh_token grant; answers access_token, expires_in
  GET  /calendar/v3/calendars/{calendarId}/events                 list (maxResults, pageToken,
                                                                  timeMin, timeMax, q)
  POST /calendar/v3/calendars/{calendarId}/events                 insert
  GET|PATCH|DELETE /calendar/v3/calendars/{calendarId}/events/{eventId}

POST /standin/config with a JSON object changes the behaviour (keys merge into the config):
  refresh_tokens   refresh tokens the endpoint accepts (default: any); others get invalid_grant
  token_delay      seconds to wait before answering a token request
  expires_in       lifetime given to new access tokens (default 3599)
  access_tokens    further access tokens the Calendar API accepts
  events           {calendarId: [event, ...]} replacing a calendar's events
  page_size        default maxResults of a listing (default 250)
  page_cap         most items on one page whatever maxResults asks (default none)
  pages            {pageToken: JSON text}: listings answer these texts verbatim ("" is the
                   first page), for benchmarks that must not wait for the stand-in
  fail             [{"method", "path", "status", "body"}]: the next matching request is refused
                   with that status and body (a JSON value, or a text sent as text/plain);
                   "skip": n lets the first n matching requests through
"""
import http.server
import datetime
import json
import sys
import threading
import time
import urllib.parse
import uuid

from standin_http import CrossOrigin

log_path = sys.argv[1]
lock = threading.Lock()
config = {"refresh_tokens": None, "token_delay": 0, "expires_in": 3599, "access_tokens": [],
          "page_size": 250, "fail": []}
issued = set()
calendars = {}


def google_error(code, message, reason, status):
    return {"error": {"code": code, "message": message,
                      "errors": [{"message": message, "domain": "global", "reason": reason}],
                      "status": status}}


def instant(t):
    """Seconds since 1970 of an event's start or end (a date counts from its UTC midnight)."""
    text = (t or {}).get("dateTime") or (t or {}).get("date")
    if not text:
        return 0.0
    if len(text) == 10:
        text += "T00:00:00+00:00"
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def start_key(event):
    return instant(event.get("start"))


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
        if url.path == "/token" and self.command == "POST":
            form = urllib.parse.parse_qsl(raw.decode(), keep_blank_values=True)
            self.record({"form": form})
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
        if len(parts) < 6 or parts[1:4] != ["calendar", "v3", "calendars"] or parts[5] != "events":
            return self.reply(404, google_error(404, "Not Found", "notFound", "NOT_FOUND"))
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else None
        with lock:
            known = token in issued or token in config["access_tokens"]
        if not known:
            return self.reply(401, google_error(
                401, "Request had invalid authentication credentials. Expected OAuth 2 access token, login "
                "cookie or other valid authentication credential.", "authError", "UNAUTHENTICATED"))
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        with lock:
            events = calendars.setdefault(parts[4], {})
            if len(parts) == 6:
                if self.command == "GET":
                    return self.listing(events, query)
                if self.command == "POST":
                    return self.insert(events, body or {})
            elif len(parts) == 7:
                event = events.get(parts[6])
                if event is None:
                    return self.reply(404, google_error(404, "Not Found", "notFound", "NOT_FOUND"))
                if self.command == "GET":
                    return self.reply(200, event)
                if self.command == "PATCH":
                    event.update(body or {})
                    event["updated"] = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
                    return self.reply(200, event)
                if self.command == "DELETE":
                    del events[parts[6]]
                    return self.reply(204)
        return self.reply(405, google_error(405, "Method Not Allowed", "httpMethodNotAllowed", "METHOD_NOT_ALLOWED"))

    def token(self, form):
        delay = config["token_delay"]
        if delay:
            time.sleep(delay)
        refresh = form.get("refresh_token")
        accepted = config["refresh_tokens"]
        if form.get("grant_type") != "refresh_token" or not refresh or (accepted is not None and refresh not in accepted):
            return self.reply(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
        access = "ya29.standin-" + uuid.uuid4().hex
        with lock:
            issued.add(access)
        return self.reply(200, {"access_token": access, "expires_in": config["expires_in"],
                                "scope": "https://www.googleapis.com/auth/calendar.events", "token_type": "Bearer"})

    def listing(self, events, query):
        pages = config.get("pages")
        if pages:
            data = pages.get(query.get("pageToken", ""))
            if data is None:
                return self.reply(400, google_error(400, "Invalid page token", "invalid", "INVALID_ARGUMENT"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json; charset=UTF-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return None
        items = sorted(events.values(), key=start_key)
        # Like the API: every event that overlaps the window.
        if "timeMin" in query:
            low = instant({"dateTime": query["timeMin"]})
            items = [e for e in items if instant(e.get("end") or e.get("start")) > low]
        if "timeMax" in query:
            high = instant({"dateTime": query["timeMax"]})
            items = [e for e in items if start_key(e) < high]
        if query.get("q"):
            words = query["q"].lower().split()
            items = [e for e in items if all(
                w in " ".join(str(e.get(k, "")) for k in ("summary", "description", "location")).lower() for w in words)]
        size = int(query.get("maxResults") or config["page_size"])
        if config.get("page_cap"):
            size = min(size, config["page_cap"])
        start = int(query.get("pageToken") or 0)
        page = {"kind": "calendar#events", "etag": "\"standin\"", "summary": "primary",
                "updated": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime()),
                "timeZone": "America/Chicago", "accessRole": "owner", "defaultReminders": [],
                "items": items[start:start + size]}
        if start + size < len(items):
            page["nextPageToken"] = str(start + size)
        return self.reply(200, page)

    def insert(self, events, body):
        event = dict(body)
        event["id"] = uuid.uuid4().hex
        event.setdefault("status", "confirmed")
        event["kind"] = "calendar#event"
        event["htmlLink"] = "https://www.google.com/calendar/event?eid=" + event["id"]
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        event["created"] = event["updated"] = stamp
        events[event["id"]] = event
        return self.reply(200, event)

    do_GET = do_POST = do_PATCH = do_DELETE = do_PUT = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
