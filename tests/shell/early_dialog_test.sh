#!/usr/bin/env bash
# The desktop app under Xvfb, asked for a file dialog and the clipboard before
# its window's main loop runs: the X server is held stopped, so GTK cannot get
# past opening the display, while the backend starts and listens. Once the
# server has read both calls the X server goes on. The dialog must open over
# the window (on the main loop), and once the test closes it the pick answers
# null; the clipboard calls answer with what was written; the app stays up and
# then closes with status 0. Under SORVEL_TEST_WM (see shell_lib.sh) the dialog is found
# inside the window manager's frame.
set -euo pipefail
if [[ "${1:-}" != --inner ]]; then
  # Runs started together would all take the first free display and could share one server,
  # which the first to end takes down: each looks for a free one from a place of its own. A
  # key whose release comes late on a loaded machine must not repeat: no autorepeat for 10 min.
  # No reset when the last client leaves: a reset drops a client still connecting, so an app
  # started just as the one before it ended could not open the display.
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 1400x900x24 -ardelay 600000 -noreset" "$0" --inner "$@"
fi
shift
sorvel="$1" probe="$2"
source "$(dirname "$0")/shell_lib.sh"
data="$(mktemp -d)"
pid=""
xserver="$(tr -d ' \n' < "/tmp/.X${DISPLAY#:}-lock")"
trap 'kill -CONT "$xserver"; [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$data" "$data".*' EXIT

mkdir -p "$data/environments" "$data/collections"
printf '%s' '{"id":"0b6f3a52-5d7e-4c1a-9a8e-2f4b6c8d0e1f","name":"Early","variables":[]}' \
  > "$data/environments/early.json"

alive() { kill -0 "$pid" 2>/dev/null; }
fail() { echo "$1"; cat "$data.err"; exit 1; }

start_test_wm || fail "the window manager $SORVEL_TEST_WM did not start"
kill -STOP "$xserver"
SORVEL_STARTUP_TRACE=1 SORVEL_DATA_DIR="$data" NO_AT_BRIDGE=1 "$sorvel" 2>"$data.err" &
pid=$!
port=""
until port="$(listening_port "$pid")"; do alive || fail "sorvel ended before it listened"; done
base="http://127.0.0.1:$port"
token="$(page_token "$base")"
[[ -n "$token" ]] || fail "no token in the page"
call() { curl -s -H "X-Zembralion-Token: $token" -H 'Content-Type: application/json' "$@"; }

call -X POST -d '{}' "$base/rpc/pick-file" >"$data.pick" &
picking=$!
call -X POST -d '{"text":"early text"}' "$base/rpc/clipboard/write" >"$data.write" &
writing=$!
# The start-up trace names each route the first time the server matches it.
for route in /rpc/pick-file /rpc/clipboard/write; do
  until grep -q "^sorvel-startup request $route " "$data.err"; do alive || fail "sorvel ended at $route"; done
done
grep -q '^sorvel-startup window-mapped ' "$data.err" && fail "the window showed while the X server was stopped"
kill -CONT "$xserver"
wait "$writing" || fail "the clipboard write got no reply"
[[ "$(cat "$data.write")" == '{"ok":true}' ]] || fail "clipboard write answered: $(cat "$data.write")"
read_reply="$(call "$base/rpc/clipboard/read")" || fail "the clipboard read got no reply"
[[ "$read_reply" == '{"text":"early text"}' ]] || fail "clipboard read answered: $read_reply"

# The dialog is modal over the app's window; closing it cancels the pick. A
# close request sent before GTK handles the window is asked again.
for _ in $(seq 1 120); do
  alive || fail "sorvel ended before its dialog showed"
  "$probe" wait-dialog Sorvel 1 2>/dev/null && break
done
"$probe" wait-dialog Sorvel 1 || fail "no file dialog over the window"
while kill -0 "$picking" 2>/dev/null; do
  alive || fail "sorvel ended while its dialog was open"
  "$probe" close-dialog Sorvel >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do kill -0 "$picking" 2>/dev/null || break; sleep 0.1; done
done
wait "$picking" || fail "the pick got no reply"
[[ "$(cat "$data.pick")" == '{"path":null}' ]] || fail "pick answered: $(cat "$data.pick")"
alive || fail "sorvel ended after the dialog"
[[ "$(call "$base/rpc/clipboard/read")" == '{"text":"early text"}' ]] || fail "the app no longer answers"

close_until_ended "$probe" "$pid"
status=0
wait "$pid" || status=$?
pid=""
[[ "$status" == 0 ]] || fail "exit status $status"
echo "early dialog and clipboard calls answered; the app closed with status 0"
