#!/usr/bin/python3
"""Laying out hostile descriptions in the real window: one letter under a long run of combining
accents, many short runs (letters under 50 accents each) and one unbroken word of 62,000 letters;
and "Show all" on a chat message of 5 MB without a blank.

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
For the chat message (--only show-all): "Show all" of a 5 MB message, the timer held at the
click (until the second frame after it) and until the whole text is drawn; beside it the engine
alone laying out the message's first block (20,000 letters) uncut.
For a shoot's description of 5 MB as bookings send it (--only description: lines of prose with
bold labels, links and character references): "Show Full Google Event" until its start is drawn,
then "Show all" until the whole readable text is, the timer held at each click and over all of
each; beside them the engine alone laying out the description's start as HTML, and its readable
text's first block as text, uncut.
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
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
from lfdriver import wait_for  # noqa: E402
from test_long_texts import chat_with  # noqa: E402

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

# "Show all" of a chat message: [ms the timer was held until the second frame after the click,
# ms until the whole (arguments[1] blocks) is drawn, ms the timer was held over all of it]; the
# blocks are counted, not read (reading megabytes of text costs the page some ms itself)
SHOW_ALL = TIMER.replace("done([t, held])", "done([atClick, t, held])") + (
    "var sel = arguments[0], blocks = arguments[1], atClick = 0;"
    "document.querySelector(sel + ' .sync-show-all').click();"
    "requestAnimationFrame(function () { requestAnimationFrame(function () {"
    "  atClick = Math.max(held, performance.now() - last);"
    "  (function whole() { var d = document.querySelector(sel + ' .sync-full-text');"
    "    if (!d || d.childElementCount < blocks) { requestAnimationFrame(whole); return; }"
    "    finish(performance.now() - t0); })(); }); });")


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


HUGE = 5 * 1024 * 1024
BLOCK = 20_000  # the page's plain-text blocks: an unbroken text is cut into blocks this long
# the second conversation: between rounds the run opens it and the message's one again
KIM = {"email": "kim@example.com", "firstName": "Kim", "lastName": "Ode"}


def run_show_all(rounds):
    text = "y" * HUGE
    row = '.sync-message[data-id="2"]'
    ours, engine = [], []
    with chat_with(text, others=[KIM]) as app:
        app.click(app.find_css('.sync-conversation[data-id="c1"]'))
        app.find_css(row + " .sync-show-all", timeout=60)
        width = app.execute("return document.querySelector(arguments[0] + ' .sync-body').getBoundingClientRect().width", row)

        def show_all():
            ours.append(app.execute_async(SHOW_ALL, row, -(-HUGE // BLOCK), timeout=300))
            drawn = app.execute("return document.querySelector(arguments[0] + ' .sync-full-text').textContent.length", row)
            assert drawn == HUGE, "drawn %d of %d characters" % (drawn, HUGE)
            # the message's start again, for the next round: another conversation, then this one
            app.click(app.find_css('.sync-conversation[data-id="c2"]'))
            app.click(app.find_css('.sync-conversation[data-id="c1"]'))
            app.find_css(row + " .sync-show-all", timeout=60)
            app.next_frames()

        def engine_alone():
            engine.append(app.execute_async(ENGINE, text[:20_000], width, timeout=300))

        for r in range(rounds):
            for step in (show_all, engine_alone) if r % 2 == 0 else (engine_alone, show_all):
                step()
    at_click, click_worst = statistics.median(c for c, _, _ in ours), max(c for c, _, _ in ours)
    o_t, o_h = statistics.median(t for _, t, _ in ours), statistics.median(h for _, _, h in ours)
    e_h = statistics.median(h for _, h in engine)
    worst = max(max(c, h) for c, _, h in ours)
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    load = "load average %.2f %.2f %.2f, on cores %s" % (os.getloadavg() + (cores,))
    print(f"5 MB chat message: Show all timer held {at_click:.0f} ms at the click (worst {click_worst:.0f}), drawn whole in {o_t:.0f} ms, timer held "
          f"{o_h:.0f} ms over all of it (worst {worst:.0f})   the engine alone on its first 20,000 letters uncut: timer held "
          f"{e_h:.0f} ms   ratio {o_h / max(e_h, 1):.3f}   (goal: held < {GOAL_MS} ms: {'OK' if worst < GOAL_MS else 'OVER'}); "
          f"{load}", flush=True)


# "Show Full Google Event" again until the drawn start stops growing (20 frames alike): answers
# its length, for the timed rounds to wait for
DRAWN_LENGTH = ("var done = arguments[arguments.length - 1], last = -1, same = 0;"
                "document.querySelector(arguments[0]).click();"
                "(function still() { var d = document.querySelector('.event-window .full-description');"
                "  var n = d ? d.textContent.length : -1; same = n === last ? same + 1 : 0; last = n;"
                "  if (same < 20) { requestAnimationFrame(still); return; } done(n); })();")
# "Show all" of the description: as SHOW_ALL, drawn whole once the last block ends with `arguments[0]`
SHOW_ALL_DESCRIPTION = TIMER.replace("done([t, held])", "done([atClick, t, held])") + (
    "var tail = arguments[0], atClick = 0;"
    "document.querySelector('.event-window .show-all-text').click();"
    "requestAnimationFrame(function () { requestAnimationFrame(function () {"
    "  atClick = Math.max(held, performance.now() - last);"
    "  (function whole() { var d = document.querySelector('.event-window .full-text');"
    "    var b = d && d.lastElementChild, p = b && b.lastElementChild;"
    "    if (!p || !p.textContent.endsWith(tail)) { requestAnimationFrame(whole); return; }"
    "    finish(performance.now() - t0); })(); }); });")
# the engine alone on HTML: as ENGINE, the text put in as markup
ENGINE_HTML = ENGINE.replace("d.textContent = arguments[0]", "d.innerHTML = arguments[0]")
TAIL = "End of the booking notes."


def booking_description():
    """A description of 5 MB in lines as bookings send them; answers it and its readable text."""
    lines, readable, n, i = [], [], 0, 0
    while n < HUGE:
        line = ('<b>Room %d:</b> kitchen &amp; living room, 3 beds,&nbsp;gate code 1234; see '
                '<a href="https://example.com/tour/%d?v=2&amp;s=1" target="_blank">the tour</a> for the layout.<br>' % (i, i))
        lines.append(line)
        readable.append("Room %d: kitchen & living room, 3 beds, gate code 1234; see the tour for the layout.\n" % i)
        n += len(line)
        i += 1
    return "".join(lines) + TAIL, "".join(readable) + TAIL


def median_max(values):
    return statistics.median(values), max(values)


def run_description(rounds):
    html, readable = booking_description()
    start = html[:100_000]  # what the window draws as HTML: its first 100,000 characters
    today = datetime.datetime.now(CHICAGO).date()
    full, every, engine_full, engine_every = [], [], [], []
    toggle = ".event-window .full-event-toggle"
    with calendar_with([google_event("booking", today, "Ann Lee - Photos", html)], card="booking") as app:
        app.execute("document.querySelector('.shoot-card[data-event-id=\"booking\"]').click()")
        wait_for(lambda: app.execute("return !!document.querySelector(arguments[0])", toggle), what="the window")
        width = app.execute("return document.querySelector('.event-window').getBoundingClientRect().width")
        drawn = app.execute_async(DRAWN_LENGTH, toggle, timeout=300)
        app.execute("document.querySelector(arguments[0]).click()", toggle)
        app.next_frames()

        def ours():
            full.append(app.execute_async(OURS, toggle, drawn, timeout=300))
            every.append(app.execute_async(SHOW_ALL_DESCRIPTION, TAIL, timeout=300))
            shown = app.execute("return document.querySelector('.event-window .full-text').textContent.length")
            assert shown == len(readable), "drawn %d of %d characters" % (shown, len(readable))
            app.execute("document.querySelector(arguments[0]).click()", toggle)  # hidden again for the next round
            app.next_frames()

        def engine_alone():
            engine_full.append(app.execute_async(ENGINE_HTML, start, width, timeout=300))
            engine_every.append(app.execute_async(ENGINE, readable[:BLOCK], width, timeout=300))

        for r in range(rounds):
            for step in (ours, engine_alone) if r % 2 == 0 else (engine_alone, ours):
                step()
    f_t, f_h = statistics.median(t for t, _ in full), statistics.median(h for _, h in full)
    c_med, c_worst = median_max([c for c, _, _ in every])
    a_t, a_h = statistics.median(t for _, t, _ in every), statistics.median(h for _, _, h in every)
    ef_h, ea_h = statistics.median(h for _, h in engine_full), statistics.median(h for _, h in engine_every)
    worst = max([h for _, h in full] + [max(c, h) for c, _, h in every])
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    load = "load average %.2f %.2f %.2f, on cores %s" % (os.getloadavg() + (cores,))
    print(f"5 MB booking description: Show Full drawn ({drawn:,} characters) in {f_t:.0f} ms, timer held {f_h:.0f} ms   "
          f"the engine alone on its start as HTML uncut: timer held {ef_h:.0f} ms   ratio {f_h / max(ef_h, 1):.3f}; "
          f"Show all timer held {c_med:.0f} ms at the click (worst {c_worst:.0f}), drawn whole in {a_t:.0f} ms, timer held "
          f"{a_h:.0f} ms over all of it   the engine alone on its readable text's first 20,000 letters uncut: timer held "
          f"{ea_h:.0f} ms   ratio {a_h / max(ea_h, 1):.3f}   (goal: held < {GOAL_MS} ms: {'OK' if worst < GOAL_MS else 'OVER'}, "
          f"worst {worst:.0f}); {load}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--marks", type=int, default=200_000)
    ap.add_argument("--raw", type=int, default=5_000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="", help="comma-separated: one-letter, short-runs, long-word, show-all, description")
    a = ap.parse_args()
    wanted = [s for s in a.only.split(",") if s]
    for name, (label, text, raw, drawn) in shapes(a).items():
        if not wanted or name in wanted:
            run_shape(label, text, raw, drawn, a.rounds)
    if not wanted or "show-all" in wanted:
        run_show_all(a.rounds)
    if not wanted or "description" in wanted:
        run_description(a.rounds)


if __name__ == "__main__":
    main()
