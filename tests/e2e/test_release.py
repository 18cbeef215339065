"""End-to-end: scripts/release makes what the updater installs. With a throwaway minisign key and
a loopback https server (its own CA), the script makes this version's release and the next
version's, the first archive is unpacked into a folder of its own as a user installs it, and that
copy, running in its window, finds the second release, installs it, restarts into it, and from
then on reports the new version.

The script's build is kept in LF_RELEASE_BUILD_DIR, beside the build under test and of its type
(LF_RELEASE_BUILD_TYPE), so that the compiler cache hands it every object the two builds share:
only what the update settings and the version reach is compiled again, and the programs linked.
It embeds the suite's own UI build (LF_RELEASE_WEB), made from the same sources, instead of making
it again. The archives are stripped all the same."""
import base64
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lfdriver  # noqa: E402
from lfdriver import Display, start_app, wait_for  # noqa: E402

SOURCE = os.environ.get("LF_SOURCE_DIR", "")
BUILD = os.environ.get("LF_RELEASE_BUILD_DIR", "")
BUILD_TYPE = os.environ.get("LF_RELEASE_BUILD_TYPE", "")
WEB = os.environ.get("LF_RELEASE_WEB", "")


def run(argv, **kw):
    r = subprocess.run(argv, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (argv[0], r.returncode, r.stdout[-4000:], r.stderr[-4000:]))
    return r.stdout


