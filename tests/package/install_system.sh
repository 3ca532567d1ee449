#!/usr/bin/env bash
# The Debian package on this machine, as a user gets it: built, checked by
# lintian, installed with apt, started from its menu entry's command under
# Xvfb, its preference stored (in the user's folder: never beside the
# installed program, even for root), its help shown, in English and in
# German; then removed, leaving no file of it behind. Changes the machine, so
# CI runs it, not the suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
. tests/e2e/xsession.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

work=$(mktemp -d)
trap 'stop_xsession; rm -rf "$work"' EXIT

deb=$(scripts/package "$work/out")
# The package as built for users: nothing lintian calls an error or a
# warning, and none of its notes on hardening, stripping and leftover sections.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian"; }
if grep -E '^I: .*(hardening-|unstripped-binary|binary-has-unneeded-section)' "$work/lintian.txt"; then
  fail "lintian: the programs are not built and stripped as Debian's are"
fi
if dpkg-query -W -f='${Status}' quarrix 2>/dev/null | grep -q 'install ok installed'; then
  fail "quarrix is installed already; this check needs a machine without it"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "$deb" >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; fail "apt install"; }
dpkg -L quarrix | sort >"$work/files"
grep -qx /usr/bin/quarrix "$work/files" || fail "the package does not hold /usr/bin/quarrix"

# A user of their own: a fresh home, the default configuration folder.
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME/unpack-here"
start_xsession "$work"
desktop=/usr/share/applications/org.quarrix.Quarrix.desktop
command=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[a-zA-Z]//g')
[ -n "$command" ] || fail "no Exec in $desktop"
(cd "$HOME/unpack-here" && exec $command) >"$work/app.log" 2>&1 &
APP_PID=$!
win=$(wait_window '^Quarrix v1\.01$') || fail "the menu entry's command ($command) showed no window"
sleep 0.5

key "$win" alt+f p                       # File > Preferences
pref=$(wait_window '^Set Preferences$') || fail "preferences window"
key "$pref" Tab space Return             # check "Specify the Default ...", then "&Set Path"
key "$pref" alt+d                        # "&Done"
stored="$HOME/.config/quarrix/Pref.dat"
for i in $(seq 1 30); do [ -f "$stored" ] && break; sleep 0.1; done
[ "$(cat "$stored" 2>/dev/null)" = "$(printf '"%s"\r' "$HOME/unpack-here")" ] \
  || fail "the preference is not in $stored: $(ls -la "$HOME/.config/quarrix" 2>&1)"
[ ! -e /usr/bin/Pref.dat ] || fail "the installed program wrote /usr/bin/Pref.dat"

key "$win" F1
wait_window '^Quarrix Help$' >/dev/null || fail "no help on F1"
screenshot "$work/help.png"
kill "$APP_PID" 2>/dev/null || true
wait "$APP_PID" 2>/dev/null || true

# A German user gets the German help, read from the installed help folder.
python3 tests/e2e/watch_opens.py /usr/share/quarrix >"$work/opened" &
watcher=$!
for i in $(seq 1 50); do grep -q '^watching$' "$work/opened" 2>/dev/null && break; sleep 0.1; done
(cd "$HOME/unpack-here" && exec env LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= $command) >"$work/app-de.log" 2>&1 &
APP_PID=$!
win=$(wait_window '^Quarrix v1\.01$') || fail "no window in German"
sleep 0.5
key "$win" F1
wait_window '^Quarrix-Hilfe$' >/dev/null || fail "no German help on F1"
sleep 0.5
kill "$APP_PID" "$watcher" 2>/dev/null || true
wait "$APP_PID" "$watcher" 2>/dev/null || true
[ "$(grep '\.hlp$' "$work/opened" | sort -u)" = quarrix_de.hlp ] \
  || fail "F1 in German read: $(grep '\.hlp$' "$work/opened" | sort -u | tr '\n' ' ')"

$sudo apt-get remove -y -qq quarrix >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log"; fail "apt remove"; }
left=$(while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$work/files")
[ -z "$left" ] || fail "left behind after apt remove: $left"
for d in /usr/share/quarrix /usr/share/doc/quarrix; do
  [ ! -e "$d" ] || fail "left behind after apt remove: $d"
done
echo "package $(basename "$deb"): lintian clean, installed with apt, started from its menu entry, stored its preference in $stored, showed its help in English and German, removed without a trace"
