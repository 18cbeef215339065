#!/usr/bin/python3
"""Stand-in for the team notification service: its HTTP paths and the live WebSocket /live.

Usage: notify_standin.py LOG [PORT_FILE]
Listens on 127.0.0.1 at a free port (plain http; the WebSocket on the same port) and prints the
port on its first line; with PORT_FILE it also writes the port there. Every request is appended
to LOG as one JSON line: method, path, query (pairs in order), content_type and the body (JSON
as a value, other text as text, raw bytes as their length). Live socket traffic is logged with
method "WS": event "open", "message" (with the message) or "close".

Answers come from notify_standin_answers.json beside this script: "METHOD /path" to a JSON
answer, where a path piece {x} matches any one piece. A path it does not name answers 404 with
{"error": "Not found"}.

  GET /auth/google?user=..[&flow=loopback]  the sign-in page: redirects at once (302) to the
                                            loopback receiver http://127.0.0.1:3456/ (or to
                                            pvwhelper://auth without flow) with the query keys
                                            token, access, email, firstName, lastName
  WS  /live                                 answers {"type":"pong"} to a ping; everything else
                                            is only logged
  POST /media-upload                        keeps the event's reported files (by name, the last size
                                            wins) and answers its report {eventId, imageCount,
                                            videoCount, override, overrideSource}; the counts are
                                            the kept files by extension
  GET  /media-upload?user=..&eventIds=a,b   {eventId: report} of the named events it holds
  POST /media-upload/override               sets the event's override ("yes"/"no") with
                                            overrideSource "manual" and answers the report
An "answers" entry for one of these paths (recorded or configured) takes their place.

POST /standin/config with a JSON object changes the behaviour (keys merge into the config):
  answers    {"METHOD /path": answer}, merged over the recorded ones
  fail       [{"method", "path", "status", "body"}]: the next matching request is refused
  identity   {"token", "access", "email", "firstName", "lastName"} carried by the redirect
  redirect   the loopback address the redirect goes to (default http://127.0.0.1:3456/)
POST /standin/push with a JSON message sends it on every open live socket; answers {"sent": n}.
"""
import asyncio
import http.server
import json
import os
import socket
import sys
import threading
import urllib.parse

import websockets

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
    "identity": {"token": "1//standin-refresh", "access": "ya29.standin-access", "email": "ann.lee@example.com",
                 "firstName": "Ann", "lastName": "Lee"},
    "redirect": "http://127.0.0.1:3456/",
}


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


def record(entry):
    with lock, open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def answer_for(method, path):
    pieces = path.strip("/").split("/")
    with lock:
        table = dict(recorded)
        table.pop("_comment", None)
        table.update(config["answers"])
    for key, value in table.items():
        m, _, pattern = key.partition(" ")
        want = pattern.strip("/").split("/")
        if m == method and len(want) == len(pieces) and all(w == p or (w.startswith("{") and w.endswith("}"))
                                                             for w, p in zip(want, pieces)):
            return value
    return None


# ---- the live socket: a websockets server on a second, private port, reached through /live ----
loop = asyncio.new_event_loop()
# websockets takes the thread's current loop when the server is made
asyncio.set_event_loop(loop)
sockets = set()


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
            if isinstance(message, dict) and message.get("type") == "ping":
                await ws.send(json.dumps({"type": "pong"}))
    except websockets.ConnectionClosed:
        pass
    finally:
        sockets.discard(ws)
        record({"method": "WS", "path": "/live", "event": "close"})


async def broadcast(message):
    text = json.dumps(message)
    sent = 0
    for ws in list(sockets):
        try:
            await ws.send(text)
            sent += 1
        except websockets.ConnectionClosed:
            pass
    return sent


ws_server = loop.run_until_complete(websockets.serve(live, "127.0.0.1", 0))
ws_port = ws_server.sockets[0].getsockname()[1]
threading.Thread(target=loop.run_forever, daemon=True).start()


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

    def reply(self, status, body=None, headers=()):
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
        raw = self.rfile.read(length) if length else b""
        ctype = self.headers.get("Content-Type")
        if url.path == "/standin/config" and self.command == "POST":
            change = json.loads(raw)
            with lock:
                for key in ("answers", "identity"):
                    if key in change:
                        config[key].update(change.pop(key))
                config.update(change)
            return self.reply(200, {})
        if url.path == "/standin/push" and self.command == "POST":
            sent = asyncio.run_coroutine_threadsafe(broadcast(json.loads(raw)), loop).result(10)
            return self.reply(200, {"sent": sent})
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
        if url.path == "/auth/google" and self.command == "GET":
            query = dict(urllib.parse.parse_qsl(url.query))
            with lock:
                target = config["redirect"] if query.get("flow") == "loopback" else "pvwhelper://auth"
                fields = dict(config["identity"])
            return self.reply(302, None, [("Location", target + "?" + urllib.parse.urlencode(fields))])
        answer = answer_for(self.command, url.path)
        if answer is None and url.path.startswith("/media-upload"):
            answer = media_upload(self.command, url.path, entry["query"], entry.get("json"))
        if answer is None:
            return self.reply(404, {"error": "Not found"})
        return self.reply(200, answer)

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
