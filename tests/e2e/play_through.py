#!/usr/bin/env python3
# A whole game through the real window: a new story game in slot 1 ("-start"), a
# world entered from the universe screen, a portal to a linked world, a walk and a
# save from the game menu, the window's close; then a second run that continues the
# slot from the main menu and must find the same world, player and objects.
import os, sys, time

from game_session import Session, button_center

session = Session(sys.argv[1], range(150, 170))
fail, read_log, wait_log = session.fail, session.read_log, session.wait_log
work, log_path = session.work, session.log_path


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
    game = session.game("-start", "story", "-slot", "1")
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
    shot = session.screenshot(game, "world.png")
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
    game = session.game()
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
    status = session.finish()
sys.exit(status)
