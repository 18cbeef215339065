#!/usr/bin/python3
"""Start-up of the headless driver, as whole processes, beside `du -sb`.

Run by hand from the repository after a build (needs only python3 and coreutils):
    python3 bench/startup/startup_bench.py [--files 200000] [--rounds 21] [--dir /tmp]
(a) a trivial command (`get_video_server_port`) through build/lumenfold-invoke, beside
    `du -sb` of an empty folder (the outside tool's own start-up); goal: under 40 ms;
(b) `get_directory_stats` of a tree of --files files, beside `du -sb` of the same tree;
    goal: at most 1.1 x du.
The two programs take turns, each round starting with the other one; medians are printed.
Bytes check: our answer's size and file count, and du's total, against the tree as made.
"""
import argparse, json, os, shutil, statistics, subprocess, sys, tempfile, time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INVOKE = os.environ.get("LF_INVOKE") or os.path.join(REPO, "build", "lumenfold-invoke")


def wall_ms(argv):
    t = time.perf_counter()
    r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ms = (time.perf_counter() - t) * 1000
    if r.returncode != 0: sys.exit(f"{argv[0]} failed: {r.stderr.decode()[-300:]}")
    return ms


def interleaved(rounds, ours, theirs):
    a, b = [], []
    for r in range(rounds):
        if r % 2: b.append(wall_ms(theirs)); a.append(wall_ms(ours))
        else: a.append(wall_ms(ours)); b.append(wall_ms(theirs))
    return statistics.median(a), statistics.median(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=200_000)
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--dir", default=tempfile.gettempdir())
    a = ap.parse_args()
    if not os.access(INVOKE, os.X_OK): sys.exit(f"{INVOKE} is missing: build it first")
    work = tempfile.mkdtemp(prefix="lf-startup-bench-", dir=a.dir)
    env_home = os.path.join(work, "home")
    os.makedirs(env_home)
    os.environ["HOME"] = env_home  # the driver's configuration folder is a fresh one
    try:
        empty = os.path.join(work, "empty"); os.makedirs(empty)
        trivial = [INVOKE, "get_video_server_port", "{}"]
        wall_ms(trivial); wall_ms(["du", "-sb", empty])
        ours, du = interleaved(a.rounds, trivial, ["du", "-sb", empty])
        print(f"trivial command (get_video_server_port), whole process: ours {ours:.1f} ms   "
              f"du -sb of an empty folder {du:.1f} ms   ratio {ours / du:.2f}   "
              f"(goal: ours < 40 ms: {'OK' if ours < 40 else 'OVER'})")

        tree = os.path.join(work, "tree")
        per_dir = 100
        total = dir_bytes = 0
        for d in range((a.files + per_dir - 1) // per_dir):
            p = os.path.join(tree, f"{d // 100:03}", f"shoot_{d:05}")
            os.makedirs(p)
            for f in range(min(per_dir, a.files - d * per_dir)):
                size = (d * per_dir + f) % 3000
                with open(os.path.join(p, f"IMG_{f:04}.jpg"), "wb") as out: out.write(b"x" * size)
                total += size
        for dp, _, _ in os.walk(tree): dir_bytes += os.lstat(dp).st_size
        r = subprocess.run([INVOKE, "get_directory_stats", json.dumps({"path": tree})], capture_output=True, text=True)
        got = json.loads(r.stdout.strip().splitlines()[-1]) if r.returncode == 0 else {}
        du_out = subprocess.run(["du", "-sb", tree], capture_output=True, text=True).stdout.split()
        ok_ours = got.get("sizeBytes") == total and got.get("fileCount") == a.files
        ok_du = du_out and int(du_out[0]) == total + dir_bytes
        stats = [INVOKE, "get_directory_stats", json.dumps({"path": tree})]
        ours, du = interleaved(a.rounds, stats, ["du", "-sb", tree])
        print(f"get_directory_stats, {a.files:,} files, whole process: ours {ours:.1f} ms   du -sb {du:.1f} ms   "
              f"ratio {ours / du:.2f}   (goal <= 1.10: {'OK' if ours / du <= 1.10 else 'OVER'})")
        print(f"bytes: ours {got.get('sizeBytes')} B in {got.get('fileCount')} files "
              f"({'matches' if ok_ours else 'DIFFERS from'} the {total} B in {a.files} files made); "
              f"du -sb {du_out[0] if du_out else '?'} B ({'matches' if ok_du else 'DIFFERS from'} files + folders "
              f"{total + dir_bytes} B)")
        print(f"({a.rounds} interleaved rounds, medians of wall time per process)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
