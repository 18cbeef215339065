"""End-to-end: the live socket in the real window, against the notification stand-in's /live.

The test signs in against the Google and notification stand-ins (as the sign-in test does), then:
the socket authenticates; a pushed calendar_refresh lists the calendar again; a pushed chat message
raises the Sync badge and the window's badge; a reminder while the window has focus shows no
banner, and in the background one reaches the desktop's notification server. The desktop services
are the platform tests' stand-ins on the test's own session bus. Pictures in e2e-shots/."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import scaled, shot_dir, wait_for  # noqa: E402
from sync_run import ME as EMAIL, config_folder, start_services, start_signed_in  # noqa: E402

FAKE_BUS = os.path.join(HERE, "..", "platform", "fake_desktop_bus.py")


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class SessionBus:
    """A private session bus with the stand-in notification server, file manager and dock."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "desktop.jsonl")
        ready = os.path.join(folder, "desktop.ready")
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.services = subprocess.Popen(["/usr/bin/python3", FAKE_BUS, self.log, ready], env=env)
        wait_for(lambda: os.path.exists(ready), what="the stand-in desktop services")

    def entries(self, call):
        return [e for e in read_lines(self.log) if e["call"] == call]

    def stop(self):
        for p in (self.services, self.daemon):
            p.terminate()
            p.wait(scaled(10))
        self.daemon.stdout.close()


class LiveSocketTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-live-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        start_services(self)
        self.bus = SessionBus(self.tmp)
        self.addCleanup(self.bus.stop)

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def history(self):
        path = os.path.join(self.folder, "console-history.jsonl")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def live(self, event=None):
        return [e for e in self.notify.requests("/live") if event is None or e.get("event") == event]

    def calendar_listings(self):
        return [r for r in self.google.requests() if r["path"].endswith("/events") and r["method"] == "GET"]

    def shot(self, stage):
        self.app.next_frames()
        self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-live-socket-%s.png" % stage))

    def sync_badge(self):
        return self.js("var b = document.querySelector('.desktop-sidebar [data-tab=\"sync\"] .nav-badge');"
                       "return b ? b.textContent : null")

    def test_pushes_reach_the_calendar_the_badge_and_the_desktop(self):
        self.google.configure({"events": {"primary": []}, "access_tokens": ["ya29.standin-access"]})
        bo = "bo@example.com"
        notes = [{"id": i, "senderEmail": bo, "body": "note %d" % i, "createdAt": 1781000000000 + i * 60000} for i in range(1, 6)]
        said = [{"id": i, "senderEmail": bo, "body": ("@channel " if i == 9 else "") + "note %d" % i, "mentionsEveryone": i == 9,
                 "createdAt": 1781000000000 + i * 60000} for i in range(1, 10)]
        self.notify.seed({"people": [{"email": bo, "firstName": "Bo", "lastName": ""}],
                          "conversations": [{"id": "c1", "participants": [EMAIL, bo], "messages": notes, "read": {EMAIL: 2}}],
                          "channels": [{"id": "ch1", "name": "general", "members": [EMAIL, bo], "messages": said, "read": {EMAIL: 8}}]})
        self.folder = config_folder(self.tmp)
        self.app = start_signed_in(self.display, self.tmp, self.google, self.notify, env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.addCleanup(self.app.quit)
        machine = self.js("return localStorage.getItem('machine_id')")

        # The socket opens and authenticates.
        auth = wait_for(lambda: [e["message"] for e in self.live("message") if e["message"].get("type") == "auth"],
                        timeout=20, what="the socket's auth message")
        self.assertEqual(auth[0], {"type": "auth", "email": EMAIL, "machineId": machine, "os": "linux"})
        # The unread count at start: 3 unread in the conversation plus 1 channel mention.
        wait_for(lambda: self.sync_badge() == "4", timeout=20, what="the Sync badge at start")

        # A calendar change lists the shown week again.
        wait_for(lambda: self.calendar_listings(), timeout=20, what="the first listing")
        before = len(self.calendar_listings())
        self.assertEqual(self.notify.push({"type": "calendar_refresh", "action": "new", "title": "1042 Elm St"}), 1)
        wait_for(lambda: len(self.calendar_listings()) > before, timeout=20, what="the calendar to be listed again")
        wait_for(lambda: "LIVE ENGINE: Shoot NEW 1042 Elm St" in self.history(), timeout=20, what="the live log line")

        # A chat message while the Sync tab is closed: the count is fetched again and the badges follow.
        fetched = len(self.notify.requests("/sync/conversations"))
        for body in ("one more", "<img src=x onerror=alert(1)>"):
            self.notify.post("/sync/messages", {"conversationId": "c1", "senderEmail": bo, "body": body, "attachmentIds": [],
                                                "removedUnfurlUrls": []})
        wait_for(lambda: self.sync_badge() == "6", timeout=20, what="the Sync badge to rise")
        self.assertGreater(len(self.notify.requests("/sync/conversations")), fetched)
        wait_for(lambda: any(e["count"] == 6 and e["visible"] for e in self.bus.entries("LauncherEntry")),
                 timeout=20, what="the window's badge")
        self.shot("badge")

        # A reminder while the window has focus: no banner, only the log line.
        wait_for(lambda: self.js("return document.hasFocus()"), what="the window's focus")
        reminder = {"type": "desktop_notification", "action": "reminder", "reminderMinutes": 30, "title": "1042 Elm St"}
        self.notify.push(reminder)
        wait_for(lambda: "App is actively focused. Skipping native banner for: 1042 Elm St" in self.history(),
                 timeout=20, what="the skipped banner")
        self.assertEqual(self.bus.entries("Notify"), [])

        # Another window takes the focus: the same reminder now reaches the desktop.
        other = subprocess.Popen(["xmessage", "-name", "lf-other", "-geometry", "+0+0", "elsewhere"],
                                 env=self.display.env())
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        wait_for(lambda: self.js("return document.hasFocus()") is False, timeout=20, what="the window to lose focus")
        self.notify.push(reminder)
        shown = wait_for(lambda: self.bus.entries("Notify"), timeout=20, what="the banner")
        self.assertEqual([(e["summary"], e["body"]) for e in shown], [("⏰ Upcoming Shoot", "Starts in 30 minutes: 1042 Elm St")])

        # Logout: the Sync icon shows no count and the launcher count is cleared.
        self.js("Array.from(document.querySelectorAll('.app-header button'))"
                ".filter(function (b) { return b.textContent.trim() === 'Logout'; })[0].click()")
        wait_for(lambda: self.sync_badge() is None, timeout=20, what="the Sync badge to clear")
        wait_for(lambda: (self.bus.entries("LauncherEntry") or [{}])[-1].get("visible") is False,
                 timeout=20, what="the launcher count to clear")


if __name__ == "__main__":
    unittest.main()
