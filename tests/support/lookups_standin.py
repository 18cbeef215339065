#!/usr/bin/python3
"""Stand-in for the census geocoder, the census ACS data API and the client-gallery pages.

Usage: lookups_standin.py LOG
Listens on two free ports of 127.0.0.1 (plain http) and prints "SERVICE ELSEWHERE" on its first
line. The service port answers everything below; the elsewhere port only plays another host
(routes as below), so that a test sees whether anything was asked of it. Every request is
appended to LOG as one JSON line: port ("service" or "elsewhere"), method, path, the raw query
text exactly as received, and the User-Agent header (null when none was sent).

  GET /geocoder/geographies/onelineaddress   the geocoder's JSON answer for `match`
  GET /data/2024/acs/acs5                    the ACS table for `median`, for the tract asked
  GET|HEAD any other path                    `routes`, else 404

Both services refuse a query of another shape, as they do: the geocoder without benchmark,
vintage or an address (400 and {"errors": [...], "status": "400"}); the data API unless the
query asks get=B25077_001E for=tract:TTTTTT in=state:SS++county:CCC, the two predicates of `in`
joined by the two plus signs this program writes, with `key` empty or 40 hexadecimal
characters (400 and the API's "error: ..." text; a malformed key gets its "Invalid Key" page).

POST /standin/config (service port) with a JSON object changes the behaviour (keys merge):
  match          {"city", "state", "county", "tract"}: one address match; null: no match
  geocode_status status of the geocoder's answer (default 200)
  geocode_raw    a text sent as the geocoder's body instead of the built answer
  median         the first cell of the value row (a string, or JSON null)
  census_status  status of the data API's answer (default 200)
  census_raw     a text sent as the data API's body instead of the built table
  routes         {path: {"status", "headers": {name: value}, "body"}} for both ports
"""
import http.server
import json
import re
import sys
import threading
import urllib.parse

log_path = sys.argv[1]
lock = threading.Lock()
config = {"match": None, "geocode_status": 200, "geocode_raw": None, "median": None,
          "census_status": 200, "census_raw": None, "routes": {}}


def geocoder_answer(address, match):
    matches = []
    if match:
        matches.append({
            "matchedAddress": address.upper(),
            "coordinates": {"x": -95.36, "y": 29.76},
            "tigerLine": {"side": "L", "tigerLineId": "76226155"},
            "addressComponents": {"city": match.get("city"), "state": "TX", "zip": "77002",
                                  "streetName": "MAIN", "suffixType": "ST"},
            "geographies": {
                "Census Tracts": [{"TRACT": match.get("tract"), "STATE": match.get("state"),
                                   "COUNTY": match.get("county"), "NAME": "Census Tract"}],
                "States": [{"GEOID": match.get("state"), "STUSAB": "TX", "NAME": "Texas"}],
                "Counties": [{"COUNTY": match.get("county"), "STATE": match.get("state"),
                              "NAME": "County"}],
            },
        })
    return {"result": {"input": {"address": {"address": address},
                                 "benchmark": {"benchmarkName": "Public_AR_Current"},
                                 "vintage": {"vintageName": "Current_Current"}},
                       "addressMatches": matches}}


CENSUS_VARIABLE = "B25077_001E"


def census_refusal(query):
    """None for a query the data API answers, else (status, content type, body) of its refusal."""
    pairs = [p.partition("=") for p in query.split("&") if p]
    fields = {}
    for name, eq, value in pairs:
        if not eq or name in fields:
            return 400, "text/plain;charset=utf-8", "error: Invalid query: %s" % name
        fields[name] = value
    if "get" not in fields:
        return 400, "text/plain;charset=utf-8", "error: missing 'get' parameter"
    if fields["get"] != CENSUS_VARIABLE:
        return 400, "text/plain;charset=utf-8", "error: error: unknown variable '%s'" % urllib.parse.unquote(fields["get"])
    if not re.fullmatch(r"tract:\d{6}", fields.get("for", "")) or not re.fullmatch(r"state:\d{2}\+\+county:\d{3}", fields.get("in", "")):
        return 400, "text/plain;charset=utf-8", "error: unknown/unsupported geography hierarchy"
    unknown = set(fields) - {"get", "for", "in", "key"}
    if unknown:
        return 400, "text/plain;charset=utf-8", "error: unknown predicate variable: '%s'" % sorted(unknown)[0]
    if fields.get("key", "") and not re.fullmatch(r"[0-9a-f]{40}", fields["key"]):
        return 400, "text/html", "<html><head><title>Invalid Key</title></head><body><p>A valid <em>key</em> must be included with each data API request.</p></body></html>"
    return None


def geocoder_refusal(query):
    fields = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
    errors = []
    if not fields.get("address", "").strip():
        errors.append("Address cannot be empty and cannot exceed 100 characters")
    if fields.get("benchmark") is None:
        errors.append("Benchmark must be provided")
    if fields.get("vintage") is None:
        errors.append("Vintage must be provided")
    if fields.get("format", "html") not in ("json", "html"):
        errors.append("Format must be json or html")
    return {"errors": errors, "status": "400"} if errors else None


def make_handler(port_name):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def record(self):
            path, _, query = self.path.partition("?")
            entry = {"port": port_name, "method": self.command, "path": path, "raw_query": query,
                     "user_agent": self.headers.get("User-Agent")}
            with lock, open(log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")
            return path, query

        def send(self, status, body=b"", ctype=None, headers=None):
            self.send_response(status)
            if ctype:
                self.send_header("Content-Type", ctype)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length)
            if port_name == "service" and self.path == "/standin/config":
                with lock:
                    config.update(json.loads(data))
                return self.send(200, b"{}", "application/json")
            self.record()
            self.send(404)

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            path, query = self.record()
            with lock:
                cfg = json.loads(json.dumps(config))
            if port_name == "service" and path == "/geocoder/geographies/onelineaddress":
                address = dict(urllib.parse.parse_qsl(query)).get("address", "")
                refused = geocoder_refusal(query)
                if refused:
                    return self.send(400, json.dumps(refused).encode(), "application/json")
                if cfg["geocode_raw"] is not None:
                    body = cfg["geocode_raw"].encode()
                else:
                    body = json.dumps(geocoder_answer(address, cfg["match"])).encode()
                return self.send(cfg["geocode_status"], body, "application/json")
            if port_name == "service" and path == "/data/2024/acs/acs5":
                refused = census_refusal(query)
                if refused:
                    return self.send(refused[0], refused[2].encode(), refused[1])
                if cfg["census_raw"] is not None:
                    body = cfg["census_raw"].encode()
                else:
                    fields = dict(p.partition("=")[::2] for p in query.split("&"))
                    state, county = fields["in"].replace("state:", "").split("++county:")
                    table = [[CENSUS_VARIABLE, "state", "county", "tract"],
                             [cfg["median"], state, county, fields["for"][len("tract:"):]]]
                    body = json.dumps(table).encode()
                return self.send(cfg["census_status"], body, "application/json;charset=utf-8")
            route = cfg["routes"].get(path)
            if route is None:
                return self.send(404, b"not found", "text/plain")
            self.send(route.get("status", 200), route.get("body", "").encode(), "text/html; charset=utf-8",
                      route.get("headers"))

    return Handler


servers = []
for name in ("service", "elsewhere"):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(name))
    server.daemon_threads = True
    servers.append(server)
for server in servers[1:]:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print(servers[0].server_address[1], servers[1].server_address[1], flush=True)
servers[0].serve_forever()
