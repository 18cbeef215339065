"""End-to-end: the Folders screen in the real window against the Google stand-in. A day with five
booked shoots (and an Open slot) gives the numbered shoot folders in the run's own Documents folder;
one folder the disk refuses gives the "synced, failed" alert and the other four are made. Both
themes, with the pictures saved in the build folder (e2e-shots/)."""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from lfdriver import scaled, shot_dir, wait_for  # noqa: E402
from calendar_run import make_config, run_window, start_display  # noqa: E402
from standins import write_saved_token  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "..", "support", "google_standin.py")
ACCESS = "ya29.e2e-folders"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")

PROFILE = "<b>PHOTOG ONLY</b><br>Gate code 4412<br>______<br>Client Profile:<br>Name: Ann Lee<br>Company: Lee Homes<br>"

# (start, summary, location, services) in start order; the Open slot takes no number.
SHOOTS = [
    ("09:00", "SDR Ann Lee", "101 Elm St, Dallas, TX 75201", "Full Shoot, Aerial Photos, Video Walkthrough"),
    ("10:00", "Ann Lee - Photos", "4512 N Central Expy Apt 204, Dallas, TX", "Full Shoot"),
    ("11:00", "Ann Lee - Photos", "77 Oak Ridge Dr #12, Frisco", "Full Shoot, Drone"),
    ("12:00", "Open", "", ""),  # a slot as the program makes it: no place, no notes
    ("12:30", "Ann Lee - Photos", "1200 FM 1960 Rd, Houston", "Full Shoot"),
    ("14:00", "Ann Lee - Photos", "10 St James Pl, Dallas", "Mini Shoot, Video"),
]
NAMES = [
    "1_9am_101_Elm_AnnLee_SDRush",
    "2_10am_4512_NCentral_204_AnnLee",
    "3_11am_77_OakRidge_12_AnnLee",
    "4_1230pm_1200_FM1960_AnnLee",
    "5_2pm_10_StJames_AnnLee",
]
# The sub-folders of the first shoot: Extras, and Aerials and Videos from its services.
FIRST_SUBFOLDERS = ["101_Elm_Aerials", "101_Elm_Extras", "101_Elm_Videos"]
REFUSED = 2  # the third shoot's place holds a file


def date_folder(iso):
    y, m, d = iso.split("-")
    return "%d-%d-%s" % (int(m), int(d), y[-2:])


def google_event(day, n, start, summary, location, services):
    begin = datetime.datetime.combine(datetime.date.fromisoformat(day), datetime.time.fromisoformat(start), CHICAGO)
    end = begin + datetime.timedelta(hours=1)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": "shoot%d" % n, "status": "confirmed", "summary": summary, "location": location,
            "description": PROFILE + "Services: " + services + " %<br>" if services else "",
            "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(end), "timeZone": "America/Chicago"}}


