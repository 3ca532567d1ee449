#!/usr/bin/env bash
# F1 for a German user (LANG=de_DE.UTF-8): the help viewer, titled in German,
# reads the German help file beside the program, not the English one; with
# no German help there, the English one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

mkdir -p "$work/prog" "$work/src"
cp "$build/quarrix" "$build/quarrix.hlp" "$build/quarrix_de.hlp" "$work/prog/"
start_xsession "$work"

# help_read LABEL: starts Quarrix in German, presses F1, and prints the help
# files it opened.
help_read() {
  local opened="$work/opened-$1" watcher
  python3 "$here/watch_opens.py" "$work/prog" >"$opened" &
  watcher=$!
  for i in $(seq 1 50); do grep -q '^watching$' "$opened" 2>/dev/null && break; sleep 0.1; done
  start_quarrix "$work/app-$1.log" LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE=
  local before
  before=$(wc -l <"$opened")  # what the start opened is not the help's
  key "$win" F1
  local help
  help=$(wait_window '^Quarrix-Hilfe$') || fail "no German help viewer on F1 ($1)"
  sleep 0.5
  screenshot "$shots/e2e-help-de-$1.png"
  key "$win" ctrl+q
  for i in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  tail -n +$((before + 1)) "$opened" | grep '\.hlp$' | sort -u || true
}

read=$(help_read german)
[ "$read" = quarrix_de.hlp ] || fail "F1 in German read: ${read:-nothing}, not quarrix_de.hlp"

rm "$work/prog/quarrix_de.hlp"
read=$(help_read english)
[ "$read" = quarrix.hlp ] || fail "F1 in German without a German help read: ${read:-nothing}, not quarrix.hlp"
echo "e2e German help: passed"
