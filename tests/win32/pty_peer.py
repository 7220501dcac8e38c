#!/usr/bin/env python3
"""Runs a Windows test program under wine against a pseudo-terminal peer.

The peer links the given COM ports of the wine prefix ($WINEPREFIX/dosdevices/comN) to
the slave side of a fresh pseudo-terminal, echoes every byte the program writes, and
hangs up (closes its side) when the program writes the hang-up marker. Its exit status
is the program's. --file-ports links further COM ports to a plain file, which the system
opens with share modes as it does on Windows (wine shares a terminal freely).

    pty_peer.py --wine WINE --ports com3 com12 [--file-ports com7] -- PROGRAM.exe [ARGS...]
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import tty

HANG_UP_MARKER = b"\xf0HANG-UP\xf0"


def link_ports(prefix, ports, target):
    links = []
    for port in ports:
        link = os.path.join(prefix, "dosdevices", port.lower())
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)
        links.append(link)
    return links


def serve(master, slave, program):
    """Echoes until the marker came or the program ended; closes the terminal on the marker."""
    seen = b""
    while program.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            continue  # no slave open at this moment
        seen = (seen + data)[-64:]
        if HANG_UP_MARKER in seen:
            os.close(master)
            os.close(slave)
            return True
        os.write(master, data)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--ports", nargs="+", required=True)
    parser.add_argument("--file-ports", nargs="*", default=[])
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = [a for a in args.program if a != "--"]
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        sys.exit("pty_peer.py: WINEPREFIX must name a prepared wine prefix")

    master, slave = os.openpty()
    tty.setraw(slave)
    links = link_ports(prefix, args.ports, os.ttyname(slave))
    plain = tempfile.NamedTemporaryFile(prefix="lumbra-port-")
    links += link_ports(prefix, args.file_ports, plain.name)
    try:
        program = subprocess.Popen([args.wine] + command)
        hung_up = serve(master, slave, program)
        status = program.wait()
        if not hung_up:
            os.close(master)
            os.close(slave)
    finally:
        for link in links:
            os.remove(link)
        plain.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
