#!/usr/bin/python3
"""Uploads over a shaped internet-like link, beside lftp and OpenSSH sftp.

Run by hand as root from the repository after building lumenfold-invoke:
    /usr/bin/python3 bench/transfer/wan_bench.py [--runs 3] [--shapes small,camera,big] [--big-mib 1024]
        [-d 25] [-b 100] [--lanes N] [--tools ours-ftp,lftp-ftp,...]
Builds its own link: two network namespaces (no route out of either), each with a tap of a
vde_switch hub, the two hubs joined by wirefilter holding -d ms of delay and -b Mbit/s each way
(the kernel here has no netem). Checks the link with ping (and iperf3 where installed), then
starts vsftpd (FTP and explicit TLS, the bench's own CA) and OpenSSH's sshd with internal-sftp
on the far side and uploads each shape -- 300 x 50 kB, 40 camera files of 6.59 MB, one big file
-- with ours over FTP, FTPS and SFTP, lftp `mirror -R` and `mirror -R --parallel=4` over FTP
and FTPS (lftp's FTPS held to TLS 1.2: at 1.3 it cannot store a file over this link), and
OpenSSH `sftp -b` (`put -r`): every tool once a round, each round starting with
the next tool, --runs rounds. After every run each file on the far side is compared with the
sent one by SHA-256; a run that left other bytes counts as failed. Prints one table: each
shape's floor (its bytes at the link's rate), each tool's median time and time / floor, and
ours / each peer of the same protocol, with the load average at start and end. Everything it
made (namespaces, processes, the work folder) is removed on exit, Ctrl+C included.
"""
import argparse, ctypes, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_bench as ub  # noqa: E402  (the servers' set-up and our driver are shared with it)

NEAR_IP, FAR_IP = "10.83.0.1", "10.83.0.2"
FTP_PORT, SSH_PORT = 2121, 2222
CLONE_NEWNET = 0x40000000
# The "Simultaneous transfers" setting as upload_file_ftp's argument; a build that does not
# read the field ignores it.
LANES_FIELD = "simultaneousTransfers"

SHAPES = {  # name -> (label, files, bytes each, folder or None for a single file)
    "small": ("300 x 50 kB", 300, 50_000, "small"),
    "camera": ("40 x 6.59 MB camera files", 40, 6_590_000, "camera"),
    "big": (None, 1, None, None),
}
TOOLS = ["ours-ftp", "lftp-ftp", "lftp-ftp-p4", "ours-ftps", "lftp-ftps", "lftp-ftps-p4", "ours-sftp", "sftp"]
LABEL = {"ours-ftp": "ours FTP", "lftp-ftp": "lftp FTP", "lftp-ftp-p4": "lftp FTP --parallel=4",
         "ours-ftps": "ours FTPS", "lftp-ftps": "lftp FTPS", "lftp-ftps-p4": "lftp FTPS --parallel=4",
         "ours-sftp": "ours SFTP", "sftp": "OpenSSH sftp"}
PEERS = {"ours-ftp": ["lftp-ftp", "lftp-ftp-p4"], "ours-ftps": ["lftp-ftps", "lftp-ftps-p4"], "ours-sftp": ["sftp"]}


def setns(path):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            sys.exit(f"setns {path}: {os.strerror(ctypes.get_errno())}")
    finally:
        os.close(fd)


def ours_left(inodes, roots):
    """Processes in the namespaces of `inodes`, the processes `roots` and all their descendants
    (vsftpd moves a session's process into a namespace of its own)."""
    ns, parent = set(), {}
    for d in os.listdir("/proc"):
        if not d.isdigit(): continue
        try:
            in_ns = os.stat(f"/proc/{d}/ns/net").st_ino in inodes
            with open(f"/proc/{d}/stat") as f: state, pp = f.read().rsplit(")", 1)[1].split()[:2]
            if state == "Z": continue
            parent[int(d)] = int(pp)
            if in_ns: ns.add(int(d))
        except (OSError, ValueError, IndexError):
            pass
    found = ns | {p for p in roots if p in parent}
    grew = True
    while grew:
        more = {p for p, pp in parent.items() if pp in found and p not in found}
        found |= more; grew = bool(more)
    found.discard(os.getpid())
    return found


