"""A control-connection relay in front of a real FTP server that refuses one PASV.

usage: pasv_refusing_proxy.py PORT UPSTREAM_PORT N REPLY
  The server's Nth 227 (counted over all sessions) reaches the client as REPLY instead, or as a
  227 naming a closed port when REPLY is "closed"; after a 421 the session is closed. Data
  connections go straight to the server: the client takes the control connection's address.
"""
import socket
import sys
import threading

port, upstream, nth, reply = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()
seen = [0]


def closed_port_reply():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    p = probe.getsockname()[1]
    probe.close()
    return "227 Entering Passive Mode (127,0,0,1,%d,%d)." % (p >> 8, p & 255)


def to_server(client, server):
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            server.sendall(data)
    except OSError:
        pass
    for s in (client, server):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def to_client(client, server):
    buf = b""
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                if line.startswith(b"227 "):
                    with lock:
                        seen[0] += 1
                        mine = seen[0] == nth
                    if mine:
                        print("PASV REFUSED %d" % nth, file=sys.stderr, flush=True)
                        text = closed_port_reply() if reply == "closed" else reply
                        client.sendall(text.encode() + b"\r\n")
                        if reply.startswith("421"):
                            raise OSError("closed after 421")
                        continue
                client.sendall(line + b"\n")
    except OSError:
        pass
    for s in (client, server):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", upstream))
    threading.Thread(target=to_server, args=(client, server), daemon=True).start()
    threading.Thread(target=to_client, args=(client, server), daemon=True).start()
