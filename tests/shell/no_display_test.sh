#!/usr/bin/env bash
# The desktop app without a display: the backend starts on its own thread
# while GTK fails to open one. The app must report the window failure, end
# with status 1 and leave the data folder it seeded whole: it waits for the
# backend before it exits.
set -euo pipefail
sorvel="$1"
data="$(mktemp -d)"
trap 'rm -rf "$data" "$data.out" "$data.err"' EXIT

check() {
  local label="$1" want="$2"
  shift 2
  rm -rf "${data:?}"/*
  local status=0
  env "$@" SORVEL_DATA_DIR="$data" "$sorvel" >"$data.out" 2>"$data.err" || status=$?
  [[ "$status" == 1 ]] || { echo "$label: exit status $status, want 1"; cat "$data.err"; return 1; }
  grep -qxF "$want" "$data.err" || { echo "$label: stderr is not \"$want\":"; cat "$data.err"; return 1; }
  [[ -f "$data/workspace.json" ]] || { echo "$label: the data folder was not seeded"; return 1; }
  for f in "$data"/*.json "$data"/collections/*.json "$data"/environments/*.json; do
    [[ -e "$f" ]] || continue
    node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$f" \
      || { echo "$label: broken data file: $f"; return 1; }
  done
  echo "$label: status 1, \"$want\""
}

rc=0
check "no DISPLAY" "Failed to create native application window: no display available (DISPLAY is not set)" \
  -u DISPLAY -u WAYLAND_DISPLAY || rc=1
# A display name that no server answers: nothing listens on display 65000.
check "display not answering" "Failed to create native application window: cannot open the display" \
  -u WAYLAND_DISPLAY DISPLAY=:65000 || rc=1
exit "$rc"
