#!/usr/bin/env python3
"""Times a full start_download through the headless harness against curl -o,
unzip and md5sum doing the same work, over a generated client served from
loopback, and the start_download of a client that is already up to date.

Usage: bench_update.py HARNESS [--files N] [--mib M] [--runs R] [--work DIR]

With --work, the generated site stays in DIR and a later run of the same
--files and --mib serves it again instead of generating it anew.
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


class Run:
    """Wall seconds, peak RSS (KiB), CPU seconds (user + system) and phases of one run."""

    def __init__(self, seconds, rss, cpu, phases=None):
        self.seconds, self.rss, self.cpu, self.phases = seconds, rss, cpu, phases or {}

    def __lt__(self, other):
        return self.seconds < other.seconds


def measure(argv, stdin_text=None, cwd=None, capture=False, env=None):
    """A Run and the output of one command. GNU time reports the peak of the
    command itself: a child forked from Python would count Python's own pages
    as well."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + argv, cwd=cwd,
                              input=stdin_text.encode() if stdin_text is not None else None, env=env,
                              stdout=subprocess.PIPE if capture else subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        if proc.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode()))
        rss, user, system = report.read().strip().splitlines()[-1].split()
    return Run(seconds, int(rss), float(user) + float(system)), proc.stdout if capture else b""


PHASES = ["manifest", "scan", "transfer", "archive digest", "extraction", "verification", "archive removal"]


def read_phases(path):
    """(wall, cpu) seconds per phase from the launcher's phase log (a phase met twice adds up)."""
    phases = {}
    if os.path.exists(path):
        for line in open(path):
            name, wall, cpu = line.rstrip("\n").rsplit(" ", 2)
            before = phases.get(name, (0.0, 0.0))
            phases[name] = (before[0] + float(wall), before[1] + float(cpu))
    return phases


def launcher_run(harness, folder, base_url, expect_files):
    """One start_download through a fresh copy of the harness in folder."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "launcher_harness")
    if not os.path.exists(program):
        shutil.copy2(harness, program)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    config = json.load(open(os.path.join(root, "src", "config", "launcher-config.json")))
    config["S3_CDN_URL"]["linux"] = base_url
    config["CLIENTS"]["linux"] = {"OpenGL": "brenv-bench-not-running"}  # no stray process stages the run
    config_path = os.path.join(folder, "config.json")
    with open(config_path, "w") as out:
        json.dump(config, out)
    phase_log = os.path.join(folder, "phases.log")
    if os.path.exists(phase_log):
        os.remove(phase_log)
    run, output = measure([program, "--config", config_path], capture=True,
                          stdin_text='{"id":1,"cmd":"start_download","args":{}}\n',
                          env=dict(os.environ, BRENVIK_PHASE_LOG=phase_log))
    run.phases = read_phases(phase_log)
    lines = [json.loads(l) for l in output.decode().splitlines() if l.strip()]
    answer = [l for l in lines if l.get("id") == 1]
    completes = [l["payload"] for l in lines if l.get("event") == "download-complete"]
    if not answer or "ok" not in answer[0] or not completes or not completes[-1]["success"]:
        sys.exit("start_download failed: %s" % (answer or lines[-3:]))
    if completes[-1]["files_downloaded"] != expect_files:
        sys.exit("unexpected completion: %s" % completes[-1])
    return run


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
    total = Run(0.0, 0, 0.0)
    for argv, name in zip(steps, ["transfer", "archive digest", "extraction", "verification"]):
        run, _ = measure(argv, cwd=folder)
        total.seconds += run.seconds
        total.cpu += run.cpu
        total.rss = max(total.rss, run.rss)
        total.phases[name] = (run.seconds, run.cpu)
    os.remove(archive)
    return total


def parallel_md5sum(client):
    """The up-to-date check's peer: every client file through md5sum on every core."""
    jobs = len(os.sched_getaffinity(0))
    run, _ = measure(["sh", "-c", "find . -type f -print0 | xargs -0 -n 64 -P%d md5sum > /dev/null" % jobs], cwd=client)
    return run


def print_run(label, run):
    print("%-44s %8.2f s   cpu %6.2f s (%.1f cores busy)   peak %6.1f MiB"
          % (label, run.seconds, run.cpu, run.cpu / run.seconds if run.seconds > 0 else 0.0, run.rss / 1024))


