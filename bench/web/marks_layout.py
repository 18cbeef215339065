#!/usr/bin/python3
"""Laying out a text of one letter under a long run of combining accents, in the real window.

Run by hand from the repository after a build (needs Xvfb, as the window runs do; the program
is build/lumenfold unless LUMENFOLD_BINARY names another):
    python3 bench/web/marks_layout.py [--marks 200000] [--raw 5000] [--rounds 7]
Ours: "Show Full Google Event" of a shoot whose description is one letter and --marks accents
(U+0301), from the click to the second frame drawn, as the page shows it (the run cut where the
calendar's answer enters the page). Beside it, in the same page and in turns with ours, the web
engine alone laying out one letter and --raw accents put straight into the page, uncut (the
engine's time grows with the square of the run, so --raw stays far below --marks). Goal: ours
under a second. Medians are printed with their ratio and the load average.
"""
import argparse
import datetime
import os
import statistics
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
# the window runs' program and zone, unless named otherwise
os.environ.setdefault("LUMENFOLD_BINARY", os.path.join(REPO, "build", "lumenfold"))
os.environ.setdefault("TZ", "America/Chicago")
from calendar_run import CHICAGO, calendar_with, google_event  # noqa: E402
from lfdriver import wait_for  # noqa: E402

TWO_FRAMES = "requestAnimationFrame(function () { requestAnimationFrame(function () { done(performance.now() - t0); }); });"
OURS = "var done = arguments[1], t0 = performance.now(); document.querySelector(arguments[0]).click();" + TWO_FRAMES
ENGINE = ("var done = arguments[1], d = document.createElement('div'), t0 = performance.now();"
          "d.textContent = 'a' + '\\u0301'.repeat(arguments[0]); document.body.appendChild(d); d.getBoundingClientRect();"
          "requestAnimationFrame(function () { requestAnimationFrame(function () { var t = performance.now() - t0; d.remove(); done(t); }); });")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--marks", type=int, default=200_000)
    ap.add_argument("--raw", type=int, default=5_000)
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    today = datetime.datetime.now(CHICAGO).date()
    shoot = google_event("marks", today, "Ann Lee - Photos", "<p>a" + "\u0301" * a.marks + "</p>")
    ours, engine = [], []
    with calendar_with([shoot], card="marks") as app:
        app.execute("document.querySelector('.shoot-card[data-event-id=\"marks\"]').click()")
        wait_for(lambda: app.execute("return !!document.querySelector('.event-window .full-event-toggle')"), what="the window")
        toggle = ".event-window .full-event-toggle"

        def show_full():
            ours.append(app.execute_async(OURS, toggle, timeout=300))
            app.execute("document.querySelector(arguments[0]).click()", toggle)  # hidden again for the next round
            app.next_frames()

        def engine_alone():
            engine.append(app.execute_async(ENGINE, a.raw, timeout=300))

        for r in range(a.rounds):
            for step in (show_full, engine_alone) if r % 2 == 0 else (engine_alone, show_full):
                step()
    o, e = statistics.median(ours), statistics.median(engine)
    load = "load average %.2f %.2f %.2f" % os.getloadavg()
    print(f"Show Full of 1 letter + {a.marks:,} accents: ours {o:.0f} ms   the engine alone on 1 letter + {a.raw:,} "
          f"accents uncut {e:.0f} ms   ratio {o / e:.3f}   (goal: ours < 1000 ms: {'OK' if o < 1000 else 'OVER'}); {load}")


if __name__ == "__main__":
    main()
