#!/usr/bin/env python3
"""The launcher end to end in its real window on a virtual display, against a
loopback content server with a generated sample client: the download without a
click, "Play", the close 2 s after a start, auto-play, the settings file, a
broken archive digest, the news read across origins, and that the page never
leaves itself nor lets a foreign frame call the launcher.

Usage: e2e_test.py --build DIR --config FILE --launcher PROGRAM
Exits 77 (skipped) only when a tool it needs is missing."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import content_server  # noqa: E402
from sample_client import md5_of  # noqa: E402
from window_driver import LauncherWindow, VirtualDisplay, install_launcher, missing_tools, scratch, wait_for  # noqa: E402

SKIP = 77
# A name of its own: the launcher takes any running process of the client's
# name for the game (and then only stages updates), also another test's.
CLIENT = "brenv-e2e-stand-in"
failures = []


def check(what, condition, detail=""):
    print(("ok: " if condition else "FAIL: ") + what + (" (%s)" % detail if detail and not condition else ""))
    if not condition:
        failures.append(what)
    return condition


def client_matches(folder, manifest):
    """Every manifest file is in folder with its digest."""
    for rel, entry in manifest["files"].items():
        path = os.path.join(folder, rel)
        if not os.path.isfile(path) or md5_of(path) != entry["hash"]:
            return False
    return True


def read_record(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return {"cwd": lines[0], "args": lines[2:2 + int(lines[1])]}


class Run:
    """One launcher run in a folder of its own under work."""

    def __init__(self, display, program, work, name, settings=None, client_from=None):
        self.home = os.path.join(work, name)
        self.app = os.path.join(self.home, "app")
        self.client = os.path.join(self.app, "brenv")
        self.record = os.path.join(self.home, "stand-in-started")
        executable = install_launcher(program, self.app)
        if client_from:
            shutil.copytree(client_from, self.client, symlinks=True)
        self.window = LauncherWindow(display, executable, self.home, settings,
                                     {"BRENVIK_STAND_IN_RECORD": self.record})

    def started(self):
        return os.path.exists(self.record)


def first_start(display, program, work, server, manifest, other_port):
    """A fresh client folder: downloaded and verified without a click; the page's
    own safety checks; the Auto-play switch; then "Play" and the close."""
    run = Run(display, program, work, "first-start")
    w = run.window
    check("the window opens", w.find_window() is not None, w.output())
    play = w.wait_box("Play", "button", timeout=120, enabled=True)
    check('"Play" becomes enabled without a click', play is not None,
          "the page shows: %r; the launcher wrote: %s" % (w.page_text(), w.output()[-2000:]))
    check("the client is downloaded and verified in the folder beside the launcher",
          client_matches(run.client, manifest))
    check("the temporary folder is gone after the install", not os.path.exists(os.path.join(run.app, "temp")))
    check('no "Retry" on a good download', w.box_of("Retry", "button") is None)
    check("nothing started the client by itself", not run.started())

    # The news list is read from API_URL's origin, which is not the page's.
    title = content_server.NEWS[0]["title"]
    check("the news list from the content server is shown", w.wait_box(title, timeout=15) is not None,
          w.output()[-1500:])
    read = """try { const r = await fetch(%s); return (await r.json()).length; } catch (e) { return String(e); }"""
    got = w.query(read % json.dumps(server.base_url + "/launcher/news.php"))
    check("the page reads the news list from API_URL's origin (%s)" % got, got == len(content_server.NEWS))
    # The same server under another host name is another origin.
    elsewhere = json.dumps(server.base_url.replace("127.0.0.1", "localhost") + "/launcher/news.php")
    got = w.query(read % elsewhere)
    check("the page cannot read another origin than API_URL's (%s)" % got, got != len(content_server.NEWS))
    # Another port of API_URL's host is another origin too, although the web view's
    # allow-list names the host alone: the page's policy refuses the request.
    asked_before = len(other_port.requests)
    got = w.query(read % json.dumps(other_port.base_url + "/launcher/news.php"))
    check("the page cannot read another port of API_URL's host (%s)" % got, got != len(content_server.NEWS))
    check("a fetch to another port of API_URL's host is refused before it is sent (%s)" % other_port.requests,
          len(other_port.requests) == asked_before)

    refusals(run, server)
    settings_dialog(run)

    # "Play" starts the stand-in in the client folder; the window closes 2 s later.
    play = w.wait_box("Play", "button", timeout=10, enabled=True)
    w.click_box(play)
    started_at = wait_for(lambda: run.started() and time.monotonic(), 10, 0.02)
    check('a click on "Play" starts the client', started_at is not None, w.output()[-1500:])
    if started_at:
        record = read_record(run.record)
        check("the client runs in the client folder (%s)" % record["cwd"],
              os.path.realpath(record["cwd"]) == os.path.realpath(run.client))
        check("the client gets no arguments (%s)" % record["args"], record["args"] == [])
        status = w.wait_exit(10)
        closed_after = time.monotonic() - started_at
        check("the window closes about 2 s after the start (%.2f s)" % closed_after, 1.6 <= closed_after <= 4.5)
        check("the launcher ends with status 0 (%s)" % status, status == 0)
    w.stop()
    return run.client


def refusals(run, server):
    """Top-level navigations away are refused; a foreign frame's bridge calls are refused."""
    w = run.window
    away = server.base_url + "/away"
    attempts = [
        ("location.href", "location.href = %s;" % json.dumps(away + "/href")),
        ("a link without a handler",
         "const a = document.createElement('a'); a.href = %s; document.body.append(a); a.click(); a.remove();"
         % json.dumps(away + "/link")),
        ("a form", "const f = document.createElement('form'); f.method = 'get'; f.action = %s;"
         " document.body.append(f); f.submit(); f.remove();" % json.dumps(away + "/form")),
        ("window.open", "window.open(%s);" % json.dumps(away + "/open")),
        ("a frame of another site", "const i = document.createElement('iframe'); i.src = %s;"
         " i.style.display = 'none'; document.body.append(i);" % json.dumps(away + "/frame")),
    ]
    for what, script in attempts:
        w.query(script + " return true;", timeout=3)
        time.sleep(0.8)
        where = w.query("return location.href;")
        asked = [p for p in server.requests if p.startswith("/away")]
        check("%s does not leave the page (at %s, server asked for %s)" % (what, where, asked or "nothing"),
              where == "brenvik://localhost/index.html" and not asked)

    # A frame with an origin of its own (sandboxed, so not the page's) posts
    # straight to the bridge's message handler, as a page from elsewhere could.
    if not check("the client folder is there for the foreign frame to aim at", os.path.isdir(run.client)):
        return
    files_before = sorted(os.listdir(run.client))
    sent = w.query("""
      const calls = [
        {id: 900001, cmd: 'clean_client', args: {manifest: {version: 1, files: {}, archive: {name: 'x', size: 0, hash: ''}}}},
        {id: 900002, cmd: 'start_game', args: {clientName: 'OpenGL'}},
        {id: 900003, cmd: 'plugin:window|close', args: {}, key: 'guessed'},
      ];
      const script = 'const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brenvik;'
        + 'if (h) { for (const c of ' + JSON.stringify(calls) + ') h.postMessage(JSON.stringify(c)); }'
        + 'parent.postMessage(h ? "posted" : "no handler", "*");';
      const answer = new Promise(resolve => window.addEventListener('message', e => resolve(e.data), {once: true}));
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<script>' + script + '<\\/script>';
      frame.style.display = 'none';
      document.body.append(frame);
      return await Promise.race([answer, new Promise(r => setTimeout(() => r('no answer'), 3000))]);""")
    check("the foreign frame could post to the bridge (%s)" % sent, sent == "posted")
    time.sleep(1.5)
    check("a foreign frame's clean_client is refused: the client files stay",
          sorted(os.listdir(run.client)) == files_before and os.path.exists(os.path.join(run.client, CLIENT)))
    check("a foreign frame's start_game is refused", not run.started())
    check("a foreign frame cannot close the window", w.running())
    check("the refusals are logged", "bridge: refused a message from a frame outside" in w.output(), w.output()[-800:])
    check("the page still answers after the refusals", w.query("return location.href;") == "brenvik://localhost/index.html")


