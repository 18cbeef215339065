"""End-to-end: the Sync tab in the real window, against the notification stand-in.

Signs in, opens a conversation of 5,000 messages (printing how long it took to show and the
longest frame while scrolling it), sends a message whose live echo arrives too (shown once),
reacts, edits and deletes it, and sends a small image with its upload. Pictures in e2e-shots/."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin  # noqa: E402
from sync_run import ME, SyncPage, start_signed_in  # noqa: E402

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
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.google = GoogleStandin()
        self.addCleanup(self.google.stop)
        self.notify = NotifyStandin()
        self.addCleanup(self.notify.stop)

    # -- helpers ---------------------------------------------------------------------------
    def shot(self, stage):
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-%s.png" % stage))

    # -- the run ---------------------------------------------------------------------------
    def test_conversation_send_react_edit_delete_attach(self):
        messages = [{"id": i + 1, "senderEmail": ROBIN["email"] if i % 3 else ME, "body": "message %d with *some* text" % (i + 1),
                     "createdAt": T0 + i * 240000, "reactions": []} for i in range(COUNT)]
        self.notify.configure({"answers": {
            "GET /sync/conversations": [{"id": "c1", "otherParticipants": [ROBIN], "lastMessageId": COUNT,
                                         "lastReadMessageId": COUNT - 2}],
            "GET /sync/messages": messages,
            "POST /sync/messages": {"id": 9001, "createdAt": T0 + COUNT * 240000, "attachments": [], "removedUnfurlUrls": []},
            "POST /sync/messages/{id}/react": {"reactions": [{"emoji": "👍", "emails": [ME]}]},
            "POST /sync/messages/{id}/edit": {"editedAt": T0 + COUNT * 240000 + 5},
            "POST /sync/messages/{id}/delete": {"deletedAt": T0 + COUNT * 240000 + 9},
            "POST /sync/attachments": {"id": "att-7"},
        }})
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
        self.app.execute_async("setTimeout(arguments[0], 400)")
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

        # Send; the live echo of the same message arrives too and is shown once.
        self.type_into(".sync-composer-field", "Hello from the *window*")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: self.posted("/sync/messages"), what="the send")
        self.assertEqual(self.posted("/sync/messages")[0],
                         {"conversationId": "c1", "senderEmail": ME, "body": "Hello from the *window*", "attachmentIds": [],
                          "removedUnfurlUrls": []})
        self.notify.push({"type": "chat_message", "conversationId": "c1", "id": 9001, "senderEmail": ME,
                          "body": "Hello from the *window*", "createdAt": T0 + COUNT * 240000})
        mine = '.sync-message[data-id="9001"]'
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", mine), what="the sent message")
        wait_for(lambda: any(e.get("event") == "message" for e in self.notify.requests("/live")), what="socket traffic")
        self.assertEqual(self.js("return document.querySelectorAll(arguments[0]).length", mine), 1)
        self.assertEqual(self.js("return document.querySelector(arguments[0] + ' strong:not(.sync-sender)').textContent", mine),
                         "window")

        # React, edit, delete.
        self.js("document.querySelector(arguments[0] + ' button[title=\"React\"]').click()", mine)
        self.click_text(".sync-picker-popover .sync-reaction-picker button", "👍")
        wait_for(lambda: self.js("var r = document.querySelector(arguments[0] + ' .sync-reaction');"
                                 "return r ? r.textContent : ''", mine) == "👍 1", what="the reaction")
        self.js("document.querySelector(arguments[0] + ' button[title=\"More\"]').click()", mine)
        self.js("document.querySelector('.sync-more-menu button[title=\"Edit\"]').click()")
        self.type_into(mine + " .sync-edit textarea", " (fixed)")
        self.click_text(mine + " .sync-edit button", "Save")
        wait_for(lambda: "(edited)" in (self.js("return document.querySelector(arguments[0]).textContent", mine) or ""),
                 what="the edit")
        self.assertEqual(self.posted("/sync/messages/9001/edit"), [{"requesterEmail": ME, "body": "Hello from the *window* (fixed)"}])
        self.shot("edited")
        self.js("document.querySelector(arguments[0] + ' button[title=\"More\"]').click()", mine)
        self.js("document.querySelector('.sync-more-menu button[title=\"Delete\"]').click()")
        self.click_text('[role="dialog"] button', "Delete")
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0] + ' .sync-deleted')", mine), what="the delete")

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
        wait_for(lambda: len(self.posted("/sync/messages")) == 2, what="the second send")
        self.assertEqual(self.posted("/sync/messages")[1]["attachmentIds"], ["att-7"])


if __name__ == "__main__":
    unittest.main()
