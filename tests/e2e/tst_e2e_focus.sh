#!/usr/bin/env bash
# The keyboard focus after the other windows, on the real program: after any
# number of visits to Preferences, the credits and the help viewer, the main
# window comes back as it was, so Enter still does what it did before.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

mkdir -p "$work/prog" "$work/src" "$work/dest"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
echo "payload" >"$work/payload.txt"
(cd "$work" && zip -q "$work/src/p.zip" payload.txt)
start_xsession "$work"

shown() { xdotool search --all --onlyvisible --name "$1" >/dev/null 2>&1; }
alive() { kill -0 "$APP_PID" 2>/dev/null; }

# One visit to each other window, left by the keys a user would use.
visit_all() {
  key "$win" alt+f p                       # File > Preferences, left with "&Done"
  local pref
  pref=$(wait_window '^Set Preferences$') || fail "preferences window"
  key "$pref" alt+d
  wait_window '^Quarrix v1\.01$' >/dev/null || fail "main window back after Done"
  key "$win" alt+n                         # the credits, left with Enter on "&Close"
  local nfo
  nfo=$(wait_window '^Vantor$') || fail "credits window"
  key "$nfo" Return
  sleep 0.3
  shown '^Vantor$' && fail "Enter on the credits' focused Close did not close them"
  key "$win" F1                            # the help viewer, closed through its frame
  local help
  help=$(wait_window '^Quarrix Help$') || fail "help viewer"
  key "$help" alt+F4
  sleep 0.3
}

# Enter must have pressed nothing but what it should: the program runs on and
# no other window came up.
nothing_else() {
  alive || fail "$1: Enter ended the program"
  shown '^Vantor$' && fail "$1: Enter opened the credits"
  shown '^Make a New Directory$' && fail "$1: Enter pressed New Dir"
  shown '^Complete$' && fail "$1: Enter started the run"
  return 0
}

# run SOURCE-VISITS DEST-VISITS...: in the source step, after the visits,
# Enter presses "&Ok"; in the destination step, after each number of visits,
# Enter presses nothing (the folder list has the focus). Alt+X then runs
# into the destination.
run() {
  local source_visits=$1 i n done_box; shift
  rm -rf "$work/dest" && mkdir -p "$work/dest"
  printf '"%s"\r\n' "$work/dest" >"$work/prog/Pref.dat"
  (cd "$work/src" && exec "$work/prog/quarrix") >"$work/app.log" 2>&1 &
  APP_PID=$!
  win=$(wait_window '^Quarrix v1\.01$') || fail "main window"
  sleep 0.3
  for i in $(seq 1 "$source_visits"); do visit_all; done
  key "$win" Return
  sleep 0.3
  nothing_else "source step, $source_visits visits"
  local total=0
  for n in "$@"; do
    for i in $(seq 1 "$n"); do visit_all; done
    total=$((total + n))
    key "$win" Return
    sleep 0.3
    nothing_else "destination step, $total visits"
    echo "focus: destination step after $total visits: passed"
  done
  key "$win" alt+x
  done_box=$(wait_window '^Complete$' 30) || fail "Alt+X did not start the run: Enter left the source step some other way"
  key "$done_box" Return
  cmp -s "$work/payload.txt" "$work/dest/payload.txt" || fail "not extracted into the destination"
  echo "focus: source step after $source_visits visits: passed"
  key "$win" ctrl+q
  for i in $(seq 1 50); do alive || break; sleep 0.1; done
  alive && fail "the program did not end on Ctrl+Q"
  return 0
}

run 2 0 1 2   # the destination step after 0, 1 and 3 visits
run 3

# Enter on the credits' focused "&Help" opens the help viewer.
(cd "$work/src" && exec "$work/prog/quarrix") >"$work/app.log" 2>&1 &
APP_PID=$!
win=$(wait_window '^Quarrix v1\.01$') || fail "main window"
key "$win" alt+n
nfo=$(wait_window '^Vantor$') || fail "credits window"
key "$nfo" Tab Return
wait_window '^Quarrix Help$' 5 >/dev/null || fail "Enter on the credits' focused Help did not open the help"
echo "e2e focus: passed"