class Link:
    """Two namespaces of this run joined by vde_switch hubs and wirefilter. The bench itself
    moves into the near one, so every client it starts is there; servers go to the far one."""

    def __init__(self, work, delay_ms, mbit):
        tag = f"lfwan{os.getpid()}"
        self.near, self.far = f"{tag}n", f"{tag}f"
        self.work, self.delay_ms, self.mbit = work, delay_ms, mbit
        self.procs, self.made = [], []
        self.home_ns = os.open("/proc/self/ns/net", os.O_RDONLY)

    def far_argv(self, argv):
        return ["ip", "netns", "exec", self.far] + argv

    def start(self, argv, **kw):
        # Standard input stays open: vde_switch and wirefilter read a console there and end at its EOF.
        p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def up(self):
        for ns in (self.near, self.far):
            ub.run(["ip", "netns", "add", ns]); self.made.append(ns)
        socks = {}
        for ns, tap in ((self.near, "tapn"), (self.far, "tapf")):
            socks[ns] = os.path.join(self.work, f"{tap}.sock")
            self.start(["ip", "netns", "exec", ns, "vde_switch", "--hub", "--tap", tap, "--sock", socks[ns]])
        for ns, tap, ip in ((self.near, "tapn", NEAR_IP), (self.far, "tapf", FAR_IP)):
            for _ in range(200):  # the switch makes its tap and socket as it starts
                if (os.path.exists(os.path.join(socks[ns], "ctl"))
                        and subprocess.run(["ip", "-n", ns, "link", "show", tap], capture_output=True).returncode == 0):
                    break
                time.sleep(0.05)
            else:
                sys.exit(f"vde_switch did not make {tap} in {ns}")
            ub.run(["ip", "-n", ns, "link", "set", "lo", "up"])
            ub.run(["ip", "-n", ns, "addr", "add", f"{ip}/24", "dev", tap])
            ub.run(["ip", "-n", ns, "link", "set", tap, "up"])
        self.start(["wirefilter", "-v", f"{socks[self.near]}:{socks[self.far]}", "-d", str(self.delay_ms),
                    "-b", str(self.mbit * 125_000)])
        setns(f"/run/netns/{self.near}")

    def check(self):
        """Pings through the link and answers the round trip in ms (after one ping for ARP)."""
        subprocess.run(["ping", "-c", "1", "-W", "5", FAR_IP], capture_output=True)
        r = subprocess.run(["ping", "-c", "10", "-i", "0.2", "-W", "5", FAR_IP], capture_output=True, text=True)
        m = re.search(r"= [\d.]+/([\d.]+)/([\d.]+)/", r.stdout)
        if r.returncode != 0 or not m:
            sys.exit(f"ping through the link failed: {r.stdout[-300:]}{r.stderr[-300:]}")
        rtt = float(m.group(1))
        print(f"link: ping RTT {rtt:.1f} ms (max {float(m.group(2)):.1f}; set {2 * self.delay_ms} ms), "
              f"{self.mbit} Mbit/s each way", end="", flush=True)
        if shutil.which("iperf3"):
            # Not a one-off server: the probe for its port is a connection of its own.
            srv = self.start(self.far_argv(["iperf3", "-s", "-B", FAR_IP, "-p", "5201"]))
            ub.wait_port(5201, FAR_IP)
            for _ in range(3):  # the server may still be busy with the port's probe
                r = subprocess.run(["iperf3", "-c", FAR_IP, "-p", "5201", "-t", "3", "-J"], capture_output=True, text=True)
                m = re.search(r'"sum_received":\s*{[^}]*"bits_per_second":\s*([\d.e+]+)', r.stdout)
                if m: break
            err = re.search(r'"error":\s*"([^"]*)"', r.stdout)
            print(f"; iperf3 {float(m.group(1)) / 1e6:.1f} Mbit/s near to far" if m
                  else f"; iperf3 failed ({err.group(1) if err else r.stderr.strip()[-200:]})", end="")
            srv.terminate(); srv.wait()
        print(flush=True)
        if not (2 * self.delay_ms * 0.9 <= rtt <= 2 * self.delay_ms * 1.5 + 2):
            sys.exit(f"the link's round trip {rtt:.1f} ms is not the {2 * self.delay_ms} ms set")
        return rtt

    def down(self):
        ctypes.CDLL(None).setns(self.home_ns, CLONE_NEWNET)
        # What is left is this run's: found by namespace and descent, not by name, and killed
        # until none is left.
        inodes = {os.stat(f"/run/netns/{ns}").st_ino for ns in self.made}
        for _ in range(50):
            left = ours_left(inodes, [p.pid for p in self.procs if p.poll() is None])
            if not left: break
            for pid in left:
                try: os.kill(pid, signal.SIGKILL)
                except ProcessLookupError: pass
            time.sleep(0.1)
        for p in self.procs: p.wait()
        for ns in self.made:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        os.close(self.home_ns)


