#!/usr/bin/env bash
# Times a run of the real window on one folder of archives, from the Extract
# key to the completion message, beside quarrix-extract on the same archives.
# Usage: bench/gui_timing.sh SOURCE_FOLDER [RUNS]
# The window figure includes a fixed cost of about 0.13 s here (the key, the
# message box being mapped, the polling): time a folder with one tiny archive
# to see it on your machine.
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

for run in $(seq 1 "$runs"); do
  rm -rf "$work/out" && mkdir "$work/out"
  sync
  t0=$(now)
  "$build/quarrix-extract" -d "$work/out" "$source_folder"/*.zip
  t1=$(now)
  cli=$(awk "BEGIN{print $t1 - $t0}")

  rm -rf "$work/out" && mkdir "$work/out"
  printf '"%s"\r\n' "$work/out" >"$work/prog/Pref.dat"
  sync
  (cd "$source_folder" && exec "$work/prog/quarrix") >/dev/null 2>&1 &
  APP_PID=$!
  win=$(wait_window '^Quarrix v1\.01$')
  key "$win" Return
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  t0=$(now)
  xdotool key --clearmodifiers alt+x
  until xdotool search --all --onlyvisible --name '^Complete$' >/dev/null 2>&1; do sleep 0.01; done
  t1=$(now)
  gui=$(awk "BEGIN{print $t1 - $t0}")
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  printf 'run %d: quarrix-extract %.3f s, window %.3f s, ratio %.2f\n' "$run" "$cli" "$gui" "$(awk "BEGIN{print $gui / $cli}")"
done
