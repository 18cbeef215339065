"""End-to-end: the Sync tab in the real window, against the notification stand-in.

Signs in, opens a conversation of 5,000 messages kept by the stand-in (printing how long it took
to show and the longest frame while scrolling it), sends a message whose live echo arrives too
(shown once), sees the other person's answer and reaction arrive live, reacts, edits and deletes
it, and sends a small image with its upload. Pictures in e2e-shots/."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from sync_run import ME, SyncPage, start_services, start_signed_in  # noqa: E402

ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
T0 = 1781000000000
COUNT = 5000
SCROLL_FRAMES = 120


def load_text():
    return "%.1f/%.1f/%.1f" % os.getloadavg()


class SyncTabTest(SyncPage, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        start_services(self)

    # -- helpers ---------------------------------------------------------------------------
    def shot(self, stage):
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-%s.png" % stage))

    # -- the run ---------------------------------------------------------------------------
    def test_conversation_send_react_edit_delete_attach(self):
        messages = [{"id": i + 1, "senderEmail": ROBIN["email"] if i % 3 else ME, "body": "message %d with *some* text" % (i + 1),
                     "createdAt": T0 + i * 240000} for i in range(COUNT)]
        self.notify.seed({"people": [ROBIN], "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]],
                                                                 "messages": messages, "read": {ME: COUNT - 2}}]})
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        self.app = start_signed_in(self.display, self.tmp, self.google, self.notify)
        self.addCleanup(self.app.quit)
        wait_for(lambda: any(e.get("event") == "open" for e in self.notify.requests("/live")), timeout=20,
                 what="the live socket")

        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.js("return !!document.querySelector('.sync-conversation[data-id=\"c1\"]')"), timeout=20,
                 what="the conversation list")
        self.shot("lists")

        # Open the conversation: the time until its last message shows, then frames while scrolling up.
        opened_ms = self.app.execute_async(
            "var done = arguments[0]; var t0 = performance.now();"
            "document.querySelector('.sync-conversation[data-id=\"c1\"]').click();"
            "(function wait() {"
            "  var last = document.querySelector('.sync-message[data-id=\"%d\"]');"
            "  if (last) { done(performance.now() - t0); return; }"
            "  requestAnimationFrame(wait);"
            "})();" % COUNT, timeout=60)
        print("\nSync: a thread of %d messages showed its newest in %.0f ms (load average %s)" % (COUNT, opened_ms, load_text()))
        # After the late jumps to the bottom of the open (the last 280 ms in), so that they are not
        # taken for scrolling. Always the same frames: the page's own timeline over SCROLL_FRAMES
        # frames of 600 px each.
        self.app.hold(0.4)
        scrolled = self.app.execute_async(
            "var wanted = arguments[0]; var done = arguments[1]; var list = document.querySelector('.sync-message-list');"
            "var times = []; var last = performance.now(); var n = 0; var top = list.scrollTop;"
            "(function step() {"
            "  var now = performance.now(); if (n > 0) times.push(now - last); last = now;"
            "  if (n++ === wanted) { done({times: times, moved: top - list.scrollTop}); return; }"
            "  list.scrollTop = Math.max(0, list.scrollTop - 600);"
            "  requestAnimationFrame(step);"
            "})();", SCROLL_FRAMES, timeout=240)
        # how far it went: rows that change size as they come in move the view back
        frames, moved = scrolled["times"], scrolled["moved"]
        slow = [i for i, t in enumerate(frames) if t > 50]
        print("Sync: scrolling %d frames of 600 px (%.0f px a frame in the end), longest %.1f ms, mean %.1f ms, %d over 50 ms%s"
              " (load average %s)" % (len(frames), moved / len(frames), max(frames), sum(frames) / len(frames), len(slow),
                                      " (frames %s)" % ", ".join(map(str, slow)) if slow else "", load_text()))
        drawn = self.js("return document.querySelectorAll('.sync-message').length")
        self.assertLess(drawn, 400)
        self.shot("scrolled")
        self.js("var l = document.querySelector('.sync-message-list'); l.scrollTop = l.scrollHeight;")
        wait_for(lambda: self.posted("/sync/messages/read"), what="the read mark")
        self.assertEqual(self.posted("/sync/messages/read"), [{"conversationId": "c1", "userEmail": ME, "upToMessageId": COUNT}])

        # Send; the service's live echo of the same message arrives too and is shown once.
        self.type_into(".sync-composer-field", "Hello from the *window*")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: self.posted("/sync/messages"), what="the send")
        self.assertEqual(self.posted("/sync/messages")[0],
                         {"conversationId": "c1", "senderEmail": ME, "body": "Hello from the *window*", "attachmentIds": [],
                          "removedUnfurlUrls": []})
        # the stand-in notes a request as it arrives and stores the message after
        sent = wait_for(lambda: self.stored("c1")[-1] if self.stored("c1")[-1]["id"] > COUNT else None,
                        step=0.2, what="the message stored")
        self.assertEqual((sent["id"], sent["senderEmail"], sent["body"]), (COUNT + 1, ME, "Hello from the *window*"))
        mine = '.sync-message[data-id="%d"]' % sent["id"]
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", mine), what="the sent message")
        self.app.hold(0.3)
        self.assertEqual(self.js("return document.querySelectorAll(arguments[0]).length", mine), 1)
        self.assertEqual(self.js("return document.querySelector(arguments[0] + ' strong:not(.sync-sender)').textContent", mine),
                         "window")

        # Robin types and answers from his own window: the notice, his message and his reaction arrive live.
        self.notify.act(ROBIN["email"], {"type": "typing", "threadKey": "dm:c1"})
        wait_for(lambda: self.js("return document.querySelector('.sync-typing').textContent") == "Robin Hart is typing…",
                 what="Robin's typing notice")
        robin = self.notify.post("/sync/messages", {"conversationId": "c1", "senderEmail": ROBIN["email"], "body": "Got it, thanks",
                                                    "attachmentIds": [], "removedUnfurlUrls": []})
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", '.sync-message[data-id="%d"]' % robin["id"]),
                 what="Robin's message")
        self.app.wait_value("return document.querySelector('.sync-typing').textContent", "", what="the typing line cleared")
        self.notify.post("/sync/messages/%d/react" % sent["id"], {"requesterEmail": ROBIN["email"], "emoji": "👍"})
        wait_for(lambda: self.js("var r = document.querySelector(arguments[0] + ' .sync-reaction');"
                                 "return r ? r.textContent : ''", mine) == "👍 1", what="Robin's reaction")

        # React (the service counts both), edit, delete.
        self.js("document.querySelector(arguments[0] + ' button[title=\"React\"]').click()", mine)
        self.click_text(".sync-picker-popover .sync-reaction-picker button", "👍")
        wait_for(lambda: self.js("var r = document.querySelector(arguments[0] + ' .sync-reaction');"
                                 "return r ? r.textContent : ''", mine) == "👍 2", what="the reaction")
        self.assertEqual(self.stored("c1")[-2]["reactions"], [{"emoji": "👍", "emails": [ROBIN["email"], ME]}])
        self.js("document.querySelector(arguments[0] + ' button[title=\"More\"]').click()", mine)
        self.js("document.querySelector('.sync-more-menu button[title=\"Edit\"]').click()")
        self.type_into(mine + " .sync-edit textarea", " (fixed)")
        self.click_text(mine + " .sync-edit button", "Save")
        wait_for(lambda: "(edited)" in (self.js("return document.querySelector(arguments[0]).textContent", mine) or ""),
                 what="the edit")
        self.assertEqual(self.posted("/sync/messages/%d/edit" % sent["id"]), [{"requesterEmail": ME, "body": "Hello from the *window* (fixed)"}])
        self.assertEqual(self.stored("c1")[-2]["body"], "Hello from the *window* (fixed)")
        self.shot("edited")
        self.js("document.querySelector(arguments[0] + ' button[title=\"More\"]').click()", mine)
        self.js("document.querySelector('.sync-more-menu button[title=\"Delete\"]').click()")
        self.click_text('[role="dialog"] button', "Delete")
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0] + ' .sync-deleted')", mine), what="the delete")
        self.assertIsNotNone(self.stored("c1")[-2]["deletedAt"])

        # A small image: uploaded, then sent with the message.
        image = os.path.join(self.tmp, "tiny.png")
        subprocess.run(["/usr/bin/python3", "-c",
                        "import base64,sys; open(sys.argv[1],'wb').write(base64.b64decode("
                        "'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='))",
                        image], check=True)
        self.type_into('.sync-composer input[type="file"]', image)
        wait_for(lambda: self.notify.requests("/sync/attachments"), what="the upload")
        upload = self.notify.requests("/sync/attachments")[0]
        self.assertEqual(dict(upload["query"]), {"uploaderEmail": ME, "name": "tiny.png", "type": "image/png"})
        self.assertEqual(upload["content_type"], "application/octet-stream")
        wait_for(lambda: self.js("var p = document.querySelector('.sync-pending');"
                                 "return p ? p.getAttribute('data-progress') : null") == "100", what="the upload to finish")
        self.shot("attached")
        self.type_into(".sync-composer-field", "the plan\ue007")
        # the user's own sends (Robin's went to the same path)
        sends = lambda: [b for b in self.posted("/sync/messages") if b["senderEmail"] == ME]  # noqa: E731
        wait_for(lambda: len(sends()) == 2, what="the second send")
        [attachment] = self.notify.state()["attachments"]
        self.assertEqual((attachment["fileName"], attachment["mimeType"], attachment["sent"]), ("tiny.png", "image/png", True))
        self.assertEqual(sends()[1]["attachmentIds"], [attachment["id"]])
        last = self.stored("c1")[-1]
        wait_for(lambda: self.js("var i = document.querySelector(arguments[0] + ' .sync-thumb'); return !!i && i.complete && i.naturalWidth > 0",
                                 '.sync-message[data-id="%d"]' % last["id"]), what="the sent picture from the service")

        # A file uploaded, then removed before sending: the service lets it go.
        plan = os.path.join(self.tmp, "plan.pdf")
        with open(plan, "wb") as f:
            f.write(b"%PDF-1.4\n" + b"1" * 500)
        self.type_into('.sync-composer input[type="file"]', plan)
        wait_for(lambda: len(self.notify.state()["attachments"]) == 2, what="the second upload")
        wait_for(lambda: self.js("var p = document.querySelector('.sync-pending');"
                                 "return p ? p.getAttribute('data-progress') : null") == "100", what="the second upload to finish")
        self.js("document.querySelector('.sync-pending button[title=\"Remove\"]').click()")
        wait_for(lambda: len(self.notify.state()["attachments"]) == 1, what="the upload discarded")
        self.assertEqual(self.posted("/sync/attachments/att-2/delete"), [{"requesterEmail": ME}])

        # A file over the service's own limit: refused with its reason, and nothing stays pending.
        self.notify.seed({"attachmentLimit": 1000})
        big = os.path.join(self.tmp, "walkthrough.pdf")
        with open(big, "wb") as f:
            f.write(b"%PDF-1.4\n" + b"0" * 5000)
        self.type_into('.sync-composer input[type="file"]', big)
        wait_for(lambda: self.js("var b = document.querySelector('.sync-composer-banner'); return b ? b.textContent : ''")
                 == "That file is too large", what="the refusal")
        self.assertFalse(self.js("return !!document.querySelector('.sync-pending')"))
        self.assertEqual(len(self.notify.state()["attachments"]), 1)


if __name__ == "__main__":
    unittest.main()
