#!/usr/bin/python3
"""Stand-in for the team notification service: its HTTP paths and the live WebSocket /live.

Usage: notify_standin.py LOG [PORT_FILE]
Listens on 127.0.0.1 at a free port (plain http; the WebSocket on the same port) and prints the
port on its first line; with PORT_FILE it also writes the port there. Every request is appended
to LOG as one JSON line: method, path, query (pairs in order), content_type and the body (JSON
as a value, other text as text, raw bytes as their length). Live socket traffic is logged with
method "WS": event "open", "message" (with the message) or "close".

It keeps the service's state in memory and answers every path of the service's table from it:
the team chat under /sync (people, admins, conversations, channels with their members, messages
with edits, deletions, reactions, threads and removed link previews, read marks, search,
attachments; see notify_chat.py for the service's rules), the problem reports, the upload
reports and answers, and the account paths. What another person does is a request naming that
person (the service trusts the e-mail address a request names); its live messages go to the
sockets whose `auth` named someone concerned.
A path it does not know answers 404 with {"error": "Not found"}; notify_standin_answers.json
beside this script may record answers ("METHOD /path", a path piece {x} matches any one piece).

  GET /auth/google?user=..[&flow=loopback]  the sign-in page: redirects at once (302) to the
                                            loopback receiver http://127.0.0.1:3456/ (or to
                                            pvwhelper://auth without flow) with the query keys
                                            token, access, email, firstName, lastName
  WS  /live                                 answers {"type":"pong"} to a ping, takes `auth` as who
                                            the socket is, passes `typing` on to the thread's
                                            other people; everything is logged
  POST /media-upload                        keeps the event's reported files (by name, the last size
                                            wins) and answers its report {eventId, imageCount,
                                            videoCount, override, overrideSource}; the counts are
                                            the kept files by extension
  GET  /media-upload?user=..&eventIds=a,b   {eventId: report} of the named events it holds
  POST /media-upload/override               sets the event's override ("yes"/"no") with
                                            overrideSource "manual" and answers the report
An "answers" entry (recorded or configured) takes the place of any path.

POST /standin/config with a JSON object changes the behaviour (keys merge into the config):
  answers    {"METHOD /path": answer}, merged over the recorded ones
  fail       [{"method", "path", "status", "body"}]: the next matching request is refused
  hang       [{"method", "path", "act", "quiet", "seconds"}]: the next matching request gets no answer:
             with "act" true it is handled first (stored, its live messages sent unless "quiet") and
             only the answer is lost; the connection is held `seconds` (default 90) and then closed
             without an answer
  developers the e-mail addresses of the product's developers: their reports and comments are
             the developer's
  identity   {"token", "access", "email", "firstName", "lastName"} carried by the redirect
  redirect   the loopback address the redirect goes to (default http://127.0.0.1:3456/)
  files      {"/path": {"type": content type, "base64": bytes}}: a GET of that path (any query)
             answers those bytes, e.g. an attachment's picture
POST /standin/push with a JSON message sends it on every open live socket; answers {"sent": n}.
POST /standin/state with a JSON object adds to the chat's state (notify_chat.Chat.seed: people,
admins, conversations, channels, attachments, linkPreviews, attachmentLimit); GET answers it all,
with the account paths' `devices` by machine (calendarId, deviceToken, settings) and `uploadStatus`.
POST /standin/act {"as": e-mail, "live": message} handles a live-socket message (a typing
notice) as if that person's window sent it.

Problem reports are kept in memory (an "answers" override of the same key still wins):
  POST /reports                      stores the report; answers {id, ref, uploadToken}
  POST /reports/{id}/log|attachment  need ?token= of that report (403 otherwise); kept as sent
  GET  /reports/public[/{ref}[/comments]], POST .../comments[/{id}/edit|delete], .../read,
  GET  /reports/unread               the board's paths; a comment change sends report_changed
                                     {ref, change: "comments"} to the sockets watching that ref
  WS   watch_report / unwatch_report {ref} choose the report a socket watches
POST /standin/report-comment {ref, authorName, body, isDeveloper} adds a comment as someone else
(an unread reply for the report's sender) and notifies the watchers; GET /standin/reports answers
every stored report with its log text and attachments (name, type, size, sha256).
"""
import asyncio
import base64
import hashlib
import http.server
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
import uuid

