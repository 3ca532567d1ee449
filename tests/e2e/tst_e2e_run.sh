#!/usr/bin/env bash
# The road of a run, on the real program: Ok, Extract, the count, Exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
begin_e2e

# The program in a folder of its own, so that its Pref.dat is the test's.
mkdir -p "$work/prog" "$work/src" "$work/dest" "$work/content/sub"
cp "$build/quarrix" "$build/quarrix.hlp" "$work/prog/"
printf '"%s"\r\n' "$work/dest" >"$work/prog/Pref.dat"

echo "first file" >"$work/content/one.txt"
echo "second file" >"$work/content/sub/two.txt"
head -c 3000000 /dev/urandom >"$work/content/big.bin"
(cd "$work/content" && zip -qr "$work/src/a.zip" one.txt sub && zip -q "$work/src/B.ZIP" big.bin)
echo "not an archive" >"$work/src/broken.zip"
# An entry whose name the file system refuses: its reason is longer than the log is wide.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("n" * 300, "x")' "$work/src/long.zip"

start_xsession "$work"
(cd "$work/src" && exec "$work/prog/quarrix") >"$work/app.log" 2>&1 &
APP_PID=$!

win=$(wait_window '^Quarrix v1\.01$') || fail "main window"
sleep 0.5
screenshot "$shots/e2e-1-source.png"

key "$win" Return            # Enter is the default button "&Ok"
screenshot "$shots/e2e-2-destination.png"
key "$win" alt+x             # Alt+X is "E&xtract" now that "E&xit" is hidden

done_box=$(wait_window '^Complete$' 60) || fail "completion message"
screenshot "$shots/e2e-3-complete.png"
key "$done_box" Return
sleep 0.5
screenshot "$shots/e2e-4-finished.png"
# The long reason, whole in the line's tooltip (the fourth line: names come in name order).
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 60)) $((Y + 140))
sleep 0.3
xdotool mousemove $((X + 62)) $((Y + 148))
sleep 1.5
screenshot "$shots/e2e-5-long-reason.png"

cmp -s "$work/content/one.txt" "$work/dest/one.txt" || fail "one.txt not extracted"
cmp -s "$work/content/sub/two.txt" "$work/dest/sub/two.txt" || fail "sub/two.txt not extracted"
cmp -s "$work/content/big.bin" "$work/dest/big.bin" || fail "big.bin not extracted"
[ -z "$(find "$work/dest" -name '.quarrix-*')" ] || fail "temporary files left"

key "$win" ctrl+q            # File > Exit, in the finished step
for i in $(seq 1 50); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end on Ctrl+Q"
echo "e2e run: passed"
