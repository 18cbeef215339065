"""An FTP server whose LIST answers fixed lines (the forms of listing the client must read).

usage: scripted_list_server.py PORT ROOT LINES_FILE USER PASSWORD [MLSD_FILE]
  With MLSD_FILE, FEAT announces MLST and MLSD answers that file's lines ("@real": the
  folder's own entries, "@refuse": 500); without it the server knows neither command.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, root, lines_file, user, password = sys.argv[1:6]
mlsd_file = sys.argv[6] if len(sys.argv) > 6 else None


class ScriptedHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        # Every command in the log: tests check what was (and was not) sent.
        print("CMD " + line, file=sys.stderr, flush=True)
        return FTPHandler.pre_process_command(self, line, cmd, arg)

    def ftp_LIST(self, path):
        with open(lines_file, "rb") as f:
            data = f.read()
        self.push_dtp_data(data, isproducer=False, cmd="LIST")
        return path

    def ftp_MLSD(self, path):
        print("MLSD " + path, file=sys.stderr, flush=True)
        if mlsd_file == "@real":
            return FTPHandler.ftp_MLSD(self, path)
        if mlsd_file == "@refuse":
            self.respond("500 Command not understood.")
            return
        with open(mlsd_file, "rb") as f:
            data = f.read()
        self.push_dtp_data(data, isproducer=False, cmd="MLSD")
        return path


if mlsd_file is None:
    ScriptedHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
ScriptedHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", int(port)), ScriptedHandler)
server.serve_forever()
