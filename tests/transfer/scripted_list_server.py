"""An FTP server whose LIST answers fixed lines (the UNIX and DOS forms the client must read).

usage: scripted_list_server.py PORT ROOT LINES_FILE USER PASSWORD
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, root, lines_file, user, password = sys.argv[1:6]


class ScriptedHandler(FTPHandler):
    def ftp_LIST(self, path):
        with open(lines_file, "rb") as f:
            data = f.read()
        self.push_dtp_data(data, isproducer=False, cmd="LIST")
        return path


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
ScriptedHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", int(port)), ScriptedHandler)
server.serve_forever()
