#!/usr/bin/env bash
# Files that exist already, on the real program: the question answered with
# real keys (Keep Both, then Skip All for the rest of the run), each archive
# in a folder of its own from the File menu, and Escape in the question,
# which stops the run as Exit does but leaves the window open at the run's
# end, with its log and completion message.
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
# run ends there, but not the program: the completion message comes, for
# the one archive stopped (b.zip writes the same names, so it waits for
# a.zip and is stopped with it, unlogged). Nothing is replaced, nothing is
# left half-written.
sed -i 's/eachArchiveInOwnFolder=true/eachArchiveInOwnFolder=false/' "$XDG_CONFIG_HOME/quarrix/quarrix.ini"
rm -rf "$work/dest" && mkdir -p "$work/dest"
echo "my own edited readme" >"$work/dest/readme.txt"
start_quarrix "$work/app3.log" QT_LOGGING_RULES="quarrix.run.info=true"
key "$win" Return
key "$win" alt+x
box=$(wait_window '^File Exists$') || fail "question for a.zip's readme.txt, before Stop"
key "$box" Escape
done_box=$(wait_window '^Complete$' 60) || fail "no completion message after Stop"
kill -0 "$APP_PID" 2>/dev/null || fail "Stop ended the program"
screenshot "$shots/e2e-existing-3-stopped.png"
key "$done_box" Return
grep -Eq '(^|: )1 archives: Extract to completion message' "$work/app3.log" || fail "not one archive counted after Stop"
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended after the completion message of a stopped run"
wait_window '^Quarrix v1\.01$' >/dev/null || fail "the window is not open at the stopped run's end"
[ "$(cat "$work/dest/readme.txt")" = "my own edited readme" ] || fail "Stop replaced the user's readme.txt"
[ ! -e "$work/dest/readme (2).txt" ] || fail "Stop kept a file beside the user's"
[ -z "$(find "$work/dest" -name '.quarrix-*')" ] || fail "temporary files left after Stop"
[ ! -e "$work/dest/notes.txt" ] || cmp -s "$work/content/a/notes.txt" "$work/dest/notes.txt" \
  || fail "notes.txt after Stop is not a.zip's, whole"
key "$win" ctrl+q
wait "$APP_PID" 2>/dev/null || true
echo "e2e existing: passed"
