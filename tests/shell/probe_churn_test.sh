#!/usr/bin/env bash
# shell_probe's walk of the window tree meets windows destroyed while it walks (the app's own
# short-lived windows do this): it must skip them and go on, not die on the X error. Windows
# are made and destroyed without pause while the probe looks for a window past them, many
# times over, and for windows that are not there. The probe counts the gone windows its walks
# met: a run in which none did would prove nothing.
#   probe_churn_test.sh SHELL_PROBE WINDOW_CHURN
set -euo pipefail
if [[ "${1:-}" != --inner ]]; then
  # A display of its own, looked for from a place of its own (see smoke_test.sh).
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 640x480x24 -noreset" "$0" --inner "$@"
fi
shift
probe="$1" churn="$2"
work="$(mktemp -d)"
churner=""
trap '[[ -n "$churner" ]] && kill "$churner" 2>/dev/null; rm -rf "$work"' EXIT

"$churn" Target > "$work/churn.out" &
churner=$!
until [[ -s "$work/churn.out" ]]; do
  kill -0 "$churner" 2>/dev/null || { echo "FAILED: window_churn did not start"; exit 1; }
  sleep 0.05
done

export SHELL_PROBE_COUNT_VANISHED=1
met=0
# How many gone windows the last probe run met.
count_vanished() {
  local n
  n="$(sed -n 's/^shell_probe: vanished \([0-9]*\)$/\1/p' "$work/out")"
  [[ -n "$n" ]] || { echo "FAILED: the probe did not count the gone windows:"; cat "$work/out"; exit 1; }
  met=$((met + n))
}

# Each run is one walk past the churn, or a few.
for run in $(seq 1 20); do
  if ! "$probe" wait Target 60 > "$work/out" 2>&1; then
    echo "FAILED: run $run did not find the window past the churn:"
    cat "$work/out"
    exit 1
  fi
  count_vanished
done
echo "# 20 walks past the churn found the window, meeting $met gone windows"

# Ten walks each, through windows that vanish, end in "not found".
expect_not_found() {
  local status=0
  "$probe" "$@" > "$work/out" 2>&1 || status=$?
  if [[ "$status" != 1 ]] || ! grep -q '^shell_probe: no ' "$work/out" || grep -q 'X Window System error' "$work/out"; then
    echo "FAILED: shell_probe $* ended with status $status:"
    cat "$work/out"
    exit 1
  fi
  count_vanished
}
expect_not_found wait Absent 1
expect_not_found wait-dialog Target 1
((met > 0)) || { echo "FAILED: no walk met a window that vanished: the churn tested nothing"; exit 1; }
echo "the probe walked past $met windows that vanished"
