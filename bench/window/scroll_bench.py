#!/usr/bin/python3
"""Scrolling a real card: the Files tab's Unsorted pane on a folder of 24-megapixel camera JPEGs,
beside the bare engine scrolling a plain page of the same rows of the same pictures.

Run by hand from the repository after a build (needs Xvfb, openbox, WebKitWebDriver, cc and the
WebKitGTK development files):
    python3 bench/window/scroll_bench.py [--photos 5001] [--rounds 3] [--frames 150] [--step 100]
The folder holds --photos hard links of the fixtures' 24 MP JPEG (sony-alpha-6000.jpg, 6000 x 4000,
6.6 MB), each a photo of its own to the program (the same capture time and exposure end every
bracket), so the file's bytes come from the page cache. Both windows are 1280 x 1000; the pane
shows its icon view, three tiles a row (1,667 rows for 5,001 photos). The bare window
(bench/window/bare_window.c) shows a plain page: a scrolled box of the pane's size, the same rows
of three 200 px tiles, each the photo's thumbnail as ours shows it (the core's 300 px preview of
the photo, one file a tile: <img loading=lazy>) above its name. (The photos themselves as <img>
took the bare engine 0.9 s a frame: it decodes each at full size.)
Both windows run at once, driven through WebDriver, and take turns: each round scrolls each list
down a stretch of rows neither has shown before, --step pixels a frame for --frames frames, and
times every frame (requestAnimationFrame to the next); then a tab switch: ours from the Files tab
to the calendar and back, the bare page hiding the list and showing it again, each timed to the
frame after its cards are in. Printed, with the load average and the cores: median and 90th
percentile frame, ours / bare (goal <= 1.3), and the median switch each way, ours / bare
(goal <= 1.3). Beside the frame times, which a loaded machine spreads widely, the CPU time each
window's processes spent while it scrolled, per frame (the kernel's count for each process):
the web process's main thread (script, style, layout, paint) and all of the window's processes
(ours with the core, its preview decodes included).
"""
import argparse, base64, json, os, shutil, statistics, subprocess, sys, tempfile, time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
os.environ.setdefault("LUMENFOLD_BINARY", os.path.join(REPO, "build", "lumenfold"))
import lfdriver  # noqa: E402
from lfdriver import Display, start_app, wait_for  # noqa: E402

PHOTO = os.path.join(os.environ.get("LF_FIXTURES_DIR", "/work/shared/fixtures"), "camera", "sony-alpha-6000.jpg")
WIDTH, HEIGHT = 1280, 1000

# Scrolls the element by `step` pixels a frame for `frames` frames from `start`, and answers every
# frame's time (one requestAnimationFrame to the next) in ms.
SCROLL = """
var el = document.querySelector(arguments[0]), start = arguments[1], step = arguments[2], frames = arguments[3];
var done = arguments[arguments.length - 1];
el.scrollTop = start;
var times = [], last = null, n = 0;
requestAnimationFrame(function first(t0) {
  last = t0;
  requestAnimationFrame(function tick(t) {
    times.push(t - last); last = t;
    if (++n >= frames) return done(times);
    el.scrollTop += step;
    requestAnimationFrame(tick);
  });
});
"""

# ms from the change to the frame after its result is in (checked every frame): "tab" selects the
# tab arguments[1] (through the sidebar's own handler), "display" sets the bare list's display.
TIMED = """
var kind = arguments[0], what = arguments[1], done = arguments[arguments.length - 1];
function selectTab(key) {
  var b = document.querySelector('.desktop-sidebar button');
  var k = Object.keys(b).filter(function (x) { return x.indexOf('__reactFiber$') === 0; })[0];
  for (var f = b[k]; f; f = f.return)
    if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') return f.memoizedProps.onSelect(key);
  throw new Error('no tab handler');
}
function ready() {
  if (kind === 'display') {
    var l = document.getElementById('list');
    return what === 'none' ? l.offsetParent === null : l.offsetParent !== null && !!l.querySelector('img');
  }
  // the Files tab back with its tiles drawn (an image in a tile), or the calendar in its place
  if (what === 'sorter') { var u = document.querySelector('[data-unsorted-list]'); return !!u && !!u.querySelector('[data-cell] img'); }
  return !!document.querySelector('[data-screen=Calendar]') && !document.querySelector('[data-screen=Files]');
}
var t0 = performance.now();
if (kind === 'display') document.getElementById('list').style.display = what; else selectTab(what);
requestAnimationFrame(function check() {
  if (!ready()) return requestAnimationFrame(check);
  requestAnimationFrame(function () { done(performance.now() - t0); });
});
"""

SELECT_TAB = """
var b = document.querySelector('.desktop-sidebar button');
var k = Object.keys(b).filter(function (x) { return x.indexOf('__reactFiber$') === 0; })[0];
for (var f = b[k]; f; f = f.return)
  if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') { f.memoizedProps.onSelect(arguments[0]); return; }
throw new Error('no tab handler');
"""


