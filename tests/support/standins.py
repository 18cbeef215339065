"""Starting the web-service stand-ins of tests/support from a Python test (the end-to-end runs).

    with NotifyStandin() as notify, GoogleStandin() as google:
        env = {"LUMENFOLD_NOTIFY_BASE_URL": notify.url(), "LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/")}
        notify.configure({"identity": {...}});  notify.requests("/logout");  notify.push({"type": ...})

Each runs /usr/bin/python3 on a free loopback port; its request log and port file live in its
own temporary folder (`log_path`, `port_file`), so a test that starts the program elsewhere can
read them too.
"""
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import urllib.parse
import urllib.request

from time_scale import scaled

HERE = os.path.dirname(os.path.abspath(__file__))
CALENDAR_SCOPE = "https://www.googleapis.com/auth/calendar.events"


def write_saved_token(config_dir, access_token):
    """A saved Google sign-in (token.json in `config_dir`) whose access token is good for the next hour."""
    t = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=1)
    expiry = [t.year, t.timetuple().tm_yday, t.hour, t.minute, t.second, 0, 0, 0, 0]
    token = [{"scopes": [CALENDAR_SCOPE], "token": {"access_token": access_token, "refresh_token": "1//e2e-refresh",
                                                     "expires_at": expiry, "id_token": None}}]
    path = os.path.join(config_dir, "token.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        json.dump(token, f)


class ScriptStandin:
    script = None
    ports = 1  # how many ports the script announces on its first line

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lf-standin-")
        self.log_path = os.path.join(self.dir, "requests.jsonl")
        self.port_file = os.path.join(self.dir, "port")
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, self.script), *self.arguments()],
                                     stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().split()
        if len(line) != self.ports:
            self.stop()
            raise RuntimeError(self.script + " did not start")
        self.took_ports([int(p) for p in line])

    def arguments(self):
        """The script's arguments: the request log, then the file it writes its port to."""
        return [self.log_path, self.port_file]

    def took_ports(self, ports):
        self.port = ports[0]

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def post(self, path, body):
        req = urllib.request.Request(self.url(path), data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=scaled(10)) as r:
            text = r.read()
        return json.loads(text) if text else None

    def configure(self, change):
        """Merges these keys into the stand-in's behaviour (see the script's usage text)."""
        self.post("/standin/config", change)

    def requests(self, path=None):
        """Every request received so far, oldest first; `path` narrows to one path."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if path is None or e["path"] == path]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(scaled(10))
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class GoogleStandin(ScriptStandin):
    """Google's token endpoint (/token) and Calendar v3 (/calendar/v3/)."""
    script = "google_standin.py"

    def write_credentials(self, config_dir, client_id="standin-client", client_secret="standin-secret"):
        """A credentials.json in `config_dir` whose token endpoint is this stand-in: the program
        and its page then refresh there."""
        web = {"client_id": client_id, "project_id": "standin", "auth_uri": self.url("/auth"),
               "token_uri": self.url("/token"), "auth_provider_x509_cert_url": self.url("/certs"),
               "client_secret": client_secret, "redirect_uris": ["http://localhost"]}
        path = os.path.join(config_dir, "credentials.json")
        with open(path, "w") as f:
            json.dump({"web": web}, f, indent=2)
        os.chmod(path, 0o600)

    def write_sign_in(self, config_dir, access_token):
        """A saved sign-in and credentials pointing at this stand-in: the program starts signed in."""
        write_saved_token(config_dir, access_token)
        self.write_credentials(config_dir)

    def stored(self, calendar="primary"):
        """{id: event} as the calendar keeps them now: what Google would hold."""
        url = self.url("/standin/events?" + urllib.parse.urlencode({"calendarId": calendar}))
        with urllib.request.urlopen(url, timeout=10) as r:
            return {e["id"]: e for e in json.loads(r.read())["items"]}


class NotifyStandin(ScriptStandin):
    """The notification service's HTTP paths and its WebSocket /live."""
    script = "notify_standin.py"

    def push(self, message):
        """Sends `message` on every open live socket; answers how many got it."""
        return self.post("/standin/push", message)["sent"]

    def seed(self, state):
        """Adds people, admins, conversations and channels with their messages, attachments and
        link previews to the service's state (see notify_chat.Chat.seed)."""
        self.post("/standin/state", state)

    def state(self):
        """The service's whole chat state: people, admins, conversations, channels, attachments."""
        with urllib.request.urlopen(self.url("/standin/state"), timeout=scaled(10)) as r:
            return json.loads(r.read())

    def act(self, email, live):
        """`email` sends the live-socket message `live` (a typing notice) as if from their window."""
        self.post("/standin/act", {"as": email, "live": live})

    def reports(self):
        """Every report sent so far, with its log text and attachments."""
        with urllib.request.urlopen(self.url("/standin/reports"), timeout=scaled(10)) as r:
            return json.loads(r.read())

    def report_comment(self, ref, body, author="Developer"):
        """A comment by someone else (the developer) on report `ref`; its watchers are told."""
        self.post("/standin/report-comment", {"ref": ref, "body": body, "authorName": author, "isDeveloper": True})


class LookupsStandin(ScriptStandin):
    """The census geocoder, the census data API and the client-gallery pages; `elsewhere` is a
    second port that plays another host."""
    script = "lookups_standin.py"
    ports = 2

    def arguments(self):
        return [self.log_path]

    def took_ports(self, ports):
        self.port, self.elsewhere = ports
