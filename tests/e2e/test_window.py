"""End-to-end: the real program under Xvfb + openbox, driven through WebKitGTK's WebDriver."""
import base64
import glob
import http.server
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lfdriver  # noqa: E402
from lfdriver import Display, scaled, start_app, wait_for  # noqa: E402

DISPLAY = None


def setUpModule():
    global DISPLAY
    DISPLAY = Display().__enter__()


def tearDownModule():
    DISPLAY.__exit__(None, None, None)


class ForeignSite:
    """A page of another origin on a loopback port, counting the requests it gets."""

    PAGE = b"""<!doctype html><html><head><title>foreign</title></head><body>
<script>
  window.tried = fetch('lumenfold://localhost/__ipc/log_frontend_error', {
    method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'},
    body: JSON.stringify({message: 'from a foreign page', stack: 'x'})
  }).then(function () { return 'sent'; }, function (e) { return 'failed ' + e; });
</script></body></html>"""

    def __init__(self):
        site = self
        self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(ForeignSite.PAGE)))
                self.end_headers()
                self.wfile.write(ForeignSite.PAGE)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ScriptedListServer:
    """The transfer tests' FTP server whose LIST answers fixed bytes, on a free loopback port."""

    def __init__(self, lines):
        self.dir = tempfile.mkdtemp(prefix="lf-e2e-ftp-")
        os.makedirs(os.path.join(self.dir, "root", "shoots"))
        lines_file = os.path.join(self.dir, "lines.txt")
        with open(lines_file, "wb") as f:
            f.write(lines)
        self.port = lfdriver.free_port()
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transfer", "scripted_list_server.py")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", script, str(self.port), os.path.join(self.dir, "root"), lines_file, "lfxfer",
             "Secr3t-pw"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            with socket.socket() as c:
                return c.connect_ex(("127.0.0.1", self.port)) == 0
        wait_for(listening, what="the FTP server")

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.config = tempfile.mkdtemp(prefix="lf-e2e-cfg-")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.quit()
        wait_for(lambda: not DISPLAY.windows(), what="the windows to close")
        shutil.rmtree(self.config, ignore_errors=True)

    def start(self, *args):
        app = start_app(DISPLAY, args=args, config_home=self.config)
        self.apps.append(app)
        return app

    def main_window(self):
        return wait_for(lambda: [w for w in DISPLAY.windows() if w["title"] == "Lumenfold"], what="the window")

    def test_one_window_of_the_configured_size_and_title_and_a_working_bridge(self):
        app = self.start()
        # The first call from the page already finds the stream server's port.
        port = app.invoke_in_page("get_video_server_port")
        self.assertTrue(port["ok"], port)
        self.assertIsInstance(port["value"], int)
        self.assertGreater(port["value"], 0)

        windows = self.main_window()
        self.assertEqual(len(DISPLAY.windows()), 1)
        self.assertEqual((windows[0]["width"], windows[0]["height"]), (800, 600))
        self.assertFalse(windows[0]["hidden"])
        self.assertEqual(app.title(), "Lumenfold")
        self.assertEqual(app.url(), "lumenfold://localhost/index.html")

        self.assertEqual(app.invoke_in_page("get_app_version"), {"ok": True, "value": "106263"})
        self.assertEqual(app.invoke_in_page("x"), {"ok": False, "error": "Command x not found"})
        self.assertEqual(app.invoke_in_page("plugin:os|hostname"),
                         {"ok": False, "error": "Command plugin:os|hostname not allowed by ACL"})
        bad = app.invoke_in_page("log_frontend_error", {})
        self.assertEqual(bad["error"], "invalid args `message` for command `log_frontend_error`: "
                                       "command log_frontend_error missing required key message")
        # Arguments nested past the bound are refused as such, however deep; up to it they are read.
        nested = app.execute_async(
            "var done = arguments[arguments.length - 1], out = [];"
            "function deep(n) { var v = 'x'; for (var i = 0; i < n; ++i) v = (i % 2) ? {k: v} : [v]; return v; }"
            "var depths = [511, 512, 513, 5000];"
            "(function next(i) {"
            "  if (i === depths.length) { done(out); return; }"
            "  window.__LUMENFOLD__.invoke('log_frontend_error', {message: deep(depths[i] - 1)}).then("
            "    function () { out.push('ok'); next(i + 1); }, function (e) { out.push(String(e)); next(i + 1); });"
            "})(0);")
        too_deep = "the arguments of command `log_frontend_error` are nested deeper than 512 levels"
        self.assertEqual(len(nested), 4, nested)
        for depth, answer in zip([511, 512], nested):
            self.assertNotEqual(answer, too_deep, depth)
            self.assertIn("log_frontend_error", answer, depth)
        self.assertEqual(nested[2:], [too_deep, too_deep])
        self.assertTrue(app.invoke_in_page("get_app_version")["ok"])

        facts = app.execute(
            "return {secure: window.isSecureContext, uuid: crypto.randomUUID(), origin: location.origin,"
            " ua: navigator.userAgent, os: window.__LUMENFOLD__.os, bg: getComputedStyle(document.body).backgroundColor,"
            " frame: !!document.querySelector('.app-frame'), host: window.__LUMENFOLD__.defaultDeliveryHost}")
        self.assertTrue(facts["secure"])
        self.assertRegex(facts["uuid"], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(facts["origin"], "lumenfold://localhost")
        self.assertIn("iPhone", facts["ua"])
        self.assertEqual(facts["os"]["osType"], "linux")
        self.assertEqual(facts["bg"], "rgb(255, 255, 255)")  # index.html's own style: a fresh start is light
        self.assertTrue(facts["frame"])  # the main script ran under the policy
        self.assertIsInstance(facts["host"], str)  # the build's default delivery server, empty when it names none
        app.screenshot(os.path.join(tempfile.gettempdir(), "lumenfold-e2e-window.png"))

    def test_the_engine_processes_start_with_the_engines_own_settings(self):
        # Neither the optimising tier turned off nor a fixed malloc threshold: they cost scroll
        # frames and the page's speed.
        app = start_app(DISPLAY, config_home=self.config)
        self.apps.append(app)
        app.wait("return !!document.querySelector('.app-frame')", what="the frame")
        web = wait_for(lambda: [p for p in lfdriver.process_tree(app.pid) if lfdriver.process_name(p) == "WebKitWebProces"],
                       what="the web process")
        with open("/proc/%d/environ" % web[0], "rb") as f:
            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        self.assertNotIn(b"JSC_useDFGJIT", env)
        self.assertNotIn(b"mmap_threshold", env.get(b"GLIBC_TUNABLES", b""))
        # Without a GPU the window's own process keeps the software GL driver out, while the web
        # process, which needs a display of its own, gets the usual driver list.
        self.assertNotIn(b"__EGL_VENDOR_LIBRARY_FILENAMES", env)
        if not glob.glob("/dev/dri/renderD*"):
            with open("/proc/%d/maps" % app.pid) as f:
                drivers = {line.split()[-1] for line in f if "/dri/" in line or "libLLVM" in line}
            self.assertEqual(drivers, set())

    def test_the_window_starts_whatever_stands_at_the_token_and_client_files(self):
        folder = os.path.join(self.config, "com.lumen.fold")

        def sparse(path):
            with open(path, "wb") as f:
                f.truncate(1 << 30)

        cases = (("a FIFO", lambda p: os.mkfifo(p, 0o600), "it is not a regular file"),
                 ("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p), "it is not a regular file"),
                 ("a 1 GB sparse file", sparse, "it is larger than 1 MiB"))
        for what, make, reason in cases:
            with self.subTest(what):
                os.makedirs(folder, exist_ok=True)
                for name in ("token.json", "credentials.json"):
                    path = os.path.join(folder, name)
                    if os.path.lexists(path):
                        os.unlink(path)
                    make(path)
                app = self.start()
                # The call's own limit is the hang guard: a blocked read would never answer.
                self.assertEqual(app.invoke_in_page("read_token_file", timeout=10),
                                 {"ok": False, "error": "Could not read token file: " + reason})
                day = {"start": "2026-01-01T00:00:00Z", "end": "2026-01-02T00:00:00Z"}
                self.assertEqual(app.invoke_in_page("fetch_calendar_json", day, timeout=10),
                                 {"ok": False, "error": "Creds error: credentials.json could not be read: " + reason})
                # The window still answers.
                self.assertEqual(app.invoke_in_page("get_app_version", timeout=10), {"ok": True, "value": "106263"})
                self.assertTrue(self.main_window())
                app.quit()
                self.apps.remove(app)
                wait_for(lambda: not DISPLAY.windows(), timeout=30, what="the window to close")

    def test_platform_commands_from_the_window(self):
        app = self.start()
        self.assertEqual(app.invoke_in_page("plugin:app|version"), {"ok": True, "value": "4.3.0"})
        rid = app.invoke_in_page("plugin:store|load", {"path": ".settings.dat"})
        self.assertTrue(rid["ok"], rid)
        rid = rid["value"]
        self.assertEqual(app.invoke_in_page("plugin:store|set", {"rid": rid, "key": "darkMode", "value": False}),
                         {"ok": True, "value": None})
        self.assertEqual(app.invoke_in_page("plugin:store|get", {"rid": rid, "key": "darkMode"}),
                         {"ok": True, "value": [False, True]})
        self.assertEqual(app.invoke_in_page("plugin:store|get", {"rid": rid, "key": "never"}),
                         {"ok": True, "value": [None, False]})
        self.assertTrue(app.invoke_in_page("plugin:store|save", {"rid": rid})["ok"])
        folder = os.path.join(self.config, "com.lumen.fold")
        with open(os.path.join(folder, ".settings.dat")) as f:
            text = f.read()
        # The frame's own start-up read writes its first-start keys into the same store.
        self.assertTrue(text.startswith("{\n  \"") and text.endswith("\n}"), text)
        self.assertIs(json.loads(text)["darkMode"], False)
        self.assertIn('\n  "darkMode": false', text)
        for line in ('{"a":1}\n', '{"b":2}\n'):
            written = app.invoke_in_page("plugin:fs|write_file", {
                "path": "console-history.jsonl", "data": line,
                "options": {"baseDir": "AppData", "append": True}})
            self.assertTrue(written["ok"], written)
        # the page's own console history goes to the same file and may land between or around them
        with open(os.path.join(folder, "console-history.jsonl")) as f:
            lines = f.read().splitlines(True)
        self.assertEqual([line for line in lines if line in ('{"a":1}\n', '{"b":2}\n')], ['{"a":1}\n', '{"b":2}\n'])
        for line in lines:
            self.assertTrue(line.endswith("\n") and isinstance(json.loads(line), dict), line)
        # A download's pieces: a few MiB of any bytes each, as Base64, the file there with the last.
        pieces = [os.urandom(4 * 1024 * 1024), os.urandom(4 * 1024 * 1024), os.urandom(12345)]
        handle = None  # the first piece answers the handle its later pieces name
        for i, piece in enumerate(pieces):
            which = "first" if i == 0 else "last" if i == len(pieces) - 1 else "next"
            options = {"baseDir": "AppData", "create": True, "piece": which}
            if handle is not None:
                options["handle"] = handle
            written = app.invoke_in_page("plugin:fs|write_file", {
                "path": "piece-check.bin", "data": {"base64": base64.b64encode(piece).decode()}, "options": options})
            self.assertTrue(written["ok"], written)
            if which == "first":
                handle = written["value"]
            self.assertEqual(os.path.exists(os.path.join(folder, "piece-check.bin")), which == "last")
        with open(os.path.join(folder, "piece-check.bin"), "rb") as f:
            self.assertEqual(f.read(), b"".join(pieces))
        refused = app.invoke_in_page("plugin:fs|read_text_file", {"path": os.path.expanduser("~/.ssh/id_ed25519")})
        self.assertFalse(refused["ok"])
        self.assertIn("forbidden path", refused["error"])

    def test_answers_reach_the_page_whatever_the_files_and_names(self):
        # A FIFO as the settings file: the page's load of it fails and the window answers on.
        folder = os.path.join(self.config, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        os.mkfifo(os.path.join(folder, ".settings.dat"))
        app = self.start()
        self.assertEqual(app.invoke_in_page("plugin:store|load", {"path": ".settings.dat"}),
                         {"ok": False, "error": "The store file %s/.settings.dat could not be read: "
                                                "it is not a regular file" % folder})
        self.assertEqual(app.invoke_in_page("get_app_version"), {"ok": True, "value": "106263"})
        # A name that is not UTF-8 reaches the page in its reversible escaped form (each bad byte as
        # a private-use character), so the page can name that very file back to the server.
        server = ScriptedListServer(b"-rw-r--r-- 1 u g 5 Jan 01 2020 caf\xe9.jpg\r\n")
        try:
            connected = app.invoke_in_page("connect_ftp", {"host": "127.0.0.1", "port": server.port,
                                                           "username": "lfxfer", "password": "Secr3t-pw",
                                                           "tlsMode": "plain"})
            self.assertTrue(connected["ok"], connected)
            listing = app.invoke_in_page("list_ftp_files", {"path": "/shoots"})
            self.assertTrue(listing["ok"], listing)
            self.assertEqual([e["name"] for e in listing["value"]], ["caf\uefe9.jpg"])
        finally:
            server.close()
        self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(folder, ".settings.dat")).st_mode))

    def test_inline_style_without_the_nonce_is_refused(self):
        app = self.start()
        applied = app.execute(
            "var s = document.createElement('style'); s.textContent = 'body { background-color: rgb(1, 2, 3) }';"
            "document.head.appendChild(s); return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(applied, "rgb(255, 255, 255)")

    def test_core_events_reach_page_listeners(self):
        app = self.start()
        app.execute("window.seen = []; window.__LUMENFOLD__.listen('import_progress', function (p) {"
                    " window.seen.push(p); });")
        app.signal(signal.SIGUSR2)  # makes the core emit one event from a worker thread
        seen = wait_for(lambda: app.execute("return window.seen"), what="the event")
        self.assertEqual(seen[0]["current_file"], "automation")
        self.assertEqual(seen[0]["total_bytes"], 2)

    def test_the_page_reads_videos_from_the_stream_server(self):
        app = self.start()
        clip = os.path.join(self.config, "clip one.mp4")
        with open(clip, "wb") as f:
            f.write(bytes(range(256)) * 8)
        port = app.invoke_in_page("get_video_server_port")["value"]
        got = app.execute_async(
            "var done = arguments[2]; var b = window.__LUMENFOLD__;"
            "var url = 'http://127.0.0.1:' + arguments[0] + '/stream?' +"
            "  new URLSearchParams({path: arguments[1], token: b.videoStreamToken});"
            "fetch(url, {mode: 'cors', headers: {Range: 'bytes=100-199'}}).then(function (r) {"
            "  return r.arrayBuffer().then(function (a) { done([r.status, a.byteLength, new Uint8Array(a)[0]]); });"
            "}, function (e) { done(String(e)); });", port, clip)
        self.assertEqual(got, [206, 100, 100])

    def test_local_storage_survives_a_restart(self):
        app = self.start()
        app.execute("localStorage.setItem('machine_id', 'kept-across-launches')")
        app.quit()
        self.apps.remove(app)
        wait_for(lambda: not app.alive(), what="the first program to end")
        again = self.start()
        again.wait_value("return localStorage.getItem('machine_id')", "kept-across-launches", what="the kept id")

    def test_a_page_of_another_origin_cannot_call_any_command(self):
        site = ForeignSite()
        try:
            app = self.start()
            crash_log = os.path.join(self.config, "com.lumen.fold", "frontend_crashes.log")
            self.assertTrue(app.invoke_in_page("log_frontend_error", {"message": "own", "stack": "s"})["ok"])
            before = open(crash_log).read()

            # A link to another site does not lead the window away.
            app.execute("var a = document.createElement('a'); a.id = 'away'; a.href = arguments[0];"
                        "a.textContent = 'away'; a.style = 'position:fixed;top:0;left:0;font-size:40px;z-index:99999';"
                        "document.body.appendChild(a);", site.url)
            app.click(app.find_css("#away"))
            time.sleep(scaled(0.5))
            self.assertEqual(app.url(), "lumenfold://localhost/index.html")
            self.assertEqual(site.hits, [])

            app.navigate(site.url)  # only the driver can do this
            self.assertEqual(app.execute("return location.origin"), site.url.rstrip("/"))
            self.assertIsNone(app.execute("return window.__LUMENFOLD__ || null"))
            self.assertEqual(app.execute_async("arguments[0]; window.tried.then(arguments[arguments.length-1])"),
                             "sent")
            # The foreign page's call reached the shell and was refused there: nothing was logged.
            time.sleep(scaled(0.3))
            self.assertEqual(open(crash_log).read(), before)
        finally:
            site.close()

    def test_minimized_only_for_the_exact_argument(self):
        cases = [(("--minimized",), True), (("--other", "--minimized"), True), (("--minimized=1",), False),
                 (("--Minimized",), False), (("-minimized",), False)]
        for args, minimized in cases:
            with self.subTest(args=args):
                app = self.start(*args)
                window = self.main_window()[0]
                if minimized:
                    window = wait_for(lambda: [w for w in DISPLAY.windows() if w["hidden"]], what="iconify")[0]
                else:
                    time.sleep(scaled(0.3))
                    window = self.main_window()[0]
                self.assertEqual(window["hidden"], minimized)
                app.wait_value("return document.visibilityState", "hidden" if minimized else "visible")
                app.quit()
                self.apps.remove(app)
                wait_for(lambda: not DISPLAY.windows(), what="the window to close")


class ExitTest(unittest.TestCase):
    def test_closing_the_window_ends_the_process_with_status_0(self):
        config = tempfile.mkdtemp(prefix="lf-e2e-cfg-")
        try:
            env = DISPLAY.env()
            env["XDG_CONFIG_HOME"] = config
            proc = subprocess.Popen([lfdriver.LUMENFOLD], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            wait_for(lambda: [w for w in DISPLAY.windows() if w["title"] == "Lumenfold"], what="the window")
            subprocess.run(["wmctrl", "-c", "Lumenfold"], env=env, check=True)
            out, err = proc.communicate(timeout=scaled(20))
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(out, b"")  # start-up writes nothing when it succeeds
        finally:
            shutil.rmtree(config, ignore_errors=True)

    def test_without_a_display_start_up_fails_with_101(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.run([lfdriver.LUMENFOLD], env=env, capture_output=True, timeout=scaled(30))
        self.assertEqual(proc.returncode, 101)
        self.assertIn(b"Failed to build the application", proc.stderr)


if __name__ == "__main__":
    unittest.main()
