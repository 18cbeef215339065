"""End-to-end: managing the Sync tab in the real window, against the notification stand-in, dark and light.

As an admin: starts a group conversation from the directory, deletes a conversation through its
hover button, creates a channel, adds a member in its settings, clears its history and deletes it,
adds an admin in Sync Settings, and folds the sidebar, which stays folded after the page reloads.
Each request is checked on the stand-in. Pictures in e2e-shots/."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, shot_dir, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin  # noqa: E402
from sync_run import ME, SyncPage, start_signed_in  # noqa: E402

ANN = {"email": ME, "firstName": "Ann", "lastName": "Lee"}
ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
KIM = {"email": "kim.lo@example.com", "firstName": "Kim", "lastName": "Lo"}
T0 = 1781000000000


def channel(cid, name, topic, member=True, mentions=0):
    return {"id": cid, "name": name, "topic": topic, "isPrivate": False, "isMember": member, "mentionCount": mentions,
            "lastMessageId": 3, "lastReadMessageId": 3 - mentions}


def messages(sender, n=3):
    return [{"id": i + 1, "senderEmail": sender, "body": "note %d about the Elm St shoot" % (i + 1),
             "createdAt": T0 + i * 120000, "reactions": []} for i in range(n)]


class SyncManageTest(SyncPage, unittest.TestCase):
    def setUp(self):
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.google = GoogleStandin()
        self.addCleanup(self.google.stop)
        self.notify = NotifyStandin()
        self.addCleanup(self.notify.stop)

    def test_dark(self):
        self.run_mode(True)

    def test_light(self):
        self.run_mode(False)

    # -- helpers ---------------------------------------------------------------------------
    def shot(self, stage):
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-manage-%s-%s.png" % (stage, self.mode)))

    def press(self, label):
        """Clicks the button named `label` (its aria-label or its text), the last one when several."""
        ok = self.js("var t = arguments[0]; var b = Array.from(document.querySelectorAll('button')).filter(function (b) {"
                     "  return (b.getAttribute('aria-label') || b.textContent.trim()) === t; }).pop();"
                     "if (!b) return false; b.click(); return true;", label)
        self.assertTrue(ok, "no button %r" % label)

    def texts(self, selector):
        return self.js("return Array.from(document.querySelectorAll(arguments[0])).map(function (e) { return e.textContent; })",
                       selector)

    def dialog_titles(self):
        return self.texts('[role="dialog"] .sync-dialog-title')

    def answers(self, table):
        self.notify.configure({"answers": table})

    def open_sync(self):
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.has(".sync-sidebar"), timeout=20, what="the Sync sidebar")

    def reloaded(self):
        try:
            return self.js("return document.readyState === 'complete' && !window.lfBeforeReload")
        except Exception:
            return False

    def hover(self, selector):
        eid = next(iter(self.app.find_css(selector).values()))
        self.app._cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": {"element-6066-11e4-a52e-4f735466cecf": eid}, "x": 0, "y": 0}]}]})

    # -- the run ---------------------------------------------------------------------------
    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-manage-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.answers({
            "GET /sync/admins": [ANN],
            "GET /sync/users": [ROBIN, KIM],
            "GET /sync/conversations": [{"id": "c1", "otherParticipants": [ROBIN], "lastMessageId": 3, "lastReadMessageId": 1}],
            "GET /sync/channels": [channel("ch-1", "general", "Team news", mentions=2), channel("ch-2", "listings", "New homes", member=False)],
            "GET /sync/messages": messages(ROBIN["email"]),
            "GET /sync/channels/{id}/messages": messages(ME),
            "GET /sync/channels/{id}/members": [ANN],
        })
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        self.app = start_signed_in(self.display, self.tmp, self.google, self.notify, dark)
        try:
            self.open_sync()
            wait_for(lambda: self.has('.sync-conversation[data-id="c1"]') and self.has('button[aria-label="Sync settings"]'),
                     timeout=20, what="the lists and the admins")
            self.check()
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def check(self):
        self.assertEqual(self.js("return document.querySelector('.sync-sidebar').getBoundingClientRect().width"), 260)
        self.hover('.sync-conversation[data-id="c1"]')
        wait_for(lambda: self.js("var b = document.querySelector('.sync-conversation-delete');"
                                 "return !!b && getComputedStyle(b).display !== 'none'"), what="the hover delete button")
        self.shot("sidebar")

        # A group conversation with two people picked from the directory.
        self.press("New message")
        wait_for(lambda: len(self.texts(".sync-new-message .sync-person")) == 2, what="the directory")
        self.type_into(".sync-people-search", "KIM")
        wait_for(lambda: self.texts(".sync-new-message .sync-person-name") == ["Kim Lo"], what="the filter")
        self.js("document.querySelector('.sync-new-message .sync-person').click()")
        self.js("var f = document.querySelector('.sync-people-search');"
                "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '');"
                "f.dispatchEvent(new Event('input', {bubbles: true}));")
        wait_for(lambda: len(self.texts(".sync-new-message .sync-person")) == 2, what="the whole directory again")
        self.js("document.querySelector('.sync-new-message .sync-person[data-email=\"robin@example.com\"]').click()")
        wait_for(lambda: self.texts(".sync-start") == ["Start Group with 2 People"], what="the group button")
        self.shot("new-message")
        self.answers({"POST /sync/conversations": {"conversationId": "c-2"},
                      "GET /sync/conversations": [{"id": "c-2", "otherParticipants": [KIM, ROBIN], "lastMessageId": 0, "lastReadMessageId": 0},
                                                  {"id": "c1", "otherParticipants": [ROBIN], "lastMessageId": 3, "lastReadMessageId": 3}],
                      "GET /sync/messages": []})
        self.press("Start Group with 2 People")
        wait_for(lambda: "Kim" in (self.js("var h = document.querySelector('.sync-chat-header'); return h ? h.textContent : ''") or ""),
                 what="the new conversation open")
        self.assertEqual(self.posted("/sync/conversations"), [{"requesterEmail": ME, "participantEmails": [KIM["email"], ROBIN["email"]]}])
        self.assertEqual(self.dialog_titles(), [])

        # Deleting a conversation from the list.
        self.js("document.querySelector('.sync-conversation-row .sync-conversation[data-id=\"c1\"]')"
                ".parentNode.querySelector('.sync-conversation-delete').click()")
        wait_for(lambda: self.dialog_titles() == ["Delete Conversation"], what="the delete question")
        self.press("Delete")
        wait_for(lambda: not self.has('.sync-conversation[data-id="c1"]'), what="the conversation gone")
        self.assertEqual(self.posted("/sync/conversations/c1/delete"), [{"userEmail": ME}])

        # A new channel, then its settings: a member added, its history cleared, the channel deleted.
        self.press("Create channel")
        wait_for(lambda: self.dialog_titles() == ["Create a Channel"], what="the create dialog")
        self.type_into(".sync-create-channel .sync-channel-name", "shoots")
        self.type_into(".sync-create-channel .sync-channel-topic", "Who shoots where")
        self.answers({"POST /sync/channels": {"channelId": "ch-9"},
                      "GET /sync/channels": [channel("ch-1", "general", "Team news"), channel("ch-2", "listings", "New homes", member=False),
                                             channel("ch-9", "shoots", "Who shoots where")]})
        self.press("Create Channel")
        wait_for(lambda: self.has('.sync-channel[data-id="ch-9"]') and self.dialog_titles() == [], what="the new channel")
        self.assertEqual(self.posted("/sync/channels"), [{"requesterEmail": ME, "name": "shoots", "topic": "Who shoots where", "isPrivate": False}])
        wait_for(lambda: len(self.texts(".sync-message")) == 3, what="the channel's messages")
        self.press("Channel settings")
        wait_for(lambda: self.dialog_titles() == ["#shoots Settings"] and len(self.texts(".sync-add-member .sync-person")) == 2,
                 what="the channel settings with the directory")
        self.shot("channel-settings")
        self.js("var b = document.querySelector('.sync-channel-settings .sync-dialog-body'); b.scrollTop = b.scrollHeight;")
        self.shot("channel-settings-danger")
        self.answers({"GET /sync/channels/{id}/members": [ANN, KIM]})
        self.js("document.querySelector('.sync-add-member .sync-person[data-email=\"kim.lo@example.com\"]').click()")
        wait_for(lambda: self.texts(".sync-members .sync-person-name") == ["Ann Lee", "Kim Lo"], what="the member added")
        self.assertEqual(self.posted("/sync/channels/ch-9/members"), [{"requesterEmail": ME, "memberEmail": KIM["email"], "action": "add"}])
        self.assertEqual(self.texts(".sync-members .sync-remove-member"), ["Remove"])

        self.press("Clear Chat History")
        wait_for(lambda: self.dialog_titles() == ["#shoots Settings", "Clear Chat History"], what="the clear question")
        self.assertEqual(self.texts(".sync-confirm p"), ["Permanently delete every message in #shoots? This can't be undone."])
        self.shot("clear-question")
        self.press("Clear History")
        wait_for(lambda: self.dialog_titles() == ["#shoots Settings"], what="the history cleared")
        self.assertEqual(self.posted("/sync/channels/ch-9/clear"), [{"requesterEmail": ME}])
        self.assertEqual(self.texts(".sync-message"), [])

        self.press("Delete Channel")
        wait_for(lambda: self.dialog_titles() == ["#shoots Settings", "Delete Channel"], what="the delete question")
        self.js("document.querySelector('.sync-confirm .btn-danger').click()")
        wait_for(lambda: self.dialog_titles() == [] and not self.has('.sync-channel[data-id="ch-9"]'), what="the channel deleted")
        self.assertEqual(self.posted("/sync/channels/ch-9/delete"), [{"requesterEmail": ME}])
        self.assertTrue(self.has(".sync-empty"))

        # Sync Settings: one admin (no removal), then Robin added.
        self.press("Sync settings")
        wait_for(lambda: self.texts(".sync-add-admin .sync-person-name") == ["Robin Hart", "Kim Lo"], what="the admins' directory")
        self.assertEqual(self.texts(".sync-remove-admin"), [])
        self.shot("sync-settings")
        self.answers({"GET /sync/admins": [ANN, ROBIN]})
        self.js("document.querySelector('.sync-add-admin .sync-person[data-email=\"robin@example.com\"]').click()")
        wait_for(lambda: len(self.texts(".sync-remove-admin")) == 2, what="two admins")
        self.assertEqual(self.posted("/sync/admins"), [{"requesterEmail": ME, "targetEmail": ROBIN["email"], "action": "add"}])
        self.js("document.querySelector('.sync-dialog-overlay').click()")
        wait_for(lambda: self.dialog_titles() == [], what="the settings closed")

        # The folded sidebar stays folded after the page reloads.
        self.press("Collapse sidebar")
        wait_for(lambda: self.js("return document.querySelector('.sync-sidebar').getBoundingClientRect().width") == 0,
                 what="the sidebar folded")
        self.shot("collapsed")
        self.js("window.lfBeforeReload = true; location.reload()")
        wait_for(self.reloaded, what="the page to reload")
        self.app.wait_frame()
        self.open_sync()
        self.assertEqual(self.js("return document.querySelector('.sync-sidebar').getAttribute('data-collapsed')"), "true")
        self.press("Expand sidebar")
        wait_for(lambda: self.js("return document.querySelector('.sync-sidebar').getBoundingClientRect().width") == 260,
                 what="the sidebar back")


if __name__ == "__main__":
    unittest.main()
