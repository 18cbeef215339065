"""pyftpdlib as a client's server runs it, for the transfer tests.

usage: pyftpd_server.py PORT ROOT USER PASSWORD [tls=CERT_PEM]
  tls=CERT_PEM  explicit FTPS (AUTH TLS) required on the control and the data connections
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, root, user, password = sys.argv[1:5]
opts = dict((a.split("=", 1) + [""])[:2] for a in sys.argv[5:])

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler = FTPHandler
if "tls" in opts:
    from pyftpdlib.handlers import TLS_FTPHandler

    handler = TLS_FTPHandler
    handler.certfile = opts["tls"]
    handler.tls_control_required = True
    handler.tls_data_required = True
handler.authorizer = authorizer
FTPServer(("127.0.0.1", int(port)), handler).serve_forever()
