#!/usr/bin/python3
"""The window at rest: CPU of quiet rescans and the memory of the whole process tree, beside a
bare WebKitGTK window.

Run by hand from the repository after a build (needs Xvfb, openbox, WebKitWebDriver, cc and
the WebKitGTK development files):
    python3 bench/window/idle_bench.py [--exposures 20000 50000] [--dated past future] [--idle-secs 120] [--rounds 2]
Each round, the bare window (bench/window/bare_window.c, built into a scratch folder, at the
program's own 800 x 600) and the program take turns. Ours is driven through WebDriver, so the bare
window is too, through the same steps at the same pace: the driver's own share (its scripts are
the only ones a blank page runs) is then on both sides. The bare window alone, without the
driver, is printed beside it. Printed, with the load average:
  (a) PSS of each process tree 10 s after launch, ours / bare;
  (b) ours after opening every tab once and 10 s at rest, ours / bare (goal <= 1.3);
  (c) the Files tab showing a folder of each --exposures count of photos, dated a day back
      (past) or two hours ahead of the clock, as by a camera set wrong (future): CPU of the whole
      tree over --idle-secs at rest, as a share of one core (goal <= 1 %), and its PSS (goal <=
      300 MiB).
PSS is the sum of every process's /proc/PID/smaps_rollup (each process's share and its anonymous
part go to stderr, with an account of each process's /proc/PID/smaps by what its mappings hold); CPU is utime + stime of every process
of the tree, read before and after the window of rest. Run it alone: the engine's libraries are
shared, so any other WebKit window running beside it lowers every PSS figure.
"""
import argparse, json, os, shutil, statistics, subprocess, sys, tempfile, time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
os.environ.setdefault("LUMENFOLD_BINARY", os.path.join(REPO, "build", "lumenfold"))
import lfdriver  # noqa: E402
from lfdriver import Display, start_app, wait_for  # noqa: E402

TABS = ["calendar", "sorter", "upload", "sync", "settings", "calendar"]
PHOTO = os.path.join(os.environ.get("LF_FIXTURES_DIR", "/work/shared/fixtures"), "camera", "Canon.jpg")


tree = lfdriver.process_tree


def pss_by_process(root):
    """PSS in MiB of every process of the tree, by its name, and its anonymous part."""
    out = {}
    for p in tree(root):
        try:
            with open(f"/proc/{p}/comm") as f: name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    key = line.split(":")[0]
                    if key in ("Pss", "Pss_Anon"):
                        out.setdefault(name, {}).setdefault(key, 0)
                        out[name][key] += int(line.split()[1]) / 1024
        except OSError:
            pass
    return out


def mapping_kind(name):
    """What a mapping of smaps holds, by its name."""
    if not name: return "anonymous (JS heap, malloc, layers)"
    if name == "[heap]": return "brk heap"
    if name.startswith("[stack"): return "stacks"
    if name.startswith("[") : return "other"
    if name.startswith("/memfd:") or name.startswith("memfd:") or name.startswith("/dev/shm"): return "shared memory"
    if ".so" in name: return "libraries"
    if "/fonts/" in name or name.endswith((".ttf", ".otf", ".ttc")): return "fonts"
    if name.startswith("/dev/"): return "devices"
    return "other files"


def smaps_account(pid):
    """PSS in MiB of one process by what its mappings hold (from /proc/PID/smaps)."""
    out, kind = {}, "other"
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 5)
                if len(head) >= 5 and "-" in head[0] and not line.startswith(("Pss", "Rss")) and not head[0].endswith(":"):
                    kind = mapping_kind(head[5].strip() if len(head) == 6 else "")
                elif line.startswith("Pss:"):
                    out[kind] = out.get(kind, 0) + int(line.split()[1]) / 1024
    except OSError:
        pass
    return out


def pss_mib(root, label=None):
    by = pss_by_process(root)
    if label:
        print(f"  {label}: " + ", ".join(f"{n} {v.get('Pss', 0):.0f} MiB ({v.get('Pss_Anon', 0):.0f} anonymous)"
                                       for n, v in sorted(by.items())), file=sys.stderr, flush=True)
        for p in tree(root):
            try:
                with open(f"/proc/{p}/comm") as f: name = f.read().strip()
            except OSError:
                continue
            acc = smaps_account(p)
            print(f"    {name}: " + ", ".join(f"{k} {v:.0f}" for k, v in sorted(acc.items(), key=lambda kv: -kv[1]) if v >= 0.5) + " (MiB)",
                  file=sys.stderr, flush=True)
    return sum(v.get("Pss", 0) for v in by.values())


