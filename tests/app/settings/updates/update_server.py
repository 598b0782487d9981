#!/usr/bin/env python3
"""Loopback release server for the updater's tests.

Serves the files of --root on 127.0.0.1 (https with --cert/--key) and prints its port on the
first line. A path's first segment may name a behaviour for the file that follows it:
  /stall/<f>     half the file, then silence
  /extra/<f>     the file and one byte more (announced)
  /short/<f>     one byte less (announced)
  /slow/<f>      the file in 64 KiB pieces, --slow-ms apart
  /to/<url>      a redirect to <url>
Everything else is a plain file or 404.
"""
import argparse
import http.server
import os
import ssl
import sys
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--slow-ms", type=int, default=200)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send_bytes(self, data, length=None):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data) if length is None else length))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()

        def do_GET(self):
            path = urllib.parse.unquote(self.path.split("?", 1)[0])
            parts = path.lstrip("/").split("/", 1)
            mode, rest = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
            if mode == "to":
                self.send_response(302)
                self.send_header("Location", rest)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode not in ("stall", "extra", "short", "slow"):
                mode, rest = "", path.lstrip("/")
            name = os.path.join(args.root, os.path.basename(rest))
            if not rest or not os.path.isfile(name):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(name, "rb") as f:
                data = f.read()
            if mode == "stall":
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                time.sleep(30)
            elif mode == "extra":
                self.send_bytes(data + b"x")
            elif mode == "short":
                self.send_bytes(data[:-1])
            elif mode == "slow":
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                for at in range(0, len(data), 65536):
                    self.wfile.write(data[at : at + 65536])
                    self.wfile.flush()
                    time.sleep(args.slow_ms / 1000.0)
            else:
                self.send_bytes(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
