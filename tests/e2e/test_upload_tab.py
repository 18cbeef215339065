"""End-to-end: the Upload tab in the real window against vsftpd on loopback, with the password kept
by the run's own gnome-keyring under dbus-run-session; dark and light pictures in e2e-shots/."""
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import Display, free_port, start_app, wait_for  # noqa: E402

SHOT_DIR = os.path.join(os.path.dirname(os.environ.get("LUMENFOLD_BINARY", "")) or tempfile.gettempdir(), "e2e-shots")
USER = "lfxfer"
PASSWORD = "Secr3t-pw"
USER_HOME = "/var/tmp/lfxfer-home"


def have(*programs):
    return all(shutil.which(p) or os.path.exists(p) for p in programs)


def ensure_test_user():
    with open("/var/tmp/lumenfold-test-user.lock", "a+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        os.makedirs(USER_HOME, exist_ok=True)
        if subprocess.run(["id", USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "-M", "-d", USER_HOME, "-s", "/bin/bash", USER], check=True)
        subprocess.run(["chpasswd"], input="%s:%s\n" % (USER, PASSWORD), text=True, check=True)
        shutil.chown(USER_HOME, USER)


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Vsftpd:
    """vsftpd on 127.0.0.1: plain FTP and explicit TLS on one listener, serving `root`."""

    def __init__(self, work, cert):
        ensure_test_user()
        self.root = os.path.join(work, "root")
        os.makedirs(self.root)
        shutil.chown(self.root, USER)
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
        self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: port_open(self.port), what="vsftpd")

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()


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
        f.write(open(crt).read() + open(key).read())
    os.chmod(pem, 0o600)
    return ca, pem


class Keyring:
    """A private session bus with an unlocked gnome-keyring Secret Service."""

    def __init__(self, home):
        self.addr_file = os.path.join(home, "bus-address")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR="")
        script = ("printf 'keyring-pw' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                  "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\" && exec sleep 100000")
        self.proc = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script, self.addr_file], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = wait_for(lambda: (open(self.addr_file).read().strip() or None)
                                if os.path.exists(self.addr_file) else None, what="the session bus")

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()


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


@unittest.skipUnless(have("/usr/sbin/vsftpd", "dbus-run-session", "gnome-keyring-daemon", "openssl")
                     and os.geteuid() == 0, "vsftpd, a Secret Service and root (for the test user) are needed")
class UploadTabTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lf-e2e-upload-")
        os.chmod(self.work, 0o755)
        self.ca, pem = make_ca(self.work)
        self.ftp = Vsftpd(self.work, pem)
        self.keyring = Keyring(os.path.join(self.work, "keyhome"))
        self.config = os.path.join(self.work, "config")
        self.folder = os.path.join(self.config, "com.lumen.fold")
        os.makedirs(self.folder, mode=0o700)
        self.local = os.path.join(self.work, "local")
        self.shoot = os.path.join(self.local, "shoot1")
        os.makedirs(self.shoot)
        self.contents = {}
        for i, name in enumerate(("one.jpg", "two.jpg", "three.jpg")):
            data = os.urandom(1_500_000 + i * 1000)
            with open(os.path.join(self.shoot, name), "wb") as f:
                f.write(data)
            self.contents[name] = data
        os.makedirs(SHOT_DIR, exist_ok=True)
        self.display = Display().__enter__()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.keyring.address, "SSL_CERT_FILE": self.ca}

    def tearDown(self):
        self.display.__exit__(None, None, None)
        self.keyring.stop()
        self.ftp.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    # -- helpers ---------------------------------------------------------------------------
    def start(self, dark):
        with open(os.path.join(self.folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark}, f)
        app = start_app(self.display, config_home=self.config, env=self.env)
        wait_for(lambda: app.execute("return !!document.querySelector('.desktop-sidebar button[data-tab=\"upload\"]')"),
                 what="the frame")
        # What's New greets a fresh start; it covers the tab.
        time.sleep(0.5)
        app.execute(JS_CLICK_TEXT, ".lf-whatsnew-card button", "Get Started", None)
        app.execute("localStorage.setItem('uploadTab_lastLocalPath', arguments[0]);", self.local)
        app.click(app.find_css('.desktop-sidebar button[data-tab="upload"]'))
        wait_for(lambda: "shoot1" in app.execute(JS_NAMES, '[aria-label="Local Device"]'), what="the local pane")
        return app

    def header(self, app):
        return app.execute("var h = document.querySelector('.upload-conn-state'); return h ? h.textContent : null")

    def remote_names(self, app):
        return app.execute(JS_NAMES, '[aria-label="Remote Server"]')

    def select(self, app, pane, name):
        app.execute("var c = document.querySelector(arguments[0] + ' input[aria-label=\"Select ' + arguments[1] + '\"]');"
                    "c.click();", '[aria-label="%s"]' % pane, name)

    def click_text(self, app, selector, text, within=None):
        wait_for(lambda: app.execute(JS_CLICK_TEXT, selector, text, within), what="button " + text)

    def logs(self, app):
        return [e["message"] for e in app.execute("return JSON.parse(localStorage.getItem('uploadTab_logs') || '[]')")]

    def quit(self, app):
        app.quit()
        wait_for(lambda: not self.display.windows(), what="the window to close")

    # -- the run ---------------------------------------------------------------------------
    def test_connect_upload_download_rename_delete_dark_then_light(self):
        app = self.start(dark=True)
        try:
            self.assertEqual(self.header(app), "Not Connected")
            app.execute(JS_SET_FIELD, 'input[aria-label="USERNAME"]', USER)
            app.execute(JS_SET_FIELD, 'input[aria-label="PASSWORD"]', PASSWORD)
            self.click_text(app, "button", "Advanced Settings")
            app.execute(JS_SET_FIELD, 'select[aria-label="Protocol"]', "explicit")
            app.execute(JS_SET_FIELD, 'input[aria-label="HOST"]', "127.0.0.1")
            app.execute(JS_SET_FIELD, 'input[aria-label="PORT"]', str(self.ftp.port))
            self.click_text(app, "button", "Connect & Save")
            wait_for(lambda: self.header(app) == "127.0.0.1", timeout=30, what="the connection")

            # A folder of three files goes up; the progress footer is watched as it comes and goes.
            app.execute("window.__sawProgress = false; new MutationObserver(function () {"
                        " if (document.querySelector('.upload-progress .upload-bar')) window.__sawProgress = true;"
                        "}).observe(document.body, {childList: true, subtree: true});")
            self.select(app, "Local Device", "shoot1")
            self.click_text(app, "button", "Upload (1)")
            wait_for(lambda: "Uploaded: shoot1" in self.logs(app), timeout=60, what="the upload")
            self.assertTrue(app.execute("return window.__sawProgress"))
            for name, data in self.contents.items():
                with open(os.path.join(self.ftp.root, "shoot1", name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
            logs = self.logs(app)
            self.assertIn("Starting batch: 3 files total", logs)
            self.assertNotIn(PASSWORD, json.dumps(logs))
            wait_for(lambda: "shoot1" in self.remote_names(app), what="the remote listing")

            # Into the folder: three rows; one comes back down beside the local shoot folder.
            app.execute("Array.from(document.querySelectorAll('[aria-label=\"Remote Server\"] .file-pane-row'))"
                        ".filter(function (r) { return r.textContent.indexOf('shoot1') >= 0; })[0].click()")
            wait_for(lambda: sorted(self.remote_names(app)) == ["one.jpg", "three.jpg", "two.jpg"], what="three rows")
            self.select(app, "Remote Server", "one.jpg")
            self.click_text(app, "button", "Download (1)")
            wait_for(lambda: "Downloaded: one.jpg" in self.logs(app), timeout=60, what="the download")
            with open(os.path.join(self.local, "one.jpg"), "rb") as f:
                self.assertEqual(f.read(), self.contents["one.jpg"])

            # Rename and delete on the server show in the pane.
            wait_for(lambda: not app.execute("return !!document.querySelector('[aria-label=\"Remote Server\"] input:checked')"),
                     what="the selection to clear")
            self.select(app, "Remote Server", "two.jpg")
            self.click_text(app, ".file-pane-row-btn", "Rename", '[aria-label="Remote Server"]')
            app.execute(JS_SET_FIELD, '.upload-dialog input[aria-label="Name"]', "renamed.jpg")
            self.click_text(app, ".upload-dialog button", "Rename")
            wait_for(lambda: "renamed.jpg" in self.remote_names(app), what="the renamed row")
            self.assertTrue(os.path.exists(os.path.join(self.ftp.root, "shoot1", "renamed.jpg")))
            self.select(app, "Remote Server", "three.jpg")
            self.click_text(app, "button", "Delete", '[aria-label="Remote Server"]')
            self.click_text(app, ".upload-dialog button", "Delete")
            wait_for(lambda: "three.jpg" not in self.remote_names(app), what="the deleted row to go")
            self.assertFalse(os.path.exists(os.path.join(self.ftp.root, "shoot1", "three.jpg")))
            self.assertEqual(sorted(self.remote_names(app)), ["one.jpg", "renamed.jpg"])

            app.execute("var l = Array.from(document.querySelectorAll('.upload-logs-header button'))[0];"
                        "if (l.getAttribute('aria-expanded') !== 'true') l.click();")
            time.sleep(0.3)
            app.screenshot(os.path.join(SHOT_DIR, "lumenfold-e2e-upload-dark.png"))

            # The password sits in the Secret Service, in no file of the configuration folder.
            stored = app.invoke_in_page("plugin:credentials|get_password", {"host": "127.0.0.1", "user": USER})
            self.assertEqual(stored, {"ok": True, "value": PASSWORD})
        finally:
            self.quit(app)
        for dirpath, _, files in os.walk(self.config):
            for name in files:
                with open(os.path.join(dirpath, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(dirpath, name))

        # A second start connects by itself from the saved connection and the stored password.
        app = self.start(dark=False)
        try:
            wait_for(lambda: self.header(app) == "127.0.0.1", timeout=30, what="the automatic connection")
            wait_for(lambda: "renamed.jpg" in self.remote_names(app), what="the remembered remote folder")
            time.sleep(0.3)
            app.screenshot(os.path.join(SHOT_DIR, "lumenfold-e2e-upload-light.png"))
        finally:
            self.quit(app)


if __name__ == "__main__":
    unittest.main()
