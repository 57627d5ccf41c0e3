#!/usr/bin/env python3
"""Runs a command beside a TLS server on 127.0.0.1 (named localhost) that answers every request with "ok".

    tls_server.py CERT KEY COMMAND...

The server's address is handed to the command as LAUNCHER_TLS_TEST_URL; the exit code is the command's.
It serves the Windows TLS tests, which run under Wine and so cannot host an OpenSSL server themselves.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading


class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


def main():
    cert, key, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answer)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, LAUNCHER_TLS_TEST_URL=f"https://localhost:{server.server_address[1]}/")
    try:
        return subprocess.run(command, env=env, timeout=300).returncode
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
