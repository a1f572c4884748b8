#!/usr/bin/env bash
# Starts the program under Xvfb, waits for its window, closes it with Alt+F4 and
# checks the exit code and the log: first lines and the ordered shut-down.
set -u
exe=$1
work=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT

display=""
for n in $(seq 90 109); do  # each whole-game test has displays of its own
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# Ready when a client can connect, not merely when the socket exists.
for _ in $(seq 300); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display XDG_DATA_HOME="$work/home" SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null
unset WAYLAND_DISPLAY
"$exe" -win -360 >"$work/out.txt" 2>&1 &
pid=$!

wid=""
for _ in $(seq 200); do
  wid=$(xdotool search --name "^Quillmoor 0.27.1 full$" 2>/dev/null | head -n1)
  [ -n "$wid" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ -z "$wid" ]; then
  echo "window did not appear"; cat "$work/out.txt"; kill $pid 2>/dev/null; exit 1
fi
code=""
# Alt+F4 again every few seconds: under load the first may reach the window
# before it has the focus.
for attempt in 1 2 3 4 5 6; do
  sleep 1
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 50); do
    if ! kill -0 $pid 2>/dev/null; then wait $pid; code=$?; break 2; fi
    sleep 0.1
  done
done
if [ -z "$code" ]; then
  echo "program did not exit after Alt+F4"; kill -9 $pid; cat "$work/out.txt"; exit 1
fi

log="$work/home/Quillmoor/log.txt"
fail=0
[ "$code" = 0 ] || { echo "exit code $code, expected 0"; fail=1; }
grep -q "^Log started .* in v0.27.1 full$" "$log" || { echo "missing start line"; fail=1; }
grep -q "^app path: '.*/'$" "$log" || { echo "missing app path line"; fail=1; }
expected="closing...
closed scene
closed misc stuff
freed all meshes
freed all textures
closed d3d
closed all systems"
actual=$(grep -x -E 'closing\.\.\.|closed scene|closed misc stuff|freed all meshes|freed all textures|closed d3d|closed all systems' "$log")
[ "$actual" = "$expected" ] || { echo "shut-down lines out of order:"; echo "$actual"; fail=1; }
[ "$(tail -n1 "$log")" = "closed all systems" ] || { echo "log does not end with the shut-down"; fail=1; }
if [ $fail != 0 ]; then echo "--- log"; cat "$log"; echo "--- output"; cat "$work/out.txt"; exit 1; fi
echo "1 passed, 0 failed"
