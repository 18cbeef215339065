"""End-to-end: message search and link previews of the Sync tab in the real window, against the
notification stand-in, dark and light.

Searches (one request, 500 ms after typing), opens the hit in its conversation on the page that ends with
the message (highlighted, in view, with "Jump to latest"), jumps back to the newest page,
shows a message's link preview and removes it, sends a message whose composer preview was
dismissed, opens a reply hit in the reply pane, and pages through many hits. Pictures in e2e-shots/."""
import base64
import os
import shutil
import struct
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, wait_for  # noqa: E402
from sync_run import ME, SyncPage, start_display, start_signed_in, start_standins  # noqa: E402

ROBIN = {"email": "robin@example.com", "firstName": "Robin", "lastName": "Hart"}
T0 = 1781000000000
LINK = "https://listing.example.com/12-pine"
HIT = 250


def png_data_url(width=16, height=16):
    """A small warm gradient as a PNG data address (pictures of other sites stay outside the page's policy)."""
    rows = b"".join(b"\0" + b"".join(bytes((200 + x * 3, 120 + y * 6, 60)) for x in range(width)) for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data  # noqa: E731
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


IMAGE = png_data_url()


def message(i):
    body = "message %d about the week" % i
    if i == HIT:
        body = "The twilight shoot at 12 Pine moved to Friday"
    if i == 300:
        body = "Listing is up: " + LINK
    return {"id": i, "senderEmail": ME if i % 4 == 0 else ROBIN["email"], "body": body, "createdAt": T0 + i * 420000,
            "reactions": []}


REPLY = {"id": 301, "senderEmail": ROBIN["email"], "body": "Drone batteries are charged", "createdAt": T0 + 299 * 420000 + 60000,
         "replyToId": 299}
PLAN = {"id": "att-plan", "fileName": "twilight-plan.pdf", "mimeType": "application/pdf", "base64": "JVBERi0xLjQK"}
CHANNEL = [{"id": 77, "senderEmail": ME, "body": "Twilight shots need the drone too", "createdAt": T0 + 77 * 420000},
           {"id": 78, "senderEmail": ROBIN["email"], "body": "", "createdAt": T0 + 78 * 420000, "attachments": [{"id": PLAN["id"]}]}]
PREVIEW = {"title": "12 Pine St — 4 bed, 3 bath, pool", "siteName": "Listing Example",
           "description": "Freshly listed with twilight photos, an aerial set and a floor plan. "
                          "Open house Saturday from noon until four in the afternoon.",
           "imageUrl": IMAGE}


class SyncSearchTest(SyncPage, unittest.TestCase):
    def shot(self, stage):
        self.app.next_frames()
        path = self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sync-%s-%s.png" % (stage, self.mode)))
        self.assertGreater(os.path.getsize(path), 10000)

    def gets(self, path):
        return [dict(r["query"]) for r in self.notify.requests(path) if r["method"] == "GET"]

    def run_mode(self, dark):
        self.mode = "dark" if dark else "light"
        start_standins(self)
        self.notify.seed({
            "people": [ROBIN], "attachments": [dict(PLAN, uploaderEmail=ROBIN["email"])], "linkPreviews": {LINK: PREVIEW},
            "conversations": [{"id": "c1", "participants": [ME, ROBIN["email"]], "messages": [message(i) for i in range(1, 301)] + [REPLY],
                               "read": {ME: REPLY["id"]}}],
            "channels": [{"id": "ch1", "name": "general", "members": [ROBIN["email"], ME], "messages": CHANNEL, "read": {ME: 78}}],
        })
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        tmp = tempfile.mkdtemp(prefix="lf-e2e-sync-search-")
        self.addCleanup(shutil.rmtree, tmp, True)
        self.app = start_signed_in(self.display, tmp, self.google, self.notify, dark)
        try:
            self.check()
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def check(self):
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="sync"]'))
        wait_for(lambda: self.has('.sync-conversation[data-id="c1"]'), timeout=20, what="the conversation list")

        # The search: the field has the focus, the query goes out once after typing stops.
        self.js("document.querySelector('button[title=\"Search messages\"]').click()")
        wait_for(lambda: self.has(".sync-search-field"), what="the search dialog")
        wait_for(lambda: self.js("return document.activeElement === document.querySelector('.sync-search-field')"),
                 what="the search field's focus")
        self.app.wait("return document.querySelector('.sync-search').textContent.indexOf(arguments[0]) >= 0",
                      "Search messages across every channel and DM.", what="the search's hint")
        self.type_into(".sync-search-field", "twilight")
        wait_for(lambda: self.has(".sync-search-result"), what="the search results")
        self.assertEqual(self.gets("/sync/search"), [{"user": ME, "q": "twilight", "limit": "25"}])
        rows = self.js("return Array.from(document.querySelectorAll('.sync-search-result')).map(function (r) {"
                       " return [r.querySelector('.sync-search-where').textContent, r.querySelector('mark') ?"
                       " r.querySelector('mark').textContent : r.querySelector('.sync-search-snippet').textContent]; })")
        # newest first; the channel's file is found by its name
        self.assertEqual(rows, [["DM: Robin Hart", "twilight"], ["in #general", "Sent a file"], ["in #general", "Twilight"]])
        box = self.js("var r = document.querySelector('.sync-search').getBoundingClientRect(); return [r.width, r.top];")
        self.assertEqual(round(box[0]), 560)
        self.assertLess(box[1], 200)
        self.shot("search")

        # The hit: its conversation around the message, highlighted in the middle of the list.
        self.js("document.querySelector('.sync-search-result[data-id=\"%d\"]').click()" % HIT)
        hit = '.sync-message[data-id="%d"]' % HIT
        # The highlight lasts 2.5 s: its colour is read as it shows, the row's place after it.
        colour = wait_for(lambda: self.js("var h = document.querySelector('.sync-highlight');"
                                          "return h && h.querySelector(arguments[0]) ? getComputedStyle(h).backgroundColor : null", hit),
                          what="the highlighted hit")
        self.assertFalse(self.has(".sync-search"))
        self.assertIn({"conversationId": "c1", "limit": "50", "beforeId": str(HIT + 1)}, self.gets("/sync/messages"))
        self.assertTrue(self.has(".sync-jump-latest"))
        # after the late layout passes, not stretched: the highlight the checks below read lasts only so long
        self.app.execute_async("var done = arguments[0]; setTimeout(done, 350);")
        # the page ends with the hit: it is the last row, in view (as near the middle as it goes)
        where = self.js("var l = document.querySelector('.sync-message-list').getBoundingClientRect();"
                        "var m = document.querySelector(arguments[0]).getBoundingClientRect();"
                        "return [m.top - l.top, m.bottom - l.top, l.height];", hit)
        self.assertTrue(0 <= where[0] and where[1] <= where[2] + 1, "the hit is not in view: %r" % where)
        self.assertEqual(self.js("var r = document.querySelectorAll('.sync-message'); return r[r.length - 1].getAttribute('data-id')"),
                         str(HIT))
        self.assertNotIn(colour, ("transparent", "rgba(0, 0, 0, 0)"))
        self.shot("search-hit")
        wait_for(lambda: not self.has(".sync-highlight"), timeout=5, what="the highlight to end")

        # Jump to latest: the newest page, without the bar.
        before = len(self.gets("/sync/messages"))
        self.js("document.querySelector('.sync-jump-latest').click()")
        wait_for(lambda: not self.has(".sync-jump-latest"), what="the newest page")
        wait_for(lambda: len(self.gets("/sync/messages")) > before, what="the newest page request")
        self.assertEqual(self.gets("/sync/messages")[-1], {"conversationId": "c1", "limit": "50"})

        # The link's preview card under the newest message, then its removal.
        card = '.sync-message[data-id="300"] .sync-link-card'
        self.js("var l = document.querySelector('.sync-message-list'); l.scrollTop = l.scrollHeight;")
        wait_for(lambda: self.has(card), what="the preview card")
        self.assertEqual(self.gets("/sync/link-preview"), [{"url": LINK}])
        look = self.js("var c = document.querySelector(arguments[0]); var img = c.querySelector('img');"
                       "return [c.getBoundingClientRect().width, img ? img.getBoundingClientRect().width : 0,"
                       " getComputedStyle(c.querySelector('.sync-link-site')).fontVariantCaps];", card)
        self.assertLessEqual(look[0], 420)
        self.assertEqual(round(look[1]), 88)
        self.assertEqual(look[2], "small-caps")
        self.js("var l = document.querySelector('.sync-message-list'); l.scrollTop = l.scrollHeight;")
        self.shot("link-preview")
        self.js("document.querySelector(arguments[0] + ' .sync-link-remove').click()", card)
        wait_for(lambda: not self.has(card), what="the card to go")
        wait_for(lambda: self.posted("/sync/messages/300/unfurl-remove"), what="the removal")
        self.assertEqual(self.posted("/sync/messages/300/unfurl-remove"), [{"requesterEmail": ME, "url": LINK}])

        # The composer's preview of its first link, dismissed: the link goes out as removed.
        self.type_into(".sync-composer-field", "Same listing: " + LINK)
        wait_for(lambda: self.has(".sync-composer-link-card"), what="the composer preview")
        self.shot("composer-preview")
        self.js("document.querySelector('.sync-composer-link-card .sync-link-remove').click()")
        wait_for(lambda: not self.has(".sync-composer-link-card"), what="the dismissal")
        self.type_into(".sync-composer-field", "\ue007")
        wait_for(lambda: self.posted("/sync/messages"), what="the send")
        self.assertEqual(self.posted("/sync/messages")[0]["removedUnfurlUrls"], [LINK])
        sent = self.stored("c1")[-1]
        self.assertEqual((sent["body"], sent["removedUnfurlUrls"]), ("Same listing: " + LINK, [LINK]))
        wait_for(lambda: self.has('.sync-message[data-id="%d"]' % sent["id"]), what="the sent message")
        self.assertFalse(self.has('.sync-message[data-id="%d"] .sync-link-card' % sent["id"]))
        # the link came from the cache; a slow machine may pause the typing long enough for the
        # composer to ask about a part of the address
        self.assertEqual(self.gets("/sync/link-preview").count({"url": LINK}), 1)
        self.assertEqual(next(m for m in self.stored("c1") if m["id"] == 300)["removedUnfurlUrls"], [LINK])

        # A hit that is a thread reply: the conversation as usual and the reply pane with the reply highlighted.
        self.js("document.querySelector('button[title=\"Search messages\"]').click()")
        wait_for(lambda: self.has(".sync-search-field"), what="the search dialog again")
        self.type_into(".sync-search-field", "drone")
        wait_for(lambda: self.has('.sync-search-result[data-id="301"]'), what="the reply hit")
        self.js("document.querySelector('.sync-search-result[data-id=\"301\"]').click()")
        wait_for(lambda: self.has('.sync-reply-pane .sync-highlight[data-id="301"]'), what="the highlighted reply")
        self.assertFalse(self.has(".sync-jump-latest"))
        self.assertEqual(self.gets("/sync/messages/299/thread"), [{"user": ME}])

        # A query with many hits comes in pages of 25: "Load more" asks for the next with its cursor.
        self.js("document.querySelector('button[title=\"Search messages\"]').click()")
        wait_for(lambda: self.has(".sync-search-field"), what="the search dialog a third time")
        self.type_into(".sync-search-field", "from:robin week")
        count = lambda: self.js("return document.querySelectorAll('.sync-search-result').length")  # noqa: E731
        wait_for(lambda: count() == 25 and self.has(".sync-search-more"), what="the first page of hits")
        self.js("document.querySelector('.sync-search-more').click()")
        wait_for(lambda: count() == 50, what="the second page of hits")
        self.assertEqual(self.gets("/sync/search")[-1], {"user": ME, "q": "from:robin week", "limit": "25", "cursor": "25"})
        ids = self.js("return Array.from(document.querySelectorAll('.sync-search-result')).map(function (r) {"
                      " return +r.getAttribute('data-id'); })")
        self.assertEqual(ids, sorted(ids, reverse=True))
        self.assertEqual(len(set(ids)), 50)

    def test_search_and_link_previews_dark_and_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
