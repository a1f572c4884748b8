# What the whole-game scripts share: a display server of their own, the program in
# a real window driven through xdotool, its log, screenshots, the menus' layout, and
# the summary at the end.
import os, re, shutil, subprocess, tempfile, time

W, H = 1280, 720  # the window's client size ("-win -720")


class Session:
    def __init__(self, exe, displays, settings=None):
        self.exe = exe
        self.work = tempfile.mkdtemp()
        self.home = os.path.join(self.work, "home")
        self.user = os.path.join(self.home, "Quillmoor")
        self.log_path = os.path.join(self.user, "log.txt")
        self.failures = []
        if settings:
            os.makedirs(self.user)
            with open(os.path.join(self.user, "settings.cfg"), "w") as f:
                f.write(settings)
        display = self.free_display(displays)  # each script has displays of its own
        self.xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=self.home, SDL_VIDEODRIVER="x11",
                        ALSOFT_DRIVERS="null")
        self.env.pop("WAYLAND_DISPLAY", None)
        for _ in range(300):
            if subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    @staticmethod
    def free_display(numbers):
        for n in numbers:
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                return ":%d" % n
        raise SystemExit("no free display")

    def fail(self, msg):
        self.failures.append(msg)
        print("FAIL:", msg)

    def check(self, ok, msg):
        if not ok:
            self.fail(msg)
        return ok

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True).stdout.strip()

    def read_log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_log(self, pattern, start=0, timeout=90):
        rx = re.compile(pattern, re.M)
        end = time.time() + timeout
        while time.time() < end:
            m = rx.search(self.read_log(), start)
            if m:
                return m
            time.sleep(0.1)
        return None

    def game(self, *args):
        return Game(self, *args)

    def screenshot(self, game, name):
        # Print Screen, then the new picture of shots/ copied into the work folder.
        shots = os.path.join(self.user, "shots")
        before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
        game.key("Print")
        for _ in range(100):
            now = set(os.listdir(shots)) if os.path.isdir(shots) else set()
            new = [f for f in now - before if f.endswith(".png")]
            if new:
                time.sleep(0.5)
                dest = os.path.join(self.work, name)
                shutil.copy(os.path.join(shots, new[0]), dest)
                return dest
            time.sleep(0.1)
        return None

    def finish(self):
        # The log on failure, the display server stopped, the summary; the exit code.
        if self.failures:
            print("--- log")
            print(self.read_log()[-6000:])
        # A server that is asked to stop removes its lock and socket; a killed one leaves them.
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        keep = os.environ.get("QM_E2E_KEEP")
        if not self.failures and not keep:
            shutil.rmtree(self.work, ignore_errors=True)
        if self.failures or keep:
            print("kept", self.work)
        print("%d passed, %d failed" % (0 if self.failures else 1, 1 if self.failures else 0))
        return 1 if self.failures else 0


class Game:
    def __init__(self, session, *args):
        self.s = session
        xdo = session.xdo
        # A second start when the window could not be made (a loaded display server).
        for attempt in range(2):
            self.out = open(os.path.join(session.work, "out%d.txt" % len(os.listdir(session.work))), "w")
            self.proc = subprocess.Popen([session.exe, "-win", "-720"] + list(args), env=session.env,
                                         stdout=self.out, stderr=subprocess.STDOUT)
            self.wid = ""
            for _ in range(300):
                self.wid = xdo("search", "--name", "^Quillmoor 0.27.1")
                if self.wid or self.proc.poll() is not None:
                    break
                time.sleep(0.1)
            self.wid = self.wid.split("\n")[0]
            if self.wid:
                return
            print("the window did not appear (exit code %s)" % self.proc.poll())
            if self.proc.poll() is None:
                self.proc.kill()
            time.sleep(1)
        raise SystemExit("window did not appear")

    def focus(self):
        for _ in range(3):
            self.s.xdo("windowactivate", "--sync", self.wid)
            self.s.xdo("windowfocus", "--sync", self.wid)
            if self.s.xdo("getwindowfocus") == self.wid:
                return
            time.sleep(0.2)

    def key(self, k):
        self.focus()
        self.s.xdo("key", "--clearmodifiers", k)

    def hold(self, k, seconds):
        self.focus()
        self.s.xdo("keydown", k)
        time.sleep(seconds)
        self.s.xdo("keyup", k)

    def chord(self, k):
        # The modifier held over a few frames: the program reads its state with the key.
        self.focus()
        self.s.xdo("keydown", "Control_L")
        time.sleep(0.3)
        self.s.xdo("key", k)
        time.sleep(0.3)
        self.s.xdo("keyup", "Control_L")

    def move(self, x, y):
        self.s.xdo("mousemove", "--window", self.wid, int(x), int(y))

    def press(self, button=1):
        self.s.xdo("mousedown", button)
        time.sleep(0.15)
        self.s.xdo("mouseup", button)

    def click(self, x, y, button=1):
        self.focus()
        self.move(x, y)
        time.sleep(0.3)
        self.press(button)

    def close(self):
        for _ in range(6):
            self.key("alt+F4")
            try:
                return self.proc.wait(timeout=8)
            except subprocess.TimeoutExpired:
                pass
        self.proc.kill()
        return None


# Menu layout (layout units, the screen is 1000 high): a centred panel with a 120-unit
# title, an optional text, then buttons 64 high every 78 units.
def button_center(index, count, text_lines=0):
    s = H / 1000.0
    text_h = text_lines * 40 + (30 if text_lines else 0)
    ph = 120 + text_h + count * 78 + 30
    y0 = H / 2 - ph * s / 2
    return W / 2, y0 + (120 + text_h + index * 78 + 32) * s
