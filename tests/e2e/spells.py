#!/usr/bin/env python3
# Spells through the real window, as a player casts them: a story game in slot 3, all
# spells from the cheat menu, then Hill, Pit and Water source picked in the spell grid
# and cast at the land in front. The land under each is read from the world files of
# saves made before and after the casts; the log shows the casts, their landings and
# their sound events, a screenshot the effect at the aim. A second run continues the
# slot and must find the water source again, still pouring.
import array, math, os, re, shutil, sys, time

from game_session import H, W, Session, button_center

SLOT = 3
# The developer keys open the cheat menu (Ctrl+F12) and log sound events (Ctrl+F3).
session = Session(sys.argv[1], range(200, 250), settings="devkeys = 1\n")
fail, check, xdo = session.fail, session.check, session.xdo
read_log, wait_log, screenshot = session.read_log, session.wait_log, session.screenshot
work, user, log_path = session.work, session.user, session.log_path


# The cheat menu: a 980-wide form, a 110 title, rows 58 high (Spells, Mana cheat,
# Monsters, Resources), the row's control from 45% of the width, 380 wide at most.
def cheat_row_button(row):
    s = H / 1000.0
    ph = 110 + 4 * 58 + 64 + 2 * 16
    x0, y0 = W / 2 - 490 * s, H / 2 - ph * s / 2
    cx = x0 + 980 * 0.45 * s
    return cx + 190 * s, y0 + (110 + row * 58 + 29) * s


# The "Back to game" button of the cheat menu once its footer line shows.
def cheat_back_button():
    s = H / 1000.0
    ph = 110 + 4 * 58 + 38 + 64 + 2 * 16
    y0 = H / 2 - ph * s / 2
    total = (2 * 280 + 16) * s
    return W / 2 - total / 2 + 140 * s, y0 + (110 + 4 * 58 + 38 + 16 + 32) * s


# The spell grid: 4 columns of 120-unit cells 12 apart under a 70-unit title, centred;
# the cells are the owned spells in the spell table's order.
SPELL_ORDER = ["Fireball", "Water globe", "Fracture", "Meteor", "Hill", "Pit", "Volcano", "Water source",
               "Water sink", "Thunderstorm", "Healing", "Lightning", "Castle", "Use portal", "Guard tower",
               "Claim mana"]


