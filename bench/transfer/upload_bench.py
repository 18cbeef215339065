#!/usr/bin/python3
"""Upload throughput against the loopback servers, beside curl, lftp and OpenSSH sftp.

Run by hand as root from the repository after a build:
    /usr/bin/python3 bench/transfer/upload_bench.py [--big-mib 1024] [--small 3000,6000,12000,24000] [--runs 5]
        [--simultaneous 4]
Starts vsftpd (plain + explicit TLS), sshd, proftpd's mod_sftp (unpacked by scripts/setup
--test) and dropbear at its own receive window (24,576 bytes, OpenSSH's sftp-server) on
127.0.0.1 with the test account, uploads
(a) one big file and (b) folders of many 50 KB files, one folder per --small batch size, with
each tool, --runs times each, the tools taking turns and each run starting with another tool,
and prints every tool's median seconds and the ratio ours / best peer in throughput (goal:
FTP/FTPS >= 0.9 on the big file, >= 1.0 against lftp on every batch; SFTP >= 0.9 on loopback
and >= 0.8 with 20 ms of round trip through a delay proxy; >= 1.0 on proftpd and dropbear,
e.g. `--only sftp-proftpd,sftp-dropbear --small 300`). For the batches it also prints
each tool's CPU time per file (user + system of the whole process, median) and, per tool, how
that figure at the largest batch compares with the smallest (goal: ours within 1.2x).
lftp runs at its own defaults: `mirror -R`, with only what makes the row plain FTP (TLS
refused; vsftpd offers it) or FTPS (TLS required, the bench's CA). curl uploads the big file
only: with one `-T` per file it is no peer for a batch. After every upload the files on the
server are compared with the sent ones by SHA-256; a run that left other bytes counts as
failed. Then holds an 80 Mbps limit for ~30 s and prints the measured rate against
10,000,000 B/s. The load average and the cores the bench may run on are printed with every
row (run it as `flock /tmp/bench.lock taskset -c 0,1 ...` on reserved cores).
"""
import argparse, asyncio, hashlib, os, resource, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

USER, PASSWORD = "lfxfer", "Secr3t-pw"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# LF_INVOKE names another build of the driver (e.g. an older one, to compare).
INVOKE = os.environ.get("LF_INVOKE") or os.path.join(REPO, "build", "lumenfold-invoke")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def wait_port(port, host="127.0.0.1"):
    for _ in range(200):
        try:
            socket.create_connection((host, port), 0.2).close(); return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"port {port} did not open")


def setup_user(home):
    # vsftpd enters the account's home before its local_root: it must exist.
    os.makedirs(home, exist_ok=True)
    if subprocess.run(["id", USER], capture_output=True).returncode != 0:
        run(["useradd", "-M", "-d", home, "-s", "/bin/bash", USER])
    subprocess.run(["chpasswd"], input=f"{USER}:{PASSWORD}\n".encode(), check=True)


def delay_proxy(listen, target, one_way_s):
    """Forwards TCP, delaying every chunk by one_way_s in each direction (RTT = 2x)."""
    async def pipe(r, w):
        q = asyncio.Queue()
        async def sender():
            while True:
                t, data = await q.get()
                if data is None: w.close(); return
                d = t + one_way_s - time.monotonic()
                if d > 0: await asyncio.sleep(d)
                w.write(data); await w.drain()
        task = asyncio.ensure_future(sender())
        while True:
            data = await r.read(1 << 16)
            await q.put((time.monotonic(), data or None))
            if not data: break
        await task

    async def handle(r, w):
        tr, tw = await asyncio.open_connection("127.0.0.1", target)
        await asyncio.gather(pipe(r, tw), pipe(tr, w), return_exceptions=True)

    async def main():
        srv = await asyncio.start_server(handle, "127.0.0.1", listen)
        async with srv: await srv.serve_forever()
    threading.Thread(target=lambda: asyncio.run(main()), daemon=True).start()
    wait_port(listen)


