"""`cmake --install` into a temporary prefix, as a user would (a prefix with a blank in its name,
and a DESTDIR staging tree): the program alone on PATH and stripped, the developer tool under
libexec/lumenfold/, the desktop entry and the AppStream metadata accepted by their validators,
the icon in every size, the resources, and no update marker.

Usage: test_install.py BUILD_DIR SOURCE_DIR [unittest options]"""
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD, SOURCE = sys.argv.pop(1), sys.argv.pop(1)
APP_ID = "com.lumen.fold"
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(lumenfold VERSION ([0-9][^ )]*)", f.read()).group(1)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def sections(path):
    return subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                entry[k] = v
    return entry


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lf-install-")
        cls.prefix = os.path.join(cls.tmp, "my apps")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix, "--strip"], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_programs_where_they_belong_and_stripped(self):
        self.assertEqual(sorted(os.listdir(self.path("bin"))), ["lumenfold"])
        tool = self.path("libexec", "lumenfold", "lumenfold-invoke")
        decoder = self.path("libexec", "lumenfold", "lumenfold-decoder")
        for program in (self.path("bin", "lumenfold"), tool, decoder):
            self.assertTrue(os.access(program, os.X_OK), program)
            s = sections(program)
            self.assertNotIn(".symtab", s, program)
            self.assertNotIn(".debug_info", s, program)
        # The installed tool finds the installed resources (the change logs).
        out = subprocess.run([tool, "get_changelogs", "{}"], capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.tmp, "config")))
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertIn('"version":"%s"' % project_version(), out.stdout)
        self.assertTrue(os.path.isdir(self.path("share", "lumenfold", "changelogs")))
        # The installed tool's previews go through the installed decoder beside it.
        fixture = os.path.join(os.environ.get("LF_FIXTURES_DIR", os.path.join(SOURCE, "..", "shared", "fixtures")), "camera", "Canon.jpg")
        if os.path.exists(fixture):
            out = subprocess.run([tool, "get_image_preview", json.dumps({"path": fixture, "highRes": False})], capture_output=True,
                                 text=True, timeout=120, env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.tmp, "config")))
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            self.assertTrue(out.stdout.startswith('"data:image/jpeg;base64,'), out.stdout[:200])
        # A plain install may share its prefix with other programs: the updater must not take it.
        self.assertFalse(os.path.exists(self.path(".lumenfold-install")))

    def test_desktop_entry(self):
        path = self.path("share", "applications", APP_ID + ".desktop")
        check = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        entry = desktop_entry(path)
        program = self.path("bin", "lumenfold")
        self.assertEqual(shlex.split(entry["Exec"]), [program])  # quoted for the blank in the prefix
        self.assertEqual(entry["TryExec"], program)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertEqual(entry["Categories"], "Graphics;Photography;")
        for key in ("Name", "GenericName", "Comment", "Keywords"):
            self.assertTrue(entry.get(key), key)

    def test_appstream_metadata(self):
        path = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", path], capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with open(path) as f:
            text = f.read()
        self.assertIn("<id>%s</id>" % APP_ID, text)
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID, text)
        self.assertIn('<release version="%s" date="' % project_version(), text)

    def test_icon_in_every_size(self):
        root = self.path("share", "icons", "hicolor")
        with open(os.path.join(root, "scalable", "apps", APP_ID + ".svg")) as f:
            self.assertIn("<svg", f.read())
        for size in SIZES:
            png = os.path.join(root, "%dx%d" % (size, size), "apps", APP_ID + ".png")
            self.assertEqual(png_size(png), (size, size), png)

    def test_destdir_stages_the_same_tree(self):
        stage = os.path.join(self.tmp, "stage")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/opt/lumenfold"], check=True,
                       env=dict(os.environ, DESTDIR=stage), stdout=subprocess.DEVNULL)
        root = os.path.join(stage, "opt", "lumenfold")
        for rel in ("bin/lumenfold", "libexec/lumenfold/lumenfold-invoke", "libexec/lumenfold/lumenfold-decoder", "share/applications/%s.desktop" % APP_ID,
                    "share/metainfo/%s.metainfo.xml" % APP_ID, "share/icons/hicolor/256x256/apps/%s.png" % APP_ID,
                    "share/lumenfold/changelogs"):
            self.assertTrue(os.path.exists(os.path.join(root, rel)), rel)
        # The entry names the program where it will be, not where it was staged.
        entry = desktop_entry(os.path.join(root, "share", "applications", APP_ID + ".desktop"))
        self.assertEqual(entry["Exec"], "/opt/lumenfold/bin/lumenfold")


if __name__ == "__main__":
    unittest.main()
