"""End-to-end: an FTPS upload of many small files at 2 Mbps through the real window, vsftpd killed
with its sessions about a third of the way through and started again some seconds later (the
set-up of test_upload_tab). Every file reaches the server whole, the batch's footer ends, and the
window stays live throughout: the page answers, its timers keep time, and no thread of the program
spins once the batch is over. The page counts the events that reach it each second, and the program
(LF_EVENT_STATS) how many batches carried them. With LF_OUTAGE_FIGURES naming a file, one JSON line
of figures per run is appended to it (bench/window/upload_outage_loop.py runs this many times).
With LF_OUTAGE_QUIET set the driver leaves the page alone from the click on Upload until every file
is on the server: only the server's folder is watched. LF_OUTAGE_FILES, LF_OUTAGE_FILE_BYTES,
LF_OUTAGE_MBPS and LF_OUTAGE_SECS give the batch, the speed limit and the outage another scale. A
window whose main thread stays parked on a lock for 5 s is sampled with gdb (every thread of the
window and of its web process, three times a second apart) into LF_OUTAGE_STACKS or the
temporary folder, and ended, so the run fails at once."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lfdriver  # noqa: E402
from lfdriver import scaled, wait_for  # noqa: E402
import test_upload_tab as base  # noqa: E402
from test_upload_tab import LOCAL, SHOOT  # noqa: E402

COUNT = int(os.environ.get("LF_OUTAGE_FILES", "60"))
SIZE = int(os.environ.get("LF_OUTAGE_FILE_BYTES", "48000"))
MBPS = float(os.environ.get("LF_OUTAGE_MBPS", "2"))
OUTAGE_SECS = float(os.environ.get("LF_OUTAGE_SECS", "12"))
# The batch's own time at the limit, which every wait on the upload is given three times over.
BATCH_SECS = COUNT * SIZE * 8 / (MBPS * 1e6)
FUTEX = 202  # x86-64

# The page's own view: events per second by name, and the longest gap between its timer's ticks.
JS_WATCH = """
window.__outage = {perSec: {}, maxGap: 0, last: performance.now(), names: {}};
var o = window.__outage;
setInterval(function () { var n = performance.now(); o.maxGap = Math.max(o.maxGap, n - o.last); o.last = n; }, 100);
['upload-progress', 'upload-log', 'upload-file-done'].forEach(function (name) {
  window.__LUMENFOLD__.listen(name, function () {
    var s = Math.floor(performance.now() / 1000);
    o.perSec[s] = (o.perSec[s] || 0) + 1;
    o.names[name] = (o.names[name] || 0) + 1;
  });
});
"""


def thread_ticks(pid):
    """utime + stime per thread of `pid`."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[tid] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return out


def busiest_thread_percent(pid, secs=3.0):
    a = thread_ticks(pid)
    time.sleep(secs)
    b = thread_ticks(pid)
    hz = os.sysconf("SC_CLK_TCK")
    return max([(b[t] - a.get(t, 0)) * 100.0 / hz / secs for t in b] or [0.0])


def main_thread_parked(pid):
    """True when the process's main thread waits in a futex (a lock or a condition), not in its poll."""
    try:
        with open("/proc/%d/task/%d/syscall" % (pid, pid)) as f:
            return f.read().split()[0] == str(FUTEX)
    except (OSError, IndexError):
        return False


class FreezeWatch(threading.Thread):
    """Samples the window's threads with gdb once its main thread has stayed parked for 5 s, then
    ends the window, so a frozen run fails at once instead of at its waits' bounds."""

    def __init__(self, app, folder):
        super().__init__(daemon=True)
        self.app, self.folder, self.stacks, self.done = app, folder, None, threading.Event()

    def run(self):
        since = None
        while not self.done.wait(0.25):
            if not main_thread_parked(self.app.pid):
                since = None
                continue
            since = since or time.monotonic()
            if time.monotonic() - since < 5:
                continue
            pids = [self.app.pid] + [p for p in lfdriver.process_tree(self.app.pid)
                                     if lfdriver.process_name(p) == "WebKitWebProces"]
            self.stacks = os.path.join(self.folder, "frozen-%d.txt" % self.app.pid)
            with open(self.stacks, "w") as out:
                for n in range(3):
                    for pid in pids:
                        out.write("=== sample %d, pid %d (%s)\n" % (n + 1, pid, lfdriver.process_name(pid)))
                        out.flush()
                        subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 30"],
                                       stdout=out, stderr=subprocess.STDOUT, timeout=120)
                    time.sleep(1)
            print("the window froze; its threads are in " + self.stacks, flush=True)
            os.kill(self.app.pid, signal.SIGKILL)
            return


