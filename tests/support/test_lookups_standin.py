"""The lookups stand-in answers as the census services do: the geocoder's match, the data API's
table for the tract asked, and their refusals of a query of another shape."""
import json
import os
import sys
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standins import LookupsStandin  # noqa: E402
from time_scale import scaled  # noqa: E402

GEOCODER = "/geocoder/geographies/onelineaddress"
DATA = "/data/2024/acs/acs5"
KEY = "0123456789abcdef0123456789abcdef01234567"
GOOD = "get=B25077_001E&for=tract:310300&in=state:48++county:201&key=" + KEY


class LookupsStandinTest(unittest.TestCase):
    def setUp(self):
        self.s = LookupsStandin()
        self.addCleanup(self.s.stop)
        self.s.configure({"match": {"city": "HOUSTON", "state": "48", "county": "201", "tract": "310300"}, "median": "250000"})

    def get(self, path, query):
        try:
            with urllib.request.urlopen(self.s.url(path + "?" + query), timeout=scaled(10)) as r:
                return r.status, r.headers["Content-Type"], r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.headers["Content-Type"], e.read().decode()

    def test_census_data_queries(self):
        cases = [
            ("the query this program sends", GOOD, 200, None),
            ("without a key", "get=B25077_001E&for=tract:310300&in=state:48++county:201&key=", 200, None),
            ("one plus sign in `in`", GOOD.replace("++", "+"), 400, "error: unknown/unsupported geography hierarchy"),
            ("an encoded plus", GOOD.replace("++", "%2B%2B"), 400, "error: unknown/unsupported geography hierarchy"),
            ("the county before the state", "get=B25077_001E&for=tract:310300&in=county:201++state:48&key=" + KEY, 400,
             "error: unknown/unsupported geography hierarchy"),
            ("a short tract", GOOD.replace("tract:310300", "tract:3103"), 400, "error: unknown/unsupported geography hierarchy"),
            ("a three-digit state", GOOD.replace("state:48", "state:048"), 400, "error: unknown/unsupported geography hierarchy"),
            ("no `for`", "get=B25077_001E&in=state:48++county:201&key=" + KEY, 400, "error: unknown/unsupported geography hierarchy"),
            ("no `get`", "for=tract:310300&in=state:48++county:201", 400, "error: missing 'get' parameter"),
            ("another variable", GOOD.replace("B25077_001E", "B25077_002E"), 400, "error: error: unknown variable 'B25077_002E'"),
            ("a second key", GOOD + "&key=x", 400, "error: Invalid query: key"),
            ("a malformed key", GOOD.replace(KEY, "not-a-key"), 400, None),
        ]
        for what, query, status, text in cases:
            with self.subTest(what):
                got = self.get(DATA, query)
                self.assertEqual(got[0], status, got)
                if text is not None:
                    self.assertEqual(got[2], text)
        table = json.loads(self.get(DATA, GOOD.replace("310300", "100000").replace("201", "157"))[2])
        self.assertEqual(table, [["B25077_001E", "state", "county", "tract"], ["250000", "48", "157", "100000"]])
        self.assertIn("Invalid Key", self.get(DATA, GOOD.replace(KEY, "not-a-key"))[2])
        self.assertEqual(self.s.requests(DATA)[0]["raw_query"], GOOD)

    def test_geocoder_queries(self):
        good = "address=1%20Main%20St&benchmark=Public_AR_Current&vintage=Current_Current&format=json"
        status, _, body = self.get(GEOCODER, good)
        self.assertEqual(status, 200)
        match = json.loads(body)["result"]["addressMatches"][0]
        self.assertEqual(match["geographies"]["Census Tracts"][0]["TRACT"], "310300")
        for what, query in [("no benchmark", "address=1%20Main%20St&vintage=Current_Current&format=json"),
                            ("no vintage", "address=1%20Main%20St&benchmark=Public_AR_Current&format=json"),
                            ("an empty address", "address=%20&benchmark=Public_AR_Current&vintage=Current_Current&format=json")]:
            with self.subTest(what):
                status, ctype, body = self.get(GEOCODER, query)
                self.assertEqual((status, json.loads(body)["status"]), (400, "400"))
                self.assertTrue(json.loads(body)["errors"])


if __name__ == "__main__":
    unittest.main()
