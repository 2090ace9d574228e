#!/usr/bin/env python3
"""A local RFC 3161 time-stamp authority for the release checks: answers each POSTed
TimeStampReq (application/timestamp-query) with a TimeStampResp made by `openssl ts -reply`,
signed with the TSA certificate and key given.

    timestamp_server.py --cert TSA.pem --key TSA.key --dir DIR

Listens on 127.0.0.1 only, on a port chosen free (--port N to name one), and writes that port to
DIR/port once it accepts connections; its openssl configuration and serial file live in DIR.
SIGTERM or SIGINT ends it; --max-lifetime S ends it after S seconds (default 600) in case its
starter is gone."""

import argparse
import http.server
import os
import signal
import subprocess
import sys
import tempfile
import threading

QUERY_LIMIT = 64 * 1024

CONFIG = """\
[ tsa ]
default_tsa = tsa_config

[ tsa_config ]
dir = {dir}
serial = $dir/serial
crypto_device = builtin
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_handler(config):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length <= 0 or length > QUERY_LIMIT:
                self.send_error(400, "a time-stamp query of 1 to %d bytes is expected" % QUERY_LIMIT)
                return
            query = self.rfile.read(length)
            with tempfile.TemporaryDirectory(dir=os.path.dirname(config)) as work:
                query_file = os.path.join(work, "query.tsq")
                reply_file = os.path.join(work, "reply.tsr")
                with open(query_file, "wb") as out:
                    out.write(query)
                done = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                     "-out", reply_file],
                    capture_output=True, timeout=30)
                if done.returncode != 0 or not os.path.exists(reply_file):
                    sys.stderr.write("timestamp_server: openssl ts -reply failed:\n%s"
                                     % done.stderr.decode(errors="replace"))
                    self.send_error(500, "the time stamp could not be made")
                    return
                with open(reply_file, "rb") as reply:
                    body = reply.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            sys.stderr.write("timestamp_server: %s\n" % (format % args))

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True, help="the TSA certificate (PEM)")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--dir", required=True, help="a folder for the configuration and the port file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--max-lifetime", type=float, default=600)
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    directory = os.path.abspath(args.dir)
    with open(os.path.join(directory, "serial"), "w") as serial:
        serial.write("01\n")
    config = os.path.join(directory, "tsa.cnf")
    with open(config, "w") as out:
        out.write(CONFIG.format(dir=directory, cert=os.path.abspath(args.cert), key=os.path.abspath(args.key)))

    server = http.server.HTTPServer(("127.0.0.1", args.port), make_handler(config))
    stop = lambda *_: threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    timer = threading.Timer(args.max_lifetime, stop)
    timer.daemon = True
    timer.start()
    port_file = os.path.join(directory, "port")
    with open(port_file + ".part", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".part", port_file)
    try:
        server.serve_forever()
    finally:
        server.server_close()
        try:
            os.remove(port_file)
        except FileNotFoundError:
            pass


if __name__ == "__main__":
    main()
