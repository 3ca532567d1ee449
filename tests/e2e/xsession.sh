# Helpers for driving the real program under Xvfb with a window manager.
# Sourced by the end-to-end tests.

# start_xsession DIR: a private X server and openbox; sets DISPLAY.
start_xsession() {
  local dir=$1 n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    sleep 0.5
    if kill -0 "$XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
  done
  [ -n "${DISPLAY:-}" ] || { echo "no X display could be started"; return 1; }
  # The rest of the suite runs offscreen; this program must show real windows.
  export QT_QPA_PLATFORM=xcb
  openbox >"$dir/openbox.log" 2>&1 &
  WM_PID=$!
  sleep 0.5
}

stop_xsession() {
  kill "${APP_PID:-}" "${WM_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
  wait 2>/dev/null || true
}

# wait_window TITLE-REGEX [SECONDS]: prints the id of a visible window.
wait_window() {
  local title=$1 limit=${2:-20} i id
  for i in $(seq 1 $((limit * 10))); do
    id=$(xdotool search --all --onlyvisible --name "$title" 2>/dev/null | head -n1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "window '$title' did not appear" >&2
  return 1
}

# key WINDOW KEYS...: activates the window and types the keys.
key() {
  local win=$1; shift
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 0.2
  xdotool key --clearmodifiers "$@"
  sleep 0.3
}

screenshot() {
  import -window root "$1" 2>/dev/null || true
}

fail() { echo "FAIL: $*"; exit 1; }

# start_quarrix LOG [NAME=VALUE...]: the program copied to $work/prog, run in
# $work/src with these variables set; sets APP_PID and win, the main window.
start_quarrix() {
  local log=$1; shift
  (cd "$work/src" && exec env "$@" "$work/prog/quarrix") >"$log" 2>&1 &
  APP_PID=$!
  win=$(wait_window '^Quarrix v1\.01$') || fail "main window ($log)"
  sleep 0.5
}

# begin_e2e: a scratch folder $work, the screenshot folder $shots, and the
# X session stopped and the scratch removed on the way out.
begin_e2e() {
  build=${QUARRIX_BUILD_DIR:?}
  work=$(mktemp -d)
  shots="$build/tests/screenshots"
  mkdir -p "$shots"
  # Settings of the test's own, fresh each time.
  export XDG_CONFIG_HOME="$work/config"
  trap 'stop_xsession; rm -rf "$work"' EXIT
}
