"""End-to-end: the Upload tab in the real window against vsftpd (plain FTP and explicit TLS) and sshd
(SFTP) on loopback, with the password kept by the run's own gnome-keyring under dbus-run-session.
A shoot folder goes up and is reported once to the notification stand-in, attributed through the
Google stand-in's event of the day; one file comes back down, one is renamed and one deleted on the
server. A folder gone from the server says so in the pane; an FTPS upload into the folder shown
shows the shoot's folder there while it runs. A server lost mid-upload turns the header from the host's name to "Reconnecting..." until
it is back. Dark and light pictures in e2e-shots/."""
import datetime
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from lfdriver import Display, free_port, process_tree, scaled, start_app, wait_for  # noqa: E402
from standins import GoogleStandin, NotifyStandin, write_saved_token  # noqa: E402

SHOT_DIR = os.path.join(os.path.dirname(os.environ.get("LUMENFOLD_BINARY", "")) or tempfile.gettempdir(), "e2e-shots")
USER = "lfxfer"
PASSWORD = "Secr3t-pw"
USER_HOME = "/var/tmp/lfxfer-home"
EMAIL = "ann.lee@example.com"
ACCESS = "ya29.e2e-upload"
CHICAGO = zoneinfo.ZoneInfo("America/Chicago")
SHOOT = "1_930am_12 Oak Ln_Smith"
FILES = ("IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg")
EVENT_ID = "shoot-oak"
DESCRIPTION = ("<b>PHOTOG ONLY</b><br>Gate 12<br>______<br>Client Profile:<br>Name: Sam Smith<br>"
               "Services: Full Shoot, Aerial Photos %<br>Full Shoot: 25<br>Aerial Photos: 5<br>")


TAB, ENTER, DOWN = "\ue004", "\ue007", "\ue015"


def press(app, key):
    """One key as the keyboard sends it, then two frames drawn."""
    app._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
    app.next_frames()


def read_text(path):
    with open(path) as f:
        return f.read()


def have(*programs):
    return all(shutil.which(p) or os.path.exists(p) for p in programs)


def ensure_test_user():
    """The local account both servers log in with, made once under a lock (tests run in parallel)."""
    with open("/var/tmp/lumenfold-test-user.lock", "a+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        os.makedirs(USER_HOME, exist_ok=True)
        if subprocess.run(["id", USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "-M", "-d", USER_HOME, "-s", "/bin/bash", USER], check=True)
        subprocess.run(["chpasswd"], input="%s:%s\n" % (USER, PASSWORD), text=True, check=True)
        shutil.chown(USER_HOME, USER)


def user_folder(path):
    os.makedirs(path)
    shutil.chown(path, USER)
    return path


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Server:
    def start(self, argv, port, what):
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: port_open(port), what=what)

    def stop(self):
        """The server goes away with its open sessions, which run in sessions of their own (a
        vsftpd session left in CLOSE-WAIT outlives its listener otherwise)."""
        if self.proc.poll() is not None:
            return
        sessions = process_tree(self.proc.pid)[1:]
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()
        for pid in sessions:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Vsftpd(Server):
    """vsftpd on 127.0.0.1: plain FTP and explicit TLS on one listener, serving `root`."""

    def __init__(self, work, cert):
        self.root = user_folder(os.path.join(work, "ftproot"))
        os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
        self.port = free_port()
        conf = os.path.join(work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\nlocal_enable=YES\n"
                    "write_enable=YES\nanonymous_enable=NO\nlocal_root=%s\nchroot_local_user=YES\n"
                    "allow_writeable_chroot=YES\nseccomp_sandbox=NO\nlocal_umask=022\npam_service_name=vsftpd\n"
                    "syslog_enable=NO\nvsftpd_log_file=%s\nssl_enable=YES\nrsa_cert_file=%s\n"
                    "rsa_private_key_file=%s\nallow_anon_ssl=NO\nforce_local_logins_ssl=NO\n"
                    "force_local_data_ssl=NO\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n"
                    % (self.port, self.root, os.path.join(work, "vsftpd.log"), cert, cert))
        self.start(["/usr/sbin/vsftpd", conf], self.port, "vsftpd")

    def stop_with_sessions(self):
        self.stop()


