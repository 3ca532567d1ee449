#!/usr/bin/env bash
# Files that exist already, on the real program: the question answered with
# real keys (Keep Both, then Skip All for the rest of the run), each archive
# in a folder of its own from the File menu, and Escape in the question,
# which stops the run and the program as Exit does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

mkdir -p "$work/prog" "$work/src" "$work/dest" "$work/content/a" "$work/content/b"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
printf '"%s"\r\n' "$work/dest" >"$work/prog/Pref.dat"
echo "from a" >"$work/content/a/readme.txt"
echo "notes of a" >"$work/content/a/notes.txt"
echo "from b" >"$work/content/b/readme.txt"
echo "notes of b" >"$work/content/b/notes.txt"
(cd "$work/content/a" && zip -q "$work/src/a.zip" readme.txt notes.txt)
(cd "$work/content/b" && zip -q "$work/src/b.zip" readme.txt notes.txt)
echo "my own edited readme" >"$work/dest/readme.txt"

start_xsession "$work"
start_quarrix "$work/app.log"
key "$win" Return
key "$win" alt+x

# a.zip's readme.txt meets the user's own: Keep Both (Alt+B).
box=$(wait_window '^File Exists$') || fail "question for a.zip's readme.txt"
screenshot "$shots/e2e-existing-1-question.png"
key "$box" alt+b
# b.zip's readme.txt and notes.txt meet a.zip's: Skip All (Alt+K) on the first.
box=$(wait_window '^File Exists$') || fail "question for b.zip's first file"
key "$box" alt+k

done_box=$(wait_window '^Complete$' 60) || fail "completion message"
screenshot "$shots/e2e-existing-2-complete.png"
key "$done_box" Return
[ "$(cat "$work/dest/readme.txt")" = "my own edited readme" ] || fail "the user's readme.txt was replaced"
cmp -s "$work/content/a/readme.txt" "$work/dest/readme (2).txt" || fail "Keep Both did not keep a.zip's readme"
cmp -s "$work/content/a/notes.txt" "$work/dest/notes.txt" || fail "a.zip's notes.txt was not kept (Skip All)"
[ -z "$(find "$work/dest" -name '.quarrix-*')" ] || fail "temporary files left"
key "$win" ctrl+q
wait "$APP_PID" 2>/dev/null || true

# Each archive in its own folder: File > Each Archive in Its Own Folder, a new run.
rm -rf "$work/dest" && mkdir -p "$work/dest"
start_quarrix "$work/app2.log"
key "$win" alt+f
key "$win" f               # the menu item's mnemonic
key "$win" Return
key "$win" alt+x
done_box=$(wait_window '^Complete$' 60) || fail "completion message, own folders"
key "$done_box" Return
cmp -s "$work/content/a/readme.txt" "$work/dest/a/readme.txt" || fail "a.zip not in a/"
cmp -s "$work/content/b/readme.txt" "$work/dest/b/readme.txt" || fail "b.zip not in b/"
key "$win" ctrl+q
wait "$APP_PID" 2>/dev/null || true
grep -q 'eachArchiveInOwnFolder=true' "$XDG_CONFIG_HOME/quarrix/quarrix.ini" || fail "the choice was not kept"

# Escape (Stop) at a.zip's first question, all into one folder again: the
# program ends, nothing is replaced, nothing is left half-written.
sed -i 's/eachArchiveInOwnFolder=true/eachArchiveInOwnFolder=false/' "$XDG_CONFIG_HOME/quarrix/quarrix.ini"
rm -rf "$work/dest" && mkdir -p "$work/dest"
echo "my own edited readme" >"$work/dest/readme.txt"
start_quarrix "$work/app3.log"
key "$win" Return
key "$win" alt+x
box=$(wait_window '^File Exists$') || fail "question for a.zip's readme.txt, before Stop"
key "$box" Escape
for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "Stop did not end the program"
wait "$APP_PID" 2>/dev/null || true
[ "$(cat "$work/dest/readme.txt")" = "my own edited readme" ] || fail "Stop replaced the user's readme.txt"
[ ! -e "$work/dest/readme (2).txt" ] || fail "Stop kept a file beside the user's"
[ -z "$(find "$work/dest" -name '.quarrix-*')" ] || fail "temporary files left after Stop"
echo "e2e existing: passed"
