#!/usr/bin/env bash
# The desktop app started on a data folder that a running Sorvel owns
# (sorvel-headless here): it ends with status 1 before it listens, naming the
# folder on standard error without a display, and also in a dialog under
# Xvfb, which it shows instead of its window. The running one serves on and
# keeps its save.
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
sorvel="$1" headless="$2" probe="$3" out_png="$4"
work="$(mktemp -d)"
data="$work/data"
first="" pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; [[ -n "$first" ]] && kill "$first" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/err" 2>/dev/null; exit 1; }
source "$(dirname "$0")/shell_lib.sh"

# The first owner, kept running by a FIFO on its standard input.
mkfifo "$work/in"
SORVEL_DATA_DIR="$data" "$headless" <"$work/in" >"$work/out" &
first=$!
exec 3>"$work/in"
until grep -q '^PORT ' "$work/out"; do kill -0 "$first" || fail "sorvel-headless ended"; sleep 0.05; done
base="http://127.0.0.1:$(sed -n 's/^PORT //p' "$work/out")"
token="$(curl -sf "$base/" | grep -o "SESSION_TOKEN = '[0-9a-f-]*'" | cut -d"'" -f2)"
[[ -n "$token" ]] || fail "no token in the page"
call() { curl -sf -H "X-Zembralion-Token: $token" -H 'Content-Type: application/json' "$@"; }
reply="$(call -d '{"name":"Kept by the first"}' "$base/rpc/collection/create")"
[[ "$reply" == *'"collection_id"'* ]] || fail "the first did not save: $reply"

want="Sorvel is already running with the data folder $data. Close it first, or set SORVEL_DATA_DIR to another folder."

status=0
env -u DISPLAY -u WAYLAND_DISPLAY SORVEL_DATA_DIR="$data" "$sorvel" >/dev/null 2>"$work/err" || status=$?
[[ "$status" == 1 ]] || fail "no display: exit status $status, want 1"
[[ "$(cat "$work/err")" == "$want" ]] || fail "no display: stderr is not \"$want\""
echo "no display: status 1, the folder named on stderr"

# The shell's own window is only built once the backend has started: a
# window titled "Sorvel" here is the dialog.
SORVEL_STARTUP_TRACE=1 SORVEL_DATA_DIR="$data" NO_AT_BRIDGE=1 "$sorvel" >/dev/null 2>"$work/err" &
pid=$!
until grep -qxF "$want" "$work/err"; do kill -0 "$pid" 2>/dev/null || fail "ended before its message"; sleep 0.05; done
"$probe" wait Sorvel 60 || fail "no dialog"
kill -0 "$pid" 2>/dev/null || fail "ended while its dialog should show"
"$probe" snapshot Sorvel "$out_png" >/dev/null || true
! grep -q '^sorvel-startup window-mapped ' "$work/err" || fail "its window showed"
close_until_ended "$probe" "$pid"
status=0
wait "$pid" || status=$?
pid=""
[[ "$status" == 1 ]] || fail "with a display: exit status $status, want 1"
echo "with a display: a dialog, then status 1"

reply="$(call "$base/rpc/bootstrap")" || fail "the first stopped serving"
[[ "$reply" == *'"Kept by the first"'* ]] || fail "the first lost its save"
exec 3>&-
status=0
wait "$first" || status=$?
first=""
[[ "$status" == 0 ]] || fail "the first ended with $status"
grep -lq '"Kept by the first"' "$data"/collections/*.json || fail "the first's save is not on disk"
echo "the first served on and kept its save"
