"""End-to-end: a message's thread and attachments in the Sync tab, in the real window, dark and light.

Against the notification stand-in: opens a conversation, shows a message's action bar with the
reaction picker and its emoji grid, opens a thread's reply pane, replies (sent once, counted on
the root) and reacts in the pane, opens an image attachment in the viewer and closes it with
Escape, then replies in a channel's thread whose root the other person edits. Pictures of the
action bar, the reply pane and the viewer in both themes, in e2e-shots/. The pane sits beside the
conversation and never over its composer, its messages' right edges or the "New" mark; at 800 × 600
it covers the whole conversation with its own way back. The viewer's Download opens the native save
dialog titled "Save <file>" in the user's Downloads folder (pictured from the root window)."""
import base64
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
from sync_run import ME, SyncPage, start_display, start_signed_in, start_standins  # noqa: E402

ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
T0 = 1781000000000
PHOTO = {"id": "img-1", "fileName": "front-elevation.jpg", "mimeType": "image/jpeg", "sizeBytes": 0}
MESSAGES = [
    {"id": 1, "senderEmail": ROBIN["email"], "body": "Here is the *front* from this morning", "createdAt": T0,
     "reactions": [], "attachments": [PHOTO]},
    {"id": 2, "senderEmail": ME, "body": "Looks great, the sky came out well", "createdAt": T0 + 600000,
     "reactions": [{"emoji": "👍", "emails": [ROBIN["email"]]}]},
    {"id": 3, "senderEmail": ROBIN["email"], "body": "Shall we book the twilight shoot for Thursday?",
     "createdAt": T0 + 1200000, "reactions": []},
]
REPLIES = [{"id": 4, "senderEmail": ROBIN["email"], "body": "Sunset is at 6:40", "createdAt": T0 + 1300000,
            "reactions": [], "replyToId": 3}]

# the channel numbers its messages apart from the conversation: 1 and 2 again
CHANNEL = [{"id": 1, "senderEmail": ROBIN["email"], "body": "Who takes the Friday twilight?", "createdAt": T0 + 2000000},
           {"id": 2, "senderEmail": ROBIN["email"], "body": "I can if nobody else", "createdAt": T0 + 2100000, "replyToId": 1}]


# What of the conversation lies under something else: the Send button, each message's right edge in
# view and the "New" mark are each checked at a point just inside their right edge.
UNCOVERED = """
var list = document.querySelector('.sync-message-list').getBoundingClientRect();
var covered = [];
document.querySelectorAll('.sync-send, .sync-new-divider, .sync-message').forEach(function (e) {
  var r = e.getBoundingClientRect();
  var y = r.top + Math.min(r.height / 2, 10);
  if (!e.classList.contains('sync-send') && (y < list.top || y > list.bottom)) return;
  var at = document.elementFromPoint(r.right - 3, y);
  if (!at || !e.contains(at)) covered.push((e.className + ' ' + (e.getAttribute('data-id') || '')).trim());
});
return covered;
"""