def settings_dialog(run):
    """Toggling "Auto-play" in the dialog writes settings.json about 100 ms later."""
    w = run.window
    buttons = w.title_bar_buttons()
    if not check("the title bar has the gear and the cross (%d buttons)" % len(buttons), len(buttons) >= 2):
        return
    w.click_box(buttons[0])
    switch = w.wait_box("Auto-play", "label", timeout=10)
    if not check("the gear opens the dialog with \"Auto-play\"", switch is not None):
        return
    before = os.path.exists(w.settings_path)
    clicked = w.click_box(switch)
    written = wait_for(lambda: os.path.exists(w.settings_path) and time.monotonic(), 5, 0.005)
    check("no settings file before the toggle", not before)
    if check('toggling "Auto-play" writes settings.json', written is not None):
        delay = written - clicked
        text = open(w.settings_path).read()
        check("the file is written about 100 ms after the toggle (%.0f ms)" % (delay * 1000), 0.09 <= delay <= 1.5)
        check('the file holds "autoPlay": true and nothing else (%r)' % text,
              text == '{\n  "autoPlay": true\n}')
    w.key("Escape")
    wait_for(lambda: w.box_of("Auto-play", "label") is None, 5, 0.1)


def auto_play(display, program, work, client):
    """autoPlay true: the client starts without a click; closeOnLaunch false: the window stays."""
    run = Run(display, program, work, "auto-play", settings='{"autoPlay": true, "closeOnLaunch": false}',
              client_from=client)
    w = run.window
    check("the window opens (auto-play)", w.find_window() is not None, w.output())
    check("with autoPlay the client starts without a click", wait_for(run.started, 60, 0.05) is not None,
          w.output()[-1500:])
    time.sleep(3.5)
    check("with closeOnLaunch false the window stays open", w.running())
    check('"Play" stays enabled', w.wait_box("Play", "button", timeout=5, enabled=True) is not None)
    w.close()
    check("the cross's command ends the launcher with status 0", w.wait_exit(10) == 0)
    w.stop()


