#!/usr/bin/python3
"""Upload throughput against the loopback servers, beside curl, lftp and OpenSSH sftp.

Run by hand as root from the repository after a build:
    /usr/bin/python3 bench/transfer/upload_bench.py [--big-mib 1024] [--small 3000]
Starts vsftpd (plain + explicit TLS) and sshd on 127.0.0.1 with the test account, uploads
(a) one big file and (b) many 50 KB files with each tool, and prints seconds and the ratio
ours / best peer in throughput (goal: FTP/FTPS >= 0.9, SFTP >= 0.9 on loopback and >= 0.8
with 20 ms of round trip through a delay proxy). Then holds an 80 Mbps limit for ~30 s and
prints the measured rate against 10,000,000 B/s.
"""
import argparse, asyncio, os, shutil, socket, subprocess, sys, tempfile, threading, time

USER, PASSWORD = "lfxfer", "Secr3t-pw"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# LF_INVOKE names another build of the driver (e.g. an older one, to compare).
INVOKE = os.environ.get("LF_INVOKE") or os.path.join(REPO, "build", "lumenfold-invoke")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def wait_port(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close(); return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"port {port} did not open")


def setup_user(home):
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


def timed(argv, env=None):
    t = time.monotonic()
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    dt = time.monotonic() - t
    if r.returncode != 0:
        print("  failed:", " ".join(argv[:3]), r.stderr.decode()[-300:], r.stdout.decode()[-300:]); return None
    return dt


