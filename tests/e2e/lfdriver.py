"""Drives the real Lumenfold window under Xvfb through WebKitGTK's own WebDriver.

Reusable by every UI test:

    with Display() as display:
        app = start_app(display, config_home=tmp)        # the program, its window, a session
        app.invoke_in_page("get_app_version")           # -> {"ok": True, "value": "106263"}
        app.execute("return document.title")
        app.wait_value("return document.visibilityState", "visible")  # a state the page reaches
        app.screenshot("/tmp/shot.png")
        app.quit()

Everything runs on loopback ports picked by the system; nothing touches the network. Every bound
a run waits within is times LF_TEST_TIME_SCALE (tests/support/time_scale.py): `wait_for` scales its
own, and `scaled(seconds)` gives any other bound on this machine.
"""
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from time_scale import SCALE, scaled  # noqa: E402,F401

LUMENFOLD = os.environ.get("LUMENFOLD_BINARY", "")

# One zone for the program and the tests alike (the program inherits the environment): the
# page's today is the machine's local date, and the calendar fixtures are written in Chicago time.
ZONE = "America/Chicago"
os.environ["TZ"] = ZONE
time.tzset()


def free_port():
    """A loopback port below the kernel's ephemeral range, handed out in turn through the
    counter the C++ tests share: a port the kernel picks for "any free port" can be taken by
    another test's connection before our server binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            eph_lo, eph_hi = (int(x) for x in f.read().split())
    except (OSError, ValueError):
        eph_lo, eph_hi = 32768, 60999
    lo, hi = 20000, eph_lo - 1
    if hi - lo < 2000:
        lo, hi = eph_hi + 1, 65535
    try:
        fd = os.open("/tmp/lumenfold-test-ports", os.O_CREAT | os.O_RDWR, 0o666)
    except OSError:
        fd = -1
    if fd >= 0:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            text = os.pread(fd, 15, 0).decode(errors="replace").strip()
            nxt = int(text) if text.isdigit() else 0
            for _ in range(hi - lo):
                if nxt < lo or nxt > hi:
                    nxt = lo
                port = nxt
                nxt += 1
                with socket.socket() as s:
                    try:
                        s.bind(("127.0.0.1", port))
                    except OSError:
                        continue
                os.ftruncate(fd, 0)
                os.pwrite(fd, f"{nxt}\n".encode(), 0)
                return port
        finally:
            os.close(fd)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def shot_dir():
    """Where the runs leave their screenshots: beside the program under test."""
    d = os.path.join(os.path.dirname(os.environ["LUMENFOLD_BINARY"]), "e2e-shots")
    os.makedirs(d, exist_ok=True)
    return d


def wait_for(predicate, timeout=30.0, step=0.05, what="condition"):
    """The first true value of `predicate`, asked until `timeout` seconds (times the machine's
    factor) have passed; it is asked once more after the bound, so a machine that stalled past it
    still sees the condition that came meanwhile."""
    bound = scaled(timeout)
    end = time.monotonic() + bound
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise TimeoutError("timed out waiting for %s (%.1f s)" % (what, bound))
        time.sleep(step)


class Display:
    """An Xvfb server with openbox, so that minimizing a window means something."""

    def __init__(self, size="1280x1024x24"):
        self.size = size
        self.procs = []
        self.name = None

    def __enter__(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop_root(), what="openbox")
        return self

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        return e

    def xprop_root(self):
        return subprocess.run(["xprop", "-root"], env=self.env(), capture_output=True, text=True).stdout

    def windows(self):
        """Top-level client windows: [{"id", "title", "width", "height", "state"}]."""
        out = []
        ids = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env(), capture_output=True,
                             text=True).stdout
        if "#" not in ids:
            return out
        for wid in [x.strip() for x in ids.split("#", 1)[1].split(",") if x.strip()]:
            props = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME", "_NET_WM_STATE", "WM_STATE"],
                                   env=self.env(), capture_output=True, text=True).stdout
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env(), capture_output=True, text=True).stdout
            title = ""
            for line in props.splitlines():
                if line.startswith("_NET_WM_NAME") and "=" in line:
                    title = json.loads(line.split("=", 1)[1].strip())
            dims = {}
            for line in info.splitlines():
                line = line.strip()
                if line.startswith("Width:"):
                    dims["width"] = int(line.split()[1])
                if line.startswith("Height:"):
                    dims["height"] = int(line.split()[1])
            out.append({"id": wid, "title": title, "hidden": "_NET_WM_STATE_HIDDEN" in props,
                        "iconic": "Iconic" in props, **dims})
        return out

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(scaled(5))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class WebDriverError(Exception):
    """A refused WebDriver command; `code` is the protocol's error code ("no such alert", ...)."""

    def __init__(self, text, code=None):
        super().__init__(text)
        self.code = code