class SyncThreadsTest(SyncPage, unittest.TestCase):
    def shot(self, stage):
        self.app.next_frames()
        path = os.path.join(shot_dir(), "lumenfold-e2e-sync-%s-%s.png" % (stage, self.mode))
        self.app.screenshot(path)
        self.assertGreater(os.path.getsize(path), 5000)

    def click(self, selector):
        wait_for(lambda: self.js("var b = document.querySelector(arguments[0]); if (!b) return false; b.click(); return true;", selector),
                 what="something at %s" % selector)

    def text(self, selector):
        return self.js("var e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def test_dark_then_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)

    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-threads-")
        self.addCleanup(shutil.rmtree, tmp, True)
        start_standins(self)
        photo = os.path.join(tmp, "front.jpg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=960x640", "-frames:v", "1", photo],
                       check=True)
        with open(photo, "rb") as f:
            data = f.read()
        self.notify.seed({
            "people": [ROBIN],
            "attachments": [dict(PHOTO, uploaderEmail=ROBIN["email"], base64=base64.b64encode(data).decode())],
            "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]], "messages": MESSAGES + REPLIES,
                               "read": {ME: 2}}],
            "channels": [{"id": "ch1", "name": "general", "members": [ME, ROBIN["email"]], "messages": CHANNEL, "read": {ME: 2}}],
        })
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        # the user's Downloads folder, where the save dialog opens
        self.downloads = os.path.join(tmp, "Downloads")
        os.makedirs(self.downloads)
        os.makedirs(os.path.join(tmp, "config"))
        with open(os.path.join(tmp, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="%s"\nXDG_DOWNLOAD_DIR="%s"\n' % (os.path.join(tmp, "Documents"), self.downloads))
        self.photo = data
        self.app = start_signed_in(self.display, tmp, self.google, self.notify, dark)
        try:
            self.check()
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def check(self):
        # a window with room for the conversation and the thread side by side; 800 × 600 at the end
        self.app._cmd("POST", "/window/rect", {"width": 1280, "height": 980})
        wait_for(lambda: self.js("return window.innerWidth") > 1000, what="the larger window")
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.js("return !!document.querySelector('.sync-conversation[data-id=\"c1\"]')"), timeout=20,
                 what="the conversation list")
        self.click('.sync-conversation[data-id="c1"]')
        wait_for(lambda: self.js("var i = document.querySelector('.sync-message[data-id=\"1\"] .sync-thumb');"
                                 "return !!i && i.complete && i.naturalWidth > 0"), timeout=20, what="the thread and its photo")

        # The action bar of a message with the reaction picker open on its emoji grid, once the
        # rows stopped moving (the photo's row measured, the late scrolls to the bottom done).
        bar = '.sync-message[data-id="2"] .sync-hover-bar'
        tops = []

        def settled():
            tops.append(self.js("return document.querySelector('.sync-message[data-id=\"2\"]').getBoundingClientRect().top"))
            self.app.next_frames()
            return len(tops) >= 6 and len(set(tops[-6:])) == 1
        wait_for(settled, what="the rows to settle")
        self.assertEqual(self.js("return Array.from(document.querySelectorAll(arguments[0] + ' button')).map(function (b) { return b.title; })", bar),
                         ["React", "Reply in thread", "More"])
        self.click(bar + ' button[title="React"]')
        self.click_text(".sync-picker-popover button", "More emoji")
        wait_for(lambda: self.js("return document.querySelectorAll('.sync-picker-popover .sync-emoji-group').length") == 4,
                 what="the emoji grid")
        self.assertEqual(self.js("return getComputedStyle(document.querySelector(arguments[0])).display", bar), "flex")
        inside = self.js("var r = document.querySelector('.sync-picker-popover').getBoundingClientRect();"
                         "return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight")
        self.assertTrue(inside, "the picker leaves the window")
        # the bar shows above the message, not under the picker, once the rows have settled
        wait_for(lambda: self.js("var a = document.querySelector(arguments[0] + ' button[title=\"React\"]').getBoundingClientRect();"
                                 "var e = document.elementFromPoint(a.left + 15, a.top + 14); e = e && e.closest('button');"
                                 "return e ? e.title : null", bar) == "React", what="the action bar beside the picker")
        self.shot("picker")
        self.click_text(".sync-picker-popover .sync-emoji-group button", "🚀")
        wait_for(lambda: self.posted("/sync/messages/2/react"), what="the reaction")
        self.assertEqual(self.posted("/sync/messages/2/react"), [{"requesterEmail": ME, "emoji": "🚀"}])

        # The reply pane: reply once, counted on the root, and react to the root there.
        self.click('.sync-message[data-id="3"] .sync-reply-summary')
        wait_for(lambda: self.js("return document.querySelectorAll('.sync-reply-pane .sync-reply').length") == 2,
                 what="the reply pane")
        self.type_into(".sync-reply-field", "Thursday at 6 it is")
        self.type_into(".sync-reply-field", "\ue007")
        wait_for(lambda: self.posted("/sync/messages"), what="the reply")
        self.assertEqual(self.posted("/sync/messages"), [{"conversationId": "c1", "senderEmail": ME, "body": "Thursday at 6 it is",
                                                          "replyToId": 3, "attachmentIds": [], "removedUnfurlUrls": []}])
        # the service's live echo arrives too: the reply is shown once, in the pane only
        reply = self.stored("c1")[-1]
        self.assertEqual((reply["replyToId"], reply["body"]), (3, "Thursday at 6 it is"))
        wait_for(lambda: self.text(".sync-reply-count") == "2 replies", what="the pane's count")
        self.app.hold(0.3)
        self.assertEqual(self.js("return document.querySelectorAll('.sync-reply-pane .sync-reply[data-id=\"%d\"]').length" % reply["id"]), 1)
        self.assertTrue(self.text('.sync-message[data-id="3"] .sync-reply-summary').startswith("2 replies"))
        self.assertEqual(self.js("return document.querySelectorAll('.sync-message[data-id=\"%d\"]').length" % reply["id"]), 0)
        # Robin answers in the thread from his own window
        self.notify.post("/sync/messages", {"conversationId": "c1", "senderEmail": ROBIN["email"], "body": "Booked",
                                            "replyToId": 3, "attachmentIds": [], "removedUnfurlUrls": []})
        wait_for(lambda: self.text(".sync-reply-count") == "3 replies", what="Robin's reply in the pane")
        self.assertEqual(self.js("return Array.from(document.querySelectorAll('.sync-reply-pane .sync-reply')).map(function (r) {"
                                 " return r.getAttribute('data-id'); })")[-1], str(reply["id"] + 1))
        self.click('.sync-reply-root button[title="React"]')
        self.click_text(".sync-picker-popover .sync-quick-reactions button", "🎉")
        wait_for(lambda: self.text(".sync-reply-root .sync-reaction") == "🎉 1", what="the reaction in the pane")
        self.assertEqual(self.text('.sync-message[data-id="3"] .sync-reaction'), "🎉 1")
        self.shot("reply-pane")
        self.assertEqual(self.js("return document.querySelector('.sync-reply-pane').dataset.layout"), "side")
        self.assertTrue(self.has(".sync-new-divider"))
        self.assertEqual(self.js(UNCOVERED), [])

        # The photo in the viewer, closed with Escape.
        self.click('.sync-message[data-id="1"] .sync-thumb')
        wait_for(lambda: self.js("var i = document.querySelector('.sync-viewer img');"
                                 "return !!i && i.complete && i.naturalWidth > 0"), what="the viewer's picture")
        self.assertEqual(self.text(".sync-viewer-name"), "front-elevation.jpg")
        self.assertRegex(self.text(".sync-viewer-detail"), r"^JPG · \d+ KB$")
        self.shot("viewer")

        # Download: the native save dialog is titled with the action and the file and opens in the
        # Downloads folder; accepting it as it opened saves the picture there.
        wait_for(lambda: self.js("var b = Array.from(document.querySelectorAll('.sync-viewer-header button'))"
                                 ".filter(function (b) { return b.textContent === 'Download'; })[0]; if (b) b.click(); return !!b"),
                 what="the viewer's Download button")
        title = "Save front-elevation.jpg"
        dialog = wait_for(lambda: [w for w in self.display.windows() if w["title"] == title], timeout=20, what="the save dialog")[0]
        self.app.hold(0.5)
        # the dialog is the desktop's own window: pictured from the root window, not the page
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(shot_dir(), "lumenfold-e2e-sync-save-dialog-%s.png" % self.mode)],
                       env=self.display.env(), check=False)
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog["id"], "key", "--clearmodifiers", "Return"],
                       env=self.display.env(), check=True)
        saved = os.path.join(self.downloads, "front-elevation.jpg")
        wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) == len(self.photo), timeout=20, what="the picture saved in Downloads")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), self.photo)
        wait_for(lambda: not [w for w in self.display.windows() if w["title"] == title], what="the dialog to close")
        wait_for(lambda: self.js("return Array.from(document.querySelectorAll('.sync-viewer-header button'))"
                                 ".some(function (b) { return b.textContent === 'Download'; })"), what="the download done")
        self.type_into(".sync-reply-field", "\ue00c")
        wait_for(lambda: not self.js("return !!document.querySelector('.sync-viewer')"), what="the viewer to close")
        self.app.wait_value("return document.activeElement && document.activeElement.className", "sync-reply-field",
                            what="the focus back in the reply field")

        # Insert Link from the main composer's toolbar: the typed address goes in as a link.
        self.type_into(".sync-composer-field", "Listing: ")
        self.click('.sync-composer button[title="Link"]')
        wait_for(lambda: self.js("return !!document.querySelector('.sync-insert-link')"), what="the link dialog")
        self.type_into(".sync-link-url", "https://listing.example.com/12-pine")
        self.shot("insert-link")
        self.click(".sync-link-insert")
        wait_for(lambda: self.js("return document.querySelector('.sync-composer-field').value")
                 == "Listing: [https://listing.example.com/12-pine](https://listing.example.com/12-pine)", what="the inserted link")

        # A channel's thread: the reply goes to the channel's path, and Robin's edit of the root shows in the list and the pane.
        self.click('.sync-channel[data-id="ch1"]')
        wait_for(lambda: self.js("return !!document.querySelector('.sync-message[data-id=\"1\"] .sync-reply-summary')"), what="the channel")
        self.click('.sync-message[data-id="1"] .sync-reply-summary')
        wait_for(lambda: self.js("return document.querySelectorAll('.sync-reply-pane .sync-reply').length") == 2, what="the channel's reply pane")
        self.type_into(".sync-reply-field", "Me, I'm nearby")
        self.type_into(".sync-reply-field", "\ue007")
        wait_for(lambda: self.text(".sync-reply-count") == "2 replies", what="the channel reply counted")
        self.assertEqual(self.posted("/sync/channels/ch1/messages"), [{"senderEmail": ME, "body": "Me, I'm nearby", "replyToId": 1,
                                                                       "attachmentIds": [], "removedUnfurlUrls": []}])
        self.assertEqual([(m["id"], m.get("replyToId")) for m in self.stored("ch1")], [(1, None), (2, 1), (3, 1)])
        self.notify.post("/sync/channel-messages/1/edit", {"requesterEmail": ROBIN["email"], "body": "Who takes Friday's twilight at Elm St?"})
        wait_for(lambda: "(edited)" in (self.text(".sync-reply-root") or "") and "(edited)" in self.text('.sync-message[data-id="1"]'),
                 what="Robin's edit")
        self.assertIn("Elm St", self.text(".sync-reply-root"))
        # Robin's edit of the conversation's message 1, then a reaction on the channel's: only the reaction is the channel's
        self.notify.post("/sync/messages/1/edit", {"requesterEmail": ROBIN["email"], "body": "Here is the front, edited"})
        self.notify.post("/sync/channel-messages/1/react", {"requesterEmail": ROBIN["email"], "emoji": "👀"})
        wait_for(lambda: self.text('.sync-message[data-id="1"] .sync-reaction') == "👀 1", what="Robin's reaction")
        self.assertIn("Elm St", self.text('.sync-message[data-id="1"]'))
        self.assertNotIn("Here is the front", self.text('.sync-message[data-id="1"]'))

        # At 800 × 600 the pane covers the whole conversation, with its own way back to it whole.
        self.app._cmd("POST", "/window/rect", {"width": 800, "height": 600})
        wait_for(lambda: self.js("return window.innerWidth") <= 800, what="the smaller window")
        wait_for(lambda: self.js("return document.querySelector('.sync-reply-pane').dataset.layout") == "cover", what="the covering pane")
        wait_for(lambda: self.js("var p = document.querySelector('.sync-reply-pane').getBoundingClientRect();"
                                 "var c = document.querySelector('.sync-chat').getBoundingClientRect();"
                                 "return p.left === c.left && p.right === c.right && p.top === c.top && p.bottom === c.bottom"),
                 what="the pane over the whole conversation")
        self.shot("reply-pane-small")
        self.click(".sync-reply-back")
        wait_for(lambda: not self.has(".sync-reply-pane"), what="the conversation back")
        self.assertEqual(self.js(UNCOVERED), [])


if __name__ == "__main__":
    unittest.main()
