"""End-to-end: a problem report from Settings in the real window, against the notification stand-in.

A signed-in run whose console history, crash log and Upload tab log all hold the Google tokens
sends a report with two images (first with the service down: the failure shows in view beside the
Send button, nothing is stored, and Retry sends it once it is back); the stand-in receives the report, the diagnostic log (which must
hold none of the tokens) and both files. The report then appears on the board, and a comment the
developer posts shows in the open report through the report-watch socket. That run is light; the
crash screen's report is in the crash screen's fixed dark theme, and both see a hanging service
leave the report kept with Retry.
Pictures of the window go to the build folder (e2e-shots/)."""
import json
import os
import shutil
import sys
import tempfile
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import shot_dir, start_app, wait_for  # noqa: E402
from sync_run import start_services  # noqa: E402
from test_google_outage import Relay  # noqa: E402

# Sets a field's value the way React notices it.
TYPE = """
var el = document.querySelector(arguments[0]);
var proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
el.dispatchEvent(new Event('input', {bubbles: true}));
"""
# Picks files in the window's file field: PNG bytes made in the page.
ATTACH = """
var input = document.querySelector('.report-attach-input');
var dt = new DataTransfer();
arguments[0].forEach(function (f) {
  var bytes = new Uint8Array(f.size);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
  for (var i = 8; i < f.size; i++) bytes[i] = i % 251;
  dt.items.add(new File([bytes], f.name, {type: 'image/png'}));
});
input.files = dt.files;
input.dispatchEvent(new Event('change', {bubbles: true}));
"""


