#!/usr/bin/env python3
# A whole game through the real window: a new story game in slot 1 ("-start"), a
# world entered from the universe screen, a portal to a linked world, a walk and a
# save from the game menu, the window's close; then a second run that continues the
# slot from the main menu and must find the same world, player and objects.
import os, re, shutil, subprocess, sys, tempfile, time

exe = sys.argv[1]
work = tempfile.mkdtemp()
home = os.path.join(work, "home")
log_path = os.path.join(home, "Quillmoor", "log.txt")
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def free_display():
    for n in range(150, 170):  # each whole-game test has displays of its own
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise SystemExit("no free display")


display = free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=home, SDL_VIDEODRIVER="x11", ALSOFT_DRIVERS="null")
env.pop("WAYLAND_DISPLAY", None)


def xdo(*args, check=False):
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=env, capture_output=True, text=True,
                          check=check).stdout.strip()


for _ in range(300):
    if subprocess.run(["xdotool", "getmouselocation"], env=env, capture_output=True).returncode == 0:
        break
    time.sleep(0.1)


def read_log():
    try:
        with open(log_path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_log(pattern, start=0, timeout=90):
    rx = re.compile(pattern, re.M)
    end = time.time() + timeout
    while time.time() < end:
        m = rx.search(read_log(), start)
        if m:
            return m
        time.sleep(0.2)
    return None


class Game:
    def __init__(self, *args):
        self.out = open(os.path.join(work, "out%d.txt" % len(os.listdir(work))), "w")
        self.proc = subprocess.Popen([exe, "-win", "-720"] + list(args), env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        self.wid = ""
        for _ in range(300):
            self.wid = xdo("search", "--name", "^Quillmoor 0.27.1")
            if self.wid or self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.wid = self.wid.split("\n")[0]
        if not self.wid:
            raise SystemExit("window did not appear")

    def focus(self):
        xdo("windowactivate", "--sync", self.wid)
        xdo("windowfocus", "--sync", self.wid)

    def key(self, k):
        self.focus()
        xdo("key", "--clearmodifiers", k)

    def hold(self, k, seconds):
        self.focus()
        xdo("keydown", k)
        time.sleep(seconds)
        xdo("keyup", k)

    def click(self, x, y, button=1):
        self.focus()
        xdo("mousemove", "--window", self.wid, int(x), int(y))
        time.sleep(0.3)
        xdo("mousedown", button)
        time.sleep(0.15)
        xdo("mouseup", button)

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
# title, then buttons 64 high every 78 units.
def button_center(index, count, text_lines=0, height=720, width=1280):
    s = height / 1000.0
    text_h = text_lines * 40 + (30 if text_lines else 0)
    ph = 120 + text_h + count * 78 + 30
    y0 = height / 2 - ph * s / 2
    return width / 2, y0 + (120 + text_h + index * 78 + 32) * s


def screenshot(game, name):
    shots = os.path.join(home, "Quillmoor", "shots")
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    game.key("Print")
    for _ in range(100):
        now = set(os.listdir(shots)) if os.path.isdir(shots) else set()
        new = [f for f in now - before if f.endswith(".png")]
        if new:
            time.sleep(0.5)
            path = os.path.join(shots, new[0])
            shutil.copy(path, os.path.join(work, name))
            return path
        time.sleep(0.1)
    return None


def land_is_drawn(path):
    # The lower part of the view, in front of the player at the castle's gate, is land:
    # a hole would show the sky's blue there.
    from PIL import Image
    img = Image.open(path).convert("RGB")
    w, h = img.size
    sky = total = 0
    for y in range(int(h * 0.62), int(h * 0.95), 4):
        for x in range(0, w, 8):
            r, g, b = img.getpixel((x, y))
            total += 1
            if b > r + 60 and b > g + 50 and b > 150:  # the sky, not the sea
                sky += 1
    print("sky-blue share under the horizon: %.3f" % (sky / total))
    return sky / total < 0.05


def player_line(kind, start):
    m = wait_log(r"^%s (\d+) game objects \(player at ([-\d.]+) ([-\d.]+) ([-\d.]+)\)$" % kind, start)
    return (int(m.group(1)), tuple(float(v) for v in m.group(2, 3, 4)), m.end()) if m else None


try:
    # ---- first run: a new story game in slot 1 ----
    game = Game("-start", "story", "-slot", "1")
    if not wait_log(r"^generated universe in"):
        raise SystemExit("no universe generated")
    if not wait_log(r"^universe screen: \d+ worlds"):
        raise SystemExit("universe screen did not open")
    time.sleep(1)
    game.key("Return")  # enters the selected world (the first)
    m = wait_log(r"^entering world #(\d+)$")
    if not m:
        raise SystemExit("no world entered from the universe screen")
    first_world = int(m.group(1))
    m = wait_log(r"^generated world in", m.end())
    if not m:
        raise SystemExit("world not generated")
    time.sleep(3)
    shot = screenshot(game, "world.png")
    if not shot:
        fail("no screenshot written")
    elif not land_is_drawn(shot):
        fail("the land under the horizon has holes (sky shows through)")

    # Through the nearest portal ("Use portal" is in the right hand).
    pos = len(read_log())
    game.click(640, 360, 3)
    m = wait_log(r"^using portal to world #(\d+)$", pos, timeout=20)
    if not m:
        raise SystemExit("the portal was not used")
    second_world = int(m.group(1))
    if second_world == first_world:
        fail("the portal led back to the same world")
    m = wait_log(r"^entering world #%d$" % second_world, m.end(), timeout=120)
    if not m or not wait_log(r"^generated world in", m.end(), timeout=60):
        raise SystemExit("the portal's world was not entered")
    time.sleep(2)

    # A walk, then the game menu's "Save game".
    game.hold("w", 1.5)
    time.sleep(0.5)
    pos = len(read_log())
    game.key("Escape")
    time.sleep(1)
    game.click(*button_center(1, 7))  # Save game
    saved = player_line("saved", pos)
    if not saved:
        raise SystemExit("the game menu did not save")
    print("saved:", saved[:2])
    code = game.close()
    if code != 0:
        fail("first run exit code %s" % code)

    # ---- second run: continue slot 1 from the main menu ----
    os.rename(log_path, os.path.join(work, "log_run1.txt"))
    game = Game()
    if not wait_log(r"^generated world in"):
        raise SystemExit("main menu world not generated")
    time.sleep(2)
    game.click(*button_center(1, 6))  # Continue
    time.sleep(1)
    game.click(*button_center(1, 8))  # Slot 1
    m = wait_log(r"^loaded world #(\d+)$", 0, timeout=60)
    if not m:
        raise SystemExit("the saved game was not continued")
    if int(m.group(1)) != second_world:
        fail("continued in world #%s, saved in #%d" % (m.group(1), second_world))
    loaded = player_line("loaded", 0)
    if not loaded:
        fail("no objects loaded")
    else:
        print("loaded:", loaded[:2])
        if loaded[0] != saved[0]:
            fail("%d objects saved, %d loaded" % (saved[0], loaded[0]))
        if any(abs(a - b) > 0.01 for a, b in zip(loaded[1], saved[1])):
            fail("player saved at %s, loaded at %s" % (saved[1], loaded[1]))
    code = game.close()
    if code != 0:
        fail("second run exit code %s" % code)
except SystemExit as e:
    fail(str(e))
finally:
    if failures:
        print("--- log")
        print(read_log()[-6000:])
    # A server that is asked to stop removes its lock and socket; a killed one leaves them.
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
    if not failures and not os.environ.get("QM_E2E_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    if failures or os.environ.get("QM_E2E_KEEP"):
        print("kept", work)

print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