class Sshd(Server):
    """sshd on 127.0.0.1 with its own host key and password log-in; `root` is a folder it serves."""

    def __init__(self, work):
        self.root = user_folder(os.path.join(work, "sftproot"))
        os.makedirs("/run/sshd", exist_ok=True)
        self.host_key = os.path.join(work, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.host_key], check=True)
        self.port = free_port()
        conf = os.path.join(work, "sshd_config")
        with open(conf, "w") as f:
            f.write("ListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nUsePAM no\nPermitRootLogin no\n"
                    "StrictModes no\nAllowUsers %s\nSubsystem sftp internal-sftp\n"
                    % (self.host_key, os.path.join(work, "sshd.pid"), USER))
        self.start(["/usr/sbin/sshd", "-D", "-e", "-f", conf, "-p", str(self.port)], self.port, "sshd")

    def known_hosts_line(self):
        kind, key = read_text(self.host_key + ".pub").split()[:2]
        return "[127.0.0.1]:%d %s %s\n" % (self.port, kind, key)


def make_ca(work):
    """A throw-away CA and a server certificate for 127.0.0.1; returns (ca file, server pem)."""
    ca_key, ca = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    run = lambda *a: subprocess.run(list(a), check=True, capture_output=True)  # noqa: E731
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Lumenfold Test CA")
    key, csr, crt, ext = (os.path.join(work, "srv." + e) for e in ("key", "csr", "crt", "ext"))
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", crt,
        "-days", "2", "-extfile", ext)
    pem = os.path.join(work, "srv.pem")
    with open(pem, "w") as f:
        f.write(read_text(crt) + read_text(key))
    os.chmod(pem, 0o600)
    return ca, pem


class Keyring:
    """A private session bus with an unlocked gnome-keyring Secret Service."""

    def __init__(self, home):
        self.addr_file = os.path.join(home, "bus-address")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR="")
        script = ("printf 'keyring-pw' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                  "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\" && exec sleep 100000")
        self.proc = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script, self.addr_file], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = wait_for(lambda: (read_text(self.addr_file).strip() or None)
                                if os.path.exists(self.addr_file) else None, what="the session bus")

    def stop(self):
        """The server goes away with its open sessions, which run in sessions of their own (a
        vsftpd session left in CLOSE-WAIT outlives its listener otherwise)."""
        if self.proc.poll() is not None:
            return
        sessions = process_tree(self.proc.pid)[1:]
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()
        for pid in sessions:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def chicago_today():
    return datetime.datetime.now(CHICAGO).date()


def date_folder(day):
    return "%d-%d-%s" % (day.month, day.day, str(day.year)[-2:])


