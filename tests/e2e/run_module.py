"""Runs one test module as `python3 -m unittest -v MODULE` does, and exits with SKIPPED when
every test in it was skipped, so that ctest counts the run as not run rather than passed.

`--own-network` first moves the run into a network namespace of its own with only a loopback:
the sign-in receiver listens on one fixed port, and runs that sign in (of this suite or of a
second copy beside it) then never meet on it."""
import ctypes
import fcntl
import socket
import struct
import sys
import unittest

SKIPPED = 77
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def own_network():
    """A fresh network namespace with its loopback up; False where the machine does not allow it."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        req = struct.pack("16sh14x", b"lo", 0)
        flags = struct.unpack("16sh14x", fcntl.ioctl(s, SIOCGIFFLAGS, req))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh14x", b"lo", flags | IFF_UP))
    return True


def main():
    args = sys.argv[1:]
    if args[:1] == ["--own-network"]:
        args = args[1:]
        if not own_network():
            print("no network namespace of its own here: the run shares the machine's loopback", file=sys.stderr)
    program = unittest.main(module=None, argv=["unittest", "-v"] + args, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)


if __name__ == "__main__":
    main()
