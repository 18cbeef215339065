"""End-to-end: managing the Sync tab in the real window, against the notification stand-in, dark and light.

As an admin: starts a group conversation from the directory, deletes a conversation through its
hover button (back when the other person writes again), creates a channel, adds and removes a member in its settings, renames it (shown as
the service stored the name), clears its history and deletes it, joins a browsed channel, adds an
admin in Sync Settings, and folds the sidebar, which stays folded after the page reloads. Each
request and its effect on the stand-in's state is checked. Pictures in e2e-shots/."""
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

ANN = {"email": ME, "firstName": "Ann", "lastName": "Lee"}
ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
KIM = {"email": "kim.lo@example.com", "firstName": "Kim", "lastName": "Lo"}
T0 = 1781000000000


def messages(sender, n=3, mentions=0):
    """`n` notes by `sender`, the last `mentions` of them to the whole channel."""
    return [{"id": i + 1, "senderEmail": sender, "body": ("@channel " if i >= n - mentions else "") + "note %d about the Elm St shoot" % (i + 1),
             "createdAt": T0 + i * 120000, "mentionsEveryone": i >= n - mentions} for i in range(n)]


class SyncManageTest(SyncPage, unittest.TestCase):
    def setUp(self):
        start_services(self)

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
        wait_for(lambda: self.js("var t = arguments[0]; var b = Array.from(document.querySelectorAll('button')).filter(function (b) {"
                                 "  return (b.getAttribute('aria-label') || b.textContent.trim()) === t; }).pop();"
                                 "if (!b) return false; b.click(); return true;", label),
                 what="a button %r" % label)

    def texts(self, selector):
        return self.js("return Array.from(document.querySelectorAll(arguments[0])).map(function (e) { return e.textContent; })",
                       selector)

    def dialog_titles(self):
        return self.texts('[role="dialog"] .sync-dialog-title')

    def open_sync(self):
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.has(".sync-sidebar"), timeout=20, what="the Sync sidebar")

    def hover(self, selector):
        eid = next(iter(self.app.find_css(selector).values()))
        self.app._cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": {"element-6066-11e4-a52e-4f735466cecf": eid}, "x": 0, "y": 0}]}]})

    # -- the run ---------------------------------------------------------------------------
    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-manage-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.notify.seed({
            "people": [ROBIN, KIM], "admins": [ME],
            "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]], "messages": messages(ROBIN["email"]), "read": {ME: 1}}],
            "channels": [{"id": "ch-1", "name": "general", "topic": "Team news", "members": [ME, ROBIN["email"]],
                          "messages": messages(ROBIN["email"], mentions=2), "read": {ME: 1}},
                         {"id": "ch-2", "name": "listings", "topic": "New homes", "members": [ROBIN["email"]],
                          "messages": messages(ROBIN["email"], 2)}],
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
        self.app.wait_value("return document.querySelector('.sync-sidebar').getBoundingClientRect().width", 260, what="the sidebar's width")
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
        self.press("Start Group with 2 People")
        wait_for(lambda: "Kim" in (self.js("var h = document.querySelector('.sync-chat-header'); return h ? h.textContent : ''") or ""),
                 what="the new conversation open")
        self.assertEqual(self.posted("/sync/conversations"), [{"requesterEmail": ME, "participantEmails": [KIM["email"], ROBIN["email"]]}])
        self.assertEqual(self.notify.state()["conversations"][-1]["participants"], [ME, KIM["email"], ROBIN["email"]])
        self.assertEqual(self.dialog_titles(), [])

        # Deleting a conversation from the list.
        self.js("document.querySelector('.sync-conversation-row .sync-conversation[data-id=\"c1\"]')"
                ".parentNode.querySelector('.sync-conversation-delete').click()")
        wait_for(lambda: self.dialog_titles() == ["Delete Conversation"], what="the delete question")
        self.press("Delete")
        wait_for(lambda: not self.has('.sync-conversation[data-id="c1"]'), what="the conversation gone")
        self.assertEqual(self.posted("/sync/conversations/c1/delete"), [{"userEmail": ME}])
        self.assertEqual(self.notify.state()["conversations"][0]["hidden"], [ME])
        # Robin calls the whole channel while the user is elsewhere: one more mention, gone once it is read
        pill = lambda: self.js("var p = document.querySelector('.sync-channel[data-id=\"ch-1\"] .sync-pill'); return p ? p.textContent : ''")  # noqa: E731
        self.assertEqual(pill(), "2")
        self.notify.post("/sync/channels/ch-1/messages", {"senderEmail": ROBIN["email"], "body": "@channel who has the drone?",
                                                          "mentionedEmails": [], "mentionsEveryone": True, "attachmentIds": [],
                                                          "removedUnfurlUrls": []})
        wait_for(lambda: pill() == "3", what="the mention counted")
        self.js("document.querySelector('.sync-channel[data-id=\"ch-1\"]').click()")
        wait_for(lambda: pill() == "" and len(self.texts(".sync-message")) == 4, what="the channel read")
        wait_for(lambda: self.posted("/sync/channels/ch-1/read"), what="the read mark")
        self.assertEqual(self.posted("/sync/channels/ch-1/read"), [{"userEmail": ME, "upToMessageId": 4}])
        general = next(c for c in self.notify.state()["channels"] if c["id"] == "ch-1")
        self.assertEqual(general["read"][ME], 4)

        # Robin writes again: the conversation is back in the list
        self.notify.post("/sync/messages", {"conversationId": "c1", "senderEmail": ROBIN["email"], "body": "Still on for Elm St?",
                                            "attachmentIds": [], "removedUnfurlUrls": []})
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), what="the conversation back")
        self.assertEqual(self.notify.state()["conversations"][0]["hidden"], [])

        # A new channel, then its settings: a member added, its history cleared, the channel deleted.
        self.press("Create channel")
        wait_for(lambda: self.dialog_titles() == ["Create a Channel"], what="the create dialog")
        self.type_into(".sync-create-channel .sync-channel-name", "shoots")
        self.type_into(".sync-create-channel .sync-channel-topic", "Who shoots where")
        self.press("Create Channel")
        wait_for(lambda: self.dialog_titles() == [] and self.has('.sync-chat-header') and "shoots" in self.js(
            "return document.querySelector('.sync-chat-header').textContent"), what="the new channel")
        self.assertEqual(self.posted("/sync/channels"), [{"requesterEmail": ME, "name": "shoots", "topic": "Who shoots where", "isPrivate": False}])
        [made] = [c for c in self.notify.state()["channels"] if c["name"] == "shoots"]
        self.assertEqual((made["topic"], made["members"]), ("Who shoots where", [ME]))
        cid = made["id"]
        self.assertTrue(self.has('.sync-channel[data-id="%s"]' % cid))
        # three notes from the user's other window reach the open channel
        for i in range(3):
            self.notify.post("/sync/channels/%s/messages" % cid, {"senderEmail": ME, "body": "note %d" % (i + 1), "mentionedEmails": [],
                                                                  "mentionsEveryone": False, "attachmentIds": [], "removedUnfurlUrls": []})
        wait_for(lambda: len(self.texts(".sync-message")) == 3, what="the channel's messages")
        self.press("Channel settings")
        wait_for(lambda: self.dialog_titles() == ["#shoots Settings"] and len(self.texts(".sync-add-member .sync-person")) == 2,
                 what="the channel settings with the directory")
        self.shot("channel-settings")
        self.js("var b = document.querySelector('.sync-channel-settings .sync-dialog-body'); b.scrollTop = b.scrollHeight;")
        self.shot("channel-settings-danger")
        self.js("document.querySelector('.sync-add-member .sync-person[data-email=\"kim.lo@example.com\"]').click()")
        wait_for(lambda: self.texts(".sync-members .sync-person-name") == ["Ann Lee", "Kim Lo"], what="the member added")
        self.assertEqual(self.posted("/sync/channels/%s/members" % cid), [{"requesterEmail": ME, "memberEmail": KIM["email"], "action": "add"}])
        self.assertEqual(self.texts(".sync-members .sync-remove-member"), ["Remove"])
        self.assertEqual(next(c for c in self.notify.state()["channels"] if c["id"] == cid)["members"], [ME, KIM["email"]])
        # Kim removed again: the service tells the channel, and the user stays in it
        self.js("document.querySelector('.sync-members [data-email=\"kim.lo@example.com\"] .sync-remove-member').click()")
        wait_for(lambda: self.texts(".sync-members .sync-person-name") == ["Ann Lee"], what="the member removed")
        self.assertEqual(next(c for c in self.notify.state()["channels"] if c["id"] == cid)["members"], [ME])
        self.app.hold(0.3)
        self.assertEqual(self.dialog_titles(), ["#shoots Settings"])
        self.assertEqual(len(self.texts(".sync-message")), 3)

        # Renamed: the name comes back as the service stored it.
        self.js("var f = document.querySelector('.sync-channel-settings .sync-channel-name');"
                "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, ' Shoot Days ');"
                "f.dispatchEvent(new Event('input', {bubbles: true}));")
        self.press("Save Changes")
        wait_for(lambda: self.dialog_titles() == ["#shoot-days Settings"], what="the stored name")
        self.assertEqual(self.posted("/sync/channels/%s/update" % cid),
                         [{"requesterEmail": ME, "name": "Shoot Days", "topic": "Who shoots where", "isPrivate": False}])
        self.app.wait_value("return document.querySelector('.sync-channel-settings .sync-channel-name').value", "shoot-days",
                            what="the stored name in the field")
        self.app.wait("return document.querySelector('.sync-channel[data-id=\"%s\"]').textContent.indexOf('shoot-days') >= 0" % cid,
                      what="the stored name in the list")

        self.press("Clear Chat History")
        wait_for(lambda: self.dialog_titles() == ["#shoot-days Settings", "Clear Chat History"], what="the clear question")
        self.assertEqual(self.texts(".sync-confirm p"), ["Permanently delete every message in #shoot-days? This can't be undone."])
        self.shot("clear-question")
        self.press("Clear History")
        wait_for(lambda: self.dialog_titles() == ["#shoot-days Settings"], what="the history cleared")
        self.assertEqual(self.posted("/sync/channels/%s/clear" % cid), [{"requesterEmail": ME}])
        self.assertEqual(self.texts(".sync-message"), [])
        self.assertEqual(self.stored(cid), [])

        self.press("Delete Channel")
        wait_for(lambda: self.dialog_titles() == ["#shoot-days Settings", "Delete Channel"], what="the delete question")
        self.js("document.querySelector('.sync-confirm .btn-danger').click()")
        wait_for(lambda: self.dialog_titles() == [] and not self.has('.sync-channel[data-id="%s"]' % cid), what="the channel deleted")
        self.assertEqual(self.posted("/sync/channels/%s/delete" % cid), [{"requesterEmail": ME}])
        self.assertNotIn(cid, [c["id"] for c in self.notify.state()["channels"]])
        self.assertTrue(self.has(".sync-empty"))

        # A browsed channel joined: it opens with its messages, and the service counts the user in.
        self.press("Browse channels")
        wait_for(lambda: self.dialog_titles() == ["Browse Channels"], what="the browse dialog")
        self.assertEqual(len(self.texts('.sync-browse-channel')), 1)
        self.assertIn("New homes", self.texts('.sync-browse-channel[data-id="ch-2"]')[0])
        self.js("document.querySelector('.sync-browse-channel[data-id=\"ch-2\"] button').click()")
        wait_for(lambda: self.dialog_titles() == [] and "listings" in self.js("var h = document.querySelector('.sync-chat-header');"
                                                                           "return h ? h.textContent : ''"), what="the joined channel")
        self.assertEqual(next(c for c in self.notify.state()["channels"] if c["id"] == "ch-2")["members"], [ROBIN["email"], ME])
        wait_for(lambda: len(self.texts(".sync-message")) == 2, what="its messages")

        # Sync Settings: one admin (no removal), then Robin added.
        self.press("Sync settings")
        wait_for(lambda: self.texts(".sync-add-admin .sync-person-name") == ["Robin Hart", "Kim Lo"], what="the admins' directory")
        self.assertEqual(self.texts(".sync-remove-admin"), [])
        self.shot("sync-settings")
        self.js("document.querySelector('.sync-add-admin .sync-person[data-email=\"robin@example.com\"]').click()")
        wait_for(lambda: len(self.texts(".sync-remove-admin")) == 2, what="two admins")
        self.assertEqual(self.posted("/sync/admins"), [{"requesterEmail": ME, "targetEmail": ROBIN["email"], "action": "add"}])
        self.assertEqual(self.notify.state()["admins"], [ME, ROBIN["email"]])
        self.js("document.querySelector('.sync-dialog-overlay').click()")
        wait_for(lambda: self.dialog_titles() == [], what="the settings closed")

        # The folded sidebar stays folded after the page reloads.
        self.press("Collapse sidebar")
        wait_for(lambda: self.js("return document.querySelector('.sync-sidebar').getBoundingClientRect().width") == 0,
                 what="the sidebar folded")
        self.shot("collapsed")
        self.app.reload()
        self.app.wait_frame()
        self.open_sync()
        self.app.wait_value("return document.querySelector('.sync-sidebar').getAttribute('data-collapsed')", "true",
                            what="the sidebar still folded")
        self.press("Expand sidebar")
        wait_for(lambda: self.js("return document.querySelector('.sync-sidebar').getBoundingClientRect().width") == 260,
                 what="the sidebar back")


if __name__ == "__main__":
    unittest.main()