class ReportsTest(unittest.TestCase):
    def setUp(self):
        start_services(self)
        self.config = tempfile.mkdtemp(prefix="lf-e2e-reports-")
        self.addCleanup(shutil.rmtree, self.config, True)
        self.folder = os.path.join(self.config, "com.lumen.fold")
        os.makedirs(self.folder, mode=0o700)
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": False, "defaultTab": "settings"}, f)
        self.google.write_credentials(self.folder)

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def click_text(self, selector, text):
        wait_for(lambda: self.js("var t = arguments[1]; var b = Array.from(document.querySelectorAll(arguments[0]))"
                                 ".filter(function (e) { return e.textContent.trim() === t; })[0];"
                                 "if (b) b.click(); return !!b", selector, text),
                 what="a %s reading %r" % (selector, text))

    def text_of(self, selector):
        return self.js("var e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def to_review(self):
        """Review, with the diagnostics gathered; a failure names what the review showed instead."""
        try:
            self.app.wait("var b = document.querySelector('.report-to-review'); if (!b || b.disabled) return false; b.click(); return true",
                          what="the review button to take the click")
        except TimeoutError as e:
            # what the form holds, so a run that fails here tells which field did not take its text
            held = self.js("var f = function (s) { var e = document.querySelector(s); return e ? e.value : null; };"
                           "var w = document.querySelector('.report-window'); return {open: !!w, title: f('#report-title'), body: f('#report-body'),"
                           " needed: w && w.querySelector('.report-still-needed') ? w.querySelector('.report-still-needed').textContent : null}")
            raise TimeoutError("%s; the form held %r" % (e, held)) from None
        self.app.wait_value("var s = document.querySelector('.report-window').getAttribute('data-step'); if (s !== 'review') return s;"
                            "if (document.querySelector('.report-setup')) return 'gathered';"
                            "var g = document.querySelector('.report-gathering'); return g ? g.textContent : document.body.innerText.slice(0, 400)",
                            "gathered", timeout=20, what="the diagnostics")

    def shot(self, stage):
        self.app.next_frames()
        path = self.app.screenshot(os.path.join(shot_dir(), "lumenfold-e2e-report-%s.png" % stage))
        self.assertGreater(os.path.getsize(path), 5000)

    def wait_frame(self):
        self.app.wait_frame()

    def test_report_with_log_and_images_reaches_the_board_and_follows_comments(self):
        tag = uuid.uuid4().hex[:12]
        refresh, access = "1//e2e-refresh-" + tag, "ya29.e2e-access-" + tag
        email = "ann.lee@example.com"
        self.google.configure({"access_tokens": [access]})
        # the developer's own post is on the board already
        self.notify.configure({"developers": ["dev@lumenfold.example"]})
        self.notify.post("/reports", {"kind": "improvement", "title": "Faster previews are coming", "body": "Next release.",
                                      "reporterEmail": "dev@lumenfold.example", "reporterName": "Developer"})
        # the service is reached through a relay that can go away and come back on the same port
        relay = Relay(self.notify.port)
        relay.up()
        self.addCleanup(relay.down)
        env = {"LUMENFOLD_GOOGLE_API_BASE": self.google.url("/calendar/v3/"),
               "LUMENFOLD_NOTIFY_BASE_URL": "http://127.0.0.1:%d" % relay.port}
        self.app = start_app(self.display, config_home=self.config, env=env)
        self.addCleanup(self.app.quit)
        self.wait_frame()

        # Signed in, with the tokens leaked into every log the bundle carries.
        self.assertTrue(self.app.invoke_in_page("save_google_token", {"refresh": refresh, "access": access, "expiresIn": 3600})["ok"])
        self.assertTrue(self.app.invoke_in_page("log_frontend_error", {"message": "boom with " + access,
                                                                       "stack": "at Screen refresh_token=" + refresh})["ok"])
        self.js("localStorage.setItem('user_email_cache', arguments[0]); localStorage.setItem('user_first_name', 'Ann');"
                "localStorage.setItem('user_last_name', 'Lee');"
                "localStorage.setItem('uploadTab_logs', JSON.stringify([{timestamp: '10:00:00', type: 'error',"
                " message: 'Refused with Bearer ' + arguments[1]}]));", email, access)
        self.app.reload()
        self.wait_frame()
        self.js("console.log('token check', arguments[0], arguments[1])", refresh, access)

        # Settings → Report a Problem or Idea.
        wait_for(lambda: self.js("return !!document.querySelector('.settings-report-problem')"), what="the report button")
        self.js("document.querySelector('.settings-report-problem').click()")
        wait_for(lambda: self.text_of(".report-window-title") == "Report a Problem", what="the report window")
        self.js(TYPE, "#report-title", "Upload tab stalls after connecting")
        self.js(TYPE, "#report-body", "The Upload tab stops responding once the server answers.")
        self.js(ATTACH, [{"name": "before.png", "size": 2048}, {"name": "after.png", "size": 4096}])
        wait_for(lambda: self.js("return document.querySelectorAll('.report-attachments li').length") == 2, what="two attachments")
        self.shot("write")
        # the diagnostics read the installation's id; the frame makes it on its first service call
        wait_for(lambda: self.js("return !!localStorage.getItem('machine_id')"), timeout=20, what="the installation's id")
        self.to_review()
        rows = self.js("var o = {}; document.querySelectorAll('.report-setup tr').forEach(function (tr) {"
                       " o[tr.children[0].textContent] = tr.children[1].textContent; }); return o")
        self.assertEqual(rows["App build"], self.app.invoke_in_page("plugin:app|version")["value"])
        self.assertEqual(rows["Signed in as"], email)
        self.assertEqual(rows["Google Calendar linked"], "yes")
        self.assertEqual(rows["Crash log"], "recorded — included in the log below")
        self.shot("review")

        # The service hangs: the report is not sent after 15 s, with Retry, and every way out stays open meanwhile.
        self.notify.configure({"hang": [{"method": "POST", "path": "/reports", "seconds": 60}]})
        self.js("document.querySelector('.report-send').click()")
        wait_for(lambda: self.text_of(".report-send") == "⏳ Sending…", what="the send")
        self.assertFalse(self.js("return document.querySelector('.report-window [aria-label=Close]').disabled"))
        wait_for(lambda: self.text_of(".report-error-text"), timeout=40, what="the send's bound")
        self.assertEqual(self.text_of(".report-error-text"),
                         "Not sent — the report service did not answer. Your report is kept: check your connection and try again.")
        self.app.wait("return !!document.querySelector('.report-retry')", what="Retry")
        self.assertEqual(self.js("return getComputedStyle(document.querySelector('.report-window')).backgroundColor"),
                         "rgb(255, 255, 255)")
        self.shot("hang-not-sent")

        # The service is down: the failure shows beside the Send button, in view, with Retry; nothing is stored.
        relay.down()
        self.js("document.querySelector('.report-send').click()")
        wait_for(lambda: self.text_of(".report-error-text"), timeout=30, what="the send failure")
        self.assertEqual(self.text_of(".report-error-text"),
                         "Couldn't reach the server. Check your connection and try again — nothing has been sent yet.")
        placed = self.js("var e = document.querySelector('.report-error').getBoundingClientRect();"
                         "var s = document.querySelector('.report-send').getBoundingClientRect();"
                         "return {inView: e.top >= 0 && e.bottom <= window.innerHeight, aboveSend: e.bottom <= s.top,"
                         " near: s.top - e.bottom < 80,"
                         " scrolled: document.querySelector('.report-window-body').contains(document.querySelector('.report-error'))}")
        self.assertEqual(placed, {"inView": True, "aboveSend": True, "near": True, "scrolled": False})
        self.assertEqual([r for r in self.notify.reports() if r.get("reporterEmail") == email], [])
        self.shot("not-sent")
        relay.up()
        self.js("document.querySelector('.report-retry').click()")
        try:
            wait_for(lambda: self.text_of(".report-window-title") == "Report sent" or self.text_of(".report-error"),
                     timeout=30, what="the sent step")
        except TimeoutError:
            self.fail("not sent; the stand-in saw " + json.dumps([r["path"] for r in self.notify.requests()]))
        self.assertIsNone(self.text_of(".report-error"))
        ref = self.text_of(".report-sent-ref")
        self.assertIsNone(self.text_of(".report-sent-warnings"))
        self.shot("sent")

        # What the service received.
        [stored] = [r for r in self.notify.reports() if r.get("reporterEmail") == email]
        self.assertEqual(stored["ref"], ref)
        self.assertEqual((stored["title"], stored["reporterEmail"], stored["reporterName"]), ("Upload tab stalls after connecting", email, "Ann Lee"))
        self.assertEqual(stored["machineId"], self.js("return localStorage.getItem('machine_id')"))
        self.assertEqual(stored["diagnostics"]["signedInAs"], email)
        log = stored["log"]
        self.assertEqual(stored["logContentType"], "text/plain; charset=utf-8")
        for part in ("LUMENFOLD DIAGNOSTIC BUNDLE", "FRONTEND CRASH LOG (frontend_crashes.log)", "UPLOAD TAB LOG (1 entries)",
                     "CONSOLE LOG", "token check"):
            self.assertIn(part, log)
        for secret in (refresh, access, "standin-secret", tag):
            self.assertNotIn(secret, log)
            self.assertNotIn(secret, json.dumps(stored["diagnostics"]))
        self.assertEqual([(a["name"], a["type"], a["contentType"], a["size"]) for a in stored["attachments"]],
                         [("before.png", "image/png", "image/png", 2048), ("after.png", "image/png", "image/png", 4096)])

        # The board lists it; the open report follows a developer's comment as it comes.
        self.click_text(".report-window footer button", "☰ See all reports")
        wait_for(lambda: self.js("return !!document.querySelector('.report-row[data-ref=\"' + arguments[0] + '\"]')", ref),
                 timeout=20, what="the report on the board")
        self.assertIn("Yours", self.text_of(".report-row"))
        rows = self.js("return Array.from(document.querySelectorAll('.report-row')).map(function (r) { return r.textContent; })")
        self.assertEqual(len(rows), 2)
        self.assertIn("You", rows[0])
        self.assertIn("Developer", rows[1])
        self.assertNotIn("Another user", rows[1])
        self.js("document.querySelector('.report-row').click()")
        wait_for(lambda: self.text_of(".report-detail-title") == "Upload tab stalls after connecting", what="the report view")
        wait_for(lambda: "No comments yet." in (self.text_of(".report-comments") or ""), what="the empty comments")
        wait_for(lambda: any(r.get("event") == "message" and r["message"].get("type") == "watch_report"
                             and r["message"].get("ref") == ref for r in self.notify.requests("/live")),
                 timeout=15, what="the watch")
        self.notify.report_comment(ref, "Thanks, looking into it")
        wait_for(lambda: "Thanks, looking into it" in (self.text_of(".report-comment-body") or ""), timeout=15, what="the live comment")

        # The user answers in the thread.
        self.click_text(".report-comment button", "Reply")
        self.js(TYPE, ".report-composer-text", "It happens on every connect.")
        self.js("document.querySelector('.report-composer-post').click()")
        bodies = "return Array.from(document.querySelectorAll('.report-comment-body')).map(function (e) { return e.textContent; })"
        wait_for(lambda: self.js(bodies) == ["Thanks, looking into it", "It happens on every connect."], timeout=15, what="the reply")
        posted = [r["json"] for r in self.notify.requests("/reports/public/%s/comments" % ref) if r["method"] == "POST"]
        self.assertEqual(posted, [{"user": email, "body": "It happens on every connect.", "parentId": 1}])
        self.assertEqual(self.text_of(".report-comments h4"), "Comments (2)")
        self.shot("board")

    def test_the_crash_screen_reports_the_crash_with_the_version_looked_up(self):
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": False, "defaultTab": "console"}, f)
        self.app = start_app(self.display, config_home=self.config, env={"LUMENFOLD_NOTIFY_BASE_URL": self.notify.url()})
        self.addCleanup(self.app.quit)
        self.wait_frame()
        wait_for(lambda: self.js("return !!document.querySelector('.console-input')"), what="the console")
        self.js("var input = document.querySelector('.console-input');"
                "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'crash');"
                "input.dispatchEvent(new Event('input', {bubbles: true}));"
                "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));")
        wait_for(lambda: self.js("return !!document.querySelector('#crash-screen')"), what="the crash screen")
        self.click_text("#crash-screen button", "🐞 Report this Problem")
        wait_for(lambda: self.text_of(".report-window-title") == "Report a Problem", what="the report window")
        title = self.js("return document.querySelector('#report-title').value")
        self.assertEqual(title, "Crash: Test crash triggered from the Dev Console (`crash`). This is not a real fault.")
        self.assertIn("--- Automatically included ---", self.js("return document.querySelector('#report-body').value"))
        self.to_review()
        build = self.js("var r = Array.from(document.querySelectorAll('.report-setup tr')).filter(function (tr) {"
                        " return tr.children[0].textContent === 'App build'; })[0]; return r.children[1].textContent")
        self.assertEqual(build, self.app.invoke_in_page("get_app_version")["value"])
        self.assertEqual(self.text_of(".report-setup tr:last-child td"), "recorded — included in the log below")
        self.shot("crash-review")
        # The service hangs on the first send: after the bound the report is kept, with Retry, readable.
        self.notify.configure({"hang": [{"method": "POST", "path": "/reports", "seconds": 60}]})
        self.js("document.querySelector('.report-send').click()")
        wait_for(lambda: self.text_of(".report-error-text"), timeout=40, what="the send's bound")
        self.assertEqual(self.text_of(".report-error-text"),
                         "Not sent — the report service did not answer. Your report is kept: check your connection and try again.")
        # The crash screen's own fixed dark theme, whatever the setting.
        self.assertEqual(self.js("return getComputedStyle(document.querySelector('.report-window')).backgroundColor"),
                         "rgb(45, 45, 48)")
        self.shot("crash-hang-not-sent")
        self.js("document.querySelector('.report-retry').click()")
        wait_for(lambda: self.text_of(".report-window-title") == "Report sent", timeout=30, what="the sent step")
        [stored] = self.notify.reports()
        self.assertEqual((stored["kind"], stored["severity"]), ("bug", "critical"))
        self.assertIn("Test crash triggered from the Dev Console", stored["log"].split("FRONTEND CRASH LOG (frontend_crashes.log)")[1])



if __name__ == "__main__":
    unittest.main()