def timed(argv, env=None, limit=None, stdin_text=None):
    """Wall seconds and CPU seconds (user + system) of one run, or None when it failed or took
    longer than `limit` seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.monotonic()
    try:
        r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=limit,
                           input=stdin_text.encode() if stdin_text is not None else None)
    except subprocess.TimeoutExpired:
        print(f"  failed: {' '.join(argv[:3])} did not end within {limit} s"); return None
    dt = time.monotonic() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        print("  failed:", " ".join(argv[:3]), r.stderr.decode()[-300:], r.stdout.decode()[-300:]); return None
    return dt, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def where():
    return (f"load average {os.getloadavg()[0]:.1f}, cores {','.join(map(str, sorted(os.sched_getaffinity(0))))}")


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b: return h.hexdigest()
            h.update(b)


def tree_hashes(top):
    """Relative path -> SHA-256 of every file under top."""
    out = {}
    for d, _, files in os.walk(top):
        for n in files:
            p = os.path.join(d, n)
            out[os.path.relpath(p, top)] = sha256_of(p)
    return out


def start_tls_server(kind, only13, work, root, pem, procs):
    """proftpd at its default TLS options, or vsftpd with require_ssl_reuse at its default
    (both: a data connection must resume the log-in's TLS session), allowing TLS 1.2 and 1.3
    or held to 1.3 by the server's own OpenSSL."""
    port = free_port()
    d = tempfile.mkdtemp(prefix=f"{kind}-", dir=work)
    env = dict(os.environ)
    if only13:
        with open(os.path.join(d, "openssl.cnf"), "w") as f:
            f.write("openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n[sys]\nMinProtocol = TLSv1.3\n")
        env["OPENSSL_CONF"] = os.path.join(d, "openssl.cnf")
    if kind == "proftpd":
        tools = os.path.join(REPO, ".tools", "ftpd")
        with open(os.path.join(d, "proftpd.conf"), "w") as f:
            f.write(f"ServerType standalone\nPort {port}\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                    f"User nobody\nGroup nogroup\nPidFile {d}/pid\nScoreboardFile {d}/scoreboard\nDelayTable none\n"
                    f"WtmpLog off\nUseReverseDNS off\nTransferLog none\nSystemLog {d}/log\n"
                    f"ModulePath {tools}/usr/lib/proftpd\nAuthOrder mod_auth_unix.c\nRequireValidShell off\n"
                    f"DefaultRoot {root}\nUmask 022\nAllowOverwrite on\nAllowStoreRestart on\n"
                    "<IfModule mod_ctrls.c>\nControlsEngine off\n</IfModule>\nLoadModule mod_tls.c\nTLSEngine on\n"
                    f"TLSLog {d}/tls.log\nTLSProtocol {'TLSv1.3' if only13 else 'TLSv1.2 TLSv1.3'}\n"
                    f"TLSRSACertificateFile {pem}\nTLSRSACertificateKeyFile {pem}\nTLSRequired on\n")
        argv = [os.path.join(tools, "usr", "sbin", "proftpd"), "-n", "-c", os.path.join(d, "proftpd.conf")]
    else:
        with open(os.path.join(d, "vsftpd.conf"), "w") as f:
            f.write(f"listen=YES\nlisten_address=127.0.0.1\nlisten_port={port}\nbackground=NO\nlocal_enable=YES\n"
                    f"write_enable=YES\nanonymous_enable=NO\nlocal_root={root}\nchroot_local_user=YES\n"
                    "allow_writeable_chroot=YES\nseccomp_sandbox=NO\npam_service_name=vsftpd\nssl_enable=YES\n"
                    f"rsa_cert_file={pem}\nrsa_private_key_file={pem}\nallow_anon_ssl=NO\n"
                    "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nssl_ciphers=HIGH\n")
        argv = ["/usr/sbin/vsftpd", os.path.join(d, "vsftpd.conf")]
    procs.append(subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(port)
    return port


def tls13_rows(a, work, root, data, k, env, runs, compare, sent):
    """A shoot of --shoot files of 1 to 3 MB to each TLS 1.3-only server beside the same server
    allowing 1.2 (goal: ours within 1.5x), and lftp beside ours on each (lftp 4.9's runs that
    hang, as against vsftpd, end after 120 s and count as failed)."""
    import random
    shoot = os.path.join(data, "shoot", "shoot"); os.makedirs(shoot)
    rnd = random.Random(7)
    for i in range(a.shoot):
        with open(os.path.join(shoot, f"IMG_{i:04}.jpg"), "wb") as f: f.write(os.urandom(rnd.randint(1_000_000, 3_000_000)))
    sent["shoot"] = {os.path.join("shoot", f): h for f, h in tree_hashes(shoot).items()}
    procs = []
    try:
        for kind in a.tls13_servers.split(","):
            med = {}
            for only13 in (False, True):
                port = start_tls_server(kind, only13, work, root, k("srv.pem"), procs)
                lftp = ["lftp", "-u", f"{USER},{PASSWORD}", "-e",
                        f"set ftp:ssl-force true; set ssl:ca-file {k('ca.pem')}; mirror -R {shoot} /shoot; quit",
                        f"ftp://127.0.0.1:{port}"]
                label = f"FTPS {kind} {'TLS 1.3 only' if only13 else 'TLS 1.2 allowed'} shoot {a.shoot}"
                med[only13] = compare(label, "shoot", {"ours": lambda port=port: ours(port, "explicit", shoot, "/", True, env),
                                                       "lftp": lambda: timed(lftp, limit=120)})
            if med[False] and med[True] and "ours" in med[False] and "ours" in med[True]:
                print(f"FTPS {kind} shoot {a.shoot}: ours TLS 1.3 only / TLS 1.2 allowed: "
                      f"{med[True]['ours'][0] / med[False]['ours'][0]:.2f}x the time (goal <= 1.5x)", flush=True)
    finally:
        for p in procs: p.terminate(); p.wait()


# Files of a folder in flight at once, as the page's "Simultaneous transfers" sends it (set by
# --simultaneous; 0 sends none, for a driver older than the setting).
SIMULTANEOUS = [4]


def ours(port, mode, local, target, is_dir, env, mbps=0, host="127.0.0.1", extra=None, limit=None):
    """extra: more fields of upload_file_ftp's arguments (a build that does not read one ignores it)."""
    extra = dict(extra or {})
    if SIMULTANEOUS[0] > 0:
        extra.setdefault("simultaneousTransfers", SIMULTANEOUS[0])
    conn = f'{{"host":"{host}","port":{port},"username":"{USER}","password":"{PASSWORD}","tlsMode":"{mode}"}}'
    up = (f'{{"localPath":"{local}","remoteTarget":"{target}","isDirectory":{str(is_dir).lower()},'
          f'"conflictAction":"overwrite","host":"{host}","port":{port},"username":"{USER}",'
          f'"password":"{PASSWORD}","tlsMode":"{mode}","speedLimitMbps":{mbps}'
          + "".join(f',"{k}":{v}' for k, v in extra.items()) + '}')
    return timed([INVOKE, "connect_ftp", conn, "upload_file_ftp", up], env, limit)


def make_certs(k, ip):
    """A CA and a server certificate for `ip` signed by it, in the folder of k(name); answers
    the CA's PEM and the server's certificate + key PEM."""
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", k("ca.key"), "-out", k("ca.pem"),
         "-days", "2", "-subj", "/CN=Bench CA"])
    with open(k("ext"), "w") as f: f.write(f"subjectAltName=IP:{ip}\n")
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", k("srv.key"), "-out", k("srv.csr"), "-subj", f"/CN={ip}"])
    run(["openssl", "x509", "-req", "-in", k("srv.csr"), "-CA", k("ca.pem"), "-CAkey", k("ca.key"), "-CAcreateserial",
         "-out", k("srv.crt"), "-days", "2", "-extfile", k("ext")])
    with open(k("srv.pem"), "w") as f: f.write(open(k("srv.crt")).read() + open(k("srv.key")).read())
    return k("ca.pem"), k("srv.pem")