# Resolves, once the first news entry is in the page, with the time two frames
# later (drawn) and the end of the news answer's arrival, both on the page's clock;
# {late: true} when the entries were there before the watch began.
WATCH_NEWS = """
  if (!onPage || !document.querySelector('[data-part="news-body"]')) return null;
  window.__newsDrawn = new Promise(resolve => {
    const done = () => requestAnimationFrame(() => requestAnimationFrame(() => {
      const answer = performance.getEntriesByType('resource').find(e => e.name.endsWith('/launcher/news.php'));
      resolve({drawn: performance.now(), arrived: answer ? answer.responseEnd : null});
    }));
    if (document.querySelector('[data-news-item]')) return resolve({late: true});
    const watch = new MutationObserver(() => {
      if (document.querySelector('[data-news-item]')) { watch.disconnect(); done(); }
    });
    watch.observe(document.body, {childList: true, subtree: true});
  });
  return true;"""


def largest_lists():
    """The news bodies at the 1 MiB cap: the most entries, and entries as the server writes them."""
    cap = 1024 * 1024
    most = b"[" + b"{}," * ((cap - 1) // 3 - 1) + b"{}]"
    entries, count = [], 0
    while True:
        entry = {"type": "news", "title": "Entry %d of the largest list" % count, "date": "2026-12-16"}
        if len(json.dumps(entries + [entry]).encode()) > cap - 64:
            break
        entries.append(entry)
        count += 1
    return [("%d empty entries (%d bytes)" % ((len(most) - 1) // 3, len(most)), most, None),
            ("%d entries with texts" % len(entries), json.dumps(entries).encode(), entries[-1]["title"])]


def news_limits(display, program, work, server, client):
    """The largest news lists within the cap draw at once and can be scrolled to
    their last entry; a list over the cap shows "No news available."."""
    try:
        for n, (what, body, last_title) in enumerate(largest_lists()):
            server.news_body, server.news_delay = body, 4
            run = Run(display, program, work, "news-%d" % n, client_from=client)
            w = run.window
            check("the window opens (%s)" % what, w.find_window() is not None, w.output())
            watching = wait_for(lambda: w.query(WATCH_NEWS, timeout=2), 10, 0.05)
            times = w.query("return await window.__newsDrawn;", timeout=30) if watching else None
            if check("the news of %s is drawn" % what, bool(times and times.get("arrived")), str(times)):
                took = times["drawn"] - times["arrived"]
                print("measured: %s drawn %.0f ms after the answer arrived" % (what, took))
                # A guard against a list that takes the page down (seconds to minutes), not a speed goal.
                check("the news of %s is drawn within 3 s (%.0f ms)" % (what, took), took < 3000)
            if last_title:
                w.query("""const body = document.querySelector('[data-part="news-body"]');
                  for (let i = 0; i < 20; i++) { body.scrollTop = body.scrollHeight;
                    await new Promise(r => requestAnimationFrame(r)); }
                  return true;""")
                check("the last entry of %s is shown at the end of the scroll" % what,
                      w.wait_box(last_title, timeout=5) is not None)
            w.close()
            w.wait_exit(10)
            w.stop()

        entry = {"type": "news", "title": "An entry of a list far over the cap, 200,000 long", "date": "2026-12-16"}
        server.news_body = json.dumps([entry] * 200000).encode()
        server.news_delay = 0
        run = Run(display, program, work, "news-over-cap", client_from=client)
        w = run.window
        check("the window opens (news over the cap)", w.find_window() is not None, w.output())
        started = time.monotonic()
        shown = w.wait_box("No news available.", timeout=20)
        check('news of %d bytes shows "No news available." (%.1f s)' % (len(server.news_body),
              time.monotonic() - started), shown is not None, w.page_text())
        check("the page answers after news over the cap", w.query("return location.href;") is not None)
        w.close()
        w.wait_exit(10)
        w.stop()
    finally:
        server.news_body, server.news_delay = None, 0


def wrong_digest(display, program, work, server):
    """A server whose archive digest is wrong: "Play" stays disabled and "Retry" shows."""
    server.wrong_digest = True
    try:
        run = Run(display, program, work, "wrong-digest")
        w = run.window
        check("the window opens (wrong digest)", w.find_window() is not None, w.output())
        retry = w.wait_box("Retry", "button", timeout=180)
        check('a wrong archive digest shows "Retry"', retry is not None, w.output()[-1500:])
        play = w.box_of("Play", "button")
        check('"Play" stays disabled', play is not None and play["disabled"], str(play))
        w.close()
        w.wait_exit(10)
        w.stop()
    finally:
        server.wrong_digest = False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    missing = missing_tools() + [t for t in ("cmake",) if not shutil.which(t)]
    if missing:
        print("SKIP: not installed: " + ", ".join(missing))
        return SKIP

    work = scratch("brenvik-e2e.")
    display = None
    server = None
    other_port = None
    try:
        site = content_server.build_site(os.path.join(work, "content"), files=12, mib=1, client=CLIENT)
        with open(os.path.join(site, "manifest.json")) as f:
            manifest = json.load(f)
        server = content_server.ContentServer(site)
        # The same site on another port of the same host, which the page must not read.
        other_port = content_server.ContentServer(site)
        # The launcher's configuration is compiled in: build it for this server's port.
        content_server.write_launcher_config(args.config, server.base_url, CLIENT)
        built = subprocess.run(["cmake", "--build", args.build, "--target", "brenvik-launcher-e2e", "-j4"],
                               capture_output=True, text=True)
        if not check("the launcher builds against the test server", built.returncode == 0, built.stdout[-3000:]):
            return 1
        display = VirtualDisplay()
        client = first_start(display, args.launcher, work, server, manifest, other_port)
        auto_play(display, args.launcher, work, client)
        news_limits(display, args.launcher, work, server, client)
        wrong_digest(display, args.launcher, work, server)
    finally:
        if server:
            server.close()
        if other_port:
            other_port.close()
        if display:
            display.close()
        if args.keep:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