def spell_cell(title):
    s = H / 1000.0
    i = SPELL_ORDER.index(title)
    rows = (len(SPELL_ORDER) + 3) // 4
    w, h = 4 * 120 + 5 * 12, 70 + rows * 132 + 12
    x0, y0 = W / 2 - w * s / 2, H / 2 - h * s / 2
    return x0 + (12 + (i % 4) * 132 + 60) * s, y0 + (70 + (i // 4) * 132 + 60) * s


def changed_share(a, b, box):
    # The share of pixels in the box that differ clearly between two screenshots.
    from PIL import Image
    ia, ib = Image.open(a).convert("RGB"), Image.open(b).convert("RGB")
    x0, y0, x1, y1 = box
    n = changed = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            pa, pb = ia.getpixel((x, y)), ib.getpixel((x, y))
            n += 1
            if sum(abs(u - v) for u, v in zip(pa, pb)) > 60:
                changed += 1
    return changed / n


# ---- the world file: a version word, then hmap, target_hmap, surface, water ----
CELLS = 256 * 256


class World:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read(4 + CELLS * 36 + 300)
        def floats(offset, count):
            a = array.array("f")
            a.frombytes(data[offset:offset + count * 4])
            if sys.byteorder != "little":
                a.byteswap()
            return a
        self.hmap = floats(4, CELLS)
        self.target = floats(4 + CELLS * 4, CELLS)
        self.water = floats(4 + CELLS * 20, CELLS * 4)  # depth, vx, vz, foam
        # Then the light (vec4), the sun, the sky's name, the camera's yaw and pitch.
        at = 4 + CELLS * 36 + 20
        at += 1 + data[at] if at < len(data) else 0
        view = floats(at, 2) if at + 8 <= len(data) else [0, 0]
        self.yaw, self.pitch = view[0], view[1]

    @staticmethod
    def cell(x, z):
        return (round(z) & 255) * 256 + (round(x) & 255)

    def disc(self, x, z, r):
        for dz in range(-r, r + 1):
            for dx in range(-r, r + 1):
                if dx * dx + dz * dz <= r * r:
                    yield self.cell(x + dx, z + dz)

    def new_water(self, before, x, z, r):
        # Water volume and wet cells in the disc on cells that were dry in before.
        volume, wet = 0.0, 0
        for c in self.disc(x, z, r):
            d = self.water[c * 4]
            if d > 0 and before.water[c * 4] == 0:
                volume += d
                wet += d > 0.01
        return volume, wet

    def water_in(self, x, z, r):
        # Water volume, wet cells and the fastest flow in the disc (lava has depth < 0).
        volume, wet, flow = 0.0, 0, 0.0
        for c in self.disc(x, z, r):
            d = self.water[c * 4]
            if d > 0:
                volume += d
                if d > 0.01:
                    wet += 1
                flow = max(flow, abs(self.water[c * 4 + 1]), abs(self.water[c * 4 + 2]))
        return volume, wet, flow


def save_world(game, world, name, text_lines):
    # The game menu's "Save game", then "Resume"; the world file once it is replaced.
    path = os.path.join(user, "saves", str(SLOT), "w%03d" % world)
    old = os.stat(path).st_mtime_ns if os.path.exists(path) else None
    pos = len(read_log())
    game.key("Escape")
    time.sleep(1)
    game.click(*button_center(1, 7, text_lines))
    m = wait_log(r"^saved \d+ game objects \(player at ([-\d.]+) [-\d.]+ ([-\d.]+)\)", pos, timeout=30)
    if not m:
        raise SystemExit("the game menu did not save (%s)" % name)
    end = time.time() + 10
    while time.time() < end and (not os.path.exists(path) or os.stat(path).st_mtime_ns == old):
        time.sleep(0.1)
    time.sleep(0.3)
    dest = os.path.join(work, name)
    shutil.copy(path, dest)
    game.click(*button_center(0, 7, 1))  # Resume ("Game saved." shows over the buttons)
    game.move(W / 2, H / 2)  # before play's mouse look reads the pointer
    time.sleep(1)
    w = World(dest)
    w.player = (float(m.group(1)), float(m.group(2)))
    return w


def pick_spell(game, title):
    # Hold the spells key, left-click the spell's cell (the left hand), let go with
    # the pointer back in the middle so the view does not turn.
    game.focus()
    game.move(W / 2, H / 2)
    xdo("keydown", "Control_L")
    time.sleep(0.6)
    game.move(*spell_cell(title))
    time.sleep(0.4)
    game.press(1)
    time.sleep(0.4)
    game.move(W / 2, H / 2)
    time.sleep(0.4)
    xdo("keyup", "Control_L")
    time.sleep(0.5)


def nudge_down(game, dy):
    # Mouse look tilts the view by the pointer's offset from the middle; the casts find
    # out whether the aim reaches land.
    game.focus()
    game.move(W / 2, H / 2 + dy)
    time.sleep(0.3)
    game.move(W / 2, H / 2)
    time.sleep(0.5)


NUM = r"([-\d.]+)"


def cast(game, title, missile, sounds):
    # Cast with the left hand; while the aim passes over the land, tilt the view down.
    for attempt in range(16):
        game.focus()
        time.sleep(0.2)
        pos = len(read_log())
        game.press(1)
        m = wait_log(r"^(cast %s at %s %s %s|cast of spell .*)$" % (re.escape(title), NUM, NUM, NUM), pos, timeout=10)
        if m and m.group(2):
            break
        if not m or not m.group(0).endswith("nothing to aim at"):
            raise SystemExit("%s was not cast%s" % (title, ": " + m.group(0) if m else ""))
        nudge_down(game, 12)
    else:
        raise SystemExit("%s: the aim never reached the land" % title)
    land = wait_log(r"^%s lands at %s %s %s$" % (missile, NUM, NUM, NUM), m.end(), timeout=10)
    if not land:
        raise SystemExit("the %s did not land" % missile)
    at = tuple(float(v) for v in land.group(1, 2, 3))
    print("%s cast at %s, landed at %s" % (title, m.group(2, 3, 4), at))
    for s in sounds:
        check(wait_log(r"^sound event '%s'$" % s, pos, timeout=3), "%s: no sound event '%s'" % (title, s))
    return at


class AimMissed(Exception):
    pass


def first_run():
    # A new story game in slot 3: the casts, the land and water they change.
    global game
    game = session.game("-start", "story", "-slot", str(SLOT))
    if not wait_log(r"^universe screen: \d+ worlds", timeout=90):
        raise SystemExit("universe screen did not open")
    time.sleep(1)
    game.key("Return")
    m = wait_log(r"^entering world #(\d+)$")
    if not m:
        raise SystemExit("no world entered from the universe screen")
    world = int(m.group(1))
    if not wait_log(r"^generated world in", m.end(), timeout=90):
        raise SystemExit("world not generated")
    time.sleep(2)

    # All spells from the cheat menu; sound events into the log.
    game.chord("F12")
    time.sleep(1)
    game.click(*cheat_row_button(0))
    time.sleep(0.8)
    game.click(*cheat_back_button())
    game.move(W / 2, H / 2)
    time.sleep(1)
    game.chord("F3")
    time.sleep(0.3)

    before = save_world(game, world, "before", 0)

    # The Hill where the aim first meets the land, then a side step of about a dozen
    # cells, 3.6 s at the player's side speed (toward the drier land, the view's right
    # is (cos yaw, sin yaw) in x, z), and the Pit there; the Water source goes into the pit.
    pick_spell(game, "Hill")
    hill = cast(game, "Hill", "HillMissile", ["generic_cast", "generic_missile", "land_moving"])
    right = (math.cos(before.yaw), math.sin(before.yaw))
    sides = [before.water_in(hill[0] + k * 12 * right[0], hill[2] + k * 12 * right[1], 12)[0] for k in (1, -1)]
    print("view yaw %.2f, water right %.1f, left %.1f" % (before.yaw, sides[0], sides[1]))
    game.focus()
    xdo("keydown", "d" if sides[0] <= sides[1] else "a")
    time.sleep(3.6)
    xdo("keyup", "d" if sides[0] <= sides[1] else "a")
    time.sleep(0.5)
    pick_spell(game, "Pit")
    pit = cast(game, "Pit", "PitMissile", ["generic_cast", "generic_missile", "land_moving"])
    off = [((a - b + 128) % 256) - 128 for a, b in ((pit[0], hill[0]), (pit[2], hill[2]))]
    if off[0] ** 2 + off[1] ** 2 < 9 ** 2:
        raise AimMissed("the pit landed on the hill (%.1f %.1f off)" % tuple(off))
    pick_spell(game, "Water source")
    shot_before = screenshot(game, "before_source.png")
    source = cast(game, "Water source", "WaterSourceMissile", ["generic_cast", "spell_discharge"])
    off = [((a - b + 128) % 256) - 128 for a, b in ((source[0], pit[0]), (source[2], pit[2]))]
    if off[0] ** 2 + off[1] ** 2 >= 7 ** 2:
        raise AimMissed("the water source landed outside the pit (%.1f %.1f off)" % tuple(off))
    time.sleep(1)
    shot_after = screenshot(game, "after_source.png")
    if shot_before and shot_after:
        # The aim is in the middle of the view or under it: the fountain and its water
        # show there (the hands and the log's lines stay outside the box).
        share = changed_share(shot_before, shot_after, (W // 2 - 300, H // 2 - 120, W // 2 + 300, H - 160))
        print("picture changed round the aim: %.3f" % share)
        check(share > 0.02, "nothing shows where the water source landed (%.3f changed)" % share)
    else:
        fail("no screenshots written")
    time.sleep(2)  # the land morphs toward its new heights, the water spreads
    after = save_world(game, world, "after", 0)

    # The land under each landing moved the right way, in its target and its heights.
    for name, at, sign in (("Hill", hill, 1), ("Pit", pit, -1)):
        c = World.cell(at[0], at[2])
        dt = after.target[c] - before.target[c]
        dh = after.hmap[c] - before.hmap[c]
        print("%s: target %+.2f, height %+.2f" % (name, dt, dh))
        check(sign * dt > 2.5, "%s did not %s the land's target (%+.2f)" % (name, "raise" if sign > 0 else "lower", dt))
        check(sign * dh > 1.0, "%s: the land did not morph %s (%+.2f)" % (name, "up" if sign > 0 else "down", dh))
    # The water source pours where the land was dry: water on more cells, moving.
    v1, wet1 = after.new_water(before, source[0], source[2], 9)
    flow1 = after.water_in(source[0], source[2], 9)[2]
    print("new water round the source: volume %.2f on %d cells, flow %.3f" % (v1, wet1, flow1))
    check(v1 > 2, "the water source poured no water (%.2f)" % v1)
    check(wet1 >= 8, "the water did not spread (%d newly wet cells)" % wet1)
    check(flow1 > 0.01, "the water does not flow (%.3f)" % flow1)

    code = game.close()
    check(code == 0, "first run exit code %s" % code)
    return world, hill, source, v1, before, after


try:
    # The aim drifts: steep aims meet the land in coarse steps. A game whose casts did
    # not land apart is started again in a fresh folder.
    for attempt in range(3):
        checked = len(session.failures)
        try:
            world, hill, source, v1, before, after = first_run()
            break
        except AimMissed as e:
            # The missed attempt's world and checks go; the next starts afresh.
            print("attempt %d: %s; again (dropping %d failed checks)" % (attempt + 1, e, len(session.failures) - checked))
            del session.failures[checked:]
            game.close()
            shutil.rmtree(os.path.join(user, "saves"), ignore_errors=True)
            os.rename(log_path, os.path.join(work, "log_missed%d.txt" % attempt))
    else:
        raise SystemExit("the casts never landed apart")

    # ---- second run: continue slot 3 from the main menu ----
    os.rename(log_path, os.path.join(work, "log_run1.txt"))
    game = session.game()
    if not wait_log(r"^generated world in", timeout=90):
        raise SystemExit("main menu world not generated")
    time.sleep(2)
    game.click(*button_center(1, 6))  # Continue
    time.sleep(1)
    game.click(*button_center(SLOT, 8))
    m = wait_log(r"^loaded world #(\d+)$", 0, timeout=60)
    if not m:
        raise SystemExit("the saved game was not continued")
    check(int(m.group(1)) == world, "continued in world #%s, saved in #%d" % (m.group(1), world))
    m = wait_log(r"^loaded objects by class:.*$", 0, timeout=10)
    print(m.group(0) if m else "no class counts")
    check(m and re.search(r" WaterSource 1\b", m.group(0)), "the water source did not come back")
    time.sleep(2)
    pos = len(read_log())
    loaded = save_world(game, world, "reloaded", 0)
    m = wait_log(r"^saved objects by class:.*$", pos, timeout=5)
    check(m and re.search(r" WaterSource 1\b", m.group(0)), "the loaded water source is gone after 2 s")
    depth = max(loaded.water[c * 4] for c in loaded.disc(source[0], source[2], 1))
    v2, wet2 = loaded.new_water(before, source[0], source[2], 9)
    print("after the load: depth at the source %.2f, new water %.2f on %d cells" % (depth, v2, wet2))
    check(depth > 0.05, "no water at the loaded water source (%.3f deep)" % depth)
    c = World.cell(hill[0], hill[2])
    check(abs(loaded.target[c] - after.target[c]) < 0.01, "the hill's height was not kept by the save")
    code = game.close()
    check(code == 0, "second run exit code %s" % code)
except SystemExit as e:
    fail(str(e))
finally:
    status = session.finish()
sys.exit(status)