def write_vsftpd_conf(path, address, port, root, pem):
    """One vsftpd listener for plain FTP and explicit TLS alike, serving `root`."""
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    with open(path, "w") as f:
        f.write(f"listen=YES\nlisten_address={address}\nlisten_port={port}\nbackground=NO\nlocal_enable=YES\n"
                f"write_enable=YES\nanonymous_enable=NO\nlocal_root={root}\nchroot_local_user=YES\n"
                "allow_writeable_chroot=YES\nseccomp_sandbox=NO\npam_service_name=vsftpd\nssl_enable=YES\n"
                f"rsa_cert_file={pem}\nrsa_private_key_file={pem}\nallow_anon_ssl=NO\n"
                "force_local_logins_ssl=NO\nforce_local_data_ssl=NO\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n")


def write_sshd_conf(path, address, host_key, pid_file, more=""):
    """OpenSSH's sshd with internal-sftp and password log-in for the bench user."""
    os.makedirs("/run/sshd", exist_ok=True)
    with open(path, "w") as f:
        f.write(f"ListenAddress {address}\nHostKey {host_key}\nPidFile {pid_file}\nPasswordAuthentication yes\n"
                "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                f"AllowUsers {USER}\nSubsystem sftp internal-sftp\n" + more)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--big-mib", type=int, default=1024, help="size of the big file (0: no big-file rows)")
    ap.add_argument("--small", default="3000,6000,12000,24000",
                    help="comma-separated batch sizes of 50 KB files (SFTP takes the first)")
    ap.add_argument("--limit-secs", type=int, default=30)
    ap.add_argument("--runs", type=int, default=5, help="runs of each tool (at least 3; FTPS 1 GiB and FTP many small files need 5 to settle)")
    ap.add_argument("--only", default="ftp,ftps,sftp,sftp-rtt,sftp-proftpd,sftp-dropbear,limit,tls13",
                    help="comma-separated parts to run: ftp, ftps, sftp, sftp-rtt, sftp-proftpd, sftp-dropbear, limit, tls13")
    ap.add_argument("--shoot", type=int, default=300, help="files of the tls13 shoot (1 to 3 MB each)")
    ap.add_argument("--tls13-servers", default="proftpd,vsftpd", help="servers of the tls13 part")
    ap.add_argument("--simultaneous", type=int, default=4,
                    help="our files in flight at once (the page's default 4; 0: not sent, for an older driver)")
    a = ap.parse_args()
    SIMULTANEOUS[0] = a.simultaneous
    parts = set(a.only.split(","))
    batches = [int(n) for n in a.small.split(",")]
    runs = max(3, a.runs)
    print(f"upload bench: {runs} runs of each tool, {where()}", flush=True)
    work = tempfile.mkdtemp(prefix="lf-bench-", dir="/var/tmp")
    os.chmod(work, 0o755)
    procs = []
    try:
        home = os.path.join(work, "home"); os.makedirs(os.path.join(home, ".ssh"))
        setup_user("/var/tmp/lfxfer-home")
        root = os.path.join(work, "root"); os.makedirs(root); shutil.chown(root, USER)
        # data
        data = os.path.join(work, "data"); os.makedirs(data)
        big = os.path.join(data, "big.bin")
        with open(big, "wb") as f:
            chunk = os.urandom(1 << 20)
            for _ in range(a.big_mib): f.write(chunk)
        # Each batch is a folder "many" of its own; its files are links to one 50 KB file, so
        # that 24,000 of them take no room and every tool reads the same cached bytes.
        blob = os.path.join(data, "blob.bin")
        with open(blob, "wb") as f: f.write(os.urandom(50_000))
        many_of = {}
        for n in batches:
            many_of[n] = os.path.join(data, str(n), "many"); os.makedirs(many_of[n])
            for i in range(n): os.link(blob, os.path.join(many_of[n], f"IMG_{i:05}.jpg"))
        # certificates and servers
        k = lambda n: os.path.join(work, n)
        make_certs(k, "127.0.0.1")
        fport = free_port()
        write_vsftpd_conf(k("vsftpd.conf"), "127.0.0.1", fport, root, k("srv.pem"))
        procs.append(subprocess.Popen(["/usr/sbin/vsftpd", k("vsftpd.conf")], stderr=subprocess.DEVNULL))
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k("host")])
        sport = free_port()
        write_sshd_conf(k("sshd_config"), "127.0.0.1", k("host"), k("sshd.pid"))
        procs.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", k("sshd_config"), "-p", str(sport)], stderr=subprocess.DEVNULL))
        # proftpd's own SFTP module, as the transfer tests run it, with the same host key.
        pport = free_port()
        proftpd = os.path.join(REPO, ".tools", "ftpd")
        has_proftpd = os.path.exists(os.path.join(proftpd, "usr", "sbin", "proftpd"))
        if has_proftpd and "sftp-proftpd" in parts:
            with open(k("proftpd.conf"), "w") as f:
                f.write(f"ModulePath {proftpd}/usr/lib/proftpd\nLoadModule mod_sftp.c\nServerName \"bench\"\n"
                        "ServerType standalone\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                        f"Port {pport}\nUser nobody\nGroup nogroup\nPidFile {k('proftpd.pid')}\n"
                        f"ScoreboardFile {k('proftpd.scoreboard')}\nDelayTable none\nWtmpLog off\nUseReverseDNS off\n"
                        "AllowOverwrite on\nUmask 022\nAuthPAM on\nAuthPAMConfig sshd\n"
                        "AuthOrder mod_auth_pam.c* mod_auth_unix.c\nTransferLog none\nSFTPEngine on\n"
                        f"SFTPLog {k('sftp.log')}\nSFTPAuthMethods password\nSFTPHostKey {k('host')}\n")
            procs.append(subprocess.Popen([os.path.join(proftpd, "usr", "sbin", "proftpd"), "-n", "-c",
                                           k("proftpd.conf")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # dropbear reads keys of its own format.
        bport = free_port()
        has_dropbear = shutil.which("dropbear") or os.path.exists("/usr/sbin/dropbear")
        if has_dropbear and "sftp-dropbear" in parts:
            run(["dropbearkey", "-t", "ed25519", "-f", k("dbhost")])
            procs.append(subprocess.Popen(["/usr/sbin/dropbear", "-F", "-E", "-w", "-p", f"127.0.0.1:{bport}",
                                           "-P", k("dropbear.pid"), "-r", k("dbhost")],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(fport); wait_port(sport)
        if has_proftpd and "sftp-proftpd" in parts: wait_port(pport)
        if has_dropbear and "sftp-dropbear" in parts: wait_port(bport)
        dport = free_port(); delay_proxy(dport, sport, 0.010)
        pub = " ".join(open(k("host.pub")).read().split()[:2])
        with open(os.path.join(home, ".ssh", "known_hosts"), "w") as f:
            f.write(f"[127.0.0.1]:{sport} {pub}\n[127.0.0.1]:{dport} {pub}\n[127.0.0.1]:{pport} {pub}\n")
            if has_dropbear and "sftp-dropbear" in parts:
                dbpub = subprocess.run(["dropbearkey", "-y", "-f", k("dbhost")], capture_output=True, text=True).stdout
                line = next(l for l in dbpub.splitlines() if l.startswith("ssh-"))
                f.write(f"[127.0.0.1]:{bport} {' '.join(line.split()[:2])}\n")
        env = dict(os.environ, HOME=home, SSL_CERT_FILE=k("ca.pem"))
        has_lftp = shutil.which("lftp") is not None
        url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{fport}/"

        def clean():
            for n in os.listdir(root):
                p = os.path.join(root, n)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)

        # What the server must hold after each upload: the sent tree's hashes, computed once.
        sent = {"big": {"big.bin": sha256_of(big)}}
        for n in batches:
            sent[n] = {os.path.join("many", f): h for f, h in tree_hashes(many_of[n]).items()}

        def arrived_intact(what):
            got = tree_hashes(root)
            if got == sent[what]: return True
            missing = [p for p in sent[what] if p not in got]
            wrong = [p for p in sent[what] if p in got and got[p] != sent[what][p]]
            extra = [p for p in got if p not in sent[what]]
            print(f"  bytes check failed: {len(missing)} missing, {len(wrong)} with other bytes, {len(extra)} extra"
                  f" (first: {(missing + wrong + extra)[:3]})")
            return False

        def compare(label, what, tools, files=0):
            """tools: name -> callable answering (wall, cpu) seconds or None. Runs each `runs`
            times in turns. With `files`, also prints CPU per file; answers the medians."""
            times = {n: [] for n in tools}
            names = list(tools)
            for r in range(runs):
                for n in names[r % len(names):] + names[:r % len(names)]:
                    clean()
                    t = tools[n]()
                    if t is not None and arrived_intact(what): times[n].append(t)
            med = {n: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v))
                   for n, v in times.items() if v}
            checked = ", ".join(f"{n} {len(times[n])}/{runs}" for n in names)
            if "ours" not in med or len(med) < 2:
                print(f"{label}: incomplete (medians {med}; runs with intact bytes: {checked})", flush=True)
                return med if "ours" in med else None
            per_file = lambda c: f" (CPU {c / files * 1000:.2f} ms/file)" if files else f" (CPU {c:.2f}s)"
            peers = {n: t for n, t in med.items() if n != "ours"}
            best = min(w for w, _ in peers.values())
            detail = ", ".join(f"{n} {w:.2f}s{per_file(c)}" for n, (w, c) in peers.items())
            print(f"{label}: median of {runs}: ours {med['ours'][0]:.2f}s{per_file(med['ours'][1])}; {detail}; "
                  f"ratio {best / med['ours'][0]:.2f} (throughput ours / best peer); bytes: SHA-256 of every file on "
                  f"the server matched in {checked} runs; {where()}", flush=True)
            return med

        for mode, tls in (("plain", []), ("explicit", ["--ssl-reqd", "--cacert", k("ca.pem")])):
            if ("ftp" if mode == "plain" else "ftps") not in parts: continue
            # lftp's own defaults; the only settings name the row's kind of connection.
            ssl = (f"set ftp:ssl-force true; set ssl:ca-file {k('ca.pem')}; " if mode == "explicit"
                   else "set ftp:ssl-allow false; ")
            lftp = lambda cmd: ["lftp", "-u", f"{USER},{PASSWORD}", "-e", ssl + cmd + "; quit", f"ftp://127.0.0.1:{fport}"]
            if a.big_mib > 0:
                tools = {"ours": lambda: ours(fport, mode, big, "/", False, env),
                         "curl -T": lambda: timed(["curl", "-sS"] + tls + ["-T", big, url])}
                if has_lftp: tools["lftp"] = lambda: timed(lftp(f"put {big}"))
                compare(f"FTP {mode} big", "big", tools)
            if not has_lftp:
                print(f"FTP {mode} many: no lftp to compare with (apt-get install lftp)"); continue
            cpu = {}
            for n in batches:
                med = compare(f"FTP {mode} many {n:,}", n,
                              {"ours": lambda n=n: ours(fport, mode, many_of[n], "/", True, env),
                               "lftp": lambda n=n: timed(lftp(f"mirror -R {many_of[n]} /many"))}, files=n)
                if med: cpu[n] = {t: c / n for t, (_, c) in med.items()}
            if len(cpu) > 1:
                lo, hi = min(cpu), max(cpu)
                print(f"FTP {mode} many: CPU per file at {hi:,} / at {lo:,} files: "
                      + ", ".join(f"{t} {cpu[hi][t] / cpu[lo][t]:.2f}x" for t in cpu[lo] if t in cpu[hi])
                      + " (goal: ours <= 1.2x)", flush=True)
        if "tls13" in parts:
            tls13_rows(a, work, root, data, k, env, runs, compare, sent)
        sroot = root
        sftp_rows = (("loopback", sport, "sftp"), ("20 ms RTT", dport, "sftp-rtt"),
                     ("proftpd mod_sftp", pport, "sftp-proftpd"), ("dropbear", bport, "sftp-dropbear"))
        for label, port, part in sftp_rows:
            if part not in parts: continue
            if part == "sftp-proftpd" and not has_proftpd:
                print("SFTP proftpd: not unpacked (scripts/setup --test)"); continue
            if part == "sftp-dropbear" and not has_dropbear:
                print("SFTP dropbear: not installed (scripts/setup --test)"); continue
            for what, local, is_dir in (("big", big, False), (batches[0], many_of[batches[0]], True)):
                if what == "big" and a.big_mib <= 0: continue
                # sftp's `put -r` asks the server for the real path of the folder it is about to
                # make, which proftpd refuses for a path that is not there yet: the folder is made
                # first (ours makes it too), which OpenSSH's sftp-server and dropbear take alike.
                mkdir = f"-mkdir {sroot}/{os.path.basename(local)}\n" if is_dir else ""
                def peer(port=port, local=local, mkdir=mkdir):
                    before = resource.getrusage(resource.RUSAGE_CHILDREN)
                    t0 = time.monotonic()
                    r = subprocess.run(["sshpass", "-p", PASSWORD, "sftp", "-q", "-P", str(port),
                                        "-o", "UserKnownHostsFile=" + os.path.join(home, ".ssh", "known_hosts"),
                                        f"{USER}@127.0.0.1"], input=f"{mkdir}put -r {local} {sroot}/\n".encode(),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    dt = time.monotonic() - t0
                    after = resource.getrusage(resource.RUSAGE_CHILDREN)
                    if r.returncode != 0:
                        print("  sftp failed:", r.stderr.decode()[-300:]); return None
                    return dt, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                compare(f"SFTP {label} {'big' if what == 'big' else f'many {what:,}'}", what,
                        {"ours": lambda port=port, local=local, is_dir=is_dir: ours(port, "sftp", local, sroot, is_dir, env),
                         "sftp": peer})
        # the speed limit: 80 Mbps should hold 10,000,000 B/s
        if "limit" not in parts: return
        clean()
        size = 10_000_000 * a.limit_secs
        lim = os.path.join(data, "limit.bin")
        with open(big, "rb") as src, open(lim, "wb") as dst:
            left = size
            while left > 0:
                b = src.read(min(left, 1 << 20)) or os.urandom(1 << 20)
                dst.write(b[:left]); left -= len(b[:left])
        t = ours(fport, "plain", lim, "/", False, env, mbps=80)
        t = t and t[0]
        if t and tree_hashes(root) != {"limit.bin": sha256_of(lim)}:
            print("limit 80 Mbps: bytes check failed (the file on the server differs)"); t = None
        if t: print(f"limit 80 Mbps: {size / t:,.0f} B/s, {size / t / 10_000_000:.3f} x 10,000,000 B/s")
    finally:
        for p in procs: p.terminate(); p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
