#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""Authenticode signing for a build that holds no key. The release's own
half, outside the build's sandbox, runs

    signer.py serve --socket PATH --cert PEM --key PEM --epoch SECONDS [--timestamp URL] -- COMMAND...

which listens on the Unix socket PATH while COMMAND (the sandboxed build)
runs, and ends with its status; the build, for each file it signs, runs

    signer.py sign --socket PATH --file FILE

which sends the file and writes back what the signer returns: the file
signed by osslsigncode at the epoch (so the same key signs the same bytes),
time-stamped where an authority is given. The key stays with the signer,
and only the signer reaches the time-stamping authority."""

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
MAX_FILE = 256 << 20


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


def signer(options):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                _, data = receive(self.request, ">Q")
            except EOFError as error:
                return send(self.request, 1, str(error).encode())
            with tempfile.TemporaryDirectory() as work:
                unsigned, signed = os.path.join(work, "in"), os.path.join(work, "out")
                with open(unsigned, "wb") as out:
                    out.write(data)
                stamp = ["-ts", options.timestamp] if options.timestamp else []
                done = subprocess.run(
                    ["osslsigncode", "sign", "-certs", options.cert, "-key", options.key,
                     "-h", "sha256", "-time", options.epoch, "-n", "yeshello", *stamp,
                     "-in", unsigned, "-out", signed],
                    stdin=subprocess.DEVNULL, capture_output=True)
                if done.returncode != 0:
                    return send(self.request, 1, done.stdout + done.stderr)
                with open(signed, "rb") as result:
                    send(self.request, 0, result.read())
    return Handler


def serve(options):
    server = socketserver.ThreadingUnixStreamServer(options.socket, signer(options))
    os.chmod(options.socket, 0o666)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        return subprocess.run(options.command).returncode
    finally:
        server.shutdown()
        os.remove(options.socket)


def sign(options):
    with open(options.file, "rb") as data:
        unsigned = data.read(MAX_FILE + 1)
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(options.socket)
        connection.sendall(struct.pack(">Q", len(unsigned)) + unsigned)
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
    "sign": (sign, ["--socket", "--file"]),
}


def main():
    options = cli.parser(__doc__, ACTIONS)[0].parse_args()
    sys.exit(options.run(options))


if __name__ == "__main__":
    main()
