"""An FTP server that misbehaves on purpose, for the transfer tests.

usage: fault_ftp_server.py PORT ROOT USER PASSWORD [drop=N] [nologin] [norest] [nosize] [deny=WORD] [list=FILE]
  drop=N     the first STOR's data connection is reset after N bytes
  nologin    after that drop, every log-in is refused with 530
  norest     REST is refused
  nosize     SIZE is refused
  deny=WORD  STOR of a name holding WORD is refused with 550
  list=FILE  LIST answers the lines of FILE (and the server knows no MLST or MLSD)
  liststall  LIST sends the first line of FILE, holds the data connection a second, then resets it
  listflood  LIST never ends
  cwdloop    every CWD is accepted and stays in the current folder, so each folder holds itself again
  blind      with cwdloop, PWD answers the path of the last CWD and MLSD gives no unique fact, so
             nothing tells the real folder
  size=N     SIZE answers N for every file, whatever its real size
  pasv=N     the Nth PASV (counted over all sessions; "all": every one) is answered with
             pasvreply=TEXT, or with a 227 naming a closed port when TEXT is "closed"; after a
             421 the server closes the control connection
"""
import socket
import struct
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

port, root, user, password = sys.argv[1:5]
opts = dict((a.split("=", 1) + [""])[:2] for a in sys.argv[5:])
state = {"dropped": False, "pasv": 0}


class FaultDTP(DTPHandler):
    def handle_read(self):
        DTPHandler.handle_read(self)
        limit = int(opts.get("drop", "0") or 0)
        if limit and not state["dropped"] and self.tot_bytes_received >= limit:
            state["dropped"] = True
            if self.file_obj is not None:
                self.file_obj.flush()
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            # The client may have handed everything to its socket already: tell it at once.
            self._resp = ("426 Data connection reset; transfer aborted.", lambda *a, **k: None)
            self.close()

    handle_read_event = handle_read


class Flood:
    line = b"-rw-r--r--    1 ftp      ftp             1 Jan 01  2024 endless.jpg\r\n" * 1024

    def more(self):
        return self.line


class FaultHandler(FTPHandler):
    def __init__(self, *args, **kwargs):
        FTPHandler.__init__(self, *args, **kwargs)
        if "blind" in opts:
            self._current_facts = [f for f in self._current_facts if f != "unique"]

    dtp_handler = FaultDTP

    def ftp_REST(self, line):
        print("REST " + line, file=sys.stderr, flush=True)
        if "norest" in opts:
            self.respond("502 REST not implemented.")
            return
        return FTPHandler.ftp_REST(self, line)

    def ftp_SIZE(self, path):
        if "nosize" in opts:
            print("SIZE REFUSED", file=sys.stderr, flush=True)
            self.respond("550 SIZE not allowed.")
            return
        if "size" in opts:
            self.respond("213 " + opts["size"])
            return
        return FTPHandler.ftp_SIZE(self, path)

    def ftp_CWD(self, path):
        if "cwdloop" in opts:
            self._echo = self.fs.fs2ftp(path)
            self.respond('250 "%s" is the current directory.' % self._echo)
            return path
        return FTPHandler.ftp_CWD(self, path)

    def ftp_PWD(self, line):
        if "blind" in opts and getattr(self, "_echo", None):
            self.respond('257 "%s" is the current directory.' % self._echo.replace('"', '""'))
            return
        return FTPHandler.ftp_PWD(self, line)

    def ftp_PASV(self, line):
        state["pasv"] += 1
        which = opts.get("pasv")
        if which and (which == "all" or int(which) == state["pasv"]):
            reply = opts.get("pasvreply", "500 OOPS: vsf_sysutil_bind")
            print("PASV REFUSED %d" % state["pasv"], file=sys.stderr, flush=True)
            if reply == "closed":
                probe = socket.socket()
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
                probe.close()
                self.respond("227 Entering passive mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))
            elif reply.startswith("421"):
                self.respond(reply)
                self.close_when_done()
            else:
                self.respond(reply)
            return
        return FTPHandler.ftp_PASV(self, line)

    def ftp_STOR(self, file, mode="w"):
        word = opts.get("deny")
        if word and word in file:
            self.respond("550 Permission denied.")
            return
        return FTPHandler.ftp_STOR(self, file, mode)

    _stall_first = None

    def _on_dtp_connection(self):
        FTPHandler._on_dtp_connection(self)
        if self._stall_first is not None:
            self._start_stall()

    def _start_stall(self):
        channel = self.data_channel
        channel.push(self._stall_first)
        self._stall_first = None

        def reset():
            if channel._closed:
                return
            channel.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            channel._resp = ("426 Data connection reset; transfer aborted.", lambda *a, **k: None)
            channel.close()

        self.ioloop.call_later(1.0, reset)

    def ftp_LIST(self, path):
        if "listflood" in opts:
            self.push_dtp_data(Flood(), isproducer=True, cmd="LIST")
            return path
        if "liststall" in opts:
            with open(opts["list"], "rb") as f:
                self._stall_first = f.readline()
            if self.data_channel is None:
                self.respond("150 File status okay. About to open data connection.")
            else:
                self.respond("125 Data connection already open. Transfer starting.")
                self._start_stall()
            return path
        if "list" not in opts:
            return FTPHandler.ftp_LIST(self, path)
        with open(opts["list"], "rb") as f:
            data = f.read()
        self.push_dtp_data(data, isproducer=False, cmd="LIST")
        return path


class FaultAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if "nologin" in opts and state["dropped"]:
            print("LOGIN REFUSED", file=sys.stderr, flush=True)
            raise AuthenticationFailed("Login incorrect.")
        return DummyAuthorizer.validate_authentication(self, username, password, handler)


if "list" in opts:
    FaultHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

authorizer = FaultAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FaultHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", int(port)), FaultHandler)
server.serve_forever()
