#!/usr/bin/env python3
"""Ready time: from exec to an enabled "Play" on a client that is already up to
date (3,200 files, 820 MiB by default) served on loopback, beside a bare
WebKitGTK window's first paint and the harness's start_download on the same
client, all in one run; and the memory of the launcher with its web processes
beside the bare window's.

Usage: bench_ready.py --launcher E2E_PROGRAM --harness HARNESS --first-paint FIRST_PAINT --bare BARE_WEBVIEW
                      [--files N] [--mib M] [--runs R] [--work DIR]
The launcher must be the test build (brenvik-launcher-e2e) configured for the
server that --config-out names; run.sh does all of that."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "update"))
import content_server  # noqa: E402
from bench_update import launcher_run  # noqa: E402
from sample_client import add_stand_in, file_entries, make_client, write_manifest  # noqa: E402
from window_driver import LauncherWindow, VirtualDisplay, install_launcher  # noqa: E402

SETTLE_S = 3.0  # memory is read this long after the window is ready, as bench/startup does

# Resolves with the wall-clock time at which "Play" is first enabled.
PLAY_ENABLED = r"""
if (!onPage) return null;
const enabled = () => { const b = box(byText('Play', 'button')); return b && !b.disabled; };
if (enabled()) return Date.now();
return await new Promise(resolve => {
  const seen = () => { if (enabled()) { observer.disconnect(); resolve(Date.now()); } };
  const observer = new MutationObserver(seen);
  observer.observe(document.documentElement, {subtree: true, childList: true, attributes: true, characterData: true});
});
"""


def memory_kib(root_pid):
    """RSS and PSS (KiB) of root_pid and every process below it."""
    parent = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            stat = open("/proc/%s/stat" % name).read()
        except OSError:
            continue
        parent[int(name)] = int(stat[stat.rfind(")") + 2:].split()[1])
    found = [root_pid]
    for pid in found:
        found += [p for p, pp in parent.items() if pp == pid]
    rss = pss = 0
    for pid in found:
        try:
            for line in open("/proc/%d/status" % pid):
                if line.startswith("VmRSS:"):
                    rss += int(line.split()[1])
            for line in open("/proc/%d/smaps_rollup" % pid):
                if line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss, len(found)


def make_up_to_date_client(work, files, mib):
    """The client tree, a manifest for it (its archive is never asked for: the
    client is up to date) and the launcher folder holding the tree as brenv."""
    tree = os.path.join(work, "tree")
    site = os.path.join(work, "site")
    if not os.path.exists(os.path.join(site, "manifest.json")):
        names = make_client(tree, files, mib)
        names.append(add_stand_in(tree, "brenv"))
        write_manifest(site, file_entries(tree, names), {"name": "client.zip", "size": 0,
                                                         "hash": "d41d8cd98f00b204e9800998ecf8427e"})
    with open(os.path.join(site, "manifest.json")) as f:
        manifest = json.load(f)
    return tree, site, manifest


def link_tree(tree, target):
    """target as a copy of tree made of hard links: no data is copied."""
    if os.path.exists(target):
        return
    shutil.copytree(tree, target, copy_function=os.link)


def ready_run(display, program, work, index, tree):
    home = os.path.join(work, "launcher%d" % index)
    shutil.rmtree(home, ignore_errors=True)
    app = os.path.join(home, "app")
    executable = install_launcher(program, app)
    link_tree(tree, os.path.join(app, "brenv"))
    started_wall = time.time()
    window = LauncherWindow(display, executable, home)
    enabled_at = None
    deadline = time.monotonic() + 120
    while enabled_at is None and window.running() and time.monotonic() < deadline:
        enabled_at = window.query(PLAY_ENABLED, timeout=120)
        if enabled_at is None:
            time.sleep(0.005)
    if enabled_at is None:
        output = window.output()
        window.stop()
        sys.exit("the launcher never enabled Play:\n" + output[-2000:])
    ready_ms = enabled_at - started_wall * 1000
    time.sleep(SETTLE_S)
    rss, pss, procs = memory_kib(window.proc.pid)
    window.close()
    window.wait_exit(10)
    window.stop()
    shutil.rmtree(home, ignore_errors=True)
    return ready_ms, rss, pss, procs


def bare_run(display, first_paint, bare):
    out = subprocess.run([first_paint, str(int(SETTLE_S * 1000)), bare], env=display.env(),
                         capture_output=True, text=True).stdout.split()
    paint, rss, pss, procs = float(out[0]), int(out[1]), int(out[2]), int(out[3])
    return paint, rss, pss, procs


def harness_run(harness, work, index, tree, base_url):
    folder = os.path.join(work, "harness%d" % index)
    shutil.rmtree(folder, ignore_errors=True)
    link_tree(tree, os.path.join(folder, "brenv"))
    run = launcher_run(harness, folder, base_url + "/client/linux", 0)
    shutil.rmtree(folder, ignore_errors=True)
    return run.seconds * 1000, run.rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--first-paint", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--config-out", required=True, help="the configuration file the launcher build embeds")
    parser.add_argument("--build", required=True, help="the build folder of the launcher")
    parser.add_argument("--files", type=int, default=3200)
    parser.add_argument("--mib", type=int, default=820)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="bench-ready.")
    display = server = None
    try:
        t0 = time.monotonic()
        tree, site, manifest = make_up_to_date_client(work, args.files, args.mib)
        size = sum(f["size"] for f in manifest["files"].values())
        print("client: %d files, %.0f MiB, up to date; made in %.0f s"
              % (len(manifest["files"]), size / 2**20, time.monotonic() - t0))
        server = content_server.ContentServer(site)
        content_server.write_launcher_config(args.config_out, server.base_url)
        subprocess.run(["cmake", "--build", args.build, "--target", "brenvik-launcher-e2e", "-j4"], check=True,
                       stdout=subprocess.DEVNULL)
        display = VirtualDisplay()
        # One of each first, to warm the page cache with the client's files and the programs.
        harness_run(args.harness, work, 0, tree, server.base_url)
        ready_run(display, args.launcher, work, 0, tree)
        bare_run(display, args.first_paint, args.bare)
        ready, bare, harness = [], [], []
        for i in range(args.runs):
            bare.append(bare_run(display, args.first_paint, args.bare))
            harness.append(harness_run(args.harness, work, i, tree, server.base_url))
            ready.append(ready_run(display, args.launcher, work, i, tree))
    finally:
        if display:
            display.close()
        if server:
            server.close()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)

    med = lambda rows, i: statistics.median(r[i] for r in rows)
    spread = lambda rows, i: "%6.0f /%6.0f /%6.0f" % (min(r[i] for r in rows), med(rows, i), max(r[i] for r in rows))
    print("%d runs, loopback HTTP, Xvfb without a GPU, %d cpus; memory %.0f s after ready (all processes)"
          % (args.runs, os.cpu_count(), SETTLE_S))
    print("%-46s %26s %10s %10s %6s" % ("", "ms (min / median / max)", "RSS MiB", "PSS MiB", "procs"))
    print("%-46s %26s %10.1f %10.1f %6d" % ("launcher: exec to enabled Play", spread(ready, 0), med(ready, 1) / 1024,
                                             med(ready, 2) / 1024, ready[0][3]))
    print("%-46s %26s %10.1f %10.1f %6d" % ("bare WebKitGTK window: exec to first paint", spread(bare, 0),
                                             med(bare, 1) / 1024, med(bare, 2) / 1024, bare[0][3]))
    print("%-46s %26s %10.1f" % ("harness: start_download, up to date", spread(harness, 0), med(harness, 1) / 1024))
    budget = med(bare, 0) + med(harness, 0) + 150
    print("ready %.0f ms against the goal %.0f ms (bare paint + harness check + 150 ms): ratio %.2f (goal: at most 1)"
          % (med(ready, 0), budget, med(ready, 0) / budget))
    print("memory launcher / bare window: RSS %.2f, PSS %.2f (goal: at most 1.10)"
          % (med(ready, 1) / med(bare, 1), med(ready, 2) / med(bare, 2)))


if __name__ == "__main__":
    main()