def phase_text(times):
    """A phase's wall time and its busy cores."""
    if times is None:
        return "%8s %10s" % ("-", "")
    wall, cpu = times
    return "%8.3f %10s" % (wall, "(%.1f busy)" % (cpu / wall) if wall > 0 else "")


def print_phases(launcher, peer):
    print("%-44s %19s %19s" % ("phase of the best run (s, cores busy)", "launcher", "peer"))
    for name in PHASES:
        print("  %-42s %s %s" % (name, phase_text(launcher.phases.get(name)), phase_text(peer.phases.get(name))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("harness")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--mib", type=int, default=800)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--work")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="bench-update.")
    try:
        tree, site = os.path.join(work, "tree"), os.path.join(work, "site")
        stamp = os.path.join(work, "site.client")
        t0 = time.monotonic()
        wanted = "%d files %d MiB\n" % (args.files, args.mib)
        if os.path.exists(stamp) and open(stamp).read() == wanted:
            manifest = json.load(open(os.path.join(site, "manifest.json")))
            names = list(manifest["files"])
            made = "reused"
        else:
            shutil.rmtree(site, ignore_errors=True)
            names = make_client(tree, args.files, args.mib)
            manifest = make_site(tree, names, site)
            shutil.rmtree(tree)
            with open(stamp, "w") as out:
                out.write(wanted)
            made = "generated in %.0f s" % (time.monotonic() - t0)
        client_bytes = sum(f["size"] for f in manifest["files"].values())
        print("client: %d files, %.0f MiB; archive %.0f MiB (Deflate); %s"
              % (len(names), client_bytes / 2**20, manifest["archive"]["size"] / 2**20, made))

        server, base_url = serve(site)
        subprocess.run(["curl", "-sS", "-o", "/dev/null", base_url + "/client.zip"], check=True)  # warm the cache

        launcher, peer, up_to_date, check_peer = [], [], [], []
        for i in range(args.runs):
            folder = os.path.join(work, "launcher%d" % i)
            launcher.append(launcher_run(args.harness, folder, base_url, len(names)))
            up_to_date.append(launcher_run(args.harness, folder, base_url, 0))
            check_peer.append(parallel_md5sum(os.path.join(folder, "brenv")))
            shutil.rmtree(folder)
            peer.append(peer_run(os.path.join(work, "peer"), base_url))
            shutil.rmtree(os.path.join(work, "peer"))
        server.shutdown()

        best_launcher, best_peer, best_current = min(launcher), min(peer), min(up_to_date)
        print("best of %d runs, loopback HTTP, %d cpus usable of %d; load %s"
              % (args.runs, len(os.sched_getaffinity(0)), os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3])))
        print_run("launcher start_download (empty client)", best_launcher)
        print_run("curl -o + md5sum + unzip + md5sum (in a row)", best_peer)
        print_phases(best_launcher, best_peer)
        print("launcher / peer time: %.2fx (goal: at most 0.25x on 8 cores, below 1x on 2)"
              % (best_launcher.seconds / best_peer.seconds))
        print("launcher peak memory: %.1f MiB over all runs (goal: under 128 MiB)"
              % (max(r.rss for r in launcher) / 1024))
        print_run("launcher start_download (up to date)", best_current)
        for name in ["manifest", "scan"]:
            print("  %-42s %s" % (name, phase_text(best_current.phases.get(name, (0.0, 0.0)))))
        best_check = min(check_peer)
        cores = len(os.sched_getaffinity(0))
        print_run("xargs -n 64 -P%d md5sum (same client)" % cores, best_check)
        scan_wall, scan_cpu = best_current.phases.get("scan", (0.0, 0.0))
        print("up-to-date scan / xargs md5sum: %.2fx (goal: at most 0.9x)" % (scan_wall / best_check.seconds))
        print("cores busy during the scan: %.0f%% of %d (goal: at least 90%%); over the whole process %.0f%%"
              % (100 * scan_cpu / scan_wall / cores if scan_wall > 0 else 0.0, cores,
                 100 * best_current.cpu / best_current.seconds / cores))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
