"""What the Calendar window runs share, beside the Sync runs' start (sync_run): the display and
stand-ins kept for the whole test or fresh for each theme, a configuration home holding the
settings and a saved Google sign-in, the fake desktop opener, and one window run per theme."""
import contextlib
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from lfdriver import Display, start_app, wait_for  # noqa: E402
from standins import GoogleStandin, LookupsStandin, NotifyStandin  # noqa: E402
from sync_run import FAKE_OPENER, start_services  # noqa: E402,F401


CHICAGO = zoneinfo.ZoneInfo("America/Chicago")


def google_event(ident, day, summary, description, location="101 Elm St, Houston, TX"):
    """A confirmed one-hour event at 10:00 Chicago time on `day`, as the Calendar API lists it."""
    begin = datetime.datetime.combine(day, datetime.time(10, 0), CHICAGO)
    utc = lambda t: t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")  # noqa: E731
    return {"kind": "calendar#event", "id": ident, "status": "confirmed", "summary": summary, "location": location,
            "description": description, "start": {"dateTime": utc(begin), "timeZone": "America/Chicago"},
            "end": {"dateTime": utc(begin + datetime.timedelta(hours=1)), "timeZone": "America/Chicago"}}


@contextlib.contextmanager
def calendar_with(events, access="ya29.e2e-calendar", card=None):
    """The program signed in on fresh stand-ins whose primary calendar lists `events`, on its
    own display, its first frame drawn (and the card of event `card` when given); everything is
    ended when the block is left."""
    google, notify = GoogleStandin(), NotifyStandin()
    home = tempfile.mkdtemp(prefix="lf-e2e-calendar-")
    try:
        google.configure({"events": {"primary": events}, "access_tokens": [access]})
        folder = os.path.join(home, "com.lumen.fold")
        os.makedirs(folder, mode=0o700)
        google.write_sign_in(folder, access)
        env = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": notify.url()}
        with Display() as display:
            app = start_app(display, config_home=home, env=env)
            try:
                app.wait_frame()
                if card is not None:
                    wait_for(lambda: app.execute("return !!document.querySelector('.shoot-card[data-event-id=\"' + arguments[0] + '\"]')", card),
                             timeout=60, what="the shoot's card")
                yield app
            finally:
                app.quit()
                wait_for(lambda: not display.windows(), what="the window to close")
    finally:
        google.stop()
        notify.stop()
        shutil.rmtree(home, True)


# Every shown text under the roots whose colour is below the WCAG AA contrast with what it is
# drawn on (4.5:1, 3:1 for large text), the background found through the ancestors' colours. The
# colours the design fixes are let through (see test_a11y): the accent "#007bff" as text or as a
# fill, the muted grey `tabInactive`, and the service tags' fixed fills under their white text.
LOW_CONTRAST = """var roots = arguments[0], allowed = arguments[1], fills = arguments[2], out = [];
    function rgba(c) { var m = c.match(/[0-9.]+/g) || [0, 0, 0, 0]; return [+m[0], +m[1], +m[2], m.length > 3 ? +m[3] : 1]; }
    function over(top, under) { var a = top[3]; return [0, 1, 2].map(function (i) { return top[i] * a + under[i] * (1 - a); }).concat([1]); }
    function lum(c) { return [0, 1, 2].reduce(function (s, i) { var v = c[i] / 255;
        v = v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); return s + [0.2126, 0.7152, 0.0722][i] * v; }, 0); }
    function background(el) {
        var layers = [];
        for (var e = el; e; e = e.parentElement) { var b = rgba(getComputedStyle(e).backgroundColor); if (b[3] > 0) { layers.push(b); if (b[3] >= 1) break; } }
        var c = [255, 255, 255, 1];
        for (var i = layers.length - 1; i >= 0; i--) c = over(layers[i], c);
        return c; }
    function hex(c) { return '#' + c.slice(0, 3).map(function (v) { return ('0' + Math.round(v).toString(16)).slice(-2); }).join(''); }
    roots.forEach(function (sel) { document.querySelectorAll(sel).forEach(function (root) {
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (var n = walker.nextNode(); n; n = walker.nextNode()) {
            var el = n.parentElement, text = n.nodeValue.trim();
            if (!text || !el.getClientRects().length) continue;
            var st = getComputedStyle(el);
            if (st.visibility === 'hidden') continue;
            var bg = background(el), fg = over(rgba(st.color), bg);
            var l1 = lum(fg), l2 = lum(bg), ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
            var size = parseFloat(st.fontSize), large = size >= 24 || (size >= 18.66 && +st.fontWeight >= 700);
            if (ratio >= (large ? 3 : 4.5) || allowed.indexOf(hex(fg)) >= 0 || fills.indexOf(hex(bg)) >= 0) continue;
            out.push([text.slice(0, 40), hex(fg), hex(bg), Math.round(ratio * 100) / 100, el.className || el.tagName]);
        } }); });
    return out;"""
