#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Authenticode signing for a build that holds no key. The release's own
half, outside the build's sandbox, runs

    signer.py serve --socket PATH --cert PEM --key PEM --epoch SECONDS [--timestamp URL] -- COMMAND...

which listens on the Unix socket PATH while COMMAND (the sandboxed build)
runs, and ends with its status; the build, for each file it signs, runs

    signer.py sign --socket PATH --name NAME --file FILE

which sends the file and writes back what the signer returns: the file
signed by osslsigncode at the epoch (so the same key signs the same bytes),
time-stamped where an authority is given. The key stays with the signer,
and only the signer reaches the time-stamping authority. It signs only the
release's own files, each once, by NAME (KINDS), one request at a time; a
request for anything else is refused, and the release with it."""

import contextlib
import os
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading

import cli

# yeshello.exe and its MSI are a few hundred KB.
MAX_FILE = 16 << 20
# A request: the name of the file, then its size and bytes.
REQUEST = ">32sQ"
# How long a request may take to arrive.
PATIENCE = 120


def console_program(data):
    """Whether data is a 64-bit Windows console program (PE32+, x86-64), not
    a DLL: what yeshello.exe is."""
    def field(offset, form):
        return struct.unpack_from(form, data, offset)[0] if offset + 8 <= len(data) else None
    header = field(0x3C, "<I") if data[:2] == b"MZ" else None
    if header is None or data[header:header + 4] != b"PE\0\0":
        return False
    machine, characteristics = field(header + 4, "<H"), field(header + 22, "<H")
    magic, subsystem = field(header + 24, "<H"), field(header + 24 + 68, "<H")
    return (machine == 0x8664 and characteristics & 0x2 and not characteristics & 0x2000
            and magic == 0x20B and subsystem == 3)


def msi_database(data):
    """Whether data is a compound file, as an MSI database is."""
    return data[:8] == bytes.fromhex("d0cf11e0a1b11ae1")


# What it signs: each name, what the file must be, and that in words.
KINDS = {"yeshello.exe": (console_program, "a 64-bit Windows console program"),
         "yeshello.msi": (msi_database, "a Windows Installer database")}


def send(connection, status, data):
    connection.sendall(struct.pack(">BQ", status, len(data)) + data)


def receive(connection, header):
    """Exactly header's bytes, then the payload they announce."""
    def exactly(count):
        data = bytearray()
        while len(data) < count:
            chunk = connection.recv(min(1 << 20, count - len(data)))
            if not chunk:
                raise EOFError("the connection ended early")
            data += chunk
        return bytes(data)
    fields = struct.unpack(header, exactly(struct.calcsize(header)))
    if fields[-1] > MAX_FILE:
        raise EOFError(f"{fields[-1]} bytes is more than a file to sign can be")
    return fields[:-1], exactly(fields[-1])


def refusal(name, data, signed):
    """Why a request is refused, or None."""
    if name not in KINDS:
        return f"{name[:64]!r} is not a file of the release ({', '.join(KINDS)})"
    if name in signed:
        return f"{name} was signed already: each file of the release is signed once"
    check, kind = KINDS[name]
    if not check(data):
        return f"what was sent as {name} is not {kind}"
    return None


def signer(options, signed, refused):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.settimeout(PATIENCE)
            try:
                (name,), data = receive(self.request, REQUEST)
                name = name.rstrip(b"\0").decode("utf-8", "replace")
                why = refusal(name, data, signed)
            except (EOFError, OSError) as error:
                why = f"a request that did not arrive whole ({error})"
            if why:
                refused.append(why)
                print(f"The signer refuses {why}.", file=sys.stderr, flush=True)
                with contextlib.suppress(OSError):
                    send(self.request, 1, f"refused: {why}".encode())
                return
            signed.add(name)
            with tempfile.TemporaryDirectory() as work:
                unsigned, result = os.path.join(work, "in"), os.path.join(work, "out")
                with open(unsigned, "wb") as out:
                    out.write(data)
                stamp = ["-ts", options.timestamp] if options.timestamp else []
                done = subprocess.run(
                    ["osslsigncode", "sign", "-certs", options.cert, "-key", options.key,
                     "-h", "sha256", "-time", options.epoch, "-n", "yeshello", *stamp,
                     "-in", unsigned, "-out", result],
                    stdin=subprocess.DEVNULL, capture_output=True)
                if done.returncode != 0:
                    return send(self.request, 1, done.stdout + done.stderr)
                with open(result, "rb") as output:
                    send(self.request, 0, output.read())
    return Handler


def serve(options):
    """One request at a time, while the build runs; a refused one fails the
    release, whatever the build made of it."""
    signed, refused = set(), []
    server = socketserver.UnixStreamServer(options.socket, signer(options, signed, refused))
    os.chmod(options.socket, 0o666)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        status = subprocess.run(options.command).returncode
    finally:
        server.shutdown()
        os.remove(options.socket)
    if refused:
        print(f"The release is not made: the signer refused {len(refused)} request(s) of the "
              "build (above).", file=sys.stderr)
        return status or 1
    return status


def sign(options):
    with open(options.file, "rb") as data:
        unsigned = data.read(MAX_FILE + 1)
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(options.socket)
        connection.sendall(struct.pack(REQUEST, options.name.encode(), len(unsigned)) + unsigned)
        (status,), data = receive(connection, ">BQ")
    if status:
        sys.exit(f"The signer could not sign {options.file} with YESHELLO_AUTHENTICODE_CERT and "
                 "YESHELLO_AUTHENTICODE_KEY (a PEM certificate chain and its unencrypted PEM "
                 f"key):\n{data.decode(errors='replace')}")
    with open(options.file + ".signed", "wb") as out:
        out.write(data)
    os.chmod(options.file + ".signed", os.stat(options.file).st_mode & 0o777)
    os.replace(options.file + ".signed", options.file)
    return 0


# Each action: what it runs, and its options (cli.py).
ACTIONS = {
    "serve": (serve, ["--socket", "--cert", "--key", "--epoch", "--timestamp=", "command+"]),
    "sign": (sign, ["--socket", "--name", "--file"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    sys.exit(options.run(options))


if __name__ == "__main__":
    main()