class App:
    """One running program driven by one WebDriver session."""

    def __init__(self, display, args=(), config_home=None, env=None, timeout=30, driver_prefix=(), binary=None):
        binary = binary or LUMENFOLD
        if not binary:
            raise RuntimeError("LUMENFOLD_BINARY is not set")
        self.display = display
        self.tag = "--e2e-tag=%d-%d" % (os.getpid(), time.monotonic_ns())
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.own_config = config_home is None
        self.config_home = config_home or tempfile.mkdtemp(prefix="lf-e2e-")
        # The program makes its default working folders in the Documents folder at every start: keep
        # that folder inside the run's own configuration unless the test named one.
        dirs = os.path.join(self.config_home, "user-dirs.dirs")
        if not os.path.exists(dirs):
            with open(dirs, "w") as f:
                f.write('XDG_DOCUMENTS_DIR="%s"\n' % os.path.join(self.config_home, "Documents"))
        e = display.env()
        e["XDG_CONFIG_HOME"] = self.config_home
        e.update(env or {})
        self.driver_log = tempfile.TemporaryFile()
        # `driver_prefix` runs the driver (and so the program) under another command, such as a
        # private mount namespace a test can mount its own drives in.
        self.driver = subprocess.Popen(list(driver_prefix) + ["WebKitWebDriver", "--port=%d" % self.port], env=e,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        wait_for(self._driver_ready, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation", self.tag] + list(args)}}}}
        self.session = self._request("POST", "/session", caps, timeout=timeout)["sessionId"]
        # A page script's own limit (the driver's 30 s unless told) follows the machine's factor too.
        self._script_timeout = 30
        if SCALE != 1:
            self._cmd("POST", "/timeouts", {"script": int(scaled(30) * 1000)})
        self.pid = wait_for(self._find_pid, what="the program's process")
        wait_for(lambda: self.execute("return document.readyState") == "complete", what="the page to load")

    # -- plain WebDriver over HTTP ------------------------------------------------------
    def _driver_ready(self):
        try:
            return self._request("GET", "/status", timeout=1)["ready"] is not None
        except Exception:
            return False

    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=scaled(timeout)) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            try:
                code = json.loads(detail)["value"]["error"]
            except (ValueError, KeyError, TypeError):
                code = None
            raise WebDriverError("%s %s: %s" % (method, path, detail), code) from None

    def _cmd(self, method, path, body=None, timeout=30):
        return self._request(method, "/session/%s%s" % (self.session, path), body, timeout)

    def _find_pid(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if self.tag.encode() in argv:
                return int(entry)
        return None

    def execute(self, script, *args):
        return self._cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        """`script` ends by calling arguments[arguments.length - 1] with its result."""
        # The page's own limit must be as long as ours, or a slow machine trips it first.
        if timeout != self._script_timeout:
            self._cmd("POST", "/timeouts", {"script": int(scaled(timeout) * 1000)})
            self._script_timeout = timeout
        return self._cmd("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 5)

    def invoke_in_page(self, name, args=None, timeout=30):
        """Calls a command through the page's bridge: {"ok": True, "value": v} or {"ok": False, "error": text}."""
        return self.execute_async(
            "var done = arguments[arguments.length - 1];"
            "if (!window.__LUMENFOLD__) { done({ok: false, error: 'no bridge in this page'}); return; }"
            "window.__LUMENFOLD__.invoke(arguments[0], arguments[1]).then("
            "  function (v) { done({ok: true, value: v === undefined ? null : v}); },"
            "  function (e) { done({ok: false, error: String(e)}); });",
            name, args if args is not None else {}, timeout=timeout)

    def navigate(self, url):
        self._cmd("POST", "/url", {"url": url})

    def reload(self, before="", *args):
        """Runs `before` (with `args`), reloads the page and waits until the new document is the one
        answering: `location.reload()` returns at once, and on a slow machine the old page can take
        the next clicks and then vanish under them."""
        self.execute(before + ";window.__lfOldPage = true; location.reload();", *args)

        def fresh():
            try:
                return self.execute("return !window.__lfOldPage && document.readyState !== 'loading'")
            except WebDriverError:  # asked while the page was going
                return False
        wait_for(fresh, what="the reloaded page")

    def url(self):
        return self._cmd("GET", "/url")

    def title(self):
        return self._cmd("GET", "/title")

    def window_rect(self):
        return self._cmd("GET", "/window/rect")

    def find_css(self, selector, timeout=10):
        """The first element `selector` matches, waited for: the click or start before it returns
        before the page has drawn what it opened."""
        def found():
            try:
                return self._cmd("POST", "/element", {"using": "css selector", "value": selector})
            except WebDriverError as e:
                if e.code != "no such element":
                    raise
                return None
        return wait_for(found, timeout=timeout, what="an element at %s" % selector)

    def wait(self, script, *args, timeout=30, what=None):
        """The first true value `script` returns: the page's state after an action is reached a
        moment later, after a render, an effect or a call to the core."""
        return wait_for(lambda: self.execute(script, *args), timeout=timeout, what=what or script)

    def wait_value(self, script, expected, *args, timeout=30, what=None):
        """Until `script` returns `expected`; a failure names the value it last returned."""
        last = []

        def reached():
            last[:] = [self.execute(script, *args)]
            return last[0] == expected
        try:
            wait_for(reached, timeout=timeout, what=what or script)
        except TimeoutError as e:
            raise AssertionError("%s: %r, not %r" % (e, last[0] if last else None, expected)) from None

    def click(self, element):
        """Clicks `element` as a user would; while something still covers it (a dialog fading out
        on a slow machine), the click is tried again."""
        eid = next(iter(element.values()))

        def clicked():
            try:
                self._cmd("POST", "/element/%s/click" % eid, {})
                return True
            except WebDriverError as e:
                if e.code != "element click intercepted":
                    raise
                return False
        wait_for(clicked, step=0.2, what="the element to take the click")

    def alert_text(self):
        """The text of the open alert, or None when none is open."""
        try:
            return self._cmd("GET", "/alert/text")
        except WebDriverError as e:
            if "no such alert" in str(e):
                return None
            raise

    def accept_alert(self):
        self._cmd("POST", "/alert/accept", {})

    def window_id(self):
        """The program's main window: the largest of its top-level windows."""
        def largest():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)], env=self.display.env(),
                                 capture_output=True, text=True).stdout.split()
            best, area = None, 0
            for wid in ids:
                info = subprocess.run(["xwininfo", "-id", wid], env=self.display.env(), capture_output=True, text=True).stdout
                dims = dict(line.strip().split(":", 1) for line in info.splitlines() if line.strip().startswith(("Width:", "Height:")))
                a = int(dims.get("Width", "0")) * int(dims.get("Height", "0"))
                if a > area:
                    best, area = wid, a
            return best
        return wait_for(largest, what="the program's window")

    def screenshot(self, path):
        """The window as the X server shows it. The driver's own screenshot never answers while the
        engine paints without compositing, as it does on a machine without a GPU."""
        subprocess.run(["import", "-silent", "-window", self.window_id(), path], env=self.display.env(), check=True,
                       timeout=scaled(60))
        return path

    def wait_frame(self):
        """Waits until the frame has read its settings and closes What's New when it shows."""
        wait_for(lambda: self.execute("var f = document.querySelector('.app-frame');"
                                      "return !!f && f.getAttribute('data-settings-loaded') === 'true'"), what="the frame")
        if wait_for(lambda: self.execute("return document.querySelector('.lf-whatsnew-card') ? 'yes' : 'no'"),
                    what="What's New or not") == "yes":
            self.execute("Array.from(document.querySelectorAll('.lf-whatsnew-card button'))"
                         ".filter(function (b) { return b.textContent === 'Get Started'; })[0].click()")
            wait_for(lambda: not self.execute("return !!document.querySelector('.lf-whatsnew-card')"), what="What's New to close")

    def sign_in_through_browser(self, opened_log, welcome):
        """Presses "Sign in", plays the browser at the address the program opened (written to
        `opened_log` by the test's opener) and waits for the header's `welcome` line."""
        def opened():
            if not os.path.exists(opened_log):
                return ""
            with open(opened_log) as f:
                return f.read().strip()
        self.execute("Array.from(document.querySelectorAll('.app-header button'))"
                     ".filter(function (b) { return b.textContent.trim() === 'Sign in'; })[0].click()")
        with urllib.request.urlopen(wait_for(opened, what="the browser to be asked"), timeout=scaled(20)) as r:
            page = r.read().decode()
        if "Authentication Successful!" not in page:
            raise AssertionError("the sign-in page said: " + page[:200])
        wait_for(lambda: welcome in self.execute("var h = document.querySelector('.app-header');"
                                                 "return h ? h.innerText : ''"), what="the welcome line")

    def next_frames(self):
        """Waits until the page has drawn twice, so what changed is on screen."""
        self.execute_async("var done = arguments[0];"
                           "requestAnimationFrame(function () { requestAnimationFrame(function () { done(); }); });")

    def hold(self, seconds):
        """Lets `seconds` (times the machine's factor) pass on the page's own clock, for a check that
        something late does not come, or comes no more."""
        self.execute_async("setTimeout(arguments[arguments.length - 1], arguments[0])", int(scaled(seconds) * 1000),
                           timeout=max(30, seconds + 30))

    def signal(self, sig):
        os.kill(self.pid, sig)

    def alive(self):
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return False
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(")")[-1].split()[0] != "Z"
        except OSError:
            return False

    def quit(self):
        try:
            self._request("DELETE", "/session/%s" % self.session, timeout=10)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(scaled(10))
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        if self.pid and self.alive():
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.driver_log.close()
        if self.own_config:
            shutil.rmtree(self.config_home, ignore_errors=True)

    def driver_output(self):
        if self.driver_log.closed:
            return ""
        self.driver_log.seek(0)
        return self.driver_log.read().decode(errors="replace")


