#!/usr/bin/env bash
# The windows around the run, on the real program: the preferences stored and
# used after a restart, help on F1, the credits on Alt+N, and which windows
# keep the program running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

mkdir -p "$work/prog" "$work/default" "$work/second"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
echo "payload" >"$work/payload.txt"
(cd "$work" && zip -q "$work/second/p.zip" payload.txt)

start_xsession "$work"

alive() { kill -0 "$APP_PID" 2>/dev/null; }
wait_end() {
  for i in $(seq 1 50); do alive || return 0; sleep 0.1; done
  return 1
}

# First start, in the folder that becomes the default destination.
(cd "$work/default" && exec "$work/prog/quarrix") >"$work/app1.log" 2>&1 &
APP_PID=$!
win=$(wait_window '^Quarrix v1\.01$') || fail "main window"
sleep 0.3

key "$win" alt+f p                       # File > Preferences
pref=$(wait_window '^Set Preferences$') || fail "preferences window"
screenshot "$shots/e2e-prefs-1-resting.png"
key "$pref" Tab space                    # from "&Done" to the check box, and check it
screenshot "$shots/e2e-prefs-2-picker.png"
key "$pref" Return                       # the default button "&Set Path"
key "$pref" alt+d                        # "&Done"
sleep 0.3
[ "$(od -An -c "$work/prog/Pref.dat" | tr -s ' ')" = "$(printf '"%s"\r\n' "$work/default" | od -An -c | tr -s ' ')" ] \
  || fail "Pref.dat holds $(od -c "$work/prog/Pref.dat")"
wait_window '^Quarrix v1\.01$' >/dev/null || fail "main window back after Done"

key "$win" F1
help=$(wait_window '^Quarrix Help$') || fail "help viewer on F1"
sleep 0.3
screenshot "$shots/e2e-help.png"
key "$help" alt+F4

key "$win" alt+n                         # "&NFO"
nfo=$(wait_window '^Vantor$') || fail "credits window on Alt+N"
sleep 0.3
screenshot "$shots/e2e-credits.png"

key "$win" alt+F4                        # close the main window through its frame
sleep 0.5
alive || fail "closing the main window ended the program while the credits were shown"
key "$nfo" alt+F4
wait_end || fail "closing the credits window did not end the program"

# Second start: Ok opens the stored default, and Extract unpacks into it.
(cd "$work/second" && exec "$work/prog/quarrix") >"$work/app2.log" 2>&1 &
APP_PID=$!
win=$(wait_window '^Quarrix v1\.01$') || fail "main window, second start"
sleep 0.3
key "$win" Return alt+x
done_box=$(wait_window '^Complete$' 30) || fail "completion message"
key "$done_box" Return
cmp -s "$work/payload.txt" "$work/default/payload.txt" || fail "not extracted into the stored default"

# Preferences opened and left: closing the main window still ends the program.
key "$win" alt+f p
pref=$(wait_window '^Set Preferences$') || fail "preferences window, second start"
key "$pref" alt+d
sleep 0.3
key "$win" alt+F4
wait_end || fail "a hidden preferences window kept the program running"
echo "e2e windows: passed"
