#!/usr/bin/env bash
# Encrypted archives on the real program: the password prompt answered with
# real keys (a wrong password, then the right one; the kept one tried on the
# next archive), and Exit while the prompt is up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

mkdir -p "$work/prog" "$work/src" "$work/dest" "$work/content"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
printf '"%s"\r\n' "$work/dest" >"$work/prog/Pref.dat"
echo "first secret" >"$work/content/one.txt"
echo "second secret" >"$work/content/two.txt"
echo "third secret" >"$work/content/three.txt"
echo "in the clear" >"$work/content/plain.txt"
# One wrong password in 256 passes ZipCrypto's check byte, and the prompt
# would not come again: a.zip is made again until "nope" is told wrong at once.
for attempt in $(seq 1 20); do
  rm -f "$work/src/a.zip"
  (cd "$work/content" && zip -q -P alpha "$work/src/a.zip" one.txt)
  tested=$(unzip -P nope -t "$work/src/a.zip" 2>&1 || true)
  grep -q "incorrect password" <<<"$tested" && break
done
(cd "$work/content" &&
  7z a -tzip -pbeta -mem=AES256 "$work/src/b.zip" two.txt >/dev/null &&
  7z a -tzip -pbeta -mem=AES256 "$work/src/c.zip" three.txt >/dev/null &&
  zip -q "$work/src/d.zip" plain.txt)

type_text() {
  xdotool type --delay 30 "$1"
  sleep 0.2
}

start_xsession "$work"
# Every logging category on: no part of a password may show in the output.
start_quarrix "$work/app.log" QT_LOGGING_RULES='*=true'
key "$win" Return
key "$win" alt+x

# a.zip: a wrong password first, then the right one; kept for the run.
prompt=$(wait_window '^Password$') || fail "password prompt for a.zip"
screenshot "$shots/e2e-password-1-prompt.png"
type_text nope
key "$prompt" Return
sleep 0.5
prompt=$(wait_window '^Password$') || fail "second prompt for a.zip"
screenshot "$shots/e2e-password-2-wrong.png"
type_text alpha
key "$prompt" Return
# b.zip: the kept password is wrong for it, so it asks; c.zip then takes the kept one.
sleep 0.5
prompt=$(wait_window '^Password$') || fail "password prompt for b.zip"
type_text beta
key "$prompt" Return

done_box=$(wait_window '^Complete$' 60) || fail "completion message"
screenshot "$shots/e2e-password-3-complete.png"
key "$done_box" Return
for f in one two three plain; do
  cmp -s "$work/content/$f.txt" "$work/dest/$f.txt" || fail "$f.txt not extracted"
done
for secret in nope alpha beta; do
  grep -q "$secret" "$work/app.log" && fail "a password reached the program's output"
done
key "$win" ctrl+q
wait "$APP_PID" 2>/dev/null || true

# Exit (Ctrl+Q) while the prompt is up: the run is cancelled, nothing of the
# encrypted archives is written, the program ends. The archives after them
# are worked on while the prompt waits, so d.zip's file may be there, whole.
rm -rf "$work/dest" && mkdir -p "$work/dest"
start_quarrix "$work/app2.log"
key "$win" Return
key "$win" alt+x
prompt=$(wait_window '^Password$') || fail "password prompt, second start"
key "$prompt" ctrl+q
ended=0
for i in $(seq 1 50); do
  kill -0 "$APP_PID" 2>/dev/null || { ended=1; break; }
  # The run ends first; its message, if any, is closed on the way.
  box=$(xdotool search --all --onlyvisible --name '^Complete$' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] && key "$box" Return && key "$win" ctrl+q
  sleep 0.2
done
[ "$ended" = 1 ] || fail "the program did not end on Ctrl+Q at the prompt"
for f in $(ls -A "$work/dest"); do
  [ "$f" = plain.txt ] || fail "written after Exit at the prompt: $f"
  cmp -s "$work/content/plain.txt" "$work/dest/plain.txt" || fail "plain.txt is not whole"
done
echo "e2e password: passed"
