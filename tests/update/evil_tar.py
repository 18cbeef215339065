#!/usr/bin/python3
"""Writes a tar.gz install archive with one unsafe member, for the installer tests.

Usage: evil_tar.py OUT KIND OUTSIDE
Every archive starts with a proper tree (marker, bin/lumenfold) so that unpacking has begun before
the unsafe member comes; OUTSIDE is a path outside the staging folder that must stay untouched.
"""
import io
import sys
import tarfile

out, kind, outside = sys.argv[1:4]


def add_file(tar, name, data=b"x", mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    tar.addfile(info, io.BytesIO(data))


def add(tar, name, type_, linkname="", mode=0o755):
    info = tarfile.TarInfo(name)
    info.type = type_
    info.linkname = linkname
    info.mode = mode
    tar.addfile(info)


with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
    add(tar, "./", tarfile.DIRTYPE)
    add_file(tar, "./.lumenfold-install", b"")
    add_file(tar, "./bin/lumenfold", b"#!/bin/sh\n", 0o755)
    if kind == "absolute":
        add_file(tar, outside, b"evil")
    elif kind == "dotdot":
        add_file(tar, "./bin/../../" + outside.rsplit("/", 1)[1], b"evil")
    elif kind == "symlink-absolute":
        add(tar, "./lib", tarfile.SYMTYPE, outside)
    elif kind == "symlink-up":
        add(tar, "./share/up", tarfile.SYMTYPE, "../../x")
    elif kind == "symlink-chain":
        # "here" leads to the top; "../x" from there is outside although "here/../x" looks inside.
        add(tar, "./bin/here", tarfile.SYMTYPE, "..")
        add(tar, "./bin/esc", tarfile.SYMTYPE, "here/../x")
    elif kind == "write-through-link":
        # Relative, so it is only judged once the tree is complete: the write must fail first.
        add(tar, "./out", tarfile.SYMTYPE, "../" * 12 + outside.rsplit("/", 1)[0].lstrip("/"))
        add_file(tar, "./out/" + outside.rsplit("/", 1)[1], b"evil")
    elif kind == "hardlink-outside":
        add(tar, "./hard", tarfile.LNKTYPE, "../x")
    elif kind == "hardlink-absolute":
        add(tar, "./hard", tarfile.LNKTYPE, outside)
    elif kind == "hardlink-to-link":
        add(tar, "./share/deep/up", tarfile.SYMTYPE, "../../bin")
        add(tar, "./up2", tarfile.LNKTYPE, "./share/deep/up")
    elif kind == "fifo":
        add(tar, "./pipe", tarfile.FIFOTYPE)
    elif kind == "device":
        info = tarfile.TarInfo("./dev")
        info.type = tarfile.CHRTYPE
        info.devmajor, info.devminor = 1, 3
        tar.addfile(info)
    elif kind == "duplicate":
        add_file(tar, "./bin/lumenfold", b"second", 0o755)
    else:
        raise SystemExit("unknown kind " + kind)
