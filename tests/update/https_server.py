#!/usr/bin/python3
"""Loopback HTTPS file server for the updater tests.

Usage: https_server.py ROOT CERT KEY
Serves ROOT on 127.0.0.1 at a free port and prints the port on its first line. Paths under
/nolength/ are answered without a Content-Length (the body ends when the connection closes);
paths under /to-http/ are redirected to plain http.
"""
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/to-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:1/" + self.path[len("/to-http/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not self.path.startswith("/nolength/"):
            return super().do_GET()
        path = os.path.join(root, self.path[len("/nolength/"):].lstrip("/"))
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        for i in range(0, len(data), 4096):
            self.wfile.write(data[i:i + 4096])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
