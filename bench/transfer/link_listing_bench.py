#!/usr/bin/python3
"""A folder of links listed by us beside a folder of as many files, over vsftpd and sshd.

Run by hand as root from the repository after a build:
    /usr/bin/python3 bench/transfer/link_listing_bench.py [--entries 2000] [--runs 5]
Makes a folder `files` of --entries files and a folder `links` of as many links, each to one
of those files (`../files/IMG_n.jpg`), starts vsftpd (LIST shows each link and its target)
and sshd (the listing marks links, their targets unknown) on loopback as the tests run them,
then, the two folders taking turns and each round starting with the other one, times
    lumenfold-invoke connect_ftp ... list_ftp_files {"path": FOLDER}
with curl's raw LIST of the files folder beside it (the outside tool, same run), and prints
every run, the medians, links / files and ours / curl. Goal: links within 2x files.
"""
import argparse, os, socket, statistics, subprocess, sys, tempfile, time

USER, PASSWORD = "lfxfer", "Secr3t-pw"
HOME = "/var/tmp/lfxfer-home"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INVOKE = os.environ.get("LF_INVOKE") or os.path.join(REPO, "build", "lumenfold-invoke")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def wait_port(port):
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close(); return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"port {port} did not open")


def ensure_user():
    if subprocess.run(["id", USER], capture_output=True).returncode != 0:
        os.makedirs(HOME, exist_ok=True)
        subprocess.run(["useradd", "-M", "-d", HOME, "-s", "/bin/bash", USER], check=True)
    subprocess.run(["chpasswd"], input=f"{USER}:{PASSWORD}\n", text=True, check=True)


def timed(argv, want):
    start = time.perf_counter()
    r = subprocess.run(argv, capture_output=True, text=True)
    secs = time.perf_counter() - start
    if r.returncode != 0 or (want is not None and r.stdout.count('"is_dir":false') != want):
        sys.exit(f"{argv[0]} failed ({r.returncode}):\n{r.stdout[-1000:]}{r.stderr[-1000:]}")
    return secs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--entries", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    ensure_user()
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        root = os.path.join(tmp, "root")
        os.makedirs(os.path.join(root, "files")); os.makedirs(os.path.join(root, "links"))
        for i in range(a.entries):
            with open(os.path.join(root, "files", f"IMG_{i:05d}.jpg"), "wb") as f:
                f.write(b"x" * (1000 + i))
            os.symlink(f"../files/IMG_{i:05d}.jpg", os.path.join(root, "links", f"L_{i:05d}.jpg"))
        subprocess.run(["chown", "-hR", USER, root], check=True)
        procs = []
        try:
            ftp_port, ssh_port = free_port(), free_port()
            os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
            conf = os.path.join(tmp, "vsftpd.conf")
            with open(conf, "w") as f:
                f.write(f"listen=YES\nlisten_address=127.0.0.1\nlisten_port={ftp_port}\nbackground=NO\nlocal_enable=YES\n"
                        f"write_enable=YES\nanonymous_enable=NO\nlocal_root={root}\nchroot_local_user=YES\n"
                        "allow_writeable_chroot=YES\nseccomp_sandbox=NO\npam_service_name=vsftpd\nsyslog_enable=NO\n")
            procs.append(subprocess.Popen(["/usr/sbin/vsftpd", conf]))
            key = os.path.join(tmp, "host_ed25519")
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
            sconf = os.path.join(tmp, "sshd_config")
            with open(sconf, "w") as f:
                f.write(f"ListenAddress 127.0.0.1\nHostKey {key}\nPidFile {tmp}/sshd.pid\nPasswordAuthentication yes\n"
                        f"KbdInteractiveAuthentication no\nPubkeyAuthentication no\nUsePAM no\nPermitRootLogin no\n"
                        f"StrictModes no\nAllowUsers {USER}\nSubsystem sftp internal-sftp\n")
            os.makedirs("/run/sshd", exist_ok=True)
            procs.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", sconf, "-p", str(ssh_port)]))
            wait_port(ftp_port); wait_port(ssh_port)
            home = os.path.join(tmp, "home"); os.makedirs(os.path.join(home, ".ssh"))
            pub = open(key + ".pub").read().split()
            with open(os.path.join(home, ".ssh", "known_hosts"), "w") as f:
                f.write(f"[127.0.0.1]:{ssh_port} {pub[0]} {pub[1]}\n")
            os.environ["HOME"] = home
            rows = {}
            for proto, port, base in (("plain", ftp_port, ""), ("sftp", ssh_port, root)):
                connect = ('{"host":"127.0.0.1","port":%d,"username":"%s","password":"%s","tlsMode":"%s"}'
                           % (port, USER, PASSWORD, proto))
                cmd = lambda folder: [INVOKE, "connect_ftp", connect, "list_ftp_files", '{"path":"%s/%s"}' % (base, folder)]
                tools = [("files", cmd("files"), a.entries), ("links", cmd("links"), a.entries)]
                if proto == "plain":
                    tools.append(("curl", ["curl", "-s", "--disable-epsv", f"ftp://{USER}:{PASSWORD}@127.0.0.1:{ftp_port}/files/",
                                           "-o", "/dev/null"], None))
                times = {name: [] for name, _, _ in tools}
                for run in range(a.runs):
                    order = tools if run % 2 == 0 else list(reversed(tools))
                    for name, argv, want in order:
                        secs = timed(argv, want)
                        times[name].append(secs)
                        print(f"{proto:5} run {run + 1} {name:5}: {secs * 1000:7.1f} ms", flush=True)
                rows[proto] = {k: statistics.median(v) for k, v in times.items()}
        finally:
            for p in procs:
                p.kill(); p.wait()
    cores = ",".join(map(str, sorted(os.sched_getaffinity(0))))
    print(f"\n{a.entries:,} entries a folder, {a.runs} interleaved runs on cores {cores}, load {os.getloadavg()[0]:.1f}")
    for proto, m in rows.items():
        line = f"{proto:5}: files {m['files'] * 1000:.1f} ms, links {m['links'] * 1000:.1f} ms, links / files {m['links'] / m['files']:.2f} x"
        if "curl" in m:
            line += f"; curl raw LIST of files {m['curl'] * 1000:.1f} ms, ours (files) / curl {m['files'] / m['curl']:.2f} x"
        print(line + "  (goal: links / files <= 2)")


if __name__ == "__main__":
    main()
