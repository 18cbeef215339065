#!/usr/bin/python3
"""Laying out hostile descriptions in the real window: one letter under a long run of combining
accents, many short runs (letters under 50 accents each) and one unbroken word of 62,000 letters.

Run by hand from the repository after a build (needs Xvfb, as the window runs do; the program
is build/lumenfold unless LUMENFOLD_BINARY names another):
    python3 bench/web/marks_layout.py [--marks 200000] [--raw 5000] [--rounds 7] [--only NAME,...]
Ours: "Show Full Google Event" of a shoot whose description has the shape, from the click until
all of it is drawn, as the page shows it (runs cut and long words given break opportunities
where the text enters the page, drawn a piece a frame), and the longest the page's own 5 ms timer
was held meanwhile.
Beside it, in the same page and in turns with ours, the web engine alone laying out the same
text put straight into a box of the window's width, uncut (for the one letter under accents only
--raw of them, as the engine's time grows with the square of the run). Goal: the page's timer is
never held more than 200 ms (at a load of 2 or less). Medians are printed with their ratio and
the load average.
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

GOAL_MS = 200
# The page's own timer every 5 ms; answers [ms to the second frame, longest gap between ticks]
# once the frames and a quarter second after them are done.
TIMER = ("var done = arguments[arguments.length - 1], last = performance.now(), t0 = last, held = 0;"
         "var timer = setInterval(function () { var n = performance.now(); held = Math.max(held, n - last); last = n; }, 5);"
         "function finish(t) { setTimeout(function () { clearInterval(timer);"
         "  held = Math.max(held, performance.now() - last); done([t, held]); }, 250); }")
# drawn a piece a frame: until the description holds all of its text (arguments[1] characters)
OURS = TIMER + ("var want = arguments[1]; document.querySelector(arguments[0]).click();"
                "(function whole() { var d = document.querySelector('.event-window .full-description');"
                "  if (!d || d.textContent.length < want) { requestAnimationFrame(whole); return; }"
                "  requestAnimationFrame(function () { finish(performance.now() - t0); }); })();")
ENGINE = TIMER + ("var d = document.createElement('div');"
                  "d.style.cssText = 'position:fixed;left:0;top:0;width:' + arguments[1] + 'px;overflow-wrap:anywhere;font-size:0.85rem';"
                  "d.textContent = arguments[0]; document.body.appendChild(d); d.getBoundingClientRect();"
                  "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                  "  var t = performance.now() - t0; d.remove(); finish(t); }); });")


MARK_RUN_LIMIT = 8  # the marks a letter keeps where a text enters the page


def shapes(a):
    """Each shape's label, text, text for the engine alone (None: the same) and length once drawn."""
    return {
        "one-letter": ("1 letter + %s accents" % format(a.marks, ","), "a" + "\u0301" * a.marks, "a" + "\u0301" * a.raw,
                       1 + MARK_RUN_LIMIT),
        "short-runs": ("2,000 x (letter + 50 accents)", ("e" + "\u0301" * 50) * 2000, None, 2000 * (1 + MARK_RUN_LIMIT)),
        "long-word": ("1 unbroken word of 62,000 letters", "x" * 62_000, None, 62_000),
    }


def run_shape(label, text, raw, drawn, rounds):
    today = datetime.datetime.now(CHICAGO).date()
    shoot = google_event("marks", today, "Ann Lee - Photos", "<p>" + text + "</p>")
    ours, engine = [], []
    with calendar_with([shoot], card="marks") as app:
        app.execute("document.querySelector('.shoot-card[data-event-id=\"marks\"]').click()")
        wait_for(lambda: app.execute("return !!document.querySelector('.event-window .full-event-toggle')"), what="the window")
        toggle = ".event-window .full-event-toggle"
        width = app.execute("return document.querySelector('.event-window').getBoundingClientRect().width")

        def show_full():
            ours.append(app.execute_async(OURS, toggle, drawn, timeout=300))
            app.execute("document.querySelector(arguments[0]).click()", toggle)  # hidden again for the next round
            app.next_frames()

        def engine_alone():
            engine.append(app.execute_async(ENGINE, raw if raw is not None else text, width, timeout=300))

        for r in range(rounds):
            for step in (show_full, engine_alone) if r % 2 == 0 else (engine_alone, show_full):
                step()
    o_t, o_h = statistics.median(t for t, _ in ours), statistics.median(h for _, h in ours)
    e_t, e_h = statistics.median(t for t, _ in engine), statistics.median(h for _, h in engine)
    worst = max(h for _, h in ours)
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    load = "load average %.2f %.2f %.2f, on cores %s" % (os.getloadavg() + (cores,))
    beside = "the engine alone on it uncut" if raw is None else "the engine alone on 1 letter + %s accents uncut" % format(
        len(raw) - 1, ",")
    print(f"{label}: Show Full ours drawn whole in {o_t:.0f} ms, timer held {o_h:.0f} ms (worst {worst:.0f})   {beside} {e_t:.0f} ms, "
          f"timer held {e_h:.0f} ms   ratio {o_h / max(e_h, 1):.3f}   "
          f"(goal: held < {GOAL_MS} ms: {'OK' if worst < GOAL_MS else 'OVER'}); {load}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--marks", type=int, default=200_000)
    ap.add_argument("--raw", type=int, default=5_000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="", help="comma-separated: one-letter, short-runs, long-word")
    a = ap.parse_args()
    wanted = [s for s in a.only.split(",") if s]
    for name, (label, text, raw, drawn) in shapes(a).items():
        if not wanted or name in wanted:
            run_shape(label, text, raw, drawn, a.rounds)


if __name__ == "__main__":
    main()
