#!/usr/bin/env bash
# Times a run of the real window on one folder of archives, from a mouse
# click on Extract to the completion message, beside quarrix-extract on the
# same archives. Two window figures: the program's own (its run log, from the
# click handler to the message box's loop) and one seen from outside (from
# just before the click to the box being found, so it also holds the
# xdotool start-up and up to 30 ms of polling).
# Usage: bench/gui_timing.sh SOURCE_FOLDER [RUNS]
# Needs the build and the end-to-end tools (Xvfb, openbox, xdotool), which
# scripts/setup installs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source_folder=$(cd "${1:?usage: bench/gui_timing.sh SOURCE_FOLDER [RUNS]}" && pwd)
runs=${2:-3}
build="$top/build"
. "$top/tests/e2e/xsession.sh"

work=$(mktemp -d -p "$top/bench")
trap 'stop_xsession; rm -rf "$work"' EXIT
mkdir -p "$work/prog"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
start_xsession "$work"

now() { date +%s.%N; }
# Both runs start the same time after the disk has been flushed: a run that
# starts at once after the deletion of the last one's files is faster here.
settle() { sync; sleep 1; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
: >"$work/cli.txt"; : >"$work/own.txt"; : >"$work/outside.txt"

for run in $(seq 1 "$runs"); do
  rm -rf "$work/out" && mkdir "$work/out"
  settle
  t0=$(now)
  "$build/quarrix-extract" -d "$work/out" "$source_folder"/*.zip
  t1=$(now)
  cli=$(awk "BEGIN{print $t1 - $t0}")

  rm -rf "$work/out" && mkdir "$work/out"
  printf '"%s"\r\n' "$work/out" >"$work/prog/Pref.dat"
  (cd "$source_folder" && QT_LOGGING_RULES="quarrix.run.info=true" exec "$work/prog/quarrix") \
    >/dev/null 2>"$work/run.log" &
  APP_PID=$!
  win=$(wait_window '^Quarrix v1\.01$')
  key "$win" Return
  # Extract sits at (264, 296) of the 355 x 356 client area, 81 x 33 big;
  # the menu bar above the client area takes the rest of the window's height.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove --window "$win" 304 $((HEIGHT - 356 + 312))
  settle
  t0=$(now)
  xdotool click 1
  until xdotool search --all --onlyvisible --name '^Complete$' >/dev/null 2>&1; do sleep 0.01; done
  t1=$(now)
  outside=$(awk "BEGIN{print $t1 - $t0}")
  own=""
  for _ in $(seq 1 50); do
    own=$(sed -n 's/.*Extract to completion message \([0-9.]*\) s.*/\1/p' "$work/run.log")
    [ -n "$own" ] && break
    sleep 0.1
  done
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  [ -n "$own" ] || { echo "the window did not log its run" >&2; cat "$work/run.log" >&2; exit 1; }
  printf 'run %d: quarrix-extract %.3f s | window, own %.3f s (%.2fx), seen from outside %.3f s (%.2fx)\n' \
    "$run" "$cli" "$own" "$(awk "BEGIN{print $own / $cli}")" "$outside" "$(awk "BEGIN{print $outside / $cli}")"
  echo "$cli" >>"$work/cli.txt"; echo "$own" >>"$work/own.txt"; echo "$outside" >>"$work/outside.txt"
done

cli=$(median <"$work/cli.txt"); own=$(median <"$work/own.txt"); outside=$(median <"$work/outside.txt")
printf 'median of %d: quarrix-extract %.3f s | window, own %.3f s (%.2fx), seen from outside %.3f s (%.2fx)\n' \
  "$runs" "$cli" "$own" "$(awk "BEGIN{print $own / $cli}")" "$outside" "$(awk "BEGIN{print $outside / $cli}")"