class Standin:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lf-e2e-google-")
        self.proc = subprocess.Popen(["/usr/bin/python3", STANDIN, os.path.join(self.dir, "requests.jsonl")],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.base = "http://127.0.0.1:%d" % self.port

    def configure(self, change):
        req = urllib.request.Request(self.base + "/standin/config", data=json.dumps(change).encode(), method="POST")
        urllib.request.urlopen(req, timeout=scaled(10)).read()

    def close(self):
        self.proc.terminate()
        self.proc.wait(scaled(10))
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def write_sign_in(folder, standin):
    """A saved Google sign-in whose access token the stand-in accepts for the next hour."""
    write_saved_token(folder, ACCESS)
    web = {"client_id": "standin-client", "project_id": "standin", "auth_uri": standin.base + "/auth",
           "token_uri": standin.base + "/token", "auth_provider_x509_cert_url": standin.base + "/certs",
           "client_secret": "standin-secret", "redirect_uris": ["http://localhost"]}
    path = os.path.join(folder, "credentials.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        json.dump({"web": web}, f)


class FoldersTest(unittest.TestCase):
    def setUp(self):
        self.standin = Standin()
        self.addCleanup(self.standin.close)
        self.standin.configure({"access_tokens": [ACCESS]})

    def run_mode(self, dark):
        mode = "dark" if dark else "light"
        config, folder = make_config(self, "lf-e2e-folders-")
        shoots = os.path.join(config, "Documents", "Lumenfold", "Shoots")
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark, "lastFolder": shoots}, f)
        write_sign_in(folder, self.standin)
        env = {"LUMENFOLD_GOOGLE_API_BASE": self.standin.base + "/calendar/v3/"}
        return run_window(self.display, config, lambda app: self.check_folders(app, mode, shoots), env)

    def js(self, app, script, *args):
        return app.execute(script, *args)

    def paint(self, app):
        app.next_frames()

    def open_folders_tab(self, app):
        # Desktops show the Files tab in this tab's place; select it through the sidebar's own handler,
        # the one the phone layout's Folders button calls.
        self.js(app, """
            var b = document.querySelector('.desktop-sidebar button');
            var k = Object.keys(b).filter(function (x) { return x.indexOf('__reactFiber$') === 0; })[0];
            for (var f = b[k]; f; f = f.return)
              if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') { f.memoizedProps.onSelect('generator'); return; }
            throw new Error('no tab handler');""")
        wait_for(lambda: self.js(app, "return !!document.querySelector('.generator-tab')"), what="the Folders screen")

    def check_folders(self, app, mode, shoots):
        app.wait_frame()
        self.open_folders_tab(app)
        wait_for(lambda: self.js(app, "return !document.querySelector('.generator-signin-banner')"), what="the sign-in")
        app.wait_value("return document.querySelector('.generator-path').value", shoots, what="the restored folder")
        self.paint(app)
        app.screenshot(os.path.join(shot_dir(), "folders-%s-ready.png" % mode))
        day = self.js(app, "return document.querySelector('.generator-tab input[type=date]').value")
        probe = app.invoke_in_page("fetch_calendar_json", {"start": day, "end": day})
        self.assertTrue(probe["ok"], probe)

        events = [google_event(day, i, *s) for i, s in enumerate(SHOOTS)]
        self.standin.configure({"events": {"primary": events}})
        day_folder = os.path.join(shoots, date_folder(day))
        shutil.rmtree(day_folder, ignore_errors=True)
        os.makedirs(day_folder)
        with open(os.path.join(day_folder, NAMES[REFUSED]), "w") as f:
            f.write("in the way\n")

        app.click(app.find_css(".generator-tab button.generator-main"))
        alert = wait_for(app.alert_text, timeout=30, what="the alert")
        entry = lambda i: date_folder(day) + " / " + NAMES[i]  # noqa: E731
        self.assertEqual(alert, "⚠️ 4 folders synced, 1 failed:\n\n" + entry(REFUSED))
        # The whole window with its alert, as the photographer sees it.
        wid = [w for w in self.display.windows() if w["title"] == "Lumenfold"][0]["id"]
        subprocess.run(["import", "-silent", "-window", wid, os.path.join(shot_dir(), "folders-%s-alert.png" % mode)],
                       env=self.display.env(), check=False)
        app.accept_alert()

        wait_for(lambda: self.js(app, "return document.querySelector('.generator-tab').getAttribute('data-generating') === 'false'"),
                 what="the run to end")
        app.wait_value("return Array.from(document.querySelectorAll('.generator-result-list li')).map(function (li) { return li.textContent; })",
                       [entry(i) for i in range(5) if i != REFUSED], what="the folders made")
        app.wait_value("return document.querySelector('.generator-results h3').textContent", " Success! Created 4 folders:", what="the result")
        self.paint(app)
        shot = app.screenshot(os.path.join(shot_dir(), "folders-%s-results.png" % mode))
        self.assertGreater(os.path.getsize(shot), 10000)

        on_disk = sorted(os.listdir(day_folder))
        self.assertEqual(on_disk, sorted(NAMES))
        for i, name in enumerate(NAMES):
            self.assertEqual(os.path.isdir(os.path.join(day_folder, name)), i != REFUSED, name)
        self.assertEqual(sorted(os.listdir(os.path.join(day_folder, NAMES[0]))), FIRST_SUBFOLDERS)
        self.assertEqual(os.listdir(os.path.join(day_folder, NAMES[1])), ["4512_NCentral_204_Extras"])

    def test_five_shoots_one_refused_dark_and_light(self):
        start_display(self)
        self.run_mode(True)
        self.run_mode(False)


if __name__ == "__main__":
    unittest.main()
