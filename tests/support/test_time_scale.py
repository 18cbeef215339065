"""The one time factor reads the same in the Python tests and in ctest's own limits."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from time_scale import factor  # noqa: E402

BUILD = os.environ.get("LF_BUILD_DIR", "")
# (LF_TEST_TIME_SCALE, the factor, e2e.window's limit from its 400 s); None: refused
CASES = [
    ("", 1.0, 400),
    ("1", 1.0, 400),
    ("2.5", 2.5, 1000),
    ("3", 3.0, 1200),
    ("1.05", 1.05, 420),
    ("0.5", 1.0, 400),
    ("x", None, None),
]


class TimeScaleTest(unittest.TestCase):
    def limits(self, text):
        env = dict(os.environ, LF_TEST_TIME_SCALE=text)
        run = subprocess.run(["ctest", "--show-only=json-v1", "-R", r"^(e2e\.window|support\.notify_standin)$"], cwd=BUILD, env=env,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            return None
        return {t["name"]: next(p["value"] for p in t["properties"] if p["name"] == "TIMEOUT")
                for t in json.loads(run.stdout)["tests"]}

    @unittest.skipUnless(BUILD, "LF_BUILD_DIR names no build folder")
    def test_the_factor_and_ctests_limits_agree(self):
        for text, want, window in CASES:
            with self.subTest(scale=text):
                if want is None:
                    self.assertRaises(ValueError, factor, text)
                    self.assertIsNone(self.limits(text))
                    continue
                self.assertEqual(factor(text), want)
                limits = self.limits(text)
                self.assertEqual(limits["e2e.window"], window)
                self.assertEqual(limits["support.notify_standin"], round(120 * want))


if __name__ == "__main__":
    unittest.main()