import websockets

from notify_chat import Chat, Raw
from standin_http import CrossOrigin

log_path = sys.argv[1]
port_file = sys.argv[2] if len(sys.argv) > 2 else None
here = os.path.dirname(os.path.abspath(__file__))
lock = threading.Lock()
with open(os.path.join(here, "notify_standin_answers.json")) as f:
    recorded = json.load(f)
config = {
    "answers": {},
    "fail": [],
    "hang": [],
    "identity": {"token": "1//standin-refresh", "access": "ya29.standin-access", "email": "ann.lee@example.com",
                 "firstName": "Ann", "lastName": "Lee"},
    "redirect": "http://127.0.0.1:3456/",
    "files": {},
    "developers": [],
}
chat = Chat()
chat.know(config["identity"]["email"], config["identity"]["firstName"], config["identity"]["lastName"])
# eventId -> {"floorPlan", "matterport"}: the answers of the upload-status paths
upload_status = {}
devices = {}  # machineId -> {"calendarId", "deviceToken", "settings"}


IMAGE_EXT = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "arw", "cr2", "cr3", "nef", "dng", "orf",
             "raf", "rw2", "pef", "srw", "x3f", "erf"}
VIDEO_EXT = {"mp4", "mov", "avi", "mkv", "webm", "m4v"}
# eventId -> {"files": {name: size}, "override": None|"yes"|"no", "overrideSource": None|"manual"}
media = {}


def media_report(event_id):
    m = media.setdefault(event_id, {"files": {}, "override": None, "overrideSource": None})
    ext = [n.rsplit(".", 1)[-1].lower() for n in m["files"]]
    return {"eventId": event_id, "imageCount": sum(e in IMAGE_EXT for e in ext),
            "videoCount": sum(e in VIDEO_EXT for e in ext), "override": m["override"],
            "overrideSource": m["overrideSource"]}


def media_upload(method, path, query, body):
    """The media-upload paths' answer, or None when the request is not one of them."""
    with lock:
        if method == "POST" and path == "/media-upload" and isinstance(body, dict):
            event_id = str(body.get("eventId", ""))
            files = media.setdefault(event_id, {"files": {}, "override": None, "overrideSource": None})["files"]
            for f in body.get("files") or []:
                if isinstance(f, dict) and isinstance(f.get("name"), str):
                    files[f["name"]] = f.get("size", 0)
            return media_report(event_id)
        if method == "GET" and path == "/media-upload":
            ids = [i for i in dict(query).get("eventIds", "").split(",") if i]
            return {i: media_report(i) for i in ids if i in media}
        if method == "POST" and path == "/media-upload/override" and isinstance(body, dict):
            event_id = str(body.get("eventId", ""))
            media_report(event_id)
            media[event_id]["override"] = body.get("override")
            media[event_id]["overrideSource"] = "manual"
            return media_report(event_id)
    return None


def account_paths(method, path, q, body):
    """The upload answers and the account paths, or None when the path is not one of them."""
    body = body if isinstance(body, dict) else {}
    with lock:
        if path == "/upload-status" and method == "GET":
            if not q.get("user"):
                return 400, {"error": "Missing user"}
            ids = [i for i in q.get("eventIds", "").split(",") if i]
            return {i: dict(upload_status[i]) for i in ids if i in upload_status}
        if path == "/upload-status" and method == "POST":
            if not body.get("calendarId") or not isinstance(body.get("eventId"), str):
                return 400, {"error": "Missing calendarId or eventId"}
            answers = {"floorPlan": body.get("floorPlan"), "matterport": body.get("matterport")}
            if answers["floorPlan"] is None and answers["matterport"] is None:
                upload_status.pop(body["eventId"], None)
            else:
                upload_status[body["eventId"]] = answers
            return {"ok": True}
        if path in ("/update-settings", "/register-device", "/logout") and method == "POST":
            if not body.get("calendarId") or not body.get("machineId"):
                return 400, {"error": "Missing calendarId or machineId"}
            d = devices.setdefault(body["machineId"], {"calendarId": body["calendarId"], "deviceToken": None, "settings": {}})
            d["calendarId"] = body["calendarId"]
            if path == "/update-settings":
                d["settings"] = {k: v for k, v in body.items() if k not in ("calendarId", "machineId")}
            elif path == "/register-device":
                if not isinstance(body.get("deviceToken"), str) or not body["deviceToken"]:
                    return 400, {"error": "Missing deviceToken"}
                d["deviceToken"] = body["deviceToken"]
            else:
                d["deviceToken"] = None
            return {"ok": True}
    return None


