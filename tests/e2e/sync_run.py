"""What the Sync tab's window runs share: a window signed in against the Google and notification
stand-ins, and the page helpers the runs use."""
import json
import os

from lfdriver import Display, start_app, wait_for
from standins import GoogleStandin, NotifyStandin

ME = "ann.lee@example.com"
# The browser: records the address the program opened, for the run to play it.
FAKE_OPENER = """#!/bin/sh
printf '%s\\n' "$1" >> "$LF_OPENED_LOG"
"""


def start_display(case):
    """Gives a test case a display, ended with the test."""
    case.display = Display().__enter__()
    case.addCleanup(case.display.__exit__, None, None, None)


def start_standins(case):
    """Gives a test case fresh Google and notification stand-ins, each ended with the test."""
    case.google = GoogleStandin()
    case.addCleanup(case.google.stop)
    case.notify = NotifyStandin()
    case.addCleanup(case.notify.stop)


def start_services(case):
    """Gives a test case a display and the Google and notification stand-ins, each ended with the test."""
    start_display(case)
    start_standins(case)


def config_folder(tmp):
    """The program's configuration folder in a window started under `tmp`."""
    return os.path.join(tmp, "config", "com.lumen.fold")


def opened_log(tmp):
    """The file where the fake browser of a window started under `tmp` records each address."""
    return os.path.join(tmp, "opened.txt")


def start_window(display, tmp, google, notify, dark=None, env=None, driver_prefix=()):
    """Starts the program, not yet signed in, with its own configuration folder under `tmp` holding
    the stand-in's Google credentials (and the colour mode when `dark` is given) and a fake browser
    on its PATH; `env` adds to its environment, `driver_prefix` runs the driver (and the program)
    under a command such as a private mount namespace. Returns the running app."""
    folder = config_folder(tmp)
    os.makedirs(folder, mode=0o700)
    if dark is not None:
        with open(os.path.join(folder, ".settings.dat"), "w") as f:
            json.dump({"darkMode": dark}, f)
    google.write_credentials(folder)
    bindir = os.path.join(tmp, "bin")
    os.makedirs(bindir)
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write(FAKE_OPENER)
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    full = {"LUMENFOLD_GOOGLE_API_BASE": google.url("/calendar/v3/"),
            "LUMENFOLD_NOTIFY_BASE_URL": notify.url(),
            "LF_OPENED_LOG": opened_log(tmp),
            "PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
    full.update(env or {})
    return start_app(display, config_home=os.path.join(tmp, "config"), env=full, driver_prefix=driver_prefix)


def start_signed_in(display, tmp, google, notify, dark=None, env=None):
    """Starts the program as `start_window` does, signs in through the fake browser and returns the
    running app."""
    app = start_window(display, tmp, google, notify, dark, env)
    try:
        app.wait_frame()
        app.sign_in_through_browser(opened_log(tmp), "Welcome Ann Lee")
    except BaseException:
        app.quit()
        raise
    return app


class SyncPage:
    """Page helpers for a test case holding `self.app` and `self.notify`."""

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def has(self, selector):
        return self.js("return !!document.querySelector(arguments[0])", selector)

    def type_into(self, selector, text):
        element = self.app.find_css(selector)
        eid = next(iter(element.values()))
        self.app._cmd("POST", "/element/%s/value" % eid, {"text": text})

    def click_text(self, selector, text):
        wait_for(lambda: self.js("var t = arguments[1]; var b = Array.from(document.querySelectorAll(arguments[0]))"
                                 ".filter(function (b) { return b.textContent.trim() === t; }).pop();"
                                 "if (!b) return false; b.click(); return true;", selector, text),
                 what="a %s reading %r" % (selector, text))

    def posted(self, path):
        return [r["json"] for r in self.notify.requests(path) if r["method"] == "POST"]

    def stored(self, thread_id):
        """The messages the service holds in the conversation or channel `thread_id`, oldest first."""
        state = self.notify.state()
        return next(t for t in state["conversations"] + state["channels"] if t["id"] == thread_id)["messages"]
