"""Drives the launcher's real window on a virtual X display, as a player would:
it asks the page (through the test hook of test builds) where an element is,
and clicks there with the X pointer (xdotool)."""
import json
import os
import shutil
import subprocess
import tempfile
import time

TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo")
SETTINGS_FOLDER = "com.brenvik.launcher"

# Page-side helpers, placed before every query. An element is found by its
# text: the deepest element whose whole text is that text, then the nearest
# enclosing element of `closest` (a CSS selector) when one is asked for.
PAGE_HELPERS = r"""
const onPage = location.href.startsWith('brenvik://localhost/') && document.readyState !== 'loading';
function byText(text, closest) {
  let found = null;
  for (const el of document.body ? document.body.querySelectorAll('*') : []) {
    if (el.textContent.trim() !== text) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) found = el;  // later matches are deeper
  }
  return found && closest ? found.closest(closest) : found;
}
function box(el) {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height,
           disabled: !!(el.disabled || el.getAttribute('aria-disabled') === 'true' || el.classList.contains('Mui-disabled')) };
}
"""


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)]


class VirtualDisplay:
    """Xvfb on a display it picks itself (-displayfd), with openbox."""

    def __init__(self, width=1920, height=1080):
        self.procs = []
        read_fd, write_fd = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
            pass_fds=(write_fd,), stderr=subprocess.DEVNULL))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def env(self, extra=None):
        env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1")
        env.update(extra or {})
        return env

    def close(self):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()


def wait_for(condition, timeout, step=0.05):
    """condition's first true value within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def install_launcher(program, folder):
    """The program in folder of its own: the client folder and the temporary
    folder are made beside the executable."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, os.path.basename(program))
    try:
        os.link(program, target)
    except OSError:
        shutil.copy2(program, target)
    return target


class LauncherWindow:
    """One run of a launcher with the test hook, in its own home and data folders."""

    def __init__(self, display, program, home, settings=None, extra_env=None):
        self.display, self.home = display, home
        self.hook = os.path.join(home, "hook")
        self.data = os.path.join(home, "data")
        os.makedirs(self.hook, exist_ok=True)
        os.makedirs(self.data, exist_ok=True)
        if settings is not None:
            os.makedirs(os.path.join(self.data, SETTINGS_FOLDER), exist_ok=True)
            with open(self.settings_path, "w") as out:
                out.write(settings)
        self.log_path = os.path.join(home, "launcher.log")
        self.log = open(self.log_path, "wb")
        self.queries = 0
        env = display.env({"HOME": home, "XDG_DATA_HOME": self.data, "BRENVIK_TEST_HOOK_DIR": self.hook})
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    @property
    def settings_path(self):
        return os.path.join(self.data, SETTINGS_FOLDER, "settings.json")

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def running(self):
        return self.proc.poll() is None

    def find_window(self, timeout=30):
        def search():
            if not self.running():
                return "gone"
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                                  "--name", "^Brenvik Launcher$"], env=self.display.env(),
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        found = wait_for(search, timeout, 0.1)
        self.window = found if found and found != "gone" else None
        return self.window

    def origin(self):
        """The window's top left corner on the screen."""
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.display.env(),
                              capture_output=True, text=True).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])

    def query(self, body, timeout=10):
        """Runs body (an async function body, with the page helpers) in the page;
        its value, or None when the page is not there or the script failed."""
        self.queries += 1
        name = os.path.join(self.hook, "q%05d" % self.queries)
        with open(name + ".part", "w") as out:
            out.write(PAGE_HELPERS + body)
        os.replace(name + ".part", name + ".js")
        answer = wait_for(lambda: os.path.exists(name + ".json") or not self.running(), timeout, 0.02)
        if not answer or not os.path.exists(name + ".json"):
            return None
        with open(name + ".json") as f:
            result = json.load(f)
        return result.get("value") if result.get("ok") else None

    def box_of(self, text, closest=None):
        return self.query("if (!onPage) return null; return box(byText(%s, %s));"
                          % (json.dumps(text), json.dumps(closest)))

    def wait_box(self, text, closest=None, timeout=30, enabled=None):
        def found():
            b = self.box_of(text, closest)
            if b and (enabled is None or b["disabled"] != enabled):
                return b
            return None
        return wait_for(found, timeout, 0.1)

    def page_text(self):
        return self.query("return onPage ? document.body.innerText : null;")

    def title_bar_buttons(self):
        """The title bar's buttons, left to right (the gear, then the cross)."""
        return self.query("""if (!onPage) return null;
          return [...document.querySelectorAll('button')].map(box)
                   .filter(b => b.y >= 0 && b.y + b.height <= 40).sort((a, b) => a.x - b.x);""") or []

    def click_box(self, b, button=1):
        x, y = self.origin()
        cx, cy = x + int(b["x"] + b["width"] / 2), y + int(b["y"] + b["height"] / 2)
        subprocess.run(["xdotool", "mousemove", str(cx), str(cy)], env=self.display.env(), check=True)
        time.sleep(0.15)
        subprocess.run(["xdotool", "click", str(button)], env=self.display.env(), check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.display.env(), check=True)

    def screenshot(self, path):
        """The window alone, as a PNG (ImageMagick's import)."""
        subprocess.run(["import", "-window", self.window, path], env=self.display.env(), check=True)

    def close(self):
        """Closes the window from the page, as the title bar's cross does."""
        if self.running():
            self.query("window.__BRENVIK_IPC__.invoke('plugin:window|close', {}); return true;", timeout=2)

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def scratch(prefix):
    return tempfile.mkdtemp(prefix=prefix)