def ours(port, mode, local, target, is_dir, env, mbps=0):
    conn = f'{{"host":"127.0.0.1","port":{port},"username":"{USER}","password":"{PASSWORD}","tlsMode":"{mode}"}}'
    up = (f'{{"localPath":"{local}","remoteTarget":"{target}","isDirectory":{str(is_dir).lower()},'
          f'"conflictAction":"overwrite","host":"127.0.0.1","port":{port},"username":"{USER}",'
          f'"password":"{PASSWORD}","tlsMode":"{mode}","speedLimitMbps":{mbps}}}')
    return timed([INVOKE, "connect_ftp", conn, "upload_file_ftp", up], env)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--big-mib", type=int, default=1024)
    ap.add_argument("--small", type=int, default=3000)
    ap.add_argument("--limit-secs", type=int, default=30)
    ap.add_argument("--only", default="ftp,ftps,sftp,sftp-rtt,limit",
                    help="comma-separated parts to run: ftp, ftps, sftp, sftp-rtt, limit")
    a = ap.parse_args()
    parts = set(a.only.split(","))
    work = tempfile.mkdtemp(prefix="lf-bench-", dir="/var/tmp")
    os.chmod(work, 0o755)
    procs = []
    try:
        home = os.path.join(work, "home"); os.makedirs(os.path.join(home, ".ssh"))
        setup_user("/var/tmp/lfxfer-home")
        root = os.path.join(work, "root"); os.makedirs(root); shutil.chown(root, USER)
        # data
        data = os.path.join(work, "data"); os.makedirs(os.path.join(data, "many"))
        big = os.path.join(data, "big.bin")
        with open(big, "wb") as f:
            chunk = os.urandom(1 << 20)
            for _ in range(a.big_mib): f.write(chunk)
        blob = os.urandom(50_000)
        for i in range(a.small):
            with open(os.path.join(data, "many", f"IMG_{i:05}.jpg"), "wb") as f: f.write(blob)
        # certificates and servers
        k = lambda n: os.path.join(work, n)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", k("ca.key"), "-out", k("ca.pem"),
             "-days", "2", "-subj", "/CN=Bench CA"])
        with open(k("ext"), "w") as f: f.write("subjectAltName=IP:127.0.0.1\n")
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", k("srv.key"), "-out", k("srv.csr"), "-subj", "/CN=127.0.0.1"])
        run(["openssl", "x509", "-req", "-in", k("srv.csr"), "-CA", k("ca.pem"), "-CAkey", k("ca.key"), "-CAcreateserial",
             "-out", k("srv.crt"), "-days", "2", "-extfile", k("ext")])
        with open(k("srv.pem"), "w") as f: f.write(open(k("srv.crt")).read() + open(k("srv.key")).read())
        os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
        fport = free_port()
        with open(k("vsftpd.conf"), "w") as f:
            f.write(f"listen=YES\nlisten_address=127.0.0.1\nlisten_port={fport}\nbackground=NO\nlocal_enable=YES\n"
                    f"write_enable=YES\nanonymous_enable=NO\nlocal_root={root}\nchroot_local_user=YES\n"
                    "allow_writeable_chroot=YES\nseccomp_sandbox=NO\npam_service_name=vsftpd\nssl_enable=YES\n"
                    f"rsa_cert_file={k('srv.pem')}\nrsa_private_key_file={k('srv.pem')}\nallow_anon_ssl=NO\n"
                    "force_local_logins_ssl=NO\nforce_local_data_ssl=NO\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n")
        procs.append(subprocess.Popen(["/usr/sbin/vsftpd", k("vsftpd.conf")], stderr=subprocess.DEVNULL))
        os.makedirs("/run/sshd", exist_ok=True)
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k("host")])
        sport = free_port()
        with open(k("sshd_config"), "w") as f:
            f.write(f"ListenAddress 127.0.0.1\nHostKey {k('host')}\nPidFile {k('sshd.pid')}\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                    f"AllowUsers {USER}\nSubsystem sftp internal-sftp\n")
        procs.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", k("sshd_config"), "-p", str(sport)], stderr=subprocess.DEVNULL))
        wait_port(fport); wait_port(sport)
        dport = free_port(); delay_proxy(dport, sport, 0.010)
        pub = " ".join(open(k("host.pub")).read().split()[:2])
        with open(os.path.join(home, ".ssh", "known_hosts"), "w") as f:
            f.write(f"[127.0.0.1]:{sport} {pub}\n[127.0.0.1]:{dport} {pub}\n")
        env = dict(os.environ, HOME=home, SSL_CERT_FILE=k("ca.pem"))
        has_lftp = shutil.which("lftp") is not None
        url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{fport}/"

        def clean():
            for n in os.listdir(root):
                p = os.path.join(root, n)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)

        def report(label, mine, peers):
            peers = {n: t for n, t in peers.items() if t}
            if mine is None or not peers:
                print(f"{label}: incomplete ({mine}, {peers})"); return
            best = min(peers.values())
            detail = ", ".join(f"{n} {t:.2f}s" for n, t in peers.items())
            print(f"{label}: ours {mine:.2f}s; {detail}; ratio {best / mine:.2f} (throughput ours / best peer)")

        many = os.path.join(data, "many")
        for mode, tls in (("plain", []), ("explicit", ["--ssl-reqd", "--cacert", k("ca.pem")])):
            if ("ftp" if mode == "plain" else "ftps") not in parts: continue
            for label, local, is_dir in (("big", big, False), ("many", many, True)):
                clean(); mine = ours(fport, mode, local, "/", is_dir, env)
                peers = {}
                clean()
                if is_dir:
                    args = ["curl", "-sS", "--ftp-create-dirs"] + tls
                    for n in sorted(os.listdir(many)): args += ["-T", os.path.join(many, n), url + "many/" + n]
                    peers["curl -T"] = timed(args)
                else:
                    peers["curl -T"] = timed(["curl", "-sS"] + tls + ["-T", big, url])
                if has_lftp:
                    clean()
                    ssl = ("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file " + k("ca.pem") + "; "
                           if mode == "explicit" else "set ftp:ssl-allow false; ")
                    cmd = f"mirror -R {many} /many" if is_dir else f"put {big}"
                    peers["lftp"] = timed(["lftp", "-u", f"{USER},{PASSWORD}", "-e", ssl + cmd + "; quit",
                                           f"ftp://127.0.0.1:{fport}"])
                report(f"FTP {mode} {label}", mine, peers)
        sroot = root
        for label, port in (("loopback", sport), ("20 ms RTT", dport)):
            if ("sftp" if port == sport else "sftp-rtt") not in parts: continue
            for what, local, is_dir in (("big", big, False), ("many", many, True)):
                clean(); mine = ours(port, "sftp", local, sroot, is_dir, env)
                clean()
                t0 = time.monotonic()
                r = subprocess.run(["sshpass", "-p", PASSWORD, "sftp", "-q", "-P", str(port),
                                    "-o", "UserKnownHostsFile=" + os.path.join(home, ".ssh", "known_hosts"),
                                    f"{USER}@127.0.0.1"], input=f"put -r {local} {sroot}/\n".encode(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                peer = time.monotonic() - t0 if r.returncode == 0 else None
                if peer is None: print("  sftp failed:", r.stderr.decode()[-300:])
                report(f"SFTP {label} {what}", mine, {"sftp": peer})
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
        if t: print(f"limit 80 Mbps: {size / t:,.0f} B/s, {size / t / 10_000_000:.3f} x 10,000,000 B/s")
    finally:
        for p in procs: p.terminate(); p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
