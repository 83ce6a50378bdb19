#!/usr/bin/env bash
# The desktop app under Xvfb, quit while a change is not on disk: a folder stands where the
# environment's file goes and a value is typed into the environment, so the backend holds it
# unwritten. Ctrl+Q shows a dialog over the window; Escape keeps Sorvel open, the window with
# it, and a second Ctrl+Q asks again, where Enter (the default) keeps it open too. Once the
# folder goes the backend writes the file, and Ctrl+Q then ends with status 0, the file holding
# the value. Quit and Lose Changes ends with status 0 and names what is lost. SIGTERM, with no one to ask, ends with a status that is not 0 and names the
# environment on standard error.
#   quit_unwritten_test.sh SORVEL SHELL_PROBE DIALOG.png FAILURE.png
set -euo pipefail
if [[ "${1:-}" != --inner ]]; then
  # A display of its own, looked for from a place of its own, without autorepeat or resets
  # (see real_window_test.sh).
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 1400x900x24 -ardelay 600000 -noreset" "$0" --inner "$@"
fi
shift
sorvel="$1" probe="$2" dialog_png="$3" failure_png="$4"
here="$(dirname "$0")"
source "$here/shell_lib.sh"
source "$here/window_driver.sh"
work="$(mktemp -d)"
pid=""
trap '[[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# Waits until the expression over the backend's GET /rpc/unwritten reply `d` gives `want`.
await_unwritten() {
  local what="$1" expr="$2" want="$3" got="" deadline=$((SECONDS + LIMIT_S))
  while :; do
    call "$base/rpc/unwritten" > "$work/unwritten.json" || :
    got="$(json "$work/unwritten.json" "$expr")"
    [[ "$got" == "$want" ]] && { log "$what"; return 0; }
    ((SECONDS < deadline)) || fail "$what: $expr is $(printf '%q' "$got"), expected $(printf '%q' "$want")"
    alive || fail "$what: sorvel ended"
    sleep 0.05
  done
}

# Waits for the dialog over the window and puts the pointer in it: without a window manager
# the keys go to the window under the pointer.
await_dialog() {
  local dialog deadline=$((SECONDS + LIMIT_S))
  until "$probe" wait-dialog Sorvel 1 2>/dev/null; do
    alive || fail "$1: sorvel ended, no dialog showed"
    ((SECONDS < deadline)) || fail "$1: no dialog over the window"
  done
  alive || fail "$1: sorvel ended"
  dialog="$(xdotool search --onlyvisible --name '^Changes Not Saved$' 2>/dev/null | head -n1)"
  [[ -n "$dialog" ]] || fail "$1: the dialog is not titled \"Changes Not Saved\""
  xdotool mousemove --window "$dialog" 10 10
  log "$1"
}

# Escape or Enter in the dialog: it goes, and the app and its window stay.
keep_open() {
  keys "$1"
  "$probe" wait-no-dialog Sorvel "$LIMIT_S" 2>/dev/null || fail "$1 in the dialog: it is still up"
  alive || fail "$1 in the dialog: sorvel ended"
  main_window > /dev/null || fail "$1 in the dialog: the window is gone"
  log "$1 kept Sorvel open"
}

# A fresh data folder and app; then the environment's file blocked and VALUE typed into its
# first variable, until the backend holds the value and names the environment as not written.
blocked_value_typed() {
  data="$work/data-$1"
  seed "$data"
  file="$data/environments/dev-0b6f3a52.json"
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
  # Read when the app started; in the way from now on.
  block_file "$file"
  click "${VARIABLES_BUTTON[@]}"
  await_backdrop "the environments dialog opened"
  focus_at "${ENV_FIRST_VALUE[@]}"
  type_text "$2"
  await_unwritten "the backend holds the environment, not written" \
    "d.items.filter((i) => i.kind === 'environment').map((i) => i.name).join()" Dev
  keys Escape
}

# ---- Ctrl+Q asks; keeping Sorvel open keeps the value, which is written once it can be ----
blocked_value_typed ask KEPT
keys ctrl+q
await_dialog "Ctrl+Q with the environment not written shows a dialog"
"$probe" snapshot "Changes Not Saved" "$dialog_png" > /dev/null 2>&1 || true
keep_open Escape
keys ctrl+q
await_dialog "Ctrl+Q again asks again"
keep_open Return
[[ -d "$file" ]] || fail "the environment's file was written past the folder in its way"
rm -r "$file"
await_unwritten "with the folder gone the backend wrote everything" 'd.count' 0
expect_json "the environment's file holds the value" "$file" "d.variables.find((v) => v.key === 'base').value" KEPT
keys ctrl+q
await_exit "Ctrl+Q with everything written"
expect_json "after Ctrl+Q the file still holds the value" "$file" "d.variables.find((v) => v.key === 'base').value" KEPT

# ---- Quit and Lose Changes: the status is 0, standard error names what was lost ----
blocked_value_typed lose LOST
keys ctrl+q
await_dialog "Ctrl+Q shows the dialog"
keys shift+Tab Return
await_exit "Quit and Lose Changes"
grep -q '^  environment "Dev": ' "$work/err" || fail "Quit and Lose Changes: standard error does not name the environment"
log "standard error names the environment lost"

# ---- SIGTERM asks no one: standard error names the environment, the status is not 0 ----
blocked_value_typed signal LOST
kill -TERM "$pid"
deadline=$((SECONDS + LIMIT_S))
while alive; do
  ((SECONDS < deadline)) || fail "SIGTERM: sorvel still runs"
  sleep 0.05
done
status=0
wait "$pid" || status=$?
pid=""
[[ "$status" != 0 ]] || fail "SIGTERM with the environment not written: exit status 0"
grep -q '^  environment "Dev": ' "$work/err" || fail "SIGTERM: standard error does not name the environment"
log "SIGTERM: status $status, the environment named on standard error"
echo "quitting with a change not on disk asked first, or named it and ended with a status not 0"