def process_tree(root):
    """root and every process below it."""
    kids = {}
    for e in os.listdir("/proc"):
        if not e.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % e) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        kids.setdefault(ppid, []).append(int(e))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def process_name(pid):
    """The process's name as the kernel keeps it (15 characters at most), or None once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def start_app(display, args=(), config_home=None, env=None, driver_prefix=()):
    return App(display, args=args, config_home=config_home, env=env, driver_prefix=driver_prefix)


class PageHelpers:
    """The page helpers of a test case holding `self.app` and its colour mode `self.mode`. Its
    pictures are named `shot_prefix`-MODE-NAME.png, and one of `shot_least_bytes` or fewer counts
    as a blank window (a case whose screens hold less sets a lower bound)."""
    shot_prefix = "files"
    shot_least_bytes = 10000

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def paint(self):
        self.app.next_frames()

    def shot(self, name):
        """Pictures the window once what changed is drawn."""
        self.paint()
        path = self.app.screenshot(os.path.join(shot_dir(), "%s-%s-%s.png" % (self.shot_prefix, self.mode, name)))
        self.assertGreater(os.path.getsize(path), self.shot_least_bytes)


class OneAppTest(unittest.TestCase):
    """A test case with its own display, configuration folder and one running program."""
    config_prefix = "lf-e2e-"

    def setUp(self):
        self.display = Display().__enter__()
        self.config = tempfile.mkdtemp(prefix=self.config_prefix)
        self.folder = os.path.join(self.config, "com.lumen.fold")
        self.documents = os.path.join(self.config, "Documents")
        self.app = start_app(self.display, config_home=self.config)

    def tearDown(self):
        self.app.quit()
        wait_for(lambda: not self.display.windows(), what="the windows to close")
        self.display.__exit__(None, None, None)
        shutil.rmtree(self.config, ignore_errors=True)