def record(entry):
    with lock, open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def answer_matches(key, method, path):
    m, _, pattern = key.partition(" ")
    want = pattern.strip("/").split("/")
    pieces = path.strip("/").split("/")
    return m == method and len(want) == len(pieces) and all(w == p or (w.startswith("{") and w.endswith("}"))
                                                             for w, p in zip(want, pieces))


def answer_for(method, path):
    with lock:
        table = dict(recorded)
        table.pop("_comment", None)
        table.update(config["answers"])
    for key, value in table.items():
        if answer_matches(key, method, path):
            return value
    return None


# ---- the live socket: a websockets server on a second, private port, reached through /live ----
loop = asyncio.new_event_loop()
# websockets takes the thread's current loop when the server is made
asyncio.set_event_loop(loop)
sockets = set()
watching = {}  # socket -> the ref it watches
signed_in = {}  # socket -> the e-mail address of its auth message


def thread_audience(key, email):
    """Who hears `email` type in the chat thread "dm:{id}" or "channel:{id}" (None: everyone), and
    whether `email` may type there at all."""
    kind, _, tid = (key or "").partition(":")
    with lock:
        t = chat.conversations.get(tid) if kind == "dm" else chat.channels.get(tid) if kind == "channel" else None
        if t is None or not (email in t.participants if kind == "dm" else email in t.members):
            return set(), False
        return chat.audience(t), True


async def client_message(ws, email, message):
    """What the service does with a message of a socket (or of someone else through /standin/act)."""
    kind = message.get("type") if isinstance(message, dict) else None
    if kind == "ping" and ws is not None:
        await ws.send(json.dumps({"type": "pong"}))
    elif kind == "auth" and ws is not None and isinstance(message.get("email"), str):
        signed_in[ws] = message["email"]
    elif kind == "watch_report" and ws is not None:
        watching[ws] = message.get("ref")
    elif kind == "unwatch_report" and ws is not None:
        watching.pop(ws, None)
    elif kind == "typing" and email and isinstance(message.get("threadKey"), str):
        # the others in the thread see who types; the typist's own windows do not
        emails, known = thread_audience(message["threadKey"], email)
        if known:
            await broadcast({"type": "typing", "threadKey": message["threadKey"], "senderEmail": email}, to=emails, but=email)


async def live(ws, path=None):
    sockets.add(ws)
    record({"method": "WS", "path": "/live", "event": "open"})
    try:
        async for raw in ws:
            try:
                message = json.loads(raw)
            except ValueError:
                message = raw if isinstance(raw, str) else "<%d bytes>" % len(raw)
            record({"method": "WS", "path": "/live", "event": "message", "message": message})
            await client_message(ws, signed_in.get(ws), message)
    except websockets.ConnectionClosed:
        pass
    finally:
        sockets.discard(ws)
        watching.pop(ws, None)
        signed_in.pop(ws, None)
        record({"method": "WS", "path": "/live", "event": "close"})


async def broadcast(message, ref=None, to=None, but=None):
    """To every socket, or with `ref` only to the sockets watching that report, or with `to` only
    to the sockets signed in as one of those e-mail addresses (and never to `but`'s)."""
    text = json.dumps(message)
    sent = 0
    for ws in list(sockets):
        if ref is not None and watching.get(ws) != ref:
            continue
        if to is not None and signed_in.get(ws) not in to or but is not None and signed_in.get(ws) == but:
            continue
        try:
            await ws.send(text)
            sent += 1
        except websockets.ConnectionClosed:
            pass
    return sent


def send_pushes(pushes):
    for emails, message in pushes:
        asyncio.run_coroutine_threadsafe(broadcast(message, to=emails), loop).result(10)


