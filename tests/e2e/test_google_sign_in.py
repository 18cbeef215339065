"""End-to-end: the Google sign-in in the real window, against the Google and notification stand-ins.

"Sign in" opens the notification service's sign-in page through the core's loopback receiver; the
test plays the browser (it asks the stand-in for the page, which redirects to 127.0.0.1:3456).
The header then welcomes the user, the token file is private, the shown week's events reach the
calendar state, a rejected access token is renewed by the core with credentials.json's client (the
only one Google knows here), a refused client keeps the sign-in, and a token that Google revokes
signs the user out. No token text may reach the
console history. Both themes, with pictures of the header in the build folder (e2e-shots/)."""
import datetime
import json
import os
import shutil
import stat
import sys
import tempfile
import unittest
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import scaled, shot_dir, wait_for  # noqa: E402
from sync_run import config_folder, opened_log, start_services, start_window  # noqa: E402


def this_week():
    """The Sunday-to-Saturday week of today, as the calendar state lists it (local dates)."""
    today = datetime.date.today()
    sunday = today - datetime.timedelta(days=(today.weekday() + 1) % 7)
    return sunday, sunday + datetime.timedelta(days=6)


class GoogleSignInTest(unittest.TestCase):
    def setUp(self):
        start_services(self)
        self.tmp = tempfile.mkdtemp(prefix="lf-e2e-signin-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_dark(self):
        self.run_flow(True)

    def test_light(self):
        self.run_flow(False)

    # -- helpers ---------------------------------------------------------------------------
    def js(self, script, *args):
        return self.app.execute(script, *args)

    def header_text(self):
        return self.js("var h = document.querySelector('.app-header'); return h ? h.innerText : ''")

    def header_button(self, text):
        return self.js("var t = arguments[0]; var b = Array.from(document.querySelectorAll('.app-header button'))"
                       ".filter(function (b) { return b.textContent.trim() === t; })[0];"
                       "return b ? {disabled: b.disabled} : null", text)

    def shot(self, mode, stage):
        self.app.next_frames()
        path = self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-sign-in-%s-%s.png" % (mode, stage)))
        self.assertGreater(os.path.getsize(path), 5000)

    @staticmethod
    def read_text(path):
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def history(self):
        return self.read_text(os.path.join(self.folder, "console-history.jsonl"))

    def reopen_calendar(self):
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="settings"]'))
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="calendar"]'))

    @staticmethod
    def saved_access(token_file):
        with open(token_file) as f:
            return json.load(f)[0]["token"]["access_token"]

    def assert_signed_in(self, token_file):
        self.app.next_frames()
        self.assertIsNotNone(self.header_button("Logout"))
        self.assertTrue(os.path.exists(token_file))
        self.assertEqual(self.notify.requests("/logout"), [])

    # -- the run ---------------------------------------------------------------------------
    def run_flow(self, dark):
        mode = "dark" if dark else "light"
        tag = uuid.uuid4().hex[:12]
        identity = {"token": "1//e2e-refresh-" + tag, "access": "ya29.e2e-access-" + tag, "email": "ann.lee@example.com",
                    "firstName": "Ann", "lastName": "Lee"}
        secrets = [identity["token"], identity["access"], "standin-secret"]
        self.notify.configure({"identity": identity})
        sunday, saturday = this_week()
        wednesday = sunday + datetime.timedelta(days=3)
        event = {"id": "shoot-" + tag, "summary": "1042 Elm St - Photos", "status": "confirmed",
                 "description": "Services: Photos, Floor Plan %",
                 "start": {"dateTime": wednesday.isoformat() + "T17:00:00Z"},
                 "end": {"dateTime": wednesday.isoformat() + "T18:30:00Z"}}
        # Only the client of credentials.json is known to Google, never the build's own settings.
        self.google.configure({"events": {"primary": [event]}, "access_tokens": [identity["access"]],
                               "clients": {"standin-client": "standin-secret"}})

        self.folder = config_folder(self.tmp)
        self.app = start_window(self.display, self.tmp, self.google, self.notify, dark)
        try:
            self.check(mode, identity, secrets, event, opened_log(self.tmp))
        finally:
            self.app.quit()
            wait_for(lambda: not self.display.windows(), what="the window to close")

    def check(self, mode, identity, secrets, event, opened_log):
        self.app.wait_frame()
        self.assertEqual(self.header_button("Sign in"), {"disabled": False})
        self.shot(mode, "signed-out")

        # "Sign in": the core opens the sign-in page in the (fake) browser and waits on 3456.
        self.js("Array.from(document.querySelectorAll('.app-header button'))"
                ".filter(function (b) { return b.textContent.trim() === 'Sign in'; })[0].click()")
        opened = wait_for(lambda: self.read_text(opened_log).strip(), what="the browser to be asked")
        machine = self.js("return localStorage.getItem('machine_id')")
        self.assertEqual(opened, self.notify.url("/auth/google?user=%s&flow=loopback" % machine))
        self.assertEqual(self.header_button("Authorizing..."), {"disabled": True})
        self.shot(mode, "authorizing")

        # The test is the browser: the page redirects to the loopback receiver with the tokens.
        with urllib.request.urlopen(opened, timeout=scaled(20)) as r:
            page = r.read().decode()
        self.assertIn("Authentication Successful!", page)
        wait_for(lambda: "Welcome Ann Lee" in self.header_text(), what="the welcome line")
        self.assertIsNotNone(self.header_button("Logout"))
        self.assertIsNone(self.header_button("Sign in"))
        self.app.wait_value("return localStorage.getItem('user_email_cache')", identity["email"], what="the stored address")
        token_file = os.path.join(self.folder, "token.json")
        self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
        with open(token_file) as f:
            saved = json.load(f)
        self.assertEqual(saved[0]["token"]["refresh_token"], identity["token"])
        self.shot(mode, "signed-in")

        # The console history is written a moment later; it shows the masked callback only.
        wait_for(lambda: "Auth finished" in self.history(), timeout=20, what="the console history")
        text = self.history()
        for s in secrets:
            self.assertNotIn(s, text)
        self.assertIn("token=••••••&access=••••••", text)

        # The shown week's events reach the calendar state.
        wait_for(lambda: event["id"] in (self.js("return localStorage.getItem('cached_cal_events')") or ""),
                 timeout=20, what="the week's events")
        listed = json.loads(self.js("return localStorage.getItem('cached_cal_events')"))
        self.assertEqual([e["id"] for e in listed], [event["id"]])
        self.assertIn("Floor Plan", listed[0]["tags"])
        wait_for(lambda: self.notify.requests("/upload-status"), what="the upload answers query")

        # The access token is rejected: the core renews it with credentials.json's client, and the
        # user stays signed in.
        self.google.configure({"access_tokens": [], "expires_in": 1})
        self.reopen_calendar()
        wait_for(lambda: self.google.requests("/token"), timeout=30, what="the token renewal")
        renewed = lambda: self.saved_access(token_file).startswith("ya29.standin-")
        wait_for(renewed, timeout=30, what="the renewed token saved")
        self.assert_signed_in(token_file)

        # Google refuses the client (a hand-edited credentials.json gone stale): the listing fails, and
        # the sign-in is kept. The held token is revoked, so the listing needs a renewal however soon
        # it runs after the last one.
        self.google.configure({"clients": {"another-client": "x"}, "revoked": [self.saved_access(token_file)]})
        refused = len(self.google.requests("/token")) + 1
        self.reopen_calendar()
        wait_for(lambda: len(self.google.requests("/token")) >= refused, timeout=30, what="the refused renewal")
        wait_for(lambda: "credentials.json" in self.history(), timeout=30, what="the refused client in the history")
        self.assert_signed_in(token_file)
        self.google.configure({"clients": {"standin-client": "standin-secret"}})

        # Google revokes the sign-in: the next listing refreshes, is refused, and signs out.
        self.google.configure({"access_tokens": [], "refresh_tokens": [], "revoked": [self.saved_access(token_file)]})
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="settings"]'))
        self.app.click(self.app.find_css('.desktop-sidebar [data-tab="calendar"]'))
        wait_for(lambda: self.header_button("Sign in") is not None, timeout=30, what="the sign-out")
        self.assertIsNone(self.header_button("Logout"))
        self.assertEqual([r["json"] for r in self.notify.requests("/logout")],
                         [{"calendarId": identity["email"], "machineId": machine}])
        self.assertFalse(os.path.exists(token_file))
        self.assertTrue(any(dict(r["form"]).get("refresh_token") == identity["token"] for r in self.google.requests("/token")))
        # Every renewal went through the core with credentials.json's client.
        self.assertEqual({dict(r["form"]).get("client_id") for r in self.google.requests("/token")}, {"standin-client"})
        wait_for(lambda: "Credentials revoked by Google" in self.history(), timeout=20, what="the history of the sign-out")
        text = self.history()
        for s in secrets:
            self.assertNotIn(s, text)


if __name__ == "__main__":
    unittest.main()
