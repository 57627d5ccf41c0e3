#!/usr/bin/env python3
"""The README's screenshot: the demo's sample client and server, the launcher
(the test build, so the script can ask the page how far the download is)
caught mid-download on a virtual display, saved as a small PNG.

Usage: demo_screenshot.py --build DIR --out PNG [--work DIR] [--rate MIB_PER_S]"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import content_server  # noqa: E402
from window_driver import LauncherWindow, VirtualDisplay, install_launcher, wait_for  # noqa: E402

# The speed line ("12.3 MB/s") and the bar's label ("42.0%").
PROGRESS = r"""
if (!onPage) return null;
const texts = [...document.querySelectorAll('*')].filter(e => e.children.length === 0).map(e => e.textContent.trim());
return { speed: texts.find(t => /\/s$/.test(t)) || null, percent: texts.find(t => /^\d+(\.\d)?%$/.test(t)) || null };
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--work", default=os.environ.get("DEMO_WORK", "/tmp/brenvik-demo"))
    parser.add_argument("--rate", type=float, default=40)
    args = parser.parse_args()
    site = content_server.build_site(os.path.join(args.work, "content"), files=400, mib=300)
    server = content_server.ContentServer(site, rate=args.rate * 1024 * 1024)
    content_server.write_launcher_config(os.path.join(args.build, "tests", "e2e", "launcher-config.json"),
                                         server.base_url)
    subprocess.run(["cmake", "--build", args.build, "--target", "brenvik-launcher-e2e", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    home = tempfile.mkdtemp(prefix="brenvik-shot.")
    display = VirtualDisplay()
    window = None
    try:
        program = install_launcher(os.path.join(args.build, "tests", "e2e", "brenvik-launcher-e2e"),
                                   os.path.join(home, "app"))
        window = LauncherWindow(display, program, home)
        if not window.find_window():
            sys.exit("no window:\n" + window.output())
        wait_for(lambda: window.box_of(content_server.NEWS[0]["title"]), 30, 0.1)

        def mid_download():
            state = window.query(PROGRESS)
            if state and state["speed"] and state["percent"]:
                percent = float(re.sub("%$", "", state["percent"]))
                return 35 <= percent <= 70 and state
            return None
        state = wait_for(mid_download, 120, 0.05)
        if not state:
            sys.exit("the download was not seen between 35 and 70 %:\n" + window.output()[-2000:])
        raw = os.path.join(home, "shot.png")
        x, y = window.origin()
        subprocess.run(["import", "-window", "root", "-crop", "960x680+%d+%d" % (x, y), "+repage", raw],
                       env=display.env(), check=True)
        subprocess.run(["convert", raw, "-alpha", "off", "-resize", "720x510", "-colors", "160", "-strip",
                        "PNG8:" + args.out], check=True)
        print("%s: %s at %s, %d KiB" % (args.out, state["percent"], state["speed"], os.path.getsize(args.out) // 1024))
    finally:
        if window:
            window.stop()
        display.close()
        server.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
