#!/usr/bin/python3
"""Stand-in for the census geocoder, the census ACS data API and the client-gallery pages.

Usage: lookups_standin.py LOG
Listens on two free ports of 127.0.0.1 (plain http) and prints "SERVICE ELSEWHERE" on its first
line. The service port answers everything below; the elsewhere port only plays another host
(routes as below), so that a test sees whether anything was asked of it. Every request is
appended to LOG as one JSON line: port ("service" or "elsewhere"), method, path, the raw query
text exactly as received, and the User-Agent header (null when none was sent).

  GET /geocoder/geographies/onelineaddress   the geocoder's JSON answer for `match`
  GET /data/2024/acs/acs5                    the ACS table for `median`
  GET|HEAD any other path                    `routes`, else 404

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
                if cfg["geocode_raw"] is not None:
                    body = cfg["geocode_raw"].encode()
                else:
                    body = json.dumps(geocoder_answer(address, cfg["match"])).encode()
                return self.send(cfg["geocode_status"], body, "application/json")
            if port_name == "service" and path == "/data/2024/acs/acs5":
                if cfg["census_raw"] is not None:
                    body = cfg["census_raw"].encode()
                else:
                    table = [["B25077_001E", "state", "county", "tract"], [cfg["median"], "48", "201", "310300"]]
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
