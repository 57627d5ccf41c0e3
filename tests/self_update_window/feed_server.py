#!/usr/bin/env python3
"""A loopback https server for the launcher's update feed and package.

Serves the files under ROOT, writes the port it listens on to PORT_FILE once it is
ready, and appends "<method> <path> <status>" for every request to LOG_FILE. Bodies
go out at about 640 KiB/s, so that a player-sized package shows its progress.
Usage: feed_server.py ROOT CERT KEY PORT_FILE LOG_FILE
"""
import functools
import http.server
import os
import ssl
import sys
import time

CHUNK = 64 * 1024
PAUSE = 0.1  # seconds between chunks


class FeedHandler(http.server.SimpleHTTPRequestHandler):
    log_path = None

    def log_request(self, code="-", size="-"):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} {code}\n")

    def copyfile(self, source, outputfile):
        while chunk := source.read(CHUNK):
            outputfile.write(chunk)
            outputfile.flush()
            time.sleep(PAUSE)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def main():
    root, cert, key, port_file, log_file = sys.argv[1:6]
    FeedHandler.log_path = log_file
    handler = functools.partial(FeedHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".part", "w", encoding="utf-8") as out:
        out.write(str(server.server_address[1]))
    # Renamed into place, so a reader never sees a half-written port.
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