def cpu_by_process(root):
    """CPU seconds of every process of the tree, by its name."""
    tick = os.sysconf("SC_CLK_TCK")
    out = {}
    for p in tree(root):
        try:
            with open(f"/proc/{p}/stat") as f: head, rest = f.read().rsplit(")", 1)
            fields = rest.split()
            name = head.split("(", 1)[1]
            out[name] = out.get(name, 0) + (int(fields[11]) + int(fields[12])) / tick
        except (OSError, ValueError, IndexError):
            pass
    return out


def build_bare(scratch):
    exe = os.path.join(scratch, "bare_window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", exe, os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_window.c")] + flags, check=True)
    return exe


def bare_alone_pss(display, exe, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    env = dict(display.env(), XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(10)
        return pss_mib(p.pid, "bare window alone")
    finally:
        p.terminate(); p.wait()


def bare_pss(display, exe, scratch):
    """The bare window driven as ours is: a WebDriver session, a script for every step of the
    tour at the tour's pace, then the same 10 s at rest."""
    home = tempfile.mkdtemp(dir=scratch)
    app = lfdriver.App(display, binary=exe, env=dict(XDG_CACHE_HOME=home, XDG_DATA_HOME=home), config_home=home)
    try:
        time.sleep(10)
        for _ in ["close What's New"] + TABS:
            app.execute("return document.readyState"); time.sleep(1.5)
        time.sleep(10)
        return pss_mib(app.pid, "bare window")
    finally:
        app.quit()


def make_media(folder, n, dated):
    """n copies of one real camera JPEG, modified in groups of three, a day ago or from two hours
    ahead of the clock on."""
    os.makedirs(folder)
    t0 = time.time() + (7200 if dated == "future" else -86400)
    for i in range(n):
        dest = os.path.join(folder, f"IMG_{i:05}.jpg")
        shutil.copyfile(PHOTO, dest)
        t = t0 + (i // 3) * 10 + (i % 3) * 0.5
        os.utime(dest, (t, t))


def select_tab(app, key):
    app.execute("""
        var b = document.querySelector('.desktop-sidebar button');
        var k = Object.keys(b).filter(function (x) { return x.indexOf('__reactFiber$') === 0; })[0];
        for (var f = b[k]; f; f = f.return)
          if (f.memoizedProps && typeof f.memoizedProps.onSelect === 'function') { f.memoizedProps.onSelect(arguments[0]); return; }
        throw new Error('no tab handler');""", key)


def ours(display, scratch, media, idle_secs):
    config = tempfile.mkdtemp(dir=scratch)
    folder = os.path.join(config, "com.lumen.fold")
    os.makedirs(folder, mode=0o700)
    with open(os.path.join(folder, ".settings.dat"), "w") as f: json.dump({"darkMode": False}, f)
    app = start_app(display, config_home=config)
    try:
        t0 = time.monotonic()
        wait_for(lambda: app.execute("var f = document.querySelector('.app-frame'); return !!f && f.getAttribute('data-settings-loaded') === 'true'"),
                 timeout=60, what="the frame")
        time.sleep(max(0, 10 - (time.monotonic() - t0)))
        launch = pss_mib(app.pid)
        app.execute("var b = Array.from(document.querySelectorAll('.lf-whatsnew-card button')).filter(function (b) {"
                    " return b.textContent === 'Get Started' || b.textContent === 'Got It'; })[0]; if (b) b.click();")
        for key in TABS:
            select_tab(app, key); time.sleep(1.5)
        time.sleep(10)
        toured = pss_mib(app.pid, "ours after the tab tour")
        print(f"  ours: launch {launch:.0f} MiB, after the tab tour {toured:.0f} MiB", file=sys.stderr, flush=True)
        # the Files tab reads its Media Source when the page loads
        app.execute("localStorage.setItem('sorter_raw_media', arguments[0]); localStorage.setItem('sorter_unsorted_view', 'list');"
                    "location.reload();", media)
        time.sleep(0.5)
        wait_for(lambda: app.execute("var f = document.querySelector('.app-frame'); return document.readyState === 'complete' && !!f"
                                     " && f.getAttribute('data-settings-loaded') === 'true'"), timeout=60, what="the reloaded frame")
        select_tab(app, "sorter")
        wait_for(lambda: int(app.execute("var p = document.querySelector('[data-pane=unsorted]'); return p ? +(p.getAttribute('data-count') || 0) : 0") or 0) > 0,
                 timeout=300, what="the folder's items")
        time.sleep(10)
        c0, w0 = cpu_by_process(app.pid), time.monotonic()
        time.sleep(idle_secs)
        c1, w1 = cpu_by_process(app.pid), time.monotonic()
        shown = app.execute("return document.querySelector('[data-pane=unsorted]').getAttribute('data-count')")
        split = ", ".join(f"{n} {(c1[n] - c0.get(n, 0)) / (w1 - w0) * 100:.2f} %" for n in sorted(c1))
        print(f"  ours at rest, by process: {split}", file=sys.stderr, flush=True)
        return launch, toured, sum(c1[n] - c0.get(n, 0) for n in c1) / (w1 - w0), pss_mib(app.pid, "ours, folder open"), shown
    finally:
        app.quit()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exposures", type=int, nargs="+", default=[20000, 50000])
    ap.add_argument("--dated", nargs="+", choices=["past", "future"], default=["past", "future"])
    ap.add_argument("--idle-secs", type=int, default=120)
    ap.add_argument("--rounds", type=int, default=2)
    a = ap.parse_args()
    if not os.access(lfdriver.LUMENFOLD, os.X_OK): sys.exit(f"{lfdriver.LUMENFOLD} is missing: build it first")
    scratch = tempfile.mkdtemp(prefix="lf-idle-bench-", dir="/var/tmp")
    try:
        exe = build_bare(scratch)
        bare, alone, mine = [], [], {}
        with Display() as display:
            for n in a.exposures:
                for dated in a.dated:
                    media = os.path.join(scratch, f"Media-{n}-{dated}")
                    make_media(media, n, dated)
                    runs = mine.setdefault((n, dated), [])
                    for r in range(a.rounds):
                        if r % 2 == 0:
                            bare.append(bare_pss(display, exe, scratch)); alone.append(bare_alone_pss(display, exe, scratch))
                            runs.append(ours(display, scratch, media, a.idle_secs))
                        else:
                            runs.append(ours(display, scratch, media, a.idle_secs))
                            alone.append(bare_alone_pss(display, exe, scratch)); bare.append(bare_pss(display, exe, scratch))
                        print(f"{n} exposures dated {dated}, round {r + 1}: bare {bare[-1]:.0f} MiB (alone {alone[-1]:.0f}); ours launch {runs[-1][0]:.0f}, "
                              f"after the tab tour {runs[-1][1]:.0f}, folder open {runs[-1][3]:.0f} MiB, idle CPU {runs[-1][2] * 100:.2f} % of a core "
                              f"({runs[-1][4]} items shown); load average {os.getloadavg()[0]:.1f}", flush=True)
                    shutil.rmtree(media, ignore_errors=True)
        b, b0 = statistics.median(bare), statistics.median(alone)
        every = [m for runs in mine.values() for m in runs]
        med = lambda runs, k: statistics.median(m[k] for m in runs)
        load = os.getloadavg()[0]
        print(f"PSS 10 s after launch: ours {med(every, 0):.0f} MiB, bare WebKitGTK window {b:.0f} MiB, ratio {med(every, 0) / b:.2f}"
              f" (against the bare window alone, {b0:.0f} MiB: {med(every, 0) / b0:.2f})")
        print(f"PSS after every tab once: ours {med(every, 1):.0f} MiB, bare {b:.0f} MiB, ratio {med(every, 1) / b:.2f} (goal <= 1.30)"
              f" (against the bare window alone: {med(every, 1) / b0:.2f})")
        for (n, dated), runs in mine.items():
            print(f"Files tab on {n} exposures dated {dated}: PSS {med(runs, 3):.0f} MiB (goal <= 300), CPU at rest over {a.idle_secs} s "
                  f"{med(runs, 2) * 100:.2f} % of a core (goal <= 1 %); medians of {a.rounds} rounds; load average {load:.1f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
