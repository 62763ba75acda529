#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the yeshello authors
# SPDX-License-Identifier: MIT

"""A throwaway RFC 3161 time-stamping authority on 127.0.0.1, for as long as
a command runs:

    tsa.py --dir DIR [--openssl PATH] -- COMMAND...

Makes DIR/tsa.key and DIR/tsa.pem (a self-signed certificate for time
stamping, which verifiers take as the authority's root), answers time-stamp
queries over HTTP with `openssl ts -reply`, runs COMMAND with every "{url}"
in its arguments replaced by the authority's address, and exits with its
status. Nothing is left running.
"""

import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading

CONFIG = """[ tsa ]
default_tsa = authority
[ authority ]
serial = {dir}/serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
certs = {dir}/tsa.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()

    folder = os.path.abspath(options.dir)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([options.openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-days", "3650", "-subj", "/CN=yeshello throwaway time-stamping authority",
                    "-addext", "extendedKeyUsage=critical,timeStamping",
                    "-addext", "keyUsage=critical,digitalSignature",
                    "-keyout", f"{folder}/tsa.key", "-out", f"{folder}/tsa.pem"],
                   check=True, capture_output=True)
    with open(f"{folder}/serial", "w", encoding="ascii") as serial:
        serial.write("01\n")
    config = f"{folder}/openssl.cnf"
    with open(config, "w", encoding="ascii") as text:
        text.write(CONFIG.format(dir=folder))
    lock = threading.Lock()

    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):  # noqa: N802 (the name http.server calls)
            query = self.rfile.read(int(self.headers["Content-Length"]))
            with lock, tempfile.TemporaryDirectory() as scratch:
                with open(f"{scratch}/query", "wb") as out:
                    out.write(query)
                done = subprocess.run([options.openssl, "ts", "-reply", "-config", config,
                                       "-queryfile", f"{scratch}/query", "-out",
                                       f"{scratch}/reply"], capture_output=True)
                reply = b""
                if done.returncode == 0:
                    with open(f"{scratch}/reply", "rb") as answer:
                        reply = answer.read()
            if not reply:
                self.send_error(500, done.stderr.decode(errors="replace"))
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Authority)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        return subprocess.run([argument.replace("{url}", url) for argument in options.command]
                              ).returncode
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