MUTED_TEXT = {"light": "#999999", "dark": "#888888"}
GIVEN_FILLS = ["#007bff", "#27ae60", "#e74c3c", "#9b59b6", "#f39c12", "#006aff", "#17a2b8", "#34495e"]


def low_contrast(app, mode, roots):
    """The texts under `roots` (selectors) too faint to read on their background, as
    [text, colour, background, ratio, class]."""
    return app.execute(LOW_CONTRAST, roots, [MUTED_TEXT[mode], "#007bff"], GIVEN_FILLS)


def native_dialog(display, title, shot=None, accept=False):
    """Waits for the native dialog of that title, pictures it (to `shot`, when given), and closes it,
    or with `accept` presses its default button."""
    win = wait_for(lambda: [w for w in display.windows() if w["title"] == title], timeout=20, what="the %r dialog" % title)[0]
    if shot:
        subprocess.run(["import", "-silent", "-window", win["id"], shot], env=display.env(), check=False)
    if accept:
        subprocess.run(["xdotool", "windowactivate", "--sync", win["id"], "key", "--clearmodifiers", "Return"],
                       env=display.env(), check=True)
    else:
        subprocess.run(["wmctrl", "-c", title], env=display.env(), check=True)
    wait_for(lambda: not [w for w in display.windows() if w["title"] == title], what="the dialog to close")


def start_display(case):
    """Gives a test case one display for all its runs, ended with the test."""
    case.display = Display().__enter__()
    case.addCleanup(case.display.__exit__, None, None, None)


def start_standins(case, lookups=False):
    """Gives a test case fresh Google and notification stand-ins (and the census, geocoder and
    gallery one when `lookups`), each ended with the test, so a run's requests are its own."""
    case.google = GoogleStandin()
    case.addCleanup(case.google.stop)
    case.notify = NotifyStandin()
    case.addCleanup(case.notify.stop)
    if lookups:
        case.lookups = LookupsStandin()
        case.addCleanup(case.lookups.stop)


def standin_env(case):
    """The program's addresses of the case's stand-ins."""
    env = {"LUMENFOLD_GOOGLE_API_BASE": case.google.url("/calendar/v3/"), "LUMENFOLD_NOTIFY_BASE_URL": case.notify.url()}
    lookups = getattr(case, "lookups", None)
    if lookups is not None:
        env.update({"LUMENFOLD_GEOCODER_BASE": lookups.url(), "LUMENFOLD_CENSUS_BASE": lookups.url(),
                    "LUMENFOLD_GALLERY_BASE": lookups.url()})
    return env


def make_config(case, prefix, settings=None):
    """A fresh configuration home (removed with the test) and its program folder, holding
    `settings` when given. Returns (home, folder)."""
    home = tempfile.mkdtemp(prefix=prefix)
    case.addCleanup(shutil.rmtree, home, True)
    folder = os.path.join(home, "com.lumen.fold")
    os.makedirs(folder, mode=0o700)
    if settings is not None:
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump(settings, f)
    return home, folder


def install_opener(home):
    """Puts the fake desktop opener first on the program's PATH; returns its env and the log it
    writes each opened address to."""
    bindir = os.path.join(home, "bin")
    os.makedirs(bindir)
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write(FAKE_OPENER)
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    opened_log = os.path.join(home, "opened.txt")
    return {"LF_OPENED_LOG": opened_log, "PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}, opened_log


def run_window(display, home, check, env=None):
    """Starts the program on `home`, hands it to `check` and returns what that returns; the
    window is closed and gone before this returns, whatever `check` did."""
    app = start_app(display, config_home=home, env=env)
    try:
        return check(app)
    finally:
        app.quit()
        wait_for(lambda: not display.windows(), what="the window to close")
