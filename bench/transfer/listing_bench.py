#!/usr/bin/python3
"""A folder of a million entries listed by us (list_ftp_files) beside curl's raw LIST.

Run by hand from the repository after a build:
    /usr/bin/python3 bench/transfer/listing_bench.py [--entries 1000000] [--runs 5]
Starts the tests' scripted FTP server (pyftpdlib) whose LIST answers --entries ordinary UNIX
lines, then, the two tools taking turns and each round starting with the other one, times
    ours: lumenfold-invoke connect_ftp ... list_ftp_files {"path":"/shoots"} (log-in, CWD, LIST,
          reading every line, the page's JSON answer written out)
    curl: curl ftp://.../shoots/ -o /dev/null (log-in, CWD, LIST, the raw bytes kept)
with GNU time (wall seconds, CPU seconds of the process, user + system, and peak resident
memory), and prints every run, the medians and ours / curl, with the load average before and
after and the cores it ran on (run it as `flock /tmp/bench.lock taskset -c 0,1 ...` on
reserved cores; the server shares them). Goal: ours within 3 s wall at a load of at most 2,
1.5 s of CPU and 250 MB.
"""
import argparse, os, re, socket, statistics, subprocess, sys, tempfile, time

USER, PASSWORD = "lfbench", "Bench-pw1"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INVOKE = os.environ.get("LF_INVOKE") or os.path.join(REPO, "build", "lumenfold-invoke")
SERVER = os.path.join(REPO, "tests", "transfer", "scripted_list_server.py")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def wait_port(port):
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close(); return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"port {port} did not open")


def listing(n):
    # 56 bytes a line, as pure-ftpd and most NAS servers write them.
    return "".join(f"-rw-r--r-- 1 ftp ftp {100000 + i % 900000:>7} Jan 05 12:30 IMG_{i:06d}.jpg\r\n"
                   for i in range(n)).encode()


def timed(argv):
    r = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", r.stderr)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    cpu = [re.search(rf"{k} time \(seconds\): ([\d.]+)", r.stderr) for k in ("User", "System")]
    if r.returncode != 0 or not wall or not rss or not all(cpu):
        sys.exit(f"{argv[0]} failed ({r.returncode}):\n{r.stderr[-2000:]}")
    secs = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    return secs, int(rss.group(1)) / 1024, sum(float(c.group(1)) for c in cpu)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entries", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "root", "shoots"))
        lines = os.path.join(tmp, "lines.txt")
        with open(lines, "wb") as f:
            f.write(listing(a.entries))
        port = free_port()
        log = open(os.path.join(tmp, "server.log"), "w")
        server = subprocess.Popen(["/usr/bin/python3", SERVER, str(port), os.path.join(tmp, "root"), lines, USER,
                                   PASSWORD], stdout=log, stderr=log)
        try:
            wait_port(port)
            connect = ('{"host":"127.0.0.1","port":%d,"username":"%s","password":"%s","tlsMode":"plain"}'
                       % (port, USER, PASSWORD))
            ours = [INVOKE, "connect_ftp", connect, "list_ftp_files", '{"path":"/shoots"}']
            curl = ["curl", "-s", "--disable-epsv", f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/shoots/", "-o", "/dev/null"]
            # The answer must hold every entry: checked once, outside the timed runs.
            out = subprocess.run(ours, capture_output=True, text=True).stdout
            got = out.count('"is_dir":false')
            if got != a.entries:
                sys.exit(f"our answer holds {got} entries, not {a.entries}")
            load_before = os.getloadavg()
            results = {"ours": [], "curl": []}
            for run in range(a.runs):
                order = [("ours", ours), ("curl", curl)]
                if run % 2:
                    order.reverse()
                for name, argv in order:
                    secs, mb, cpu = timed(argv)
                    results[name].append((secs, mb, cpu))
                    print(f"run {run + 1} {name:4}: {secs:6.2f} s  {mb:7.1f} MB  CPU {cpu:5.2f} s", flush=True)
            load_after = os.getloadavg()
        finally:
            server.kill()
            server.wait()
    med = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in results.items()}
    cores = ",".join(map(str, sorted(os.sched_getaffinity(0))))
    print(f"\n{a.entries:,} entries, {a.runs} interleaved runs on cores {cores}, load average "
          f"{load_before[0]:.1f} before, {load_after[0]:.1f} after")
    print(f"ours (list_ftp_files): median {med['ours'][0]:.2f} s, CPU {med['ours'][2]:.2f} s, {med['ours'][1]:.1f} MB peak")
    print(f"curl (raw LIST):       median {med['curl'][0]:.2f} s, CPU {med['curl'][2]:.2f} s, {med['curl'][1]:.1f} MB peak")
    print(f"ours / curl: {med['ours'][0] / med['curl'][0]:.2f} x time   "
          f"(goal: ours <= 3 s at load <= 2, CPU <= 1.5 s, <= 250 MB)")


if __name__ == "__main__":
    main()
