#!/usr/bin/env bash
# Starts the program windowed under Xvfb at 640x360, resizes the window, and checks
# that a screenshot (Print) then has the new size and that the frame fills it: its
# right and bottom parts are not black. Then the same after a switch into full
# screen and back.
set -u
exe=$1
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
pid=""

py=""
for c in python3 /usr/bin/python3; do
  if "$c" -c "import PIL" 2>/dev/null; then py=$c; break; fi
done
[ -n "$py" ] || { echo "python3 with PIL (python3-pil) is missing"; exit 1; }

display=""
for n in $(seq 130 149); do  # each whole-game test has displays of its own
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display XDG_DATA_HOME="$work/home" SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null
unset WAYLAND_DISPLAY
"$exe" -win -360 >"$work/out.txt" 2>&1 &
pid=$!
log="$work/home/Quillmoor/log.txt"
shots="$work/home/Quillmoor/shots"

fail() {
  echo "$1"
  echo "--- log"; cat "$log" 2>/dev/null; echo "--- output"; cat "$work/out.txt"
  exit 1
}

wid=""
for _ in $(seq 300); do
  wid=$(xdotool search --name "^Quillmoor 0.27.1 full$" 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
[ -n "$wid" ] || fail "window did not appear"
# The game draws frames once the first world is up.
for _ in $(seq 600); do
  grep -q "init d3d ok" "$log" 2>/dev/null && break
  sleep 0.1
done

# Waits for a log line matching $1 that was not there before (counted from $2).
wait_for_line() {
  for _ in $(seq 300); do
    [ "$(grep -c -E "$1" "$log" 2>/dev/null)" -gt "$2" ] && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Presses Print until a new screenshot appears; prints its path.
take_shot() {
  local before
  before=$(ls "$shots" 2>/dev/null | wc -l)
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool key --clearmodifiers Print
    for _ in $(seq 40); do
      if [ "$(ls "$shots" 2>/dev/null | wc -l)" -gt "$before" ]; then
        sleep 0.3
        ls -t "$shots"/*.png | head -n1
        return 0
      fi
      sleep 0.1
    done
    # Shots taken in the same second share a name.
    sleep 1
  done
  return 1
}

# check_shot file width height: the size, and the frame reaches the right and bottom edges.
check_shot() {
  "$py" - "$1" "$2" "$3" <<'EOF'
import sys
from PIL import Image
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
im = Image.open(path).convert("RGB")
if im.size != (w, h):
    print("screenshot is %dx%d, expected %dx%d" % (im.size[0], im.size[1], w, h)); sys.exit(1)
def lit(box):
    px = im.crop(box).getdata()
    return sum(1 for p in px if max(p) > 8) / max(1, len(px))
right = lit((w * 3 // 4, 0, w, h))
bottom = lit((0, h * 3 // 4, w, h))
if right < 0.25 or bottom < 0.25:
    print("the frame does not fill the window: right %.2f, bottom %.2f lit" % (right, bottom)); sys.exit(1)
EOF
}

# expect_shot width height what: a screenshot of that size which the frame fills. A few
# tries: a slow machine may still show a frame from before a switch for a moment (the
# fault this guards is lasting).
expect_shot() {
  local w=$1 h=$2 what=$3 try
  for try in 1 2 3 4 5; do
    shot=$(take_shot) || fail "no screenshot $what"
    if check_shot "$shot" "$w" "$h" >"$work/check.txt"; then rm -f "$shots"/*.png; return 0; fi
    rm -f "$shots"/*.png
    sleep 1
  done
  cat "$work/check.txt"
  fail "screenshot $what wrong"
}

expect_shot 640 360 "at the start"

n=$(grep -c "^resized d3d to 900x500 windowed" "$log")
xdotool windowsize --sync "$wid" 900 500 2>/dev/null || xdotool windowsize "$wid" 900 500
wait_for_line "^resized d3d to 900x500 windowed" "$n" || fail "no reset to 900x500"
sleep 1
expect_shot 900 500 "after the resize"

# Full screen (Alt+Enter) and back: the window shows the whole frame again.
n=$(grep -c "^resized d3d to .* fullscreen" "$log")
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key --clearmodifiers alt+Return
wait_for_line "^resized d3d to .* fullscreen" "$n" || fail "no switch to full screen"
sleep 1
fs_size=$(grep "^resized d3d to .* fullscreen" "$log" | tail -n1 | sed -E 's/^resized d3d to ([0-9]+)x([0-9]+).*/\1 \2/')
expect_shot $fs_size "in full screen"

n=$(grep -c "^resized d3d to .* windowed" "$log")
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key --clearmodifiers alt+Return
wait_for_line "^resized d3d to .* windowed" "$n" || fail "no switch back to a window"
sleep 1
# The picture must fit the window as it now is, whatever size it came back with.
eval "$(xdotool getwindowgeometry --shell "$wid")"
win_size="$WIDTH $HEIGHT"
expect_shot $win_size "after leaving full screen"

kill $pid 2>/dev/null
wait $pid 2>/dev/null
pid=""
echo "1 passed, 0 failed"
