#!/usr/bin/env bash
# Starts the real desktop app under Xvfb with a fresh data folder, waits until
# the page has booted and saved its workspace through the backend, snapshots
# the window, closes it like a window manager would, and checks the exit code,
# that every data file is whole JSON, and (from the start-up trace) that the
# backend was listening before the window was mapped.
set -euo pipefail
if [[ "${1:-}" != --inner ]]; then
  # Re-enter under a private X server.
  # Runs started together would all take the first free display and could share one server,
  # which the first to end takes down: each looks for a free one from a place of its own. A
  # key whose release comes late on a loaded machine must not repeat: no autorepeat for 10 min.
  # No reset when the last client leaves: a reset drops a client still connecting, so an app
  # started just as the one before it ended could not open the display.
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 1400x900x24 -ardelay 600000 -noreset" "$0" --inner "$@"
fi
shift
sorvel="$1" probe="$2" out_png="$3"
data="$(mktemp -d)"
trap 'rm -rf "$data" "$data.err"' EXIT

# A data folder with one environment (so no demo data is seeded) and a
# workspace file in compact form: the page's first workspace save rewrites it
# in the backend's pretty form, which tells that the page booted and called the
# backend.
seed='{"active_env_id":null,"open_tabs":[],"active_tab_idx":0}'
mkdir -p "$data/environments" "$data/collections"
printf '%s' '{"id":"0b6f3a52-5d7e-4c1a-9a8e-2f4b6c8d0e1f","name":"Smoke","variables":[]}' \
  > "$data/environments/smoke.json"
printf '%s' "$seed" > "$data/workspace.json"

run() {
  # No compositing switch here: the app's own web view settings must paint on
  # Xvfb, which has no GPU, as on a desktop.
  SORVEL_STARTUP_TRACE=1 SORVEL_DATA_DIR="$data" NO_AT_BRIDGE=1 "$sorvel" 2>"$data.err" &
  pid=$!
  "$probe" wait Sorvel 60
  for _ in $(seq 1 600); do
    [[ "$(cat "$data/workspace.json")" != "$seed" ]] && break
    kill -0 "$pid" 2>/dev/null || { echo "sorvel ended early"; cat "$data.err"; return 1; }
    sleep 0.1
  done
  [[ "$(cat "$data/workspace.json")" != "$seed" ]] || { echo "the page never saved its workspace"; return 1; }
  sleep 1
  "$probe" snapshot Sorvel "$out_png"
  # Without a window manager a close request is, rarely, never delivered (the app
  # sits idle in its main loop): it is asked again, as a user would click again.
  for _ in 1 2 3 4 5 6; do
    "$probe" close Sorvel || true  # gone between the check and the request
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || break
  done
  status=0
  wait "$pid" || status=$?
  [[ "$status" == 0 ]] || { echo "exit status $status"; cat "$data.err"; return 1; }
  for f in "$data"/*.json "$data"/collections/*.json "$data"/environments/*.json; do
    [[ -e "$f" ]] || continue
    node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$f" \
      || { echo "broken data file: $f"; return 1; }
  done
  order="$(awk '$1 == "sorvel-startup" { print $2 }' "$data.err" | grep -xE 'backend-ready|window-mapped' | head -n2 | tr '\n' ' ')"
  [[ "$order" == "backend-ready window-mapped " ]] || { echo "start-up order: $order"; cat "$data.err"; return 1; }
  grep -q '^sorvel-startup request /rpc/bootstrap ' "$data.err" || { echo "no bootstrap call traced"; return 1; }
  # GL is off by the app's own choice: WebKit's warning about it is not shown.
  if grep -q 'WARNING.*hardware acceleration' "$data.err"; then echo "GL warning printed"; cat "$data.err"; return 1; fi
  echo "window closed with status 0; snapshot at $out_png"
}

run