class UploadOutageTest(base.UploadTabTest):
    # the parent's own runs are not repeated here
    test_explicit_tls_dark_then_automatic_connection_light = None
    test_plain_ftp_light_with_the_limit_lifted_mid_transfer = None
    test_sftp_dark = None
    test_the_header_follows_a_server_lost_mid_upload = None
    test_sftp_into_a_folder_the_account_may_not_write = None
    test_a_folder_removed_on_the_server_says_so_and_an_upload_into_the_folder_shown_fills_it = None

    def setUp(self):
        super().setUp()
        main = os.path.join(self.day_dir, SHOOT, "Main")
        shutil.rmtree(main)
        os.makedirs(main)
        self.contents = {}  # name -> (size, sha256)
        for i in range(COUNT):
            name = "IMG_%04d.jpg" % (i + 1)
            data = os.urandom(SIZE + i)
            with open(os.path.join(main, name), "wb") as f:
                f.write(data)
            self.contents[name] = (len(data), hashlib.sha256(data).hexdigest())
        self.stats = os.path.join(self.work, "event-stats.txt")
        self.env["LF_EVENT_STATS"] = self.stats

    def served(self):
        main = os.path.join(self.ftp.root, SHOOT, "Main")
        return os.listdir(main) if os.path.isdir(main) else []

    def test_an_outage_mid_batch_ends_with_every_file_and_a_live_window(self):
        app = self.start(dark=False, settings={"uploadSpeedLimit": MBPS})
        started = time.monotonic()
        watch = FreezeWatch(app, os.environ.get("LF_OUTAGE_STACKS") or tempfile.gettempdir())
        watch.start()
        batch_bound = max(120, 3 * BATCH_SECS)
        try:
            self.connect(app, "explicit", self.ftp.port)
            app.execute(JS_WATCH)
            self.select(app, LOCAL, SHOOT)
            self.click_text(app, "button", "Upload (1)")
            quiet = bool(os.environ.get("LF_OUTAGE_QUIET"))
            page_secs = lambda: app.execute("return performance.now() / 1000")  # noqa: E731
            clock = page_secs() - time.monotonic()  # page time = monotonic + clock
            wait_for(lambda: len(self.served()) >= COUNT // 3, timeout=batch_bound,
                     what="a third of the files on the server")
            kill_at = int(time.monotonic() + clock)
            self.ftp.stop_with_sessions()
            if not quiet:
                wait_for(lambda: self.header(app) == "Reconnecting...", timeout=60, what="the header to say Reconnecting")
            time.sleep(OUTAGE_SECS)
            self.ftp.start(["/usr/sbin/vsftpd", os.path.join(self.work, "vsftpd.conf")], self.ftp.port, "vsftpd again")
            back_at = int(time.monotonic() + clock)
            if quiet:
                whole = lambda: all(os.path.exists(os.path.join(self.ftp.root, SHOOT, "Main", n))  # noqa: E731
                                    and os.path.getsize(os.path.join(self.ftp.root, SHOOT, "Main", n)) == d[0]
                                    for n, d in self.contents.items())
                wait_for(lambda: watch.stacks or whole(), timeout=batch_bound + 180, what="every file on the server")
            wait_for(lambda: "Uploaded: " + SHOOT in self.logs(app), timeout=batch_bound + 180, what="the batch to end")
            # The footer's batch ends and the window still answers at once.
            wait_for(lambda: not app.execute("return !!document.querySelector('.upload-progress .upload-bar')"),
                     timeout=60, what="the progress footer to end")
            for name, (size, digest) in self.contents.items():
                with open(os.path.join(self.ftp.root, SHOOT, "Main", name), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)
            busiest = busiest_thread_percent(app.pid)
            watched = app.execute("return window.__outage")
            per_sec = {int(k): v for k, v in watched["perSec"].items()}
            during = [v for s, v in per_sec.items() if kill_at <= s <= back_at + 10]
            stats = []
            if os.path.exists(self.stats):
                with open(self.stats) as f:
                    for line in f:
                        stats.append(dict(kv.split("=") for kv in line.split()[1:]))
            figures = {
                "quiet": quiet,
                "secs": round(time.monotonic() - started, 1),
                "events": watched["names"],
                "page_events_per_sec_max": max(per_sec.values() or [0]),
                "page_events_per_sec_max_outage": max(during or [0]),
                "page_timer_gap_ms_max": round(watched["maxGap"]),
                "busiest_thread_percent_after": round(busiest, 1),
                "core_events_per_sec_max": max([int(s["events"]) for s in stats] or [0]),
                "batches_per_sec_max": max([int(s["batches"]) for s in stats] or [0]),
                "largest_batch_events": max([int(s["largest"]) for s in stats] or [0]),
                "busy_polls": sum(int(s["busy_polls"]) for s in stats),
                "longest_batch_ms": max([int(s["longest_ms"]) for s in stats] or [0]),
            }
            print(json.dumps(figures))
            if os.environ.get("LF_OUTAGE_FIGURES"):
                with open(os.environ["LF_OUTAGE_FIGURES"], "a") as f:
                    f.write(json.dumps(figures) + "\n")
            # A spinning thread once the batch is over is the freeze; a second of the page's
            # timer lost is a page that stopped running.
            self.assertLess(busiest, 90.0, figures)
            self.assertLess(watched["maxGap"], scaled(5000), figures)
            self.assertEqual(watched["names"].get("upload-file-done"), COUNT, figures)
        finally:
            watch.done.set()
            if watch.stacks:
                self.fail("the window froze; its threads are in %s" % watch.stacks)
            self.quit(app)


if __name__ == "__main__":
    unittest.main()