def make_data(data, big_mib, shapes):
    """Writes each shape's files (random bytes, every file its own) and answers
    shape -> (local path, is a folder, relative path -> SHA-256, bytes)."""
    out = {}
    for s in shapes:
        label, n, size, folder = SHAPES[s]
        if s == "big":
            p = os.path.join(data, "big.bin")
            with open(p, "wb") as f:
                chunk = os.urandom(1 << 20)
                for _ in range(big_mib): f.write(chunk)
            out[s] = (p, False, {"big.bin": ub.sha256_of(p)}, big_mib << 20)
            continue
        d = os.path.join(data, folder); os.makedirs(d)
        ext = "jpg" if s == "small" else "CR3"
        for i in range(n):
            with open(os.path.join(d, f"IMG_{i + 1:04}.{ext}"), "wb") as f: f.write(os.urandom(size))
        out[s] = (d, True, {os.path.join(folder, f): h for f, h in ub.tree_hashes(d).items()}, n * size)
    return out


def main():
    ap = argparse.ArgumentParser(description="uploads over a shaped link, beside lftp and OpenSSH sftp")
    ap.add_argument("--runs", type=int, default=3, help="rounds; each tool runs once a round")
    ap.add_argument("--shapes", default="small,camera,big", help="comma-separated: small, camera, big")
    ap.add_argument("--big-mib", type=int, default=1024, help="size of the big file in MiB")
    ap.add_argument("-d", "--delay-ms", type=int, default=25, help="delay each way in ms (RTT twice this)")
    ap.add_argument("-b", "--mbit", type=int, default=100, help="bandwidth each way in Mbit/s")
    ap.add_argument("--lanes", type=int, default=None,
                    help=f"our simultaneous FTP/FTPS transfers (sent as {LANES_FIELD}; unset: 4, the setting's default)")
    ap.add_argument("--tools", default=",".join(TOOLS), help="comma-separated: " + ", ".join(TOOLS))
    a = ap.parse_args()
    shapes = [s for s in a.shapes.split(",") if s]
    tools = [t for t in a.tools.split(",") if t]
    bad = [s for s in shapes if s not in SHAPES] + [t for t in tools if t not in TOOLS]
    if bad: ap.error(f"unknown: {', '.join(bad)}")
    if os.geteuid() != 0: sys.exit("run as root: the bench makes network namespaces and starts servers")
    for prog in ("vde_switch", "wirefilter", "ping", "lftp", "sftp", "/usr/sbin/vsftpd", "/usr/sbin/sshd"):
        if not shutil.which(prog): sys.exit(f"{prog} is missing (scripts/setup --test)")
    if not os.access(ub.INVOKE, os.X_OK): sys.exit(f"{ub.INVOKE} is missing: build lumenfold-invoke")
    rate = a.mbit * 125_000
    load_start = os.getloadavg()
    print(f"wan bench: {a.runs} rounds, {2 * a.delay_ms} ms RTT, {a.mbit} Mbit/s each way, "
          f"lanes {a.lanes if a.lanes is not None else 'the default'}, load average {load_start[0]:.2f}", flush=True)

    # Ctrl+C and a kill both end in the clean-up below.
    def stop(sig, _frame): raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, stop); signal.signal(signal.SIGHUP, stop)
    work = tempfile.mkdtemp(prefix="lf-wan-", dir="/var/tmp")
    os.chmod(work, 0o755)
    link = Link(work, a.delay_ms, a.mbit)
    results = {}
    try:
        k = lambda n: os.path.join(work, n)
        home = k("home"); os.makedirs(os.path.join(home, ".ssh"))
        ub.setup_user("/var/tmp/lfxfer-home")
        root = k("root"); os.makedirs(root); shutil.chown(root, ub.USER)
        data = k("data"); os.makedirs(data)
        sent = make_data(data, a.big_mib, shapes)
        ub.make_certs(k, FAR_IP)
        ub.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k("host")])
        # OpenSSH's sftp in batch mode cannot take a password: it logs in with a key.
        ub.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k("client")])
        shutil.copy(k("client.pub"), k("authorized_keys"))
        ub.write_vsftpd_conf(k("vsftpd.conf"), FAR_IP, FTP_PORT, root, k("srv.pem"))
        ub.write_sshd_conf(k("sshd_config"), FAR_IP, k("host"), k("sshd.pid"),
                           f"PubkeyAuthentication yes\nAuthorizedKeysFile {k('authorized_keys')}\n")
        link.up()
        link.check()
        link.start(link.far_argv(["/usr/sbin/vsftpd", k("vsftpd.conf")]))
        link.start(link.far_argv(["/usr/sbin/sshd", "-D", "-f", k("sshd_config"), "-p", str(SSH_PORT)]))
        ub.wait_port(FTP_PORT, FAR_IP); ub.wait_port(SSH_PORT, FAR_IP)
        pub = " ".join(open(k("host.pub")).read().split()[:2])
        with open(os.path.join(home, ".ssh", "known_hosts"), "w") as f: f.write(f"[{FAR_IP}]:{SSH_PORT} {pub}\n")
        env = dict(os.environ, HOME=home, SSL_CERT_FILE=k("ca.pem"))
        extra = {LANES_FIELD: a.lanes} if a.lanes is not None else None

        def lftp(tls, parallel, local, limit):
            # lftp 4.9 (GnuTLS) at TLS 1.3 has vsftpd answer every STOR over this link with 426 (its
            # data connection's handshake fails; loopback is spared): held to TLS 1.2, as ours runs.
            ssl = (f'set ftp:ssl-force true; set ssl:ca-file {k("ca.pem")}; set ssl:priority "NORMAL:-VERS-TLS1.3"; '
                   if tls else "set ftp:ssl-allow false; ")
            cmd = (f"mirror -R {'--parallel=4 ' if parallel else ''}{local} /{os.path.basename(local)}"
                   if os.path.isdir(local) else f"put {local}")
            return ub.timed(["lftp", "-u", f"{ub.USER},{ub.PASSWORD}", "-e", f"{ssl}{cmd}; quit",
                             f"ftp://{FAR_IP}:{FTP_PORT}"], limit=limit)

        def sftp(local, limit):
            mk = f"-mkdir {root}/{os.path.basename(local)}\n" if os.path.isdir(local) else ""
            return ub.timed(["sftp", "-q", "-b", "-", "-i", k("client"), "-P", str(SSH_PORT),
                             "-o", "UserKnownHostsFile=" + os.path.join(home, ".ssh", "known_hosts"),
                             "-o", "IdentitiesOnly=yes", f"{ub.USER}@{FAR_IP}"],
                            limit=limit, stdin_text=f"{mk}put -r {local} {root}/\n")

        def one(tool, local, is_dir, limit):
            if tool.startswith("ours-"):
                mode = {"ours-ftp": "plain", "ours-ftps": "explicit", "ours-sftp": "sftp"}[tool]
                return ub.ours(SSH_PORT if mode == "sftp" else FTP_PORT, mode, local, root if mode == "sftp" else "/",
                               is_dir, env, host=FAR_IP, extra=None if mode == "sftp" else extra, limit=limit)
            if tool == "sftp": return sftp(local, limit)
            return lftp("ftps" in tool, tool.endswith("-p4"), local, limit)

        def clean():
            for n in os.listdir(root):
                p = os.path.join(root, n)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)

        for s in shapes:
            local, is_dir, hashes, size = sent[s]
            floor = size / rate
            limit = 300 + 5 * floor
            times = {t: [] for t in tools}
            for r in range(a.runs):
                for t in tools[r % len(tools):] + tools[:r % len(tools)]:
                    clean()
                    got = one(t, local, is_dir, limit)
                    ok = got is not None and ub.tree_hashes(root) == hashes
                    if got is not None and not ok:
                        print(f"  {s} {LABEL[t]}: bytes on the far side differ from the sent ones")
                    if ok: times[t].append(got[0])
                    print(f"  {s} round {r + 1} {LABEL[t]}: {f'{got[0]:.2f} s' if ok else 'failed'}", flush=True)
            results[s] = (floor, size, times)
        clean()
    except KeyboardInterrupt:
        print("\nstopped: cleaning up", flush=True)
    finally:
        link.down()
        shutil.rmtree(work, ignore_errors=True)
    if results: print_table(results, tools, a, load_start, os.getloadavg())


