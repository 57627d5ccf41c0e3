#!/usr/bin/env python3
"""Times start_download of a generated client through the Windows build of the
headless harness under Wine, served from loopback: the wall time of each run
and the launcher's own phase times (extraction writes every client file).

Usage: bench_update_wine.py HARNESS_EXE [--files N] [--mib M] [--runs R] [--work DIR]

HARNESS_EXE is build/windows/tests/harness/launcher_harness.exe of
scripts/windows/test.sh; WINEPREFIX and the other Wine settings come from the
environment. The client folder lies beside the copy of the harness in DIR, so
DIR decides the disk that is written.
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

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "tests", "support"))
from sample_client import make_client, make_site  # noqa: E402


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def windows_path(path):
    """A Linux path as Wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def one_run(harness, folder, config, expect_files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    program = os.path.join(folder, "launcher_harness.exe")
    shutil.copy2(harness, program)
    config_path = os.path.join(folder, "config.json")
    with open(config_path, "w") as out:
        json.dump(config, out)
    phase_log = os.path.join(folder, "phases.log")
    env = dict(os.environ, BRENVIK_PHASE_LOG=windows_path(phase_log))
    start = time.monotonic()
    proc = subprocess.run(["wine", program, "--config", windows_path(config_path)], cwd=folder, env=env,
                          input=b'{"id":1,"cmd":"start_download","args":{}}\n', capture_output=True)
    wall = time.monotonic() - start
    lines = [json.loads(l) for l in proc.stdout.decode(errors="replace").splitlines() if l.startswith("{")]
    completes = [l["payload"] for l in lines if l.get("event") == "download-complete"]
    if not completes or not completes[-1]["success"] or completes[-1]["files_downloaded"] != expect_files:
        sys.exit("start_download failed: %s\n%s" % (completes, proc.stderr.decode(errors="replace")[-2000:]))
    phases = {}
    if os.path.exists(phase_log):
        for line in open(phase_log):
            name, seconds, _cpu = line.rstrip("\n").rsplit(" ", 2)
            phases[name] = phases.get(name, 0.0) + float(seconds)
    shutil.rmtree(folder)
    return wall, phases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("harness")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--mib", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="bench-update-wine.")
    site = os.path.join(work, "site")
    stamp = os.path.join(work, "site.client")
    wanted = "%d files %d MiB\n" % (args.files, args.mib)
    if not (os.path.exists(stamp) and open(stamp).read() == wanted):
        shutil.rmtree(site, ignore_errors=True)
        tree = os.path.join(work, "tree")
        names = make_client(tree, args.files, args.mib)
        make_site(tree, names, site)
        shutil.rmtree(tree)
        with open(stamp, "w") as out:
            out.write(wanted)
    files = len(json.load(open(os.path.join(site, "manifest.json")))["files"])

    handler = lambda *a, **k: QuietHandler(*a, directory=site, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    config = json.load(open(os.path.join(root, "src", "config", "launcher-config.json")))
    config["S3_CDN_URL"]["windows"] = "http://127.0.0.1:%d" % server.server_address[1]
    config["CLIENTS"]["windows"] = {"OpenGL": "brenv-bench-not-running.exe"}  # no stray process stages the run

    print("client: %d files, about %d MiB" % (files, args.mib))
    for i in range(args.runs):
        wall, phases = one_run(args.harness, os.path.join(work, "run"), config, files)
        print("run %d: %6.2f s wall; %s" % (i, wall, ", ".join("%s %.3f s" % item for item in phases.items())))
    server.shutdown()
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