def make_tls(folder):
    """A CA of its own and a server certificate for 127.0.0.1 signed by it."""
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key, csr = (os.path.join(folder, n) for n in ("server.pem", "server.key", "server.csr"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", "-new"] + ec + ["-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=lf release CA"])
    run(["openssl", "req", "-new"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext])
    return ca, cert, key


class Quiet(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def next_minor(version):
    major, minor, _ = version.split("-")[0].split(".")
    return "%s.%d.0" % (major, int(minor) + 1)


@unittest.skipUnless(SOURCE and BUILD and shutil.which("minisign") and shutil.which("openssl"),
                     "needs the source and release build folders, minisign and openssl")
class ReleaseTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lf-release-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def release(self, key, url, out, settings):
        env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4"))
        lines = run(["nice", "-n", "10", os.path.join(SOURCE, "scripts", "release"), "--key", key, "--url", url,
                     "--out", out, "--build-dir", BUILD, "--notes", "Faster imports", "--"]
                    + settings, env=env, timeout=5000).split()
        return lines[-2], lines[-1]  # the archive and the manifest

    def test_an_installed_copy_updates_itself_to_the_next_release(self):
        os.makedirs(BUILD, exist_ok=True)
        key, pub = os.path.join(self.work, "release.key"), os.path.join(self.work, "release.pub")
        run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", key])
        with open(pub, "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        ca, cert, cert_key = make_tls(self.work)

        # The server's port is compiled into both builds as their update address.
        www = os.path.join(self.work, "www")
        os.makedirs(os.path.join(www, "download"))
        server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Quiet, directory=www))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, cert_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = "https://127.0.0.1:%d/download" % server.server_address[1]
        settings = ["-DLF_UPDATE_PUBKEY=" + pubkey, "-DLF_UPDATE_ENDPOINT=" + base + "/update.json"]
        if BUILD_TYPE:
            settings.append("-DCMAKE_BUILD_TYPE=" + BUILD_TYPE)
        if WEB:
            settings.append("-DLF_WEB_PREBUILT=" + WEB)

        # This version's release, as a user downloads it.
        old_archive, old_manifest = self.release(key, base, os.path.join(self.work, "old"),
                                                 settings + ["-UCMAKE_PROJECT_lumenfold_INCLUDE"])
        with open(old_manifest) as f:
            version = json.load(f)["version"]
        new_version = next_minor(version)
        # The next release: the same sources, with project()'s version moved on as a release would.
        bump = os.path.join(BUILD, "next-version.cmake")
        with open(bump, "w") as f:
            f.write("set(PROJECT_VERSION %s)\nset(lumenfold_VERSION %s)\nset(CMAKE_PROJECT_VERSION %s)\n"
                    % ((new_version,) * 3))
        new_archive, new_manifest = self.release(key, base, os.path.join(www, "download"),
                                                 settings + ["-DCMAKE_PROJECT_lumenfold_INCLUDE=" + bump])
        self.assertEqual(os.path.basename(new_archive), "lumenfold-%s-linux-%s.tar.gz" % (new_version, os.uname().machine))
        with open(new_manifest) as f:
            manifest = json.load(f)
        target = "linux-" + os.uname().machine
        self.assertEqual((manifest["version"], manifest["notes"], manifest["platforms"][target]["url"]),
                         (new_version, "Faster imports", base + "/" + os.path.basename(new_archive)))
        run(["minisign", "-V", "-p", pub, "-m", new_archive])

        # Installed from the archive into a folder of its own: the marker, stripped programs.
        install = os.path.join(self.work, "apps", "lumenfold")
        os.makedirs(install)
        run(["tar", "-xzf", old_archive, "-C", install])
        self.assertTrue(os.path.isfile(os.path.join(install, ".lumenfold-install")))
        program = os.path.join(install, "bin", "lumenfold")
        self.assertNotIn(".symtab", run(["readelf", "-S", "-W", program]))
        self.assertTrue(os.path.isfile(os.path.join(install, "share", "applications", "com.lumen.fold.desktop")))
        old_inode = os.stat(program).st_ino

        config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(config, "com.lumen.fold"))
        with open(os.path.join(config, "com.lumen.fold", ".settings.dat"), "w") as f:
            json.dump({"autoUpdateInterval": "never"}, f)  # the test asks for the update itself
        lfdriver.LUMENFOLD = program
        env = {"SSL_CERT_FILE": ca}
        with Display() as display:
            app = start_app(display, config_home=config, env=env)
            try:
                self.assertEqual(app.invoke_in_page("plugin:app|version"), {"ok": True, "value": version})
                offer = app.invoke_in_page("plugin:updater|check", timeout=60)
                self.assertTrue(offer["ok"], offer)
                self.assertEqual((offer["value"]["version"], offer["value"]["currentVersion"]), (new_version, version))
                done = app.invoke_in_page("plugin:updater|download_and_install", {"channel": "updater-download"},
                                          timeout=300)
                self.assertEqual(done, {"ok": True, "value": None})
                # The page restarts the program, as after "Update installed successfully!".
                pid = app.pid
                # Called after the script's answer: the process is replaced while the call runs.
                app.execute("setTimeout(function () { window.__LUMENFOLD__.invoke('plugin:process|restart'); }, 200);"
                            " return true")
                # The same process now runs the new program from the same path, and opens its window.
                wait_for(lambda: os.stat("/proc/%d/exe" % pid).st_ino == os.stat(program).st_ino != old_inode,
                         timeout=120, what="the restart into the new program")
                self.assertEqual(os.readlink("/proc/%d/exe" % pid), program)
                # The old window went with the exec (the new one may get the same X id).
                wait_for(lambda: [w for w in display.windows() if w["title"] == "Lumenfold" and "width" in w],
                         timeout=60, what="the restarted program's window")
                self.assertTrue(app.alive())
            finally:
                app.quit()
            wait_for(lambda: not app.alive(), timeout=60, what="the restarted program to end")
            self.assertEqual(sorted(os.listdir(os.path.dirname(install))), ["lumenfold"])  # no staging left
            self.assertTrue(os.path.isfile(os.path.join(install, ".lumenfold-install")))

            # Started again, the updated copy says the new version, to the page and in its header.
            app = start_app(display, config_home=config, env=env)
            try:
                self.assertEqual(app.invoke_in_page("plugin:app|version"), {"ok": True, "value": new_version})
                wait_for(lambda: app.execute("var h = document.querySelector('.app-header h1');"
                                             "return h && h.textContent") == "Lumenfold v" + new_version,
                         what="the header's version")
                self.assertIsNone(app.invoke_in_page("plugin:updater|check", timeout=60)["value"])
            finally:
                app.quit()


if __name__ == "__main__":
    unittest.main()
