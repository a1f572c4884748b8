#!/usr/bin/env bash
# Records what the program plays through OpenAL Soft's wave-file output and
# measures it with sox: the main menu's music, the enter_world sound of a sandbox
# world, and a run without any audio output that stays silent and shows no error.
set -u
exe=$1
work=$(mktemp -d)
xvfb_pid=""
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT

command -v sox >/dev/null || { echo "sox is missing (scripts/setup installs it)"; exit 1; }

display=""
for n in $(seq 110 129); do  # each whole-game test has displays of its own
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY

fail=0
passed=0
failed=0

log_of() { echo "$work/$1/home/Quillmoor/log.txt"; }

# run NAME SECONDS DRIVERS ARGS...: runs the program with its own per-user folder
# and, for the wave driver, its output in $work/NAME.wav, for SECONDS after its
# start-up is done (a loaded machine or a sanitizer build starts slowly).
run() {
  local name=$1 secs=$2 drivers=$3
  shift 3
  mkdir -p "$work/$name"
  printf '[general]\ndrivers=%s\n[wave]\nfile=%s\n' "$drivers" "$work/$name.wav" >"$work/$name/alsoft.conf"
  XDG_DATA_HOME="$work/$name/home" ALSOFT_CONF="$work/$name/alsoft.conf" ALSOFT_DRIVERS=$drivers \
    "$exe" -win -360 "$@" >"$work/$name/out.txt" 2>&1 &
  pid=$!
  local waited=0
  while [ $waited -lt 1200 ] && kill -0 $pid 2>/dev/null && ! grep -q "total start-up time" "$(log_of "$name")" 2>/dev/null; do
    sleep 0.1; waited=$((waited + 1))
  done
  waited=0
  while [ $waited -lt $((secs * 10)) ] && kill -0 $pid 2>/dev/null; do sleep 0.1; waited=$((waited + 1)); done
  if ! kill -0 $pid 2>/dev/null; then
    echo "$name: the program stopped early"; cat "$work/$name/out.txt"; pid=""; return 1
  fi
  # SIGTERM closes the window: the shut-down runs and the wave file is finished.
  kill -TERM $pid
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  pid=""
  return 0
}

# stat FILE FROM LENGTH FIELD: a figure of sox's stat for that part of the file.
stat() {
  sox "$1" -n trim "$2" "$3" stat 2>&1 | awk -F: -v f="$4" '$1 ~ f { gsub(/ /, "", $2); print $2 }'
}

above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

check() {
  if eval "$2"; then passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fail=1; fi
}


# The main menu: its music over the recording's last four seconds, two seconds
# and more after the start-up.
if run menu 6 wave; then
  dur=$(soxi -D "$work/menu.wav" 2>/dev/null || echo 0)
  from=$(awk -v d="${dur:-0}" 'BEGIN { f = d - 4; print (f > 0 ? f : 0) }')
  rms=$(stat "$work/menu.wav" "$from" 4 "RMS +amplitude")
  echo "main menu: RMS $rms over the last 4 of $dur s"
  check "the main menu's music is heard (RMS $rms)" 'above "${rms:-0}" 0.02'
  check "no sound-script error at the main menu" '! grep -q "ERROR MESSAGE SET" "$(log_of menu)"'
else
  check "the main menu runs" false
fi

# A sandbox world: entering it plays enter_world (a chime) and fades the menu music.
if run sandbox 6 wave -start sandbox; then
  peak=$(stat "$work/sandbox.wav" 0 -0 "Maximum +amplitude")
  echo "sandbox: peak $peak"
  check "enter_world is heard in the sandbox world (peak $peak)" 'above "${peak:-0}" 0.05'
  check "no sound-script error in the sandbox world" '! grep -q "ERROR MESSAGE SET" "$(log_of sandbox)"'
else
  check "the sandbox world runs" false
fi

# No audio output at all: one line says so, and nothing else complains.
if run silent 5 no_such_driver; then
  log=$(log_of silent)
  check "the log says there is no audio output" '[ "$(grep -c "no audio output" "$log")" = 1 ]'
  check "no error message without audio output" '! grep -q "ERROR MESSAGE SET" "$log"'
  check "no per-file load errors without audio output" '! grep -q "error loading sample\|error creating stream" "$log"'
  check "the menu is reached without audio output" 'grep -q "switching to gameplay mode <mainMenu>" "$log"'
else
  check "the program runs without audio output" false
fi

if [ $fail != 0 ]; then
  for n in menu sandbox silent; do
    [ -f "$(log_of $n)" ] && { echo "--- log of $n"; cat "$(log_of $n)"; }
  done
fi
echo "$passed passed, $failed failed"
exit $fail
