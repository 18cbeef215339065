"""The notification stand-in answers as the tests expect: overrides, planned failures, the sign-in
redirect, the request log and the live socket /live on the same port; and its chat keeps the
service's state, answering each path of the service's table as the service does."""
import asyncio
import http.client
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
from time_scale import scaled  # noqa: E402


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class NotifyStandinTest(unittest.TestCase):
    def setUp(self):
        self.s = NotifyStandin()
        self.addCleanup(self.s.stop)

    def get(self, path):
        try:
            with urllib.request.build_opener(NoRedirect).open(self.s.url(path), timeout=scaled(10)) as r:
                return r.status, dict(r.headers), json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), json.loads(e.read() or b"null")

    def test_answers_logs_and_failures(self):
        with open(self.s.port_file) as f:
            self.assertEqual(int(f.read()), self.s.port)
        self.assertEqual(self.get("/upload-status?user=a%40b.c&eventIds=e1,e%202")[:3:2], (200, {}))
        self.s.seed({"channels": [{"id": "ch 1", "name": "general", "members": ["a@b.c"]}]})
        self.assertEqual(self.get("/sync/channels/ch%201/members")[:3:2], (200, [{"email": "a@b.c", "firstName": "", "lastName": ""}]))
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
        with urllib.request.urlopen(self.s.url("/sync/attachments/a-1?user=a%40b.c"), timeout=scaled(10)) as r:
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
        with urllib.request.urlopen(req, timeout=scaled(10)) as r:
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
            with urllib.request.urlopen(req, timeout=scaled(10)) as r:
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


ANN = {"email": "ann.lee@example.com", "firstName": "Ann", "lastName": "Lee"}
ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
KIM = {"email": "kim.lo@example.com", "firstName": "Kim", "lastName": "Lo"}
A, R, K = ANN["email"], ROBIN["email"], KIM["email"]
q = urllib.parse.quote


class Live:
    """A live socket signed in as `email`, read from a thread of its own."""

    def __init__(self, standin, email):
        self.messages = []
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)
        self.ws = self.loop.run_until_complete(websockets.connect(standin.url("/live").replace("http:", "ws:")))
        self.send({"type": "auth", "email": email, "machineId": "m-" + email, "os": "linux"})
        self.send({"type": "ping"})
        self.wait(lambda m: m["type"] == "pong")

    def send(self, message):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self.ws.send(json.dumps(message)))

    def wait(self, match, timeout=5):
        async def read():
            while True:
                m = json.loads(await self.ws.recv())
                if match(m):
                    return m
                self.messages.append(m)
        asyncio.set_event_loop(self.loop)
        return self.loop.run_until_complete(asyncio.wait_for(read(), scaled(timeout)))

    def drain(self):
        """Every message that arrives within a moment (after a ping's answer)."""
        self.send({"type": "ping"})
        self.wait(lambda m: m["type"] == "pong")
        out, self.messages = self.messages, []
        return out

    def close(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self.ws.close())
        self.loop.close()