def print_table(results, tools, a, load_start, load_end):
    print(f"\nshaped link {2 * a.delay_ms} ms RTT, {a.mbit} Mbit/s each way; floor = bytes / {a.mbit * 125_000:,} B/s; "
          f"median of {a.runs} rounds; SHA-256 of every file checked on the far side; ours / peer is time "
          f"(below 1: ours faster); lanes {a.lanes if a.lanes is not None else 'default'}")
    print("| shape (floor) | tool | intact runs | median | / floor | ours / this |")
    print("|---|---|---|---|---|---|")
    for s, (floor, size, times) in results.items():
        label = SHAPES[s][0] if SHAPES[s][0] else (f"1 x {a.big_mib // 1024} GiB" if a.big_mib % 1024 == 0
                                                   else f"1 x {a.big_mib} MiB")
        med = {t: statistics.median(v) for t, v in times.items() if v}
        for t in tools:
            m = med.get(t)
            ours = next((o for o, ps in PEERS.items() if t in ps), None)
            ratio = f"{med[ours] / m:.2f}" if ours and ours in med and m else ""
            cell = f"{m:.2f} s" if m else "-"
            over = f"{m / floor:.2f}x" if m else "-"
            print(f"| {label} ({floor:.1f} s) | {LABEL[t]} | {len(times[t])}/{a.runs} | {cell} | {over} | {ratio} |")
    print(f"load average: {load_start[0]:.2f} at start, {load_end[0]:.2f} at end")


if __name__ == "__main__":
    main()
