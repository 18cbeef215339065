"""The notification stand-in answers as the tests expect: recorded answers, overrides, planned
failures, the sign-in redirect, the request log and the live socket /live on the same port."""
import asyncio
import json
import os
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standins import NotifyStandin  # noqa: E402


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class NotifyStandinTest(unittest.TestCase):
    def setUp(self):
        self.s = NotifyStandin()
        self.addCleanup(self.s.stop)

    def get(self, path):
        try:
            with urllib.request.build_opener(NoRedirect).open(self.s.url(path), timeout=10) as r:
                return r.status, dict(r.headers), json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), json.loads(e.read() or b"null")

    def test_answers_logs_and_failures(self):
        with open(self.s.port_file) as f:
            self.assertEqual(int(f.read()), self.s.port)
        self.assertEqual(self.get("/upload-status?user=a%40b.c&eventIds=e1,e%202")[:3:2], (200, {}))
        self.assertEqual(self.get("/sync/channels/ch%201/members")[0], 200)
        self.assertEqual(self.get("/nowhere"), (404, self.get("/nowhere")[1], {"error": "Not found"}))
        self.s.configure({"answers": {"GET /upload-status": {"e1": {"floorPlan": "yes", "matterport": None}}},
                          "fail": [{"method": "POST", "path": "/logout", "status": 503}]})
        self.assertEqual(self.get("/upload-status")[2], {"e1": {"floorPlan": "yes", "matterport": None}})
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.s.post("/logout", {"calendarId": "a@b.c", "machineId": "m"})
        self.assertEqual(refused.exception.code, 503)
        self.assertEqual(self.s.post("/logout", {"calendarId": "a@b.c", "machineId": "m"}), {"ok": True})
        first = self.s.requests("/upload-status")[0]
        self.assertEqual(first["query"], [["user", "a@b.c"], ["eventIds", "e1,e 2"]])
        self.assertEqual([r["json"] for r in self.s.requests("/logout")], [{"calendarId": "a@b.c", "machineId": "m"}] * 2)

    def test_configured_files_answer_their_bytes(self):
        self.s.configure({"files": {"/sync/attachments/a-1": {"type": "image/png", "base64": "AAEC/w=="}}})
        with urllib.request.urlopen(self.s.url("/sync/attachments/a-1?user=a%40b.c"), timeout=10) as r:
            self.assertEqual((r.status, r.headers["Content-Type"], r.read()), (200, "image/png", b"\x00\x01\x02\xff"))
        self.assertEqual(self.get("/sync/attachments/a-2")[0], 404)
        self.assertEqual(self.s.requests("/sync/attachments/a-1")[0]["query"], [["user", "a@b.c"]])

    def test_sign_in_page_redirects_to_the_loopback_receiver(self):
        self.s.configure({"identity": {"email": "bo+x@example.com", "lastName": ""}})
        status, headers, _ = self.get("/auth/google?user=m-1&flow=loopback")
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"], "http://127.0.0.1:3456/?token=1%2F%2Fstandin-refresh&access=ya29.standin-access"
                                              "&email=bo%2Bx%40example.com&firstName=Ann&lastName=")
        self.assertTrue(self.get("/auth/google?user=m-1")[1]["Location"].startswith("pvwhelper://auth?"))
        self.assertEqual(self.s.requests("/auth/google")[0]["query"], [["user", "m-1"], ["flow", "loopback"]])

    def test_media_upload_reports_count_the_kept_files(self):
        body = {"calendarId": "a@b.c", "eventId": "ev1", "expectedImages": 90, "needsVideo": True,
                "files": [{"name": "Main/IMG_1.jpg", "size": 10}, {"name": "Main/IMG_2.CR3", "size": 20},
                          {"name": "notes.txt", "size": 1}]}
        self.assertEqual(self.s.post("/media-upload", body),
                         {"eventId": "ev1", "imageCount": 2, "videoCount": 0, "override": None, "overrideSource": None})
        # A name sent again counts once; a video adds to its own count.
        body["files"] = [{"name": "Main/IMG_1.jpg", "size": 11}, {"name": "Videos/walk.MP4", "size": 30}]
        self.assertEqual(self.s.post("/media-upload", body)["imageCount"], 2)
        self.assertEqual(self.s.post("/media-upload/override", {"calendarId": "a@b.c", "eventId": "ev1", "override": "no"}),
                         {"eventId": "ev1", "imageCount": 2, "videoCount": 1, "override": "no", "overrideSource": "manual"})
        status, _, answer = self.get("/media-upload?user=a%40b.c&eventIds=ev1,ev9")
        self.assertEqual((status, list(answer)), (200, ["ev1"]))
        self.assertEqual(answer["ev1"]["videoCount"], 1)
        self.assertEqual(len(self.s.requests("/media-upload")), 3)
        # The page's JSON POST is preceded by a preflight from its own origin.
        req = urllib.request.Request(self.s.url("/media-upload"), method="OPTIONS",
                                     headers={"Origin": "lumenfold://localhost", "Access-Control-Request-Method": "POST"})
        with urllib.request.urlopen(req, timeout=10) as r:
            self.assertEqual((r.status, r.headers["Access-Control-Allow-Origin"]), (204, "lumenfold://localhost"))
            self.assertIn("Content-Type", r.headers["Access-Control-Allow-Headers"])
        self.assertEqual(len(self.s.requests()), 4)

    def test_live_socket_on_the_same_port(self):
        async def talk():
            async with websockets.connect(self.s.url("/live").replace("http:", "ws:")) as ws:
                await ws.send(json.dumps({"type": "auth", "email": "a@b.c", "machineId": "m", "os": "linux"}))
                await ws.send(json.dumps({"type": "ping"}))
                self.assertEqual(json.loads(await ws.recv()), {"type": "pong"})
                sent = await asyncio.get_running_loop().run_in_executor(None, self.s.push, {"type": "calendar_refresh", "action": "new"})
                self.assertEqual(sent, 1)
                self.assertEqual(json.loads(await ws.recv()), {"type": "calendar_refresh", "action": "new"})
        asyncio.run(talk())
        live = [r for r in self.s.requests("/live")]
        self.assertEqual(live[0]["event"], "open")
        self.assertEqual(live[1]["message"]["type"], "auth")

    def raw_post(self, path, data, ctype):
        req = urllib.request.Request(self.s.url(path), data=data, method="POST", headers={"Content-Type": ctype})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def test_reports_are_kept_with_their_uploads_comments_and_watchers(self):
        created = self.s.post("/reports", {"kind": "bug", "title": "Upload stalls", "body": "It stops.", "reporterEmail": "a@b.c"})
        self.assertEqual(created["ref"], "LF-0001")
        token = urllib.parse.quote(created["uploadToken"])
        self.assertEqual(self.raw_post("/reports/r-1/log?token=wrong", b"x", "text/plain")[0], 403)
        self.assertEqual(self.raw_post("/reports/r-1/log?token=" + token, "LOG ü".encode(), "text/plain; charset=utf-8")[0], 200)
        self.assertEqual(self.raw_post("/reports/r-1/attachment?token=%s&name=a.png&type=image/png" % token, b"\x89PNG", "image/png")[0], 200)
        self.s.post("/reports", {"kind": "feature", "title": "Reorder folders", "body": "Drag them."})
        listed = self.get("/reports/public?user=a%40b.c&kind=bug")[2]
        self.assertEqual([(r["ref"], r["mine"]) for r in listed["reports"]], [("LF-0001", True)])
        self.assertEqual([r["ref"] for r in self.get("/reports/public?q=drag")[2]["reports"]], ["LF-0002"])
        self.assertEqual(self.get("/reports/public/LF-0009")[0], 404)

        async def talk():
            async with websockets.connect(self.s.url("/live").replace("http:", "ws:")) as ws:
                await ws.send(json.dumps({"type": "watch_report", "ref": "LF-0001"}))
                await ws.send(json.dumps({"type": "ping"}))
                self.assertEqual(json.loads(await ws.recv()), {"type": "pong"})
                run = asyncio.get_running_loop().run_in_executor
                await run(None, self.s.post, "/standin/report-comment", {"ref": "LF-0002", "body": "elsewhere"})
                await run(None, self.s.post, "/standin/report-comment", {"ref": "LF-0001", "body": "Looking into it"})
                self.assertEqual(json.loads(await ws.recv()), {"type": "report_changed", "ref": "LF-0001", "change": "comments"})
        asyncio.run(talk())
        self.assertEqual(self.get("/reports/unread?user=a%40b.c")[2], {"total": 1, "byRef": {"LF-0001": 1}})
        self.s.post("/reports/public/LF-0001/comments", {"user": "a@b.c", "body": "Thanks", "parentId": 1})
        comments = self.get("/reports/public/LF-0001/comments?user=a%40b.c")[2]["comments"]
        self.assertEqual([(c["body"], c["parentId"], c["canEdit"], c["isDeveloper"]) for c in comments],
                         [("Looking into it", None, False, True), ("Thanks", 1, True, False)])
        self.assertEqual(self.s.post("/reports/public/LF-0001/read", {"user": "a@b.c"}), {"total": 0, "byRef": {}})
        stored = self.get("/standin/reports")[2][0]
        self.assertEqual(stored["log"], "LOG ü")
        self.assertEqual([(a["name"], a["type"], a["size"]) for a in stored["attachments"]], [("a.png", "image/png", 4)])


if __name__ == "__main__":
    unittest.main()
