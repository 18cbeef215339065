#!/usr/bin/python3
"""A loop of FTPS uploads through the real window with the server killed mid-batch and started
again: each run is tests/e2e/test_upload_outage.py in a process of its own (60 files at 2 Mbps,
vsftpd and its sessions killed after a third, back 12 s later); every second run leaves the page
alone through the outage (LF_OUTAGE_QUIET: the driver watches only the server's folder). A run that fails (a window that
stops answering, a spinning thread after the batch, a file missing) is counted as a freeze and its
output kept.

Run by hand from the repository after a build (as root, like the window runs):
    python3 bench/window/upload_outage_loop.py [--runs 20] [--files 334 --file-mb 6 --mbps 60 --outage-secs 17]
(the second set: a shoot of camera-size files at a delivery line's speed). A window whose main
thread stays parked for 5 s is sampled with gdb; the run's output names the file.
Printed per run and in sum, with the load average: the events per second that reached the page
(overall and around the outage), the batches per second the program handed to the page, the most
events one batch carried, how often a delivery waited for the page to take the last batch, the
longest round trip of a batch, the longest gap of the page's 100 ms timer and the busiest thread's
CPU after the batch.
"""
import argparse, json, os, subprocess, sys, tempfile, time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(REPO, "tests", "e2e")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--files", type=int, help="files in the batch (60)")
    ap.add_argument("--file-mb", type=float, help="size of each file in MB (0.048)")
    ap.add_argument("--mbps", type=float, help="the upload speed limit (2)")
    ap.add_argument("--outage-secs", type=float, help="how long the server is away (12)")
    args = ap.parse_args()
    env = dict(os.environ)
    for key, value in (("LF_OUTAGE_FILES", args.files), ("LF_OUTAGE_MBPS", args.mbps),
                       ("LF_OUTAGE_SECS", args.outage_secs),
                       ("LF_OUTAGE_FILE_BYTES", None if args.file_mb is None else int(args.file_mb * 1e6))):
        if value is not None:
            env[key] = str(value)
    env.setdefault("LUMENFOLD_BINARY", os.path.join(REPO, "build", "lumenfold"))
    env.setdefault("LF_FIXTURES_DIR", "/work/shared/fixtures")
    env["TZ"] = "America/Chicago"
    figures_file = tempfile.NamedTemporaryFile(prefix="lf-outage-", suffix=".jsonl", delete=False).name
    env["LF_OUTAGE_FIGURES"] = figures_file
    failed = []
    for i in range(1, args.runs + 1):
        t0 = time.monotonic()
        run_env = dict(env, LF_OUTAGE_QUIET="1") if i % 2 == 0 else env
        r = subprocess.run([sys.executable, "run_module.py", "test_upload_outage"], cwd=E2E, env=run_env,
                           capture_output=True, text=True)
        ok = r.returncode == 0
        print("run %2d%s: %s in %.0f s, load %.1f" % (i, " (quiet)" if i % 2 == 0 else "", "ok" if ok else "FAILED",
                                                time.monotonic() - t0, os.getloadavg()[0]),
              flush=True)
        if not ok:
            failed.append(i)
            print(r.stdout[-4000:] + r.stderr[-8000:], flush=True)
    with open(figures_file) as f:
        runs = [json.loads(line) for line in f if line.strip()]
    os.unlink(figures_file)
    for n, fig in enumerate(runs, 1):
        print("figures %2d: %s" % (n, json.dumps(fig)))
    if runs:
        def most(key):
            return max(r[key] for r in runs)
        print("over %d runs: page events/s max %d (around the outage %d), batches/s max %d, most events in one "
              "batch %d, deliveries that waited %d, longest batch %d ms, longest page timer gap %d ms, "
              "busiest thread after the batch %.1f %%"
              % (len(runs), most("page_events_per_sec_max"), most("page_events_per_sec_max_outage"),
                 most("batches_per_sec_max"), most("largest_batch_events"), sum(r["busy_polls"] for r in runs),
                 most("longest_batch_ms"), most("page_timer_gap_ms_max"), most("busiest_thread_percent_after")))
    print("%d of %d runs froze or failed%s; load average %s"
          % (len(failed), args.runs, (": " + ", ".join(map(str, failed))) if failed else "",
             " ".join("%.1f" % x for x in os.getloadavg())))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
