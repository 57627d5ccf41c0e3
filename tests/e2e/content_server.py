#!/usr/bin/env python3
"""The loopback content server of the end-to-end tests, the demo and the
ready benchmark: a generated sample client (manifest.json and client.zip
under /client/<platform>/) and the news list (/launcher/news.php), on
127.0.0.1 with an ephemeral port.

  content_server.py config OUT BASE_URL
      writes a launcher configuration whose API_URL and download bases point at BASE_URL
  content_server.py serve --work DIR [--files N] [--mib M] [--rate MIB_PER_S] [--ready-file F]
      makes the client in DIR once, serves it, and writes BASE_URL to F when it listens
"""
import argparse
import http.server
import json
import os
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from sample_client import add_stand_in, make_client, make_site  # noqa: E402

PLATFORMS = ("windows", "linux", "macos")

NEWS = [
    {"type": "update", "title": "Client 2.4: the northern isles", "date": "2026-12-14",
     "link": "https://brenvik.net/news/client-2-4"},
    {"type": "event", "title": "Winter market opens on Saturday", "date": "12 Dec 2026",
     "link": "https://brenvik.net/news/winter-market"},
    {"type": "hotfix", "title": "Hotfix: ferry timetable", "date": "2026-12-09", "link": ""},
    {"type": "news", "title": "Wiki: the crafting pages are new", "date": "last week"},
]


def launcher_config(base_url, client=None):
    """The program's configuration with the content and news addresses on base_url,
    and with client as the linux client's executable when given."""
    with open(os.path.join(ROOT, "src", "config", "launcher-config.json")) as f:
        config = json.load(f)
    config["API_URL"] = base_url
    config["S3_CDN_URL"] = {p: "%s/client/%s" % (base_url, p) for p in PLATFORMS}
    if client:
        config["CLIENTS"]["linux"] = {"OpenGL": client}
    return config


def write_launcher_config(path, base_url, client=None):
    """Writes the configuration only when it changes, so builds that embed it stay up to date."""
    text = json.dumps(launcher_config(base_url, client), indent=2) + "\n"
    if os.path.exists(path) and open(path).read() == text:
        return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def build_site(work, files, mib, client=None, compression=zipfile.ZIP_DEFLATED):
    """The sample client in work/site (made once): `files` data files of about
    `mib` MiB in all, in folders, plus the stand-in named as the linux client."""
    site = os.path.join(work, "site")
    if os.path.exists(os.path.join(site, "manifest.json")):
        return site
    tree = os.path.join(work, "tree")
    names = make_client(tree, files, mib) if files else []
    clients = launcher_config("", client)["CLIENTS"]["linux"]
    names += [add_stand_in(tree, executable) for executable in clients.values()]
    names.append(add_readme(tree))
    make_site(tree, names, site, compression)
    return site


def add_readme(tree):
    rel = "docs/readme.txt"
    os.makedirs(os.path.join(tree, "docs"), exist_ok=True)
    with open(os.path.join(tree, rel), "w") as out:
        out.write("A generated sample client for the launcher's tests and demo.\n")
    return rel


class ContentServer:
    """Serves one site. Settable while it runs: `wrong_digest` (the manifest names
    a digest the archive does not have), `rate` (archive bytes per second, 0 for
    as fast as possible), `news_body` (the news answer's bytes in place of
    `news`), `news_delay` (seconds before the news is answered). `requests`
    lists every path asked for."""

    def __init__(self, site, news=NEWS, rate=0):
        self.site, self.news, self.rate = site, news, rate
        self.news_body, self.news_delay = None, 0
        self.wrong_digest = False
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append(self.path)
                owner.answer(self)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.handle_error = lambda *args: None  # a client that hangs up is no news
        self.base_url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def answer(self, request):
        path = request.path.split("?", 1)[0]
        parts = path.strip("/").split("/")
        if path == "/launcher/news.php":
            if self.news_delay:
                time.sleep(self.news_delay)
            body = self.news_body if self.news_body is not None else json.dumps(self.news).encode()
            return self.send(request, 200, body, "application/json")
        if len(parts) == 3 and parts[0] == "client" and parts[1] in PLATFORMS:
            if parts[2] == "manifest.json":
                with open(os.path.join(self.site, "manifest.json")) as f:
                    manifest = json.load(f)
                if self.wrong_digest:
                    manifest["archive"]["hash"] = "0" * 32
                return self.send(request, 200, json.dumps(manifest).encode(), "application/json")
            if parts[2] == "client.zip":
                return self.send_file(request, os.path.join(self.site, "client.zip"))
        return self.send(request, 404, b"not found\n", "text/plain")

    @staticmethod
    def send(request, status, body, content_type):
        request.send_response(status)
        request.send_header("Content-Type", content_type)
        request.send_header("Content-Length", str(len(body)))
        request.end_headers()
        request.wfile.write(body)

    def send_file(self, request, path):
        size = os.path.getsize(path)
        request.send_response(200)
        request.send_header("Content-Type", "application/zip")
        request.send_header("Content-Length", str(size))
        request.end_headers()
        start = time.monotonic()
        sent = 0
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(256 * 1024), b""):
                try:
                    request.wfile.write(block)
                except (BrokenPipeError, ConnectionResetError):
                    return
                sent += len(block)
                if self.rate:
                    ahead = sent / self.rate - (time.monotonic() - start)
                    if ahead > 0:
                        time.sleep(ahead)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    config = sub.add_parser("config")
    config.add_argument("out")
    config.add_argument("base_url")
    serve = sub.add_parser("serve")
    serve.add_argument("--work", required=True)
    serve.add_argument("--files", type=int, default=400)
    serve.add_argument("--mib", type=int, default=300)
    serve.add_argument("--rate", type=float, default=0, help="MiB per second; 0: unthrottled")
    serve.add_argument("--ready-file")
    args = parser.parse_args()
    if args.what == "config":
        write_launcher_config(args.out, args.base_url)
        return
    site = build_site(args.work, args.files, args.mib)
    server = ContentServer(site, rate=args.rate * 1024 * 1024)
    if args.ready_file:
        with open(args.ready_file + ".part", "w") as out:
            out.write(server.base_url + "\n")
        os.replace(args.ready_file + ".part", args.ready_file)
    print("serving the sample client at %s" % server.base_url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