def bare_page(path, photos, geometry):
    """The plain page: a box of the pane's size and place, rows of three tiles of the photos."""
    left, top, width, height = geometry
    cols = 3
    tile_w = (width - (cols - 1) * 8) / cols
    rows = []
    for r in range((len(photos) + cols - 1) // cols):
        cells = "".join(
            f'<div class="t" style="left:{c * (tile_w + 8):.1f}px"><img loading="lazy" src="file://{p}"><span>{os.path.basename(p)}</span></div>'
            for c, p in enumerate(photos[r * cols:(r + 1) * cols]))
        rows.append(f'<div class="r" style="top:{r * 208}px">{cells}</div>')
    with open(path, "w") as f:
        f.write(f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; font-family: sans-serif; }}
#list {{ position: absolute; left: {left}px; top: {top}px; width: {width}px; height: {height}px; overflow-y: auto; }}
#inner {{ position: relative; height: {len(rows) * 208}px; }}
.r {{ position: absolute; left: 0; right: 0; height: 200px; }}
.t {{ position: absolute; top: 0; width: {tile_w:.1f}px; height: 200px; box-sizing: border-box; padding: 6px;
      border: 1px solid #ccc; border-radius: 8px; display: flex; flex-direction: column; gap: 4px; }}
.t img {{ width: 100%; height: 110px; object-fit: cover; background: #111; border-radius: 4px; }}
.t span {{ font-size: 12px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }}
</style></head><body><div id="list"><div id="inner">{''.join(rows)}</div></div></body></html>""")


def build_bare(scratch):
    exe = os.path.join(scratch, "bare_window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", exe, os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_window.c")] + flags, check=True)
    return exe


def make_media(scratch, n):
    folder = os.path.join(scratch, "Media")
    os.makedirs(folder)
    master = os.path.join(scratch, "master.jpg")
    shutil.copyfile(PHOTO, master)
    for i in range(n):
        os.link(master, os.path.join(folder, f"DSC{i:05}.JPG"))
    return folder


def start_ours(display, scratch, media):
    config = tempfile.mkdtemp(dir=scratch)
    folder = os.path.join(config, "com.lumen.fold")
    os.makedirs(folder, mode=0o700)
    with open(os.path.join(folder, ".settings.dat"), "w") as f: json.dump({"darkMode": False}, f)
    with open(os.path.join(folder, "window-place.json"), "w") as f:
        json.dump({"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT, "maximized": False}, f)
    app = start_app(display, config_home=config)
    app.wait_frame()
    app.reload("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_unsorted_view', 'grid');", media)
    wait_for(lambda: app.execute("var f = document.querySelector('.app-frame'); return !!f && f.getAttribute('data-settings-loaded') === 'true'"),
             timeout=60, what="the reloaded frame")
    app.execute(SELECT_TAB, "sorter")
    wait_for(lambda: int(app.execute("var p = document.querySelector('[data-pane=unsorted]'); return p ? +(p.getAttribute('data-count') || 0) : 0") or 0) > 0,
             timeout=300, what="the folder's items")
    # The automatic-cleanup notice the tab opens with is answered, as a user would first.
    app.execute("var b = Array.from(document.querySelectorAll('[aria-label=\"Automatic cleanup\"] button'))"
                ".filter(function (b) { return b.textContent.indexOf('Remind me later') === 0; })[0]; if (b) b.click();")
    wait_for(lambda: not app.execute("return !!document.querySelector('[aria-label=\"Automatic cleanup\"]')"), what="the notice to close")
    return app


def list_geometry(app):
    return app.execute("""
        var r = document.querySelector('[data-unsorted-list]').getBoundingClientRect();
        var lefts = {}; document.querySelectorAll('[data-unsorted-list] [data-cell]').forEach(function (c) { lefts[c.style.left] = 1; });
        return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), Object.keys(lefts).length];""")


def cpu_ms(app):
    """CPU time so far of the window's web process main thread and of all its processes (their
    threads that have ended too, the core's preview threads among them), in ms."""
    tick = os.sysconf("SC_CLK_TCK")
    web = every = 0.0
    for pid in lfdriver.process_tree(app.pid):
        name = lfdriver.process_name(pid) or ""
        if name.startswith("WebKitWebDriver"):
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            every += (int(fields[11]) + int(fields[12])) * 1000 / tick
            if name.startswith("WebKitWebProces"):
                with open(f"/proc/{pid}/schedstat") as f:
                    web += int(f.read().split()[0]) / 1e6
        except (OSError, ValueError, IndexError):
            continue
    return web, every


def stats(frames):
    frames = sorted(frames)
    return statistics.median(frames), frames[int(0.9 * (len(frames) - 1))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--photos", type=int, default=5001)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", type=int, default=150)
    ap.add_argument("--step", type=int, default=100)
    a = ap.parse_args()
    if not os.access(lfdriver.LUMENFOLD, os.X_OK): sys.exit(f"{lfdriver.LUMENFOLD} is missing: build it first")
    scratch = tempfile.mkdtemp(prefix="lf-scroll-bench-", dir="/var/tmp")
    try:
        exe = build_bare(scratch)
        media = make_media(scratch, a.photos)
        with Display(size=f"{WIDTH}x{HEIGHT + 24}x24") as display:
            ours = start_ours(display, scratch, media)
            left, top, width, height, columns = list_geometry(ours)
            shown = ours.execute("return document.querySelector('[data-pane=unsorted]').getAttribute('data-count')")
            # Each tile of the bare page shows the thumbnail ours shows for the photo (the core's
            # 300 px preview), from a file of its own, so the engine decodes every one as ours does.
            got = ours.invoke_in_page("get_image_preview", {"path": os.path.join(scratch, "master.jpg"), "highRes": False})
            if not got.get("ok"): sys.exit(f"no preview: {got}")
            thumbs = os.path.join(scratch, "thumbs")
            os.makedirs(thumbs)
            with open(os.path.join(thumbs, "master.jpg"), "wb") as f: f.write(base64.b64decode(got["value"].split(",", 1)[1]))
            photos = []
            for n in sorted(os.listdir(media)):
                photos.append(os.path.join(thumbs, n))
                os.link(os.path.join(thumbs, "master.jpg"), photos[-1])
            page = os.path.join(scratch, "bare.html")
            bare_page(page, photos, (left, top, width, height))
            home = tempfile.mkdtemp(dir=scratch)
            bare = lfdriver.App(display, binary=exe, args=[f"--size={WIDTH}x{HEIGHT}"], env=dict(XDG_CACHE_HOME=home, XDG_DATA_HOME=home),
                                config_home=home)
            bare.navigate("file://" + page)
            wait_for(lambda: bare.execute("return document.readyState") == "complete", what="the bare page")
            print(f"{shown} items in the pane, {columns} tiles a row, list {width} x {height} px at ({left}, {top}); "
                  f"{(a.photos + 2) // 3} rows of three in the bare page", flush=True)
            frames = {"ours": [], "bare": []}
            spent = {"ours": [0.0, 0.0], "bare": [0.0, 0.0]}
            switch = {"ours away": [], "ours back": [], "bare hide": [], "bare show": []}
            stretch = a.frames * a.step + 2000
            for r in range(a.rounds):
                start = 2000 + r * stretch
                for side in (["bare", "ours"] if r % 2 == 0 else ["ours", "bare"]):
                    app, where = (ours, "[data-unsorted-list]") if side == "ours" else (bare, "#list")
                    before = cpu_ms(app)
                    t = app.execute_async(SCROLL, where, start, a.step, a.frames, timeout=300)
                    cpu = [(y - x) / len(t) for x, y in zip(before, cpu_ms(app))]
                    spent[side] = [s + c * len(t) for s, c in zip(spent[side], cpu)]
                    if side == "ours":
                        switch["ours away"].append(ours.execute_async(TIMED, "tab", "calendar", timeout=120))
                        switch["ours back"].append(ours.execute_async(TIMED, "tab", "sorter", timeout=120))
                    else:
                        switch["bare hide"].append(bare.execute_async(TIMED, "display", "none"))
                        switch["bare show"].append(bare.execute_async(TIMED, "display", ""))
                    frames[side] += t
                    med, p90 = stats(t)
                    print(f"round {r + 1} {side}: median frame {med:.1f} ms, 90th percentile {p90:.1f} ms ({len(t)} frames from {start} px); "
                          f"CPU a frame: web process main thread {cpu[0]:.1f} ms, all processes {cpu[1]:.1f} ms; "
                          f"load average {os.getloadavg()[0]:.1f}", flush=True)
            ours.quit()
            bare.quit()
        (om, o90), (bm, b90) = stats(frames["ours"]), stats(frames["bare"])
        cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
        load = "load average %.1f %.1f %.1f" % os.getloadavg()
        print(f"scroll, {a.step} px a frame: ours median frame {om:.1f} ms (90th percentile {o90:.1f}), bare engine {bm:.1f} ms ({b90:.1f}), "
              f"ours/bare {om / bm:.2f} x (goal <= 1.3); {a.rounds} rounds of {a.frames} frames; {load}; cores {cores}")
        (ow, oa), (bw, ba) = ([s / len(frames[k]) for s in spent[k]] for k in ("ours", "bare"))
        print(f"CPU a scrolled frame: web process main thread ours {ow:.1f} ms, bare {bw:.1f} ms, ours/bare {ow / bw:.2f} x; "
              f"all the window's processes ours {oa:.1f} ms, bare {ba:.1f} ms, ours/bare {oa / ba:.2f} x; {load}; cores {cores}")
        m = {k: statistics.median(v) for k, v in switch.items()}
        print(f"tab switch: ours Files -> Calendar {m['ours away']:.0f} ms, Calendar -> Files {m['ours back']:.0f} ms; bare page hide "
              f"{m['bare hide']:.0f} ms, show {m['bare show']:.0f} ms; ours/bare {m['ours away'] / m['bare hide']:.2f} x away, "
              f"{m['ours back'] / m['bare show']:.2f} x back (goal <= 1.3); {load}; cores {cores}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
