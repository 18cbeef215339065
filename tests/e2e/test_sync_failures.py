"""End-to-end: the Sync tab when the notification service misbehaves or goes away. A send whose
answer carries an attachment record without its name draws without the crash screen; with the
service unreachable a send keeps its text and is marked not sent, and once the service is back
Retry sends it once; a list that cannot load says so, and Retry loads it. The service sits behind
a loopback relay that can refuse connections and come back on the same port. A service that hangs
(the stand-in's own plan: it stores the message or not, and its answer is lost) shows the send at
once as sending and after the bound as not sent; Retry leaves one stored copy. The unreachable
service is seen in the light mode, the hanging one in the dark: the not-sent row is read on screen in
both. Pictures in e2e-shots/."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from sync_run import ME, SyncPage, start_services, start_signed_in  # noqa: E402
from test_google_outage import Relay  # noqa: E402

ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
T0 = 1781000000000


class RelayedService:
    """The address the program is given for the service: the relay's."""

    def __init__(self, relay):
        self.relay = relay

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.relay.port, path)


class SyncFailuresTest(SyncPage, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-fail-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        start_services(self)
        self.relay = Relay(self.notify.port)
        self.relay.up()
        self.addCleanup(self.relay.down)

    def sends(self, body):
        return [p for p in self.posted("/sync/messages") if p.get("body") == body]

    def crashed(self):
        return self.js("return document.body.innerText.indexOf('Something went wrong.') >= 0")

    def not_sent_row_reads(self, mode, body):
        # The row in view with its Retry, its text the message's, on the mode's page.
        row = self.js("""var r = document.querySelector('.sync-not-sent'), b = r.getBoundingClientRect();
            return {text: r.querySelector('.sync-unsent-text').textContent, retry: !!r.querySelector('.sync-retry-send'),
                    shown: b.width > 0 && b.top >= 0 && b.bottom <= window.innerHeight,
                    page: getComputedStyle(document.body).backgroundColor};""")
        self.assertEqual((row["text"], row["retry"], row["shown"]), (body, True, True))
        self.assertEqual(row["page"], {"dark": "rgb(30, 30, 30)", "light": "rgb(255, 255, 255)"}[mode])

    def test_a_nameless_attachment_and_an_unreachable_service(self):
        self.notify.configure({"answers": {
            "GET /sync/conversations": [{"id": "c1", "otherParticipants": [ROBIN], "lastMessageId": 1, "lastReadMessageId": 1}],
            "GET /sync/messages": [{"id": 1, "senderEmail": ROBIN["email"], "body": "hello", "createdAt": T0, "reactions": []}],
            "POST /sync/messages": {"id": 9001, "createdAt": T0 + 60000, "removedUnfurlUrls": [],
                                    "attachments": [{"id": "att-1", "mimeType": "image/png", "sizeBytes": 10}]},
        }})
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        self.app = start_signed_in(self.display, self.tmp, self.google, RelayedService(self.relay), dark=False)
        self.addCleanup(self.app.quit)
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        self.js("document.querySelector('.sync-conversation[data-id=\"c1\"]').click()")
        wait_for(lambda: self.has('.sync-message[data-id="1"]'), timeout=20, what="the thread")

        # The answer's attachment has no file name: the message draws, the window stays.
        self.type_into(".sync-composer-field", "with a picture")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: self.has('.sync-message[data-id="9001"]'), timeout=20, what="the sent message")
        self.app.next_frames()
        self.assertFalse(self.crashed())
        self.assertEqual(len(self.sends("with a picture")), 1)

        # The service goes away: the send is marked not sent and its text stays.
        self.relay.down()
        self.type_into(".sync-composer-field", "are you there?")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: self.has(".sync-not-sent"), timeout=30, what="the not-sent mark")
        self.app.wait_value("return document.querySelector('.sync-composer-field').value", "are you there?", what="the text kept")
        self.not_sent_row_reads("light", "are you there?")
        wait_for(lambda: self.has(".sync-reconnecting"), timeout=30, what="the reconnecting line")
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-not-sent.png"))
        self.assertEqual(self.sends("are you there?"), [])

        # Back on the same address: Retry sends it once.
        self.relay.up()
        self.js("document.querySelector('.sync-retry-send').click()")
        wait_for(lambda: not self.has(".sync-not-sent"), timeout=30, what="the mark to clear")
        wait_for(lambda: self.sends("are you there?"), timeout=10, what="the send to arrive")
        self.assertEqual(len(self.sends("are you there?")), 1)
        # the field empties once the answer is back, which comes after the stand-in saw the send
        wait_for(lambda: self.js("return document.querySelector('.sync-composer-field').value") == "", what="the field to empty")
        self.assertEqual(len(self.sends("are you there?")), 1)
        self.assertFalse(self.crashed())

    def test_a_hanging_service_and_lost_answers_leave_one_stored_copy(self):
        self.notify.seed({"people": [ROBIN], "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]],
                                                                 "messages": [{"id": 1, "senderEmail": ROBIN["email"], "body": "hello",
                                                                               "createdAt": T0}]}],
                          "channels": [{"id": "ch1", "name": "general", "members": [ME, ROBIN["email"]], "messages": []}]})
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        self.app = start_signed_in(self.display, self.tmp, self.google, self.notify, dark=True)
        self.addCleanup(self.app.quit)
        wait_for(lambda: any(e.get("event") == "open" for e in self.notify.requests("/live")), timeout=20, what="the live socket")
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")
        self.js("document.querySelector('.sync-conversation[data-id=\"c1\"]').click()")
        wait_for(lambda: self.has('.sync-message[data-id="1"]'), timeout=20, what="the thread")
        copies = lambda body: [m for m in self.stored("c1") if m["body"] == body]  # noqa: E731
        shown = lambda body: self.js("var t = arguments[0]; return Array.from(document.querySelectorAll('.sync-message .sync-body'))"  # noqa: E731
                                     ".filter(function (b) { return b.textContent === t; }).length", body)

        # (text, the plan, stored while the answer is lost, what Retry does)
        for body, plan, stored_first in (
            ("are you there?", {"act": False}, 0),                 # the service hangs before acting
            ("on my way", {"act": True, "quiet": True}, 1),        # it stores; the answer and the live echo are lost
        ):
            self.notify.configure({"hang": [dict(plan, method="POST", path="/sync/messages", seconds=120)]})
            self.type_into(".sync-composer-field", body)
            self.type_into(".sync-composer-field", "\ue007")
            wait_for(lambda: self.has(".sync-sending"), timeout=5, what="the sending row")
            self.app.wait_value("return document.querySelector('.sync-sending-text').textContent", body, what="the sending text")
            self.app.wait_value("return document.querySelector('.sync-composer-field').value", "", what="the field emptied")
            if stored_first == 0:
                self.app.next_frames()
                self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-sending.png"))
            wait_for(lambda: self.has(".sync-not-sent"), timeout=60, what="the not-sent mark after the bound")
            self.assertFalse(self.has(".sync-sending"))
            self.app.wait_value("return document.querySelector('.sync-composer-field').value", body)
            self.assertEqual(len(copies(body)), stored_first)
            # The text stays in view in its row, and comes back with its conversation after a move away.
            self.app.wait_value("return document.querySelector('.sync-unsent-text').textContent", body, what="the unsent text")
            if stored_first == 0:
                self.not_sent_row_reads("dark", body)
                self.app.next_frames()
                self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-hang-not-sent.png"))
                self.js("document.querySelector('.sync-channel[data-id=\"ch1\"]').click()")
                wait_for(lambda: not self.has(".sync-not-sent"), timeout=20, what="the channel")
                self.js("document.querySelector('.sync-conversation[data-id=\"c1\"]').click()")
                wait_for(lambda: self.has(".sync-not-sent") and self.has('.sync-message[data-id="1"]'), timeout=20,
                         what="the conversation again")
                self.app.wait_value("return document.querySelector('.sync-composer-field').value", body, what="the text back in the field")
                self.app.wait_value("return document.querySelector('.sync-unsent-text').textContent", body, what="the unsent text back")

            # Retry reads the thread back first: a stored copy is the send, else it is posted once.
            self.js("document.querySelector('.sync-retry-send').click()")
            wait_for(lambda: not self.has(".sync-not-sent") and not self.has(".sync-sending"), timeout=30, what="the retry")
            wait_for(lambda: shown(body) == 1, timeout=30, what="the message shown")
            self.app.hold(0.5)
            self.assertEqual(len(copies(body)), 1)
            self.assertEqual(shown(body), 1)
            self.assertEqual(len(self.sends(body)), 2 - stored_first)
            self.app.wait_value("return document.querySelector('.sync-composer-field').value", "", what="the field emptied")

        # It stores and the live echo arrives while the answer is lost: the echo settles the send at once.
        self.notify.configure({"hang": [{"method": "POST", "path": "/sync/messages", "act": True, "seconds": 120}]})
        self.type_into(".sync-composer-field", "echoed")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: shown("echoed") == 1 and not self.has(".sync-sending"), timeout=10, what="the echo to settle the send")
        self.app.hold(0.5)
        self.assertFalse(self.has(".sync-not-sent"))
        self.assertEqual((len(copies("echoed")), shown("echoed")), (1, 1))
        self.assertFalse(self.crashed())

    def test_lists_that_cannot_load_say_so_and_retry(self):
        self.notify.configure({"answers": {
            "GET /sync/conversations": [{"id": "c1", "otherParticipants": [ROBIN], "lastMessageId": 1, "lastReadMessageId": 1}],
            "GET /sync/channels": [{"id": "ch1", "name": "general", "isPrivate": False, "isMember": True, "mentionCount": 0,
                                    "lastMessageId": 1, "lastReadMessageId": 1}],
        }})
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        self.app = start_signed_in(self.display, self.tmp, self.google, RelayedService(self.relay))
        self.addCleanup(self.app.quit)

        # The service is away when the tab opens: each list says so, neither reads as empty.
        self.relay.down()
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        errors = "return Array.from(document.querySelectorAll('.sync-list-error')).map(function (e) { return e.getAttribute('data-list'); })"
        wait_for(lambda: self.js(errors) == ["channels", "conversations"], timeout=30, what="both lists' load errors")
        text = self.js("return document.querySelector('.sync-list-error[data-list=\"conversations\"]').textContent")
        self.assertEqual(text, "Couldn't load conversations — check your connection. Retry")
        self.assertFalse(self.has(".sync-conversation"))
        self.assertFalse(self.js("return document.body.innerText.indexOf('No conversations yet.') >= 0"))
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-lists-not-loaded.png"))

        # Back: Retry loads each list and its line goes.
        self.relay.up()
        self.js("document.querySelector('.sync-list-error[data-list=\"conversations\"] .sync-list-retry').click()")
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=30, what="the conversation list")
        self.app.wait_value(errors, ["channels"], what="the channels' load error alone")
        self.js("document.querySelector('.sync-list-error[data-list=\"channels\"] .sync-list-retry').click()")
        wait_for(lambda: self.has('.sync-channel[data-id="ch1"]'), timeout=30, what="the channel list")
        self.app.wait_value(errors, [], what="no load error")
        self.assertFalse(self.crashed())


if __name__ == "__main__":
    unittest.main()