ws_server = loop.run_until_complete(websockets.serve(live, "127.0.0.1", 0))
ws_port = ws_server.sockets[0].getsockname()[1]
threading.Thread(target=loop.run_forever, daemon=True).start()


# ---- problem reports ----------------------------------------------------------------------------
reports = []  # oldest first
OPEN_STATUSES = ("new", "triaged", "in-progress")


def now_ms():
    return int(time.time() * 1000)


def find_report(key, by="ref"):
    return next((r for r in reports if r[by] == key), None)


def public_report(r, user):
    out = {k: r[k] for k in ("ref", "kind", "severity", "status", "title", "createdAt", "body", "steps", "expected", "actual",
                             "appVersion", "componentName", "componentColor") if r.get(k) is not None}
    out["mine"] = bool(user) and user == r.get("reporterEmail")
    out["author"] = "developer" if r.get("reporterEmail") in config["developers"] else "user"
    return out


def public_comments(r, user):
    out = []
    for c in r["comments"]:
        c = dict(c)
        own = bool(user) and c.pop("authorEmail", None) == user
        c["canEdit"] = own and not c["deleted"]
        c["canDelete"] = own and not c["deleted"]
        if c["deleted"]:
            c["body"] = ""
        out.append(c)
    return out


def unread_of(user):
    by_ref = {r["ref"]: r["unread"] for r in reports if r.get("reporterEmail") == user and user and r["unread"] > 0}
    return {"total": sum(by_ref.values()), "byRef": by_ref}


def notify_watchers(ref, change="comments"):
    message = {"type": "report_changed", "ref": ref, "change": change}
    asyncio.run_coroutine_threadsafe(broadcast(message, ref), loop).result(10)


def list_reports(q):
    user = q.get("user")
    out = []
    for r in reports:
        status = q.get("status", "open")
        if status == "open" and r["status"] not in OPEN_STATUSES or status not in ("open", "all") and r["status"] != status:
            continue
        if q.get("kind", "all") != "all" and r["kind"] != q["kind"]:
            continue
        sev = q.get("severity", "all")
        if sev == "unset" and r.get("severity") or sev not in ("all", "unset") and r.get("severity") != sev:
            continue
        mine = bool(user) and r.get("reporterEmail") == user
        if q.get("by") == "you" and not mine or q.get("by") == "others" and mine:
            continue
        text = q.get("q", "").lower()
        if text and text not in (r["title"] + " " + (r.get("body") or "")).lower():
            continue
        out.append(public_report(r, user))
    if q.get("sort", "newest") == "newest":
        out.reverse()
    return {"reports": out[:int(q.get("limit") or 50)], "total": len(out)}