def shoot_event(day):
    begin = datetime.datetime.combine(day, datetime.time(9, 30), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": EVENT_ID, "status": "confirmed", "summary": "Sam Smith - Photos",
            "location": "12 Oak Ln, Dallas, TX", "description": DESCRIPTION,
            "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=2)), "timeZone": "America/Chicago"}}


JS_SET_FIELD = """
var el = document.querySelector(arguments[0]);
var proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
"""

JS_CLICK_TEXT = """
var t = arguments[1];
var b = Array.from((arguments[2] ? document.querySelector(arguments[2]) : document).querySelectorAll(arguments[0]))
  .filter(function (e) { return e.textContent.trim() === t && !e.disabled; })[0];
if (!b) return false; b.click(); return true;
"""

JS_NAMES = """
var p = document.querySelector(arguments[0]);
return p ? Array.from(p.querySelectorAll('.file-pane-name')).map(function (e) { return e.textContent; }) : [];
"""

JS_OPEN_ROW = """
var row = document.querySelector(arguments[0] + ' .file-pane-row[data-name="' + arguments[1] + '"]');
if (!row) return false; row.click(); return true;
"""

LOCAL = '[aria-label="Local Device"]'
REMOTE = '[aria-label="Remote Server"]'


@unittest.skipUnless(have("/usr/sbin/vsftpd", "/usr/sbin/sshd", "dbus-run-session", "gnome-keyring-daemon", "openssl")
                     and os.geteuid() == 0, "vsftpd, sshd, a Secret Service and root (for the test user) are needed")
class UploadTabTest(unittest.TestCase):
    def setUp(self):
        ensure_test_user()
        self.work = tempfile.mkdtemp(prefix="lf-e2e-upload-")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.ca, pem = make_ca(self.work)
        self.ftp = Vsftpd(self.work, pem)
        self.addCleanup(self.ftp.stop)
        self.ssh = Sshd(self.work)
        self.addCleanup(self.ssh.stop)
        self.keyring = Keyring(os.path.join(self.work, "keyhome"))
        self.addCleanup(self.keyring.stop)
        self.google = GoogleStandin()
        self.addCleanup(self.google.stop)
        self.notify = NotifyStandin()
        self.addCleanup(self.notify.stop)
        self.day = chicago_today()
        self.google.configure({"access_tokens": [ACCESS], "events": {"primary": [shoot_event(self.day)]}})

        # The program's HOME trusts the SSH host key; its configuration folder holds the sign-in.
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, ".ssh"), mode=0o700)
        with open(os.path.join(self.home, ".ssh", "known_hosts"), "w") as f:
            f.write(self.ssh.known_hosts_line())
        self.config = os.path.join(self.work, "config")
        self.folder = os.path.join(self.config, "com.lumen.fold")
        os.makedirs(self.folder, mode=0o700)
        self.google.write_credentials(self.folder)
        write_saved_token(self.folder, ACCESS)

        # …/Shoots/<date>/<n>_<time>_<address>_<client>/Main/ with three photos.
        self.day_dir = os.path.join(self.work, "local", "Shoots", date_folder(self.day))
        main = os.path.join(self.day_dir, SHOOT, "Main")
        os.makedirs(main)
        self.contents = {}
        for i, name in enumerate(FILES):
            data = os.urandom(1_500_000 + i * 1000)
            with open(os.path.join(main, name), "wb") as f:
                f.write(data)
            self.contents[name] = data
        os.makedirs(SHOT_DIR, exist_ok=True)
        self.display = Display().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.keyring.address, "SSL_CERT_FILE": self.ca, "HOME": self.home,
                    "TZ": "America/Chicago", "LUMENFOLD_GOOGLE_API_BASE": self.google.url("/calendar/v3/"),
                    "LUMENFOLD_NOTIFY_BASE_URL": self.notify.url()}

    # -- helpers ---------------------------------------------------------------------------
    def start(self, dark, remote_start=None, settings=None):
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump(dict(settings or {}, darkMode=dark), f)
        app = start_app(self.display, config_home=self.config, env=self.env)
        wait_for(lambda: app.execute("var f = document.querySelector('.app-frame');"
                                     "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")
        if wait_for(lambda: app.execute("return document.querySelector('.lf-whatsnew-card') ? 'yes' : 'no'"),
                    what="What's New or not") == "yes":
            self.click_text(app, ".lf-whatsnew-card button", "Get Started")
            wait_for(lambda: not app.execute("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New to close")
        # Signed in to the notification service as the calendar's owner; the local pane opens on the
        # day's folder, the remote one on the server's folder for the run.
        app.execute("localStorage.setItem('user_email_cache', arguments[0]);"
                    "localStorage.setItem('uploadTab_lastLocalPath', arguments[1]);", EMAIL, self.day_dir)
        if remote_start:
            app.execute("localStorage.setItem('uploadTab_lastRemotePath', arguments[0]);", remote_start)
        app.click(app.find_css('.desktop-sidebar button[data-tab="upload"]'))
        wait_for(lambda: SHOOT in self.names(app, LOCAL), what="the local pane")
        return app

    def header(self, app):
        return app.execute("var h = document.querySelector('.upload-conn-state'); return h ? h.textContent : null")

    def names(self, app, pane):
        return app.execute(JS_NAMES, pane)

    def select(self, app, pane, name):
        wait_for(lambda: app.execute("var c = document.querySelector(arguments[0] + ' input[aria-label=\"Select ' + arguments[1] + '\"]');"
                                     "if (!c || c.disabled) return false; c.click(); return true;", pane, name),
                 what="the row " + name)

    def open_row(self, app, pane, name):
        wait_for(lambda: app.execute(JS_OPEN_ROW, pane, name), what="the folder " + name)

    def click_text(self, app, selector, text, within=None, timeout=15):
        wait_for(lambda: app.execute(JS_CLICK_TEXT, selector, text, within), timeout=timeout, what="button " + text)

    def logs(self, app):
        return [e["message"] for e in app.execute("return JSON.parse(localStorage.getItem('uploadTab_logs') || '[]')")]

    def paint(self, app):
        app.next_frames()

    def shot(self, app, name):
        self.paint(app)
        return app.screenshot(os.path.join(SHOT_DIR, name))

    def quit(self, app):
        app.quit()
        wait_for(lambda: not self.display.windows(), what="the window to close")

    def connect(self, app, tls_mode, port):
        self.assertEqual(self.header(app), "Not Connected")
        app.execute(JS_SET_FIELD, 'input[aria-label="USERNAME"]', USER)
        app.execute(JS_SET_FIELD, 'input[aria-label="PASSWORD"]', PASSWORD)
        if not app.execute("return !!document.querySelector('select[aria-label=\"Protocol\"]')"):
            self.click_text(app, "button", "Advanced Settings")
        app.execute(JS_SET_FIELD, 'select[aria-label="Protocol"]', tls_mode)
        app.execute(JS_SET_FIELD, 'input[aria-label="HOST"]', "127.0.0.1")
        app.execute(JS_SET_FIELD, 'input[aria-label="PORT"]', str(port))
        self.click_text(app, "button", "Connect & Save")
        wait_for(lambda: self.header(app) == "127.0.0.1", timeout=30, what="the connection")
        app.wait("return !document.querySelector('.upload-conn-panel')", what="the panel to close")

    def disconnect(self, app):
        self.click_text(app, ".upload-conn-header button", "Connection")
        self.click_text(app, ".upload-conn-panel button", "Disconnect")
        wait_for(lambda: self.header(app) == "Not Connected", what="the disconnection")
        wait_for(lambda: self.names(app, REMOTE) == [], what="the remote pane to empty")
        self.assertFalse(app.invoke_in_page("is_connected")["value"])

    # -- the round trip on one server ------------------------------------------------------
    def lift_upload_limit_while_running(self, app, mode):
        """The upload crawls under the settings' limit; lifting it in Settings speeds up the running file."""
        speed = wait_for(lambda: app.execute("var s = document.querySelectorAll('.upload-progress-line span');"
                                             "var t = Array.from(s).map(function (e) { return e.textContent; })"
                                             ".filter(function (x) { return / KB\\/s$/.test(x); })[0];"
                                             "return t || null"), timeout=20, what="the throttled speed")
        print("speed under the 0.4 Mbps limit:", speed)
        app.click(app.find_css('.desktop-sidebar button[data-tab="settings"]'))
        # The limits are in the Upload section, closed when the screen opens.
        wait_for(lambda: app.execute("return !!document.querySelector('[data-section=\"upload\"]')"), what="the Settings screen")
        app.click(app.find_css('[data-section="upload"] .settings-section-header'))
        field = 'input[aria-label="Upload Speed Limit (Mbps):"]'
        wait_for(lambda: app.execute("return !!document.querySelector(arguments[0])", field), what="the Settings screen")
        app.wait_value("return document.querySelector(arguments[0]).value", "0.4", field, what="the stored limit")
        app.execute(JS_SET_FIELD, field, "0")
        self.shot(app, "upload-settings-%s.png" % mode)
        app.click(app.find_css('.desktop-sidebar button[data-tab="upload"]'))
        wait_for(lambda: SHOOT in self.names(app, LOCAL), what="the Upload tab again")
        stored = lambda: json.loads(read_text(os.path.join(self.folder, ".settings.dat"))).get("uploadSpeedLimit") == 0  # noqa: E731
        wait_for(stored, what="the lifted limit to be saved")

    def round_trip(self, app, tls_mode, port, served, remote_root, mode, throttled=False):
        """Connect, upload the shoot folder, download, rename, delete, disconnect."""
        self.connect(app, tls_mode, port)
        wait_for(lambda: app.execute("return document.querySelector(arguments[0] + ' .file-pane-path').textContent.replace(/\\u200e/g, '')",
                                     REMOTE) == remote_root, what="the remote folder")

        # The progress footer is watched as it comes and goes.
        app.execute("window.__sawProgress = false; new MutationObserver(function () {"
                    " if (document.querySelector('.upload-progress .upload-bar')) window.__sawProgress = true;"
                    "}).observe(document.body, {childList: true, subtree: true});")
        reports = lambda: [r for r in self.notify.requests("/media-upload") if r["method"] == "POST"]  # noqa: E731
        posts_before = len(reports())
        self.select(app, LOCAL, SHOOT)
        self.click_text(app, "button", "Upload (1)")
        if throttled:
            self.lift_upload_limit_while_running(app, mode)
        # Unlimited, the three files take a moment; at 0.4 Mbps they would take minutes.
        wait_for(lambda: "Uploaded: " + SHOOT in self.logs(app), timeout=60, what="the upload")
        self.assertTrue(app.execute("return window.__sawProgress"), "the progress footer showed")
        for name, data in self.contents.items():
            with open(os.path.join(served, SHOOT, "Main", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        logs = self.logs(app)
        self.assertIn("Preparing upload for 1 items...", logs)
        self.assertIn("Starting batch: 3 files total", logs)
        self.assertNotIn(PASSWORD, json.dumps(logs))
        # Each file went up at its first attempt (TLS uploads once ended in 426 and a retry).
        self.assertEqual([m for m in logs if m.startswith("Attempt ")], [])

        # The three finished files reach the notification service as one report of the shoot.
        wait_for(lambda: reports()[posts_before:], timeout=20, what="the media-upload report")
        # no second report follows
        time.sleep(scaled(2.5))
        posts = reports()[posts_before:]
        # Reopening the tab sends what is queued at once, so the throttled run's first file, done
        # while Settings was shown, may go alone; the files are still each reported once.
        if not throttled:
            self.assertEqual(len(posts), 1, posts)
        for p in posts:
            self.assertEqual({k: p["json"][k] for k in ("calendarId", "eventId", "expectedImages", "needsVideo")},
                             {"calendarId": EMAIL, "eventId": EVENT_ID, "expectedImages": 90, "needsVideo": False})
        self.assertEqual(sorted((f["name"], f["size"]) for p in posts for f in p["json"]["files"]),
                         [("Main/" + n, len(self.contents[n])) for n in FILES])

        # Today's checklist counts them against the shoot's 90.
        wait_for(lambda: app.execute("return !!document.querySelector('.upload-checklist-header')"), what="the checklist")
        if app.execute("return document.querySelector('.upload-checklist-header').getAttribute('aria-expanded')") != "true":
            app.execute("document.querySelector('.upload-checklist-header').click()")
        row = wait_for(lambda: app.execute("var r = document.querySelector('.upload-checklist-rows li');"
                                           "return r && r.textContent.indexOf('3 of 90') >= 0 ? r.textContent : null"),
                       timeout=20, what="the shoot's row to count 3 of 90")
        self.assertIn("9:30am · 12 Oak Ln, Dallas, TX", row)

        # Into the shoot folder: three rows; one comes back down into the day's folder.
        wait_for(lambda: SHOOT in self.names(app, REMOTE), what="the remote listing")
        self.open_row(app, REMOTE, SHOOT)
        wait_for(lambda: self.names(app, REMOTE) == ["Main"], what="the shoot folder")
        self.open_row(app, REMOTE, "Main")
        wait_for(lambda: sorted(self.names(app, REMOTE)) == list(FILES), what="three rows")
        self.select(app, REMOTE, "IMG_1.jpg")
        self.click_text(app, "button", "Download (1)")
        wait_for(lambda: "Downloaded: IMG_1.jpg" in self.logs(app), timeout=60, what="the download")
        with open(os.path.join(self.day_dir, "IMG_1.jpg"), "rb") as f:
            self.assertEqual(f.read(), self.contents["IMG_1.jpg"])
        wait_for(lambda: "IMG_1.jpg" in self.names(app, LOCAL), what="the local pane to list the download")

        # A rename and a delete on the server show in the pane; the renamed file stays ticked under
        # its new name, and the delete asks for and removes exactly the ticked files.
        wait_for(lambda: not app.execute("return !!document.querySelector(arguments[0] + ' input:checked')", REMOTE),
                 what="the selection to clear")
        self.select(app, REMOTE, "IMG_2.jpg")
        self.click_text(app, ".file-pane-row-btn", "Rename", REMOTE)
        wait_for(lambda: app.execute("return !!document.querySelector('.upload-dialog input[aria-label=\"Name\"]')"),
                 what="the name dialog")
        app.wait_value("return document.querySelector('.upload-dialog h3').textContent", "Rename Item", what="the dialog's title")
        app.execute(JS_SET_FIELD, '.upload-dialog input[aria-label="Name"]', "renamed.jpg")
        self.click_text(app, ".upload-dialog button", "Rename")
        wait_for(lambda: "renamed.jpg" in self.names(app, REMOTE), what="the renamed row")
        remote_main = os.path.join(served, SHOOT, "Main")
        self.assertTrue(os.path.exists(os.path.join(remote_main, "renamed.jpg")))
        ticked = ("return Array.from(document.querySelectorAll(arguments[0] + ' input:checked'))"
                  ".map(function (c) { return c.getAttribute('aria-label'); }).sort()")
        app.wait_value(ticked, ["Select renamed.jpg"], REMOTE)
        self.click_text(app, "button", "Download (1)", REMOTE)
        wait_for(lambda: "Downloaded: renamed.jpg" in self.logs(app), timeout=60, what="the ticked file to come down under its new name")
        wait_for(lambda: os.path.exists(os.path.join(self.day_dir, "renamed.jpg")), what="the download on disk")
        wait_for(lambda: not app.execute("return !!document.querySelector(arguments[0] + ' input:checked')", REMOTE),
                 what="the selection to clear after the batch")
        self.select(app, REMOTE, "IMG_3.jpg")
        app.wait_value(ticked, ["Select IMG_3.jpg"], REMOTE)
        self.click_text(app, "button", "Delete", REMOTE)
        wait_for(lambda: app.execute("var h = document.querySelector('.upload-dialog h3'); return h ? h.textContent : null") == "Delete IMG_3.jpg?",
                 what="the delete question")
        self.click_text(app, ".upload-dialog button", "Delete")
        wait_for(lambda: "IMG_3.jpg" not in self.names(app, REMOTE), what="the deleted row to go")
        self.assertEqual(sorted(os.listdir(remote_main)), ["IMG_1.jpg", "renamed.jpg"])
        self.assertEqual(sorted(self.names(app, REMOTE)), ["IMG_1.jpg", "renamed.jpg"])
        logs = self.logs(app)
        self.assertIn("Renamed to renamed.jpg", logs)
        self.assertIn("Deleted remote: IMG_3.jpg", logs)
        self.assertEqual([m for m in logs if m.startswith("Deleted remote: ")], ["Deleted remote: IMG_3.jpg"])

        app.execute("var l = document.querySelector('.upload-logs-header button');"
                    "if (l.getAttribute('aria-expanded') !== 'true') l.click();")
        self.shot(app, "upload-%s-%s.png" % (tls_mode, mode))
        self.disconnect(app)

    def tab_to(self, app, css, what):
        """Tab from the page's start until `css` holds the focus."""
        on_it = "var e = document.activeElement; return !!e && e.matches(arguments[0])"
        app.execute("document.activeElement && document.activeElement.blur()")
        for _ in range(120):
            if app.execute(on_it, css):
                return
            press(app, TAB)
        self.assertTrue(app.execute(on_it, css), "Tab did not reach " + what)

    def upload_menu_by_keys(self, app):
        """Down on the closed "Upload..." list only chooses File (the engine changes a closed list's
        value on arrow keys); Enter asks for it: the desktop's chooser opens, Escape closes it and
        nothing is sent."""
        menu = LOCAL + ' select[aria-label="Upload..."]'
        self.tab_to(app, menu, "the Upload... list")
        title = "Select Item to Upload"
        chooser = lambda: [w for w in self.display.windows() if w["title"] == title]  # noqa: E731
        logs = len(self.logs(app))
        press(app, DOWN)
        app.wait_value("return document.querySelector(arguments[0]).value", "file", menu)
        # the chooser would open within a moment of the change
        app.hold(1.5)
        self.assertEqual(chooser(), [], "Down on the closed list opened the chooser")
        press(app, ENTER)
        dialog = wait_for(chooser, timeout=20, what="the chooser after Enter")[0]
        app.hold(0.5)
        # the chooser is the desktop's own window: pictured from the root window, not the page
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(SHOT_DIR, "upload-menu-chooser.png")],
                       env=self.display.env(), check=False)
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog["id"], "key", "--clearmodifiers", "Escape"],
                       env=self.display.env(), check=True)
        wait_for(lambda: not chooser(), what="the chooser to close")
        self.assertEqual(app.execute("return document.querySelector(arguments[0]).value", menu), "")
        self.assertEqual([m for m in self.logs(app)[logs:] if m.startswith(("Analyzing", "Uploaded"))], [])

    def quick_access_by_keys(self, app):
        """Down on the closed "Quick Access..." list only chooses Home; Enter opens it."""
        menu = LOCAL + ' select[aria-label="Quick Access"]'
        shown = "return document.querySelector(arguments[0] + ' .file-pane-path').title"
        self.tab_to(app, menu, "the Quick Access list")
        home = app.execute("return document.querySelector(arguments[0]).options[1].value", menu)
        press(app, DOWN)
        app.wait_value("return document.querySelector(arguments[0]).value", home, menu)
        # the listing would follow within a moment of the change
        app.hold(0.5)
        self.assertEqual(app.execute(shown, LOCAL), self.day_dir, "Down on the closed list opened a folder")
        press(app, ENTER)
        app.wait_value(shown, self.home, LOCAL, what="the home folder after Enter")
        self.assertEqual(app.execute("return document.querySelector(arguments[0]).value", menu), "")

    def assert_password_only_in_keyring(self, app, tls_mode):
        stored = app.invoke_in_page("plugin:credentials|get_password", {"host": "127.0.0.1", "user": USER})
        self.assertEqual(stored, {"ok": True, "value": PASSWORD})
        saved = json.loads(app.execute("return localStorage.getItem('uploadTab_connection')"))
        self.assertEqual(saved, {"host": "127.0.0.1", "port": self.ftp.port if tls_mode != "sftp" else self.ssh.port,
                                 "tlsMode": tls_mode, "username": USER})

    def assert_no_password_in_config(self):
        for dirpath, _, files in os.walk(self.config):
            for name in files:
                with open(os.path.join(dirpath, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(dirpath, name))

    # -- the runs --------------------------------------------------------------------------
    def test_explicit_tls_dark_then_automatic_connection_light(self):
        app = self.start(dark=True)
        try:
            self.round_trip(app, "explicit", self.ftp.port, self.ftp.root, "/", "dark")
            self.assert_password_only_in_keyring(app, "explicit")
        finally:
            self.quit(app)
        self.assert_no_password_in_config()

        # A second start connects by itself from the saved connection and the stored password,
        # in the folder it showed last.
        app = self.start(dark=False)
        try:
            wait_for(lambda: self.header(app) == "127.0.0.1", timeout=30, what="the automatic connection")
            wait_for(lambda: "Auto-connected successfully." in self.logs(app), what="the automatic connection's log")
            wait_for(lambda: sorted(self.names(app, REMOTE)) == ["IMG_1.jpg", "renamed.jpg"],
                     what="the remembered remote folder")
            self.shot(app, "upload-explicit-light-reconnected.png")
            self.upload_menu_by_keys(app)
            self.quick_access_by_keys(app)
            self.disconnect(app)
        finally:
            self.quit(app)
        self.assert_no_password_in_config()

    def test_plain_ftp_light_with_the_limit_lifted_mid_transfer(self):
        app = self.start(dark=False, settings={"uploadSpeedLimit": 0.4})
        try:
            self.round_trip(app, "plain", self.ftp.port, self.ftp.root, "/", "light", throttled=True)
            self.assert_password_only_in_keyring(app, "plain")
        finally:
            self.quit(app)
        self.assert_no_password_in_config()

    def test_sftp_dark(self):
        app = self.start(dark=True, remote_start=self.ssh.root)
        try:
            self.round_trip(app, "sftp", self.ssh.port, self.ssh.root, self.ssh.root, "dark")
            self.assert_password_only_in_keyring(app, "sftp")
        finally:
            self.quit(app)
        self.assert_no_password_in_config()

    def test_a_folder_removed_on_the_server_says_so_and_an_upload_into_the_folder_shown_fills_it(self):
        gone = os.path.join(self.ftp.root, "Gone")
        os.makedirs(gone)
        for name in ("a.jpg", "b.jpg", "c.jpg"):
            with open(os.path.join(gone, name), "wb") as f:
                f.write(os.urandom(1000))
        os.chmod(gone, 0o755)
        # 8 Mbps: a file of the shoot takes about 1.5 s, so the batch runs for seconds; one file at
        # a time, so the first lands well before the last
        app = self.start(dark=True, remote_start="/Gone", settings={"uploadSpeedLimit": 8, "simultaneousTransfers": 1})
        footer = lambda: app.execute("var f = document.querySelector(arguments[0] + ' .file-pane-footer');"  # noqa: E731
                                     "return f ? f.textContent : null", REMOTE)
        empty = lambda: app.execute("var e = document.querySelector(arguments[0] + ' .file-pane-empty');"  # noqa: E731
                                    "return e ? e.textContent : null", REMOTE)
        try:
            self.connect(app, "explicit", self.ftp.port)
            wait_for(lambda: sorted(self.names(app, REMOTE)) == ["a.jpg", "b.jpg", "c.jpg"], what="the folder's files")
            self.assertEqual(footer(), "3 files and 0 directories")
            shutil.rmtree(gone)
            app.execute("document.querySelector(arguments[0] + ' button[aria-label=\"Refresh\"]').click()", REMOTE)
            self.assertEqual(wait_for(empty, what="the pane to say why"), "/Gone: no such folder on this server")
            self.assertEqual(self.names(app, REMOTE), [])
            self.assertIsNone(footer())  # an empty pane counts nothing
            self.shot(app, "upload-remote-folder-gone-dark.png")
            # back up: the root lists again and the failure is gone from the pane
            app.execute("document.querySelector(arguments[0] + ' button[aria-label=\"Go Up\"]').click()", REMOTE)
            wait_for(lambda: empty() != "/Gone: no such folder on this server", what="the root to list")

            # Over FTPS into the root shown, empty: the shoot's folder shows there as soon as its
            # first file has landed, while the batch still runs, and the batch's end lists it.
            self.assertEqual(wait_for(empty, what="the empty root"), "Empty Folder")
            app.execute("window.__landed = null; var pane = arguments[0], name = arguments[1]; new MutationObserver(function () {"
                        " if (window.__landed !== null) return;"
                        " var row = document.querySelector(pane + ' .file-pane-row[data-name=\"' + name + '\"]');"
                        " if (row) window.__landed = {running: !!document.querySelector('.upload-progress .upload-bar')};"
                        "}).observe(document.body, {childList: true, subtree: true});", REMOTE, SHOOT)
            self.select(app, LOCAL, SHOOT)
            self.click_text(app, "button", "Upload (1)")
            landed = wait_for(lambda: app.execute("return window.__landed"), timeout=60, what="the shoot's folder in the pane")
            self.assertTrue(landed["running"], "the folder showed only after the batch")
            self.shot(app, "upload-landing-dark.png")
            wait_for(lambda: "Uploaded: " + SHOOT in self.logs(app), timeout=60, what="the upload")
            wait_for(lambda: self.names(app, REMOTE) == [SHOOT] and footer() == "0 files and 1 directory", what="the root listed after the batch")
            for name, data in self.contents.items():
                with open(os.path.join(self.ftp.root, SHOOT, "Main", name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
        finally:
            self.quit(app)

    def test_the_header_follows_a_server_lost_mid_upload(self):
        # throttled, so the batch is still running when vsftpd goes away
        app = self.start(dark=False, settings={"uploadSpeedLimit": 0.4})
        try:
            self.connect(app, "plain", self.ftp.port)
            app.execute("window.__headers = []; var h = document.querySelector('.upload-conn-state');"
                        "new MutationObserver(function () { var t = h.textContent; if (window.__headers[window.__headers.length - 1] !== t)"
                        " window.__headers.push(t); }).observe(h, {childList: true, subtree: true, characterData: true});")
            self.select(app, LOCAL, SHOOT)
            self.click_text(app, "button", "Upload (1)")
            wait_for(lambda: app.execute("return !!document.querySelector('.upload-progress .upload-bar')"), timeout=30,
                     what="the upload to run")
            self.assertEqual(self.header(app), "127.0.0.1")

            self.ftp.stop_with_sessions()
            shown = wait_for(lambda: self.header(app) if self.header(app) != "127.0.0.1" else None, timeout=60,
                             what="the header to leave the host's name")
            self.assertEqual(shown, "Reconnecting...")
            self.shot(app, "upload-server-lost-light.png")

            # back on the same port: the batch reconnects and the header names the host again
            self.ftp.start(["/usr/sbin/vsftpd", os.path.join(self.work, "vsftpd.conf")], self.ftp.port, "vsftpd again")
            wait_for(lambda: self.header(app) == "127.0.0.1", timeout=120, what="the header to name the host again")
            seen = app.execute("return window.__headers")
            self.assertEqual(seen[-2:], [shown, "127.0.0.1"], seen)
            self.assertNotIn("Not Connected", seen)
        finally:
            self.quit(app)

    def test_sftp_into_a_folder_the_account_may_not_write(self):
        # the server's folder is root's: the test user may list it but not make anything in it
        locked = os.path.join(self.ssh.root, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o755)
        app = self.start(dark=False, remote_start=locked)
        try:
            self.connect(app, "sftp", self.ssh.port)
            wait_for(lambda: app.execute("return document.querySelector(arguments[0] + ' .file-pane-path').textContent.replace(/\\u200e/g, '')",
                                         REMOTE) == locked, what="the locked folder")
            self.select(app, LOCAL, SHOOT)
            self.click_text(app, "button", "Upload (1)")
            notice = wait_for(lambda: app.execute("var n = document.querySelector('.upload-failure'); return n ? n.textContent : null"),
                              timeout=60, what="the failure on screen")
            self.assertIn("3 of 3 files not sent: ", notice)
            self.assertIn("permission denied", notice)
            self.assertNotIn("no such file", notice)
            self.assertEqual(os.listdir(locked), [])
            self.shot(app, "upload-sftp-refused-light.png")
        finally:
            self.quit(app)


if __name__ == "__main__":
    unittest.main()