class NotifyChatTest(unittest.TestCase):
    """The chat paths against a seeded state, with no recorded answer configured."""

    def setUp(self):
        self.s = NotifyStandin()
        self.addCleanup(self.s.stop)
        self.s.seed({"people": [ANN, ROBIN, KIM], "admins": [A],
                     "conversations": [{"id": "c1", "participants": [A, R]}],
                     "channels": [{"id": "ch1", "name": "general", "topic": "Team news", "members": [A, R]},
                                  {"id": "ch2", "name": "owners", "isPrivate": True, "members": [A]}]})

    def call(self, method, path, body=None):
        if method == "GET":
            req = urllib.request.Request(self.s.url(path))
        else:
            req = urllib.request.Request(self.s.url(path), data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=scaled(10)) as r:
                return r.status, json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def ok(self, method, path, body=None):
        status, answer = self.call(method, path, body)
        self.assertEqual(status, 200, "%s %s: %r" % (method, path, answer))
        return answer

    def test_a_planned_hang_loses_the_answer_with_or_without_acting(self):
        # (act, messages stored): the service acts and only its answer is lost, or it never acts
        for act, stored in ((True, 1), (False, 0)):
            before = len(self.ok("GET", "/sync/messages?conversationId=c1&limit=50"))
            self.s.configure({"hang": [{"method": "POST", "path": "/sync/messages", "act": act, "seconds": 1}]})
            with self.assertRaises((ConnectionError, urllib.error.URLError, http.client.HTTPException)):
                self.call("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "lost %s" % act})
            bodies = [m["body"] for m in self.ok("GET", "/sync/messages?conversationId=c1&limit=50")]
            self.assertEqual(len(bodies) - before, stored, act)
        # the plan is used up: the next send is answered
        self.assertEqual(self.call("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "answered"})[0], 200)

    def upload(self, data, user=A, name="plan.pdf", ctype="application/pdf"):
        req = urllib.request.Request(self.s.url("/sync/attachments?uploaderEmail=%s&name=%s&type=%s" % (q(user), q(name), q(ctype))),
                                     data=data, method="POST", headers={"Content-Type": "application/octet-stream"})
        try:
            with urllib.request.urlopen(req, timeout=scaled(10)) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def test_a_message_is_listed_edited_reacted_to_answered_and_deleted(self):
        ann = Live(self.s, A)
        self.addCleanup(ann.close)
        sent = self.ok("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": R, "body": "Sky looks *great*",
                                                  "attachmentIds": [], "removedUnfurlUrls": []})
        self.assertEqual(sorted(sent), ["attachments", "createdAt", "id", "removedUnfurlUrls"])
        mid = sent["id"]
        live = ann.wait(lambda m: m["type"] == "chat_message")
        self.assertEqual((live["conversationId"], live["id"], live["senderEmail"], live["body"]), ("c1", mid, R, "Sky looks *great*"))
        self.assertNotIn("replyToId", live)
        [listed] = self.ok("GET", "/sync/messages?conversationId=c1&limit=50")
        self.assertEqual(listed, {"id": mid, "senderEmail": R, "body": "Sky looks *great*", "createdAt": sent["createdAt"],
                                  "editedAt": None, "deletedAt": None, "reactions": [], "attachments": [], "removedUnfurlUrls": [],
                                  "replyCount": 0, "lastReplyAt": None, "lastReplySenderEmail": None})
        [conv] = self.ok("GET", "/sync/conversations?user=" + q(A))
        self.assertEqual((conv["otherParticipants"], conv["lastMessageId"], conv["lastReadMessageId"], conv["lastMessageBody"]),
                         ([ROBIN], mid, 0, "Sky looks *great*"))

        # Only the sender edits; the edit reaches the others.
        self.assertEqual(self.call("POST", "/sync/messages/%d/edit" % mid, {"requesterEmail": A, "body": "mine now"})[0], 403)
        edited = self.ok("POST", "/sync/messages/%d/edit" % mid, {"requesterEmail": R, "body": "Sky looks *grand*"})
        self.assertGreaterEqual(edited["editedAt"], sent["createdAt"])
        self.assertEqual(ann.wait(lambda m: m["type"] == "chat_message_updated"),
                         {"type": "chat_message_updated", "conversationId": "c1", "messageId": mid, "id": mid,
                          "body": "Sky looks *grand*", "editedAt": edited["editedAt"], "deletedAt": None})

        # A reaction toggles per person.
        self.assertEqual(self.ok("POST", "/sync/messages/%d/react" % mid, {"requesterEmail": A, "emoji": "👍"}),
                         {"reactions": [{"emoji": "👍", "emails": [A]}]})
        self.assertEqual(ann.wait(lambda m: m["type"] == "chat_reaction_changed")["reactions"], [{"emoji": "👍", "emails": [A]}])
        self.ok("POST", "/sync/messages/%d/react" % mid, {"requesterEmail": R, "emoji": "👍"})
        self.assertEqual(self.ok("POST", "/sync/messages/%d/react" % mid, {"requesterEmail": A, "emoji": "👍"}),
                         {"reactions": [{"emoji": "👍", "emails": [R]}]})

        # A reply in the thread: counted on the root, out of the list, in the thread's answer.
        reply = self.ok("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "Agreed", "replyToId": mid,
                                                   "attachmentIds": [], "removedUnfurlUrls": []})
        self.assertGreater(reply["id"], mid)
        echo = ann.wait(lambda m: m["type"] == "chat_message")
        self.assertEqual((echo["replyToId"], echo["rootReplyCount"], echo["rootLastReplyAt"]), (mid, 1, reply["createdAt"]))
        thread = self.ok("GET", "/sync/messages/%d/thread?user=%s" % (mid, q(A)))
        self.assertEqual((thread["root"]["replyCount"], thread["root"]["lastReplyAt"], thread["root"]["lastReplySenderEmail"]),
                         (1, reply["createdAt"], A))
        self.assertEqual([(r["id"], r["replyToId"], r["body"]) for r in thread["replies"]], [(reply["id"], mid, "Agreed")])
        self.assertEqual([m["id"] for m in self.ok("GET", "/sync/messages?conversationId=c1&limit=50")], [mid])
        self.assertEqual(self.ok("GET", "/sync/messages/%d/thread?user=%s" % (reply["id"], q(A)))["root"]["id"], mid)

        # Deleted: an empty body and deletedAt, still listed, no longer changeable.
        deleted = self.ok("POST", "/sync/messages/%d/delete" % mid, {"requesterEmail": R})
        self.assertEqual(ann.wait(lambda m: m["type"] == "chat_message_updated")["deletedAt"], deleted["deletedAt"])
        [gone] = self.ok("GET", "/sync/messages?conversationId=c1&limit=50")
        self.assertEqual((gone["body"], gone["deletedAt"], gone["reactions"]), ("", deleted["deletedAt"], []))
        self.assertEqual(self.call("POST", "/sync/messages/%d/edit" % mid, {"requesterEmail": R, "body": "back"})[0], 409)
        self.assertEqual(self.call("POST", "/sync/messages/999/delete", {"requesterEmail": R}), (404, {"error": "No such message"}))

    def test_the_table_of_paths(self):
        # (method, path, body, status, answer or a check of it); run in order on one state.
        first = {}

        def page_ids(ids):
            return lambda a: self.assertEqual([m["id"] for m in a], ids)
        table = [
            ("GET", "/sync/users?self=" + q(A), None, 200, [ROBIN, KIM]),
            ("GET", "/sync/admins", None, 200, [ANN]),
            ("GET", "/sync/conversations", None, 400, {"error": "Missing user"}),
            ("GET", "/sync/conversations?user=" + q(K), None, 200, []),
            ("POST", "/sync/conversations", {"requesterEmail": A, "participantEmails": [K, R]}, 200, lambda a: first.update(group=a["conversationId"])),
            ("POST", "/sync/conversations", {"requesterEmail": K, "participantEmails": [R, A]}, 200, lambda a: self.assertEqual(a["conversationId"], first["group"])),
            ("POST", "/sync/conversations", {"requesterEmail": A, "participantEmails": []}, 400, {"error": "Missing participantEmails"}),
            ("GET", "/sync/conversations?user=" + q(K), None, 200, lambda a: self.assertEqual([c["otherParticipants"] for c in a], [[ANN, ROBIN]])),
            # paging: 60 messages, the newest 50 and then the 10 before them
        ] + [("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": R if i % 2 else A, "body": "note %d" % i}, 200, None)
             for i in range(1, 61)] + [
            ("GET", "/sync/messages?conversationId=c1&limit=50", None, 200, page_ids(list(range(11, 61)))),
            ("GET", "/sync/messages?conversationId=c1&limit=50&beforeId=11", None, 200, page_ids(list(range(1, 11)))),
            ("GET", "/sync/messages?conversationId=c1&limit=5&beforeId=31", None, 200, page_ids(list(range(26, 31)))),
            ("GET", "/sync/messages?conversationId=nope&limit=5", None, 404, {"error": "No such conversation"}),
            ("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": K, "body": "let me in"}, 403, {"error": "Not your conversation"}),
            ("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "  "}, 400, {"error": "A message needs a text or a file"}),
            # read marks: Ann sent the last one (60 is even), Robin read up to 59
            ("GET", "/sync/conversations?user=" + q(R), None, 200, lambda a: self.assertEqual(
                [(c["id"], c["lastMessageId"], c["lastReadMessageId"]) for c in a], [("c1", 60, 59), (first["group"], 0, 0)])),
            ("POST", "/sync/messages/read", {"conversationId": "c1", "userEmail": R, "upToMessageId": 60}, 200, None),
            ("POST", "/sync/messages/read", {"conversationId": "c1", "userEmail": R, "upToMessageId": 12}, 200, None),
            ("GET", "/sync/conversations?user=" + q(R), None, 200, lambda a: self.assertEqual(a[0]["lastReadMessageId"], 60)),
            # deleting a conversation hides it from its deleter until a new message comes
            ("POST", "/sync/conversations/c1/delete", {"userEmail": R}, 200, None),
            ("GET", "/sync/conversations?user=" + q(R), None, 200, lambda a: self.assertEqual([c["id"] for c in a], [first["group"]])),
            ("GET", "/sync/conversations?user=" + q(A), None, 200, lambda a: self.assertIn("c1", [c["id"] for c in a])),
            ("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "still there?"}, 200, None),
            ("GET", "/sync/conversations?user=" + q(R), None, 200, lambda a: self.assertEqual(a[0]["id"], "c1")),
            # channels: public ones for everyone, private ones for their members
            ("GET", "/sync/channels?user=" + q(K), None, 200, [
                {"id": "ch1", "name": "general", "topic": "Team news", "isPrivate": False, "isMember": False, "mentionCount": 0,
                 "lastMessageId": 0, "lastReadMessageId": 0, "lastMessageBody": None, "lastMessageAt": None}]),
            ("GET", "/sync/channels?user=" + q(A), None, 200, lambda a: self.assertEqual([(c["id"], c["isMember"]) for c in a],
                                                                                          [("ch1", True), ("ch2", True)])),
            ("POST", "/sync/channels/ch2/join", {"userEmail": K}, 403, {"error": "That channel is private"}),
            ("GET", "/sync/channels/ch2/messages?user=%s&limit=50" % q(K), None, 403, {"error": "Not a member of that channel"}),
            ("POST", "/sync/channels/ch1/join", {"userEmail": K}, 200, None),
            ("GET", "/sync/channels/ch1/members", None, 200, [ANN, ROBIN, KIM]),
            ("POST", "/sync/channels", {"requesterEmail": R, "name": "x", "topic": "", "isPrivate": False}, 403,
             {"error": "Only Sync admins can do that"}),
            ("POST", "/sync/channels", {"requesterEmail": A, "name": "  Twilight Shoots ", "topic": "Evenings", "isPrivate": True}, 200,
             lambda a: first.update(channel=a["channelId"])),
            ("POST", "/sync/channels", {"requesterEmail": A, "name": "General", "topic": "", "isPrivate": False}, 409,
             {"error": "A channel named #general already exists"}),
            ("GET", "/sync/channels?user=" + q(R), None, 200, lambda a: self.assertEqual([c["name"] for c in a], ["general"])),
            # mentions count for the mentioned until they read
            ("POST", "/sync/channels/ch1/messages", {"senderEmail": A, "body": "@Kim Lo the drone?", "mentionedEmails": [K],
                                                     "mentionsEveryone": False, "attachmentIds": [], "removedUnfurlUrls": []}, 200, None),
            ("POST", "/sync/channels/ch1/messages", {"senderEmail": R, "body": "@channel lunch", "mentionedEmails": [],
                                                     "mentionsEveryone": True, "attachmentIds": [], "removedUnfurlUrls": []}, 200, None),
            ("GET", "/sync/channels?user=" + q(K), None, 200, lambda a: self.assertEqual(
                (a[0]["mentionCount"], a[0]["lastMessageId"], a[0]["lastReadMessageId"], a[0]["lastMessageBody"]), (2, 2, 0, "@channel lunch"))),
            ("GET", "/sync/channels?user=" + q(A), None, 200, lambda a: self.assertEqual(a[0]["mentionCount"], 1)),
            ("POST", "/sync/channels/ch1/read", {"userEmail": K, "upToMessageId": 2}, 200, None),
            ("GET", "/sync/channels?user=" + q(K), None, 200, lambda a: self.assertEqual(a[0]["mentionCount"], 0)),
            ("GET", "/sync/channels/ch1/messages?user=%s&limit=1" % q(K), None, 200, page_ids([2])),
            ("GET", "/sync/channels/ch1/messages?user=%s&limit=50&beforeId=2" % q(K), None, 200, page_ids([1])),
            # an admin may change any channel message, others only their own
            ("POST", "/sync/channel-messages/2/edit", {"requesterEmail": K, "body": "mine"}, 403, None),
            ("POST", "/sync/channel-messages/2/edit", {"requesterEmail": A, "body": "@channel lunch at 1"}, 200, None),
            ("POST", "/sync/channel-messages/2/react", {"requesterEmail": K, "emoji": "🍕"}, 200, {"reactions": [{"emoji": "🍕", "emails": [K]}]}),
            ("POST", "/sync/channel-messages/1/unfurl-remove", {"requesterEmail": A, "url": "https://a.example/x"}, 200,
             {"removedUnfurlUrls": ["https://a.example/x"]}),
            ("POST", "/sync/channel-messages/1/unfurl-remove", {"requesterEmail": A, "url": "https://a.example/x"}, 200,
             {"removedUnfurlUrls": ["https://a.example/x"]}),
            ("POST", "/sync/channels/ch1/messages", {"senderEmail": K, "body": "yes", "replyToId": 1, "attachmentIds": [], "removedUnfurlUrls": []}, 200, None),
            ("GET", "/sync/channel-messages/1/thread?user=" + q(R), None, 200, lambda a: self.assertEqual(
                (a["root"]["replyCount"], a["root"]["lastReplySenderEmail"], [r["body"] for r in a["replies"]]), (1, K, ["yes"]))),
            ("POST", "/sync/channel-messages/1/delete", {"requesterEmail": A}, 200, lambda a: self.assertIsInstance(a["deletedAt"], int)),
            # settings, members, clearing and deleting
            ("POST", "/sync/channels/ch1/update", {"requesterEmail": A, "name": " Team Room", "topic": "All of us", "isPrivate": False}, 200,
             {"name": "team-room"}),
            ("POST", "/sync/channels/ch1/update", {"requesterEmail": R, "name": "mine", "topic": "", "isPrivate": False}, 403, None),
            ("POST", "/sync/channels/ch1/members", {"requesterEmail": A, "memberEmail": R, "action": "remove"}, 200, None),
            ("POST", "/sync/channels/ch1/members", {"requesterEmail": A, "memberEmail": R, "action": "kick"}, 400, {"error": "Bad action"}),
            ("GET", "/sync/channels/ch1/members", None, 200, [ANN, KIM]),
            ("POST", "/sync/channels/ch1/clear", {"requesterEmail": A}, 200, None),
            ("GET", "/sync/channels/ch1/messages?user=%s&limit=50" % q(A), None, 200, []),
            ("GET", "/sync/channels?user=" + q(A), None, 200, lambda a: self.assertEqual(
                (a[0]["name"], a[0]["topic"], a[0]["lastMessageId"], a[0]["lastMessageBody"]), ("team-room", "All of us", 0, None))),
            ("POST", "/sync/channels/ch2/delete", {"requesterEmail": A}, 200, None),
            ("POST", "/sync/channels/ch2/delete", {"requesterEmail": A}, 404, {"error": "No such channel"}),
            # admins: only admins change the list, and the last one stays
            ("POST", "/sync/admins", {"requesterEmail": R, "targetEmail": R, "action": "add"}, 403, None),
            ("POST", "/sync/admins", {"requesterEmail": A, "targetEmail": A, "action": "remove"}, 400, {"error": "The last admin stays"}),
            ("POST", "/sync/admins", {"requesterEmail": A, "targetEmail": R, "action": "add"}, 200, None),
            ("GET", "/sync/admins", None, 200, [ANN, ROBIN]),
            ("POST", "/sync/admins", {"requesterEmail": R, "targetEmail": A, "action": "remove"}, 200, None),
            ("GET", "/sync/admins", None, 200, [ROBIN]),
            ("GET", "/sync/link-preview?url=" + q("https://nowhere.example/"), None, 200,
             {"title": "", "description": "", "imageUrl": "", "siteName": ""}),
        ]
        for method, path, body, status, want in table:
            with self.subTest(method=method, path=path, body=body):
                got_status, answer = self.call(method, path, body)
                self.assertEqual(got_status, status, answer)
                if callable(want):
                    want(answer)
                elif want is not None:
                    self.assertEqual(answer, want)

    def test_search_finds_what_the_user_may_read(self):
        self.s.seed({"conversations": [{"id": "c2", "participants": [R, K], "messages": [
                        {"id": 1, "senderEmail": R, "body": "Twilight at Kim's", "createdAt": 1000}]}],
                     "channels": [{"id": "ch3", "name": "listings", "members": [R], "messages": [
                        {"id": 1, "senderEmail": R, "body": "Twilight set for 12 Pine", "createdAt": 3000}]}]})
        for i in range(30):
            self.ok("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": R if i % 2 else A, "body": "twilight note %d" % i})
        self.ok("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "drone batteries", "replyToId": 2})
        first = self.ok("GET", "/sync/search?user=%s&q=%s&limit=25" % (q(A), q("TWILIGHT")))
        self.assertEqual((len(first["results"]), first["terms"]), (25, ["twilight"]))
        self.assertEqual(first["results"][0]["body"], "twilight note 29")
        rest = self.ok("GET", "/sync/search?user=%s&q=twilight&limit=25&cursor=%s" % (q(A), q(first["nextCursor"])))
        # Kim's conversation stays out; the public channel is in
        self.assertEqual((len(rest["results"]), rest["nextCursor"]), (6, None))
        self.assertEqual(rest["results"][-1], {"kind": "channel", "messageId": 1, "channelId": "ch3", "channelName": "listings",
                                               "conversationId": None, "otherParticipants": [], "senderName": "Robin Hart",
                                               "senderEmail": R, "createdAt": 3000, "body": "Twilight set for 12 Pine", "replyToId": None})
        hit = self.ok("GET", "/sync/search?user=%s&q=%s&limit=25" % (q(A), q("from:robin in:@robin note 2")))
        self.assertEqual([r["body"] for r in hit["results"]], ["twilight note 29", "twilight note 27", "twilight note 25",
                                                                "twilight note 23", "twilight note 21"])
        self.assertEqual(hit["terms"], ["note", "2"])
        self.assertEqual(hit["results"][0]["otherParticipants"], [ROBIN])
        reply = self.ok("GET", "/sync/search?user=%s&q=drone&limit=25" % q(A))["results"]
        self.assertEqual([(r["replyToId"], r["conversationId"]) for r in reply], [(2, "c1")])
        self.assertEqual(self.ok("GET", "/sync/search?user=%s&q=%s&limit=25" % (q(A), q("in:listings twilight")))["results"][0]["channelId"], "ch3")

    def test_attachments_are_uploaded_sent_shown_and_discarded(self):
        self.s.seed({"attachmentLimit": 1000})
        self.assertEqual(self.upload(b"x" * 1001), (413, {"error": "That file is too large"}))
        status, first = self.upload(b"%PDF-1.4 plan")
        self.assertEqual(status, 200)
        status, other = self.upload(b"\xff\xd8 photo", name="front.jpg", ctype="image/jpeg")
        sent = self.ok("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "", "attachmentIds": [other["id"]],
                                                  "removedUnfurlUrls": []})
        self.assertEqual(sent["attachments"], [{"id": other["id"], "fileName": "front.jpg", "mimeType": "image/jpeg", "sizeBytes": 8}])
        with urllib.request.urlopen(self.s.url("/sync/attachments/%s?user=%s" % (other["id"], q(R))), timeout=scaled(10)) as r:
            self.assertEqual((r.headers["Content-Type"], r.headers.get("Content-Disposition"), r.read()), ("image/jpeg", None, b"\xff\xd8 photo"))
        with urllib.request.urlopen(self.s.url("/sync/attachments/%s?user=%s&download=1" % (other["id"], q(R))), timeout=scaled(10)) as r:
            self.assertEqual(r.headers["Content-Disposition"], "attachment; filename*=UTF-8''front.jpg")
        # not yet sent: only its uploader sees it; once sent it stays
        self.assertEqual(self.call("GET", "/sync/attachments/%s?user=%s" % (first["id"], q(R)))[0], 403)
        self.assertEqual(self.call("GET", "/sync/attachments/%s?user=%s" % (other["id"], q(K)))[0], 403)
        self.assertEqual(self.call("POST", "/sync/attachments/%s/delete" % other["id"], {"requesterEmail": A})[0], 409)
        self.assertEqual(self.call("POST", "/sync/attachments/%s/delete" % first["id"], {"requesterEmail": R})[0], 403)
        self.ok("POST", "/sync/attachments/%s/delete" % first["id"], {"requesterEmail": A})
        self.assertEqual(self.call("GET", "/sync/attachments/%s?user=%s" % (first["id"], q(A))), (404, {"error": "No such attachment"}))
        self.assertEqual(self.call("POST", "/sync/messages", {"conversationId": "c1", "senderEmail": A, "body": "again",
                                                              "attachmentIds": [first["id"]]})[0], 400)
        # a planned refusal still comes first
        self.s.configure({"fail": [{"method": "POST", "path": "/sync/attachments", "status": 500, "body": {"error": "Disk full"}}]})
        self.assertEqual(self.upload(b"x"), (500, {"error": "Disk full"}))

    def test_the_others_hear_of_channel_changes_and_typing(self):
        ann, robin = Live(self.s, A), Live(self.s, R)
        self.addCleanup(ann.close)
        self.addCleanup(robin.close)
        self.s.act(K, {"type": "typing", "threadKey": "dm:c1"})
        self.s.act(R, {"type": "typing", "threadKey": "dm:c1"})
        self.assertEqual(ann.wait(lambda m: m["type"] == "typing"), {"type": "typing", "threadKey": "dm:c1", "senderEmail": R})
        robin.send({"type": "typing", "threadKey": "channel:ch2"})  # not his channel
        robin.send({"type": "typing", "threadKey": "channel:ch1"})  # Robin is not told of himself
        self.assertEqual(ann.wait(lambda m: m["type"] == "typing")["threadKey"], "channel:ch1")
        self.ok("POST", "/sync/channels/ch2/update", {"requesterEmail": A, "name": "Owners", "topic": "Money", "isPrivate": True})
        self.ok("POST", "/sync/channels/ch2/members", {"requesterEmail": A, "memberEmail": R, "action": "add"})
        self.ok("POST", "/sync/channels/ch2/messages", {"senderEmail": R, "body": "@channel hi", "mentionedEmails": [], "mentionsEveryone": True})
        self.ok("POST", "/sync/channels/ch2/clear", {"requesterEmail": A})
        self.ok("POST", "/sync/admins", {"requesterEmail": A, "targetEmail": K, "action": "add"})
        self.ok("POST", "/sync/channels/ch2/delete", {"requesterEmail": A})
        self.assertEqual([m["type"] for m in robin.drain()],
                         ["channel_membership_changed", "channel_message", "channel_cleared", "admins_changed", "channel_deleted"])
        heard = ann.drain()
        self.assertEqual(heard[0], {"type": "channel_updated", "channelId": "ch2", "name": "owners", "topic": "Money", "isPrivate": True})
        self.assertEqual(heard[1], {"type": "channel_membership_changed", "channelId": "ch2", "memberEmail": R, "action": "add"})
        self.assertEqual((heard[2]["mentionsEveryone"], heard[2]["mentionedEmails"], heard[2]["channelId"]), (True, [], "ch2"))
        # a public channel's messages go to its members; a change to it to everyone, who all list it
        kim = Live(self.s, K)
        self.addCleanup(kim.close)
        self.ok("POST", "/sync/channels/ch1/messages", {"senderEmail": R, "body": "members only"})
        self.ok("POST", "/sync/channels/ch1/update", {"requesterEmail": A, "name": "general", "topic": "News", "isPrivate": False})
        self.assertEqual([m["type"] for m in kim.drain()], ["channel_updated"])
        self.assertEqual([m["type"] for m in ann.drain()], ["channel_message", "channel_updated"])

    def test_reports_are_authored_by_their_sender(self):
        self.s.configure({"developers": ["dev@example.com"]})
        self.s.post("/reports", {"kind": "feature", "title": "Roadmap", "body": "Next up", "reporterEmail": "dev@example.com"})
        self.s.post("/reports", {"kind": "bug", "title": "Stalls", "body": "It stops", "reporterEmail": A})
        listed = self.ok("GET", "/reports/public?user=" + q(A))["reports"]
        self.assertEqual([(r["ref"], r["author"], r["mine"]) for r in listed], [("LF-0002", "user", True), ("LF-0001", "developer", False)])
        self.s.post("/reports/public/LF-0002/comments", {"user": A, "body": "More detail", "parentId": None})
        [c] = self.ok("GET", "/reports/public/LF-0002/comments?user=" + q(A))["comments"]
        self.assertEqual((c["authorName"], c["isDeveloper"], c["canEdit"]), ("Ann Lee", False, True))
        self.assertEqual(self.call("POST", "/reports/public/LF-0002/comments", {"user": A, "body": " ", "parentId": None})[0], 400)


if __name__ == "__main__":
    unittest.main()