def handle_report(method, path, q, body, raw, ctype):
    """(status, answer) for a report path, or None when the path is not one."""
    pieces = path.strip("/").split("/")
    if pieces[0] != "reports":
        return None
    with lock:
        if method == "POST" and pieces == ["reports"]:
            n = len(reports) + 1
            r = dict(body or {})
            r.update({"id": "r-%d" % n, "ref": "LF-%04d" % n, "uploadToken": uuid.uuid4().hex, "status": "new",
                      "createdAt": now_ms(), "comments": [], "log": None, "attachments": [], "unread": 0})
            reports.append(r)
            return 200, {"id": r["id"], "ref": r["ref"], "uploadToken": r["uploadToken"]}
        if method == "POST" and len(pieces) == 3 and pieces[2] in ("log", "attachment"):
            r = find_report(pieces[1], "id")
            if r is None:
                return 404, {"error": "No such report"}
            if q.get("token") != r["uploadToken"]:
                return 403, {"error": "Bad upload token"}
            if pieces[2] == "log":
                r["log"] = raw.decode("utf-8", "replace")
                r["logContentType"] = ctype
            else:
                r["attachments"].append({"name": q.get("name"), "type": q.get("type"), "contentType": ctype,
                                         "size": len(raw), "sha256": hashlib.sha256(raw).hexdigest()})
            return 200, {"ok": True}
        if method == "GET" and pieces == ["reports", "unread"]:
            return 200, unread_of(q.get("user"))
        if pieces == ["reports", "public"]:
            return (200, list_reports(q)) if method == "GET" else None
        if len(pieces) < 3 or pieces[1] != "public":
            return None
        r = find_report(pieces[2])
        if r is None:
            return 404, {"error": "That report does not exist"}
        user = q.get("user") or (body or {}).get("user")
        rest = pieces[3:]
        if method == "GET" and rest == []:
            return 200, public_report(r, user)
        if method == "GET" and rest == ["comments"]:
            return 200, {"comments": public_comments(r, user)}
        if method == "POST" and rest == ["read"]:
            if user and user == r.get("reporterEmail"):
                r["unread"] = 0
            return 200, unread_of(user)
        if method == "POST" and rest == ["comments"]:
            if not user or not isinstance(body.get("body"), str) or not body["body"].strip():
                return 400, {"error": "A comment needs a text"}
            r["comments"].append({"id": len(r["comments"]) + 1, "parentId": body.get("parentId"), "authorName": chat.name_of(user),
                                  "authorEmail": user, "isDeveloper": user in config["developers"], "createdAt": now_ms(), "editedAt": None,
                                  "editedByDeveloper": False, "deleted": False, "deletedBy": None, "body": body.get("body", "")})
        elif method == "POST" and len(rest) == 3 and rest[0] == "comments" and rest[2] in ("edit", "delete"):
            c = next((c for c in r["comments"] if str(c["id"]) == rest[1]), None)
            if c is None or c.get("authorEmail") != user or c["deleted"]:
                return 403, {"error": "Not your comment"}
            if rest[2] == "edit":
                c.update({"body": body.get("body", ""), "editedAt": now_ms()})
            else:
                c.update({"deleted": True, "deletedBy": "user"})
        else:
            return None
    notify_watchers(r["ref"])
    return 200, {"ok": True}


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(CrossOrigin, http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    # seconds to hold the connection instead of answering (an "act" hang)
    lose_answer = None

    def withhold(self, seconds):
        time.sleep(seconds)
        self.close_connection = True

    def reply(self, status, body=None, headers=()):
        if self.lose_answer is not None:
            return self.withhold(self.lose_answer)
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def upgrade(self):
        # Hands the connection to the websockets server, request head included.
        head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items()) + "\r\n"
        upstream = socket.create_connection(("127.0.0.1", ws_port))
        upstream.sendall(head.encode("latin-1"))
        back = threading.Thread(target=pump, args=(upstream, self.connection), daemon=True)
        back.start()
        pump(self.connection, upstream)
        back.join()
        upstream.close()
        self.close_connection = True

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/live" and self.headers.get("Upgrade", "").lower() == "websocket":
            return self.upgrade()
        length = int(self.headers.get("Content-Length") or 0)
        with lock:
            too_large = url.path == "/sync/attachments" and length > chat.attachment_limit
        if too_large:
            # refused from its length: the bytes are read past, not kept
            left = length
            while left > 0:
                left -= len(self.rfile.read(min(left, 1 << 20)) or b"\0" * left)
            raw = b""
        else:
            raw = self.rfile.read(length) if length else b""
        ctype = self.headers.get("Content-Type")
        if url.path == "/standin/config" and self.command == "POST":
            change = json.loads(raw)
            with lock:
                for key in ("answers", "identity", "files"):
                    if key in change:
                        config[key].update(change.pop(key))
                config.update(change)
                who = config["identity"]
                chat.know(who["email"], who.get("firstName", ""), who.get("lastName", ""))
            return self.reply(200, {})
        if url.path == "/standin/state" and self.command == "POST":
            with lock:
                chat.seed(json.loads(raw))
            return self.reply(200, {})
        if url.path == "/standin/state" and self.command == "GET":
            with lock:
                return self.reply(200, dict(chat.dump(), devices=devices, uploadStatus=upload_status))
        if url.path == "/standin/act" and self.command == "POST":
            act = json.loads(raw)
            asyncio.run_coroutine_threadsafe(client_message(None, act["as"], act["live"]), loop).result(10)
            return self.reply(200, {})
        if url.path == "/standin/push" and self.command == "POST":
            sent = asyncio.run_coroutine_threadsafe(broadcast(json.loads(raw)), loop).result(10)
            return self.reply(200, {"sent": sent})
        if url.path == "/standin/reports" and self.command == "GET":
            with lock:
                return self.reply(200, reports)
        if url.path == "/standin/report-comment" and self.command == "POST":
            c = json.loads(raw)
            with lock:
                r = find_report(c["ref"])
                if r is None:
                    return self.reply(404, {"error": "No such report"})
                r["comments"].append({"id": len(r["comments"]) + 1, "parentId": c.get("parentId"),
                                      "authorName": c.get("authorName", "Developer"), "authorEmail": None,
                                      "isDeveloper": c.get("isDeveloper", True), "createdAt": now_ms(), "editedAt": None,
                                      "editedByDeveloper": False, "deleted": False, "deletedBy": None, "body": c["body"]})
                r["unread"] += 1
            notify_watchers(r["ref"])
            return self.reply(200, {"ok": True})
        entry = {"method": self.command, "path": url.path,
                 "query": urllib.parse.parse_qsl(url.query, keep_blank_values=True), "content_type": ctype}
        if raw:
            try:
                entry["json"] = json.loads(raw)
            except ValueError:
                try:
                    entry["text"] = raw.decode()
                except UnicodeDecodeError:
                    entry["bytes"] = len(raw)
        record(entry)
        with lock:
            for i, f in enumerate(config["fail"]):
                if f.get("method", self.command) == self.command and f.get("path", url.path) == url.path:
                    failure = config["fail"].pop(i)
                    return self.reply(failure.get("status", 500), failure.get("body", {"error": "Refused by the stand-in"}))
            hang = next((config["hang"].pop(i) for i, h in enumerate(config["hang"])
                         if h.get("method", self.command) == self.command and h.get("path", url.path) == url.path), None)
        if hang is not None and not hang.get("act"):
            return self.withhold(hang.get("seconds", 90))
        self.lose_answer = None if hang is None else hang.get("seconds", 90)
        quiet = hang is not None and hang.get("quiet")
        with lock:
            served = config["files"].get(url.path) if self.command == "GET" else None
        if served is not None:
            data = base64.b64decode(served["base64"])
            self.send_response(200)
            self.send_header("Content-Type", served.get("type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            return self.wfile.write(data)
        if url.path == "/auth/google" and self.command == "GET":
            query = dict(urllib.parse.parse_qsl(url.query))
            with lock:
                target = config["redirect"] if query.get("flow") == "loopback" else "pvwhelper://auth"
                fields = dict(config["identity"])
            return self.reply(302, None, [("Location", target + "?" + urllib.parse.urlencode(fields))])
        with lock:
            overridden = any(answer_matches(k, self.command, url.path) for k in config["answers"])
        if overridden:
            return self.reply(200, answer_for(self.command, url.path))
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        handled = handle_report(self.command, url.path, query, entry.get("json"), raw, ctype)
        if handled is not None:
            return self.reply(*handled)
        with lock:
            handled = chat.handle(self.command, url.path, query, entry.get("json"), raw, length)
        if handled is not None:
            status, answer, pushes = handled
            send_pushes([] if quiet else pushes)
            if isinstance(answer, Raw):
                return self.reply_file(answer)
            return self.reply(status, answer)
        answer = account_paths(self.command, url.path, query, entry.get("json"))
        if answer is None:
            answer = media_upload(self.command, url.path, entry["query"], entry.get("json"))
        if answer is None:
            answer = answer_for(self.command, url.path)
        if answer is None:
            return self.reply(404, {"error": "Not found"})
        if isinstance(answer, tuple):
            return self.reply(*answer)
        return self.reply(200, answer)

    def reply_file(self, f):
        if self.lose_answer is not None:
            return self.withhold(self.lose_answer)
        self.send_response(200)
        self.send_header("Content-Type", f.content_type)
        if f.file_name is not None:
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(f.file_name))
        self.send_header("Content-Length", str(len(f.data)))
        self.end_headers()
        self.wfile.write(f.data)

    do_GET = do_POST = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
port = server.server_address[1]
if port_file:
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.replace(port_file + ".tmp", port_file)
print(port, flush=True)
server.serve_forever()
