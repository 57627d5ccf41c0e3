#!/usr/bin/env python3
"""Times a full start_download through the headless harness against curl -o,
unzip and md5sum doing the same work, over a generated client served from
loopback, and the start_download of a client that is already up to date.

Usage: bench_update.py HARNESS [--files N] [--mib M] [--runs R] [--work DIR]
"""
import argparse
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from sample_client import make_client, make_site  # noqa: E402


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site):
    handler = lambda *a, **k: QuietHandler(*a, directory=site, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def measure(argv, stdin_text=None, cwd=None, capture=False):
    """Wall seconds, peak RSS (KiB) and output of one command. GNU time reports the
    peak of the command itself: a child forked from Python would count Python's
    own pages as well."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                              input=stdin_text.encode() if stdin_text is not None else None,
                              stdout=subprocess.PIPE if capture else subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        if proc.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode()))
        rss = int(report.read().strip().splitlines()[-1])
    return seconds, rss, proc.stdout if capture else b""


def launcher_run(harness, folder, base_url, expect_files):
    """One start_download through a fresh copy of the harness in folder."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "launcher_harness")
    if not os.path.exists(program):
        shutil.copy2(harness, program)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    config = json.load(open(os.path.join(root, "src", "commands", "config", "launcher-config.json")))
    config["S3_CDN_URL"]["linux"] = base_url
    config["CLIENTS"]["linux"] = {"OpenGL": "brenv-bench-not-running"}  # no stray process stages the run
    config_path = os.path.join(folder, "config.json")
    with open(config_path, "w") as out:
        json.dump(config, out)
    seconds, rss, output = measure([program, "--config", config_path],
                                   stdin_text='{"id":1,"cmd":"start_download","args":{}}\n', capture=True)
    lines = [json.loads(l) for l in output.decode().splitlines() if l.strip()]
    answer = [l for l in lines if l.get("id") == 1]
    completes = [l["payload"] for l in lines if l.get("event") == "download-complete"]
    if not answer or "ok" not in answer[0] or not completes or not completes[-1]["success"]:
        sys.exit("start_download failed: %s" % (answer or lines[-3:]))
    if completes[-1]["files_downloaded"] != expect_files:
        sys.exit("unexpected completion: %s" % completes[-1])
    return seconds, rss


def peer_run(folder, base_url):
    """curl -o, md5sum of the archive, unzip, md5sum of every extracted file, in a row."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "temp"))
    archive = os.path.join(folder, "temp", "client.zip")
    steps = [
        ["curl", "-sS", "--fail", "-o", archive, base_url + "/client.zip"],
        ["md5sum", archive],
        ["unzip", "-q", "-o", archive, "-d", os.path.join(folder, "brenv")],
        ["sh", "-c", "cd brenv && find . -type f -print0 | xargs -0 md5sum > /dev/null"],
    ]
    total, peak = 0.0, 0
    for argv in steps:
        seconds, rss, _ = measure(argv, cwd=folder)
        total += seconds
        peak = max(peak, rss)
    os.remove(archive)
    return total, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("harness")
    parser.add_argument("--files", type=int, default=3200)
    parser.add_argument("--mib", type=int, default=640)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--work")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="bench-update.")
    try:
        tree, site = os.path.join(work, "tree"), os.path.join(work, "site")
        t0 = time.monotonic()
        names = make_client(tree, args.files, args.mib)
        manifest = make_site(tree, names, site)
        shutil.rmtree(tree)
        client_bytes = sum(f["size"] for f in manifest["files"].values())
        print("client: %d files, %.0f MiB; archive %.0f MiB (Deflate); generated in %.0f s"
              % (len(names), client_bytes / 2**20, manifest["archive"]["size"] / 2**20, time.monotonic() - t0))

        server, base_url = serve(site)
        subprocess.run(["curl", "-sS", "-o", "/dev/null", base_url + "/client.zip"], check=True)  # warm the cache

        launcher, peer, up_to_date = [], [], []
        for i in range(args.runs):
            folder = os.path.join(work, "launcher%d" % i)
            launcher.append(launcher_run(args.harness, folder, base_url, len(names)))
            up_to_date.append(launcher_run(args.harness, folder, base_url, 0))
            shutil.rmtree(folder)
            peer.append(peer_run(os.path.join(work, "peer"), base_url))
            shutil.rmtree(os.path.join(work, "peer"))
        server.shutdown()

        best_launcher = min(launcher)
        best_peer = min(peer)
        print("best of %d runs, loopback HTTP, %d cpus" % (args.runs, os.cpu_count()))
        print("%-44s %8.2f s   peak %6.1f MiB" % ("launcher start_download (empty client)", best_launcher[0],
                                                  max(r for _, r in launcher) / 1024))
        print("%-44s %8.2f s   peak %6.1f MiB" % ("curl -o + unzip + md5sum (in a row)", best_peer[0],
                                                  max(r for _, r in peer) / 1024))
        print("ratio peer / launcher: %.2fx (goal: above 1)" % (best_peer[0] / best_launcher[0]))
        print("launcher peak memory: %.1f MiB (goal: under 64 MiB)" % (max(r for _, r in launcher) / 1024))
        print("%-44s %8.2f s   peak %6.1f MiB" % ("launcher start_download (up to date)", min(up_to_date)[0],
                                                  max(r for _, r in up_to_date) / 1024))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
