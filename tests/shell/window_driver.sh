# Shared by the real-window tests (sourced after shell_lib.sh): driving the app's window with
# xdotool as a person would, and waiting for the states its data folder's files show. The
# sourcing script sets sorvel, probe, failure_png and work, and keeps the app's process id in
# pid.

# Where the page draws what the test clicks, in the window at its default size (1320 by 820,
# the menu bar included).
EMPTY_SPOT=(1050 720)       # the response pane below its key hints
SEND_BUTTON=(1256 133)
HEADER_SUBTAB=(420 220)
HEADER_NEW_KEY=(360 325)    # the blank row under the default Accept header
BODY_SUBTAB=(489 220)
BODY_JSON=(346 263)
BODY_EDITOR=(516 400)
VARIABLES_BUTTON=(1187 45)
ENV_FIRST_VALUE=(714 279)   # the value of the environment's first variable, in its dialog
PALETTE_FIRST_ROW=(653 202) # "Send / Connect Request"; nothing clickable there once closed
SAVE_FIRST_COLLECTION=(653 411)

# Inside the Send button, off its label.
SEND_FACE=(1218 124)

# How long one awaited state may take on a busy machine.
LIMIT_S=90

log() { echo "# [${SECONDS}s] $*"; }
fail() {
  echo "FAILED: $1"
  [[ -n "$pid" ]] && alive && "$probe" snapshot Sorvel "$failure_png" >/dev/null 2>&1 && echo "window at $failure_png"
  [[ -f "$work/err" ]] && tail -n 20 "$work/err"
  exit 1
}
alive() { kill -0 "$pid" 2>/dev/null; }

# A data file that can no longer be written: a folder, not empty, stands where it goes.
block_file() {
  rm "$1"
  mkdir "$1"
  : > "$1/in-the-way"
}

# Waits until the empty spot is no longer white: a dialog's backdrop is over the page, which
# so has had the click that opened it (clicks and keys reach it in two queues).
await_backdrop() {
  local deadline=$((SECONDS + LIMIT_S))
  while [[ "$("$probe" pixel Sorvel "${EMPTY_SPOT[@]}" 2>/dev/null)" == "255 255 255" ]]; do
    ((SECONDS < deadline)) || fail "$1: no backdrop over the page"
    sleep 0.05
  done
  log "$1"
}

# Prints what a JavaScript expression over the parsed JSON file `d` (its text `t`) gives
# (strings as they are, anything else as JSON), or "(missing)" while the file is absent or
# half-read.
json() {
  node -e '
    let d, t;
    try { t = require("fs").readFileSync(process.argv[1], "utf8"); d = JSON.parse(t); } catch (e) { console.log("(missing)"); process.exit(0); }
    const v = (new Function("d", "t", "return (" + process.argv[2] + ");"))(d, t);
    console.log(typeof v === "string" ? v : JSON.stringify(v));' "$1" "$2"
}

# Waits until the expression over the file gives `want`.
await_json() {
  local what="$1" file="$2" expr="$3" want="$4" got="" deadline=$((SECONDS + LIMIT_S))
  while :; do
    got="$(json "$file" "$expr")"
    [[ "$got" == "$want" ]] && { log "$what"; return 0; }
    ((SECONDS < deadline)) || fail "$what: $expr is $(printf '%q' "${got:0:300}"), expected $(printf '%q' "${want:0:300}")"
    [[ -z "$pid" ]] || alive || fail "$what: sorvel ended"
    sleep 0.05
  done
}

# Checks once that the expression over the file gives `want` (the file no longer changes).
expect_json() {
  local got
  got="$(json "$2" "$3")"
  [[ "$got" == "$4" ]] || fail "$1: $3 is $(printf '%q' "${got:0:300}"), expected $(printf '%q' "${4:0:300}")"
  log "$1"
}

call() { curl -sf -H "X-Zembralion-Token: $token" -H 'Content-Type: application/json' "$@"; }
clipboard() { call "$base/rpc/clipboard/read" | node -e 'let s="";process.stdin.on("data",c=>s+=c).on("end",()=>process.stdout.write(String(JSON.parse(s).text)))'; }
set_clipboard() {
  node -e 'process.stdout.write(JSON.stringify({text: require("fs").readFileSync(process.argv[1], "utf8")}))' "$1" \
    | call -X POST --data-binary @- "$base/rpc/clipboard/write" >/dev/null
}
lines() { awk 'END { print NR }'; }
await_clipboard() {
  local what="$1" want="$2" deadline=$((SECONDS + LIMIT_S))
  until [[ "$(clipboard)" == "$(cat "$want")" ]]; do
    ((SECONDS < deadline)) || fail "$what: the clipboard holds $(clipboard | lines) lines, expected $(lines < "$want")"
    sleep 0.05
  done
  log "$what"
}

# Waits until the Send button is blue again: the page has the last send's reply. A send's
# entry is in the history before its reply reaches the page, and until then the button is
# red, and a click or Ctrl+Enter on it cancels instead of sending.
await_send_ready() {
  local r g b deadline=$((SECONDS + LIMIT_S))
  while :; do
    read -r r g b < <("$probe" pixel Sorvel "${SEND_FACE[@]}" 2>/dev/null || echo 0 0 0)
    ((b > r + 60)) && break
    ((SECONDS < deadline)) || fail "$1: the Send button is not blue ($r $g $b)"
    sleep 0.05
  done
  log "$1"
}

# Not --sync: it waits for the pointer to move, which it never does when already there.
click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; }
keys() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 40 "$1"; }
# A menu's window (GTK names it after the executable; xdotool's search ignores case, and
# the main window is "Sorvel"), shown or gone. A key pressed before the menu shows would go
# to the page instead.
popups() {
  local w name
  name="$(basename "$sorvel")"
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '.' 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$name" ]] && echo "$w"
  done
  return 0
}
# Waits until a menu is "shown" or "gone".
await_menu() {
  local deadline=$((SECONDS + LIMIT_S)) shown
  while :; do
    shown=gone
    [[ -n "$(popups)" ]] && shown=shown
    [[ "$shown" == "$1" ]] && return 0
    ((SECONDS < deadline)) || fail "$2: the menu is not $1"
    sleep 0.05
  done
}
# The Edit menu from the keyboard: F10 opens the menu bar's first menu, Right the next one,
# Down enters it and the item's mnemonic runs it.
edit_menu() {
  keys F10
  await_menu shown "F10"
  keys Right Down "$1"
  await_menu gone "Edit menu item $1"
}
# WebKit hands keys and mouse clicks to the page in two queues, each in order but not with
# each other. Before a click that must follow keys: F10 reaches the menu bar only once the
# page has had every key before it. Before keys that must follow a click into a field: the
# field's right-click menu shows only once the page has had that click.
settle_keys() {
  keys F10
  await_menu shown "F10 after keys"
  keys Escape
  await_menu gone "Escape in the menu"
}
focus_at() {
  click "$1" "$2"
  click "$1" "$2" 3
  await_menu shown "the field's right-click menu"
  keys Escape
  await_menu gone "Escape in the right-click menu"
}
# The page's right-click menu on the body editor, and one of its items by mnemonic.
context_menu() {
  click "${BODY_EDITOR[@]}" 3
  await_menu shown "right-click"
  keys "$1"
  await_menu gone "right-click menu item $1"
}

# A data folder with one environment and one empty collection (so no demo data is seeded)
# and a workspace in compact form, which the page rewrites once it has booted.
seed() {
  local data="$1"
  mkdir -p "$data/environments" "$data/collections"
  printf '%s' '{"id":"0b6f3a52-5d7e-4c1a-9a8e-2f4b6c8d0e1f","name":"Dev","variables":[{"enabled":true,"key":"base","value":"","secret":false}]}' \
    > "$data/environments/dev-0b6f3a52.json"
  printf '%s' '{"id":"6a0d1c9e-3f2b-4d5a-8e7f-1b2c3d4e5f60","name":"API","requests":[]}' > "$data/collections/api-6a0d1c9e.json"
  printf '%s' '{"active_env_id":null,"open_tabs":[],"active_tab_idx":0}' > "$data/workspace.json"
}

# The app's shown top-level window. GTK also makes an unmapped 10 by 10 window at (10, 10) named
# after the executable, which xdotool's search (ignoring case) finds first: clicks placed in it
# would land 10 px off. A window manager puts the window into a frame of its own, so it is
# looked for at any depth; it is the one of the app's class (a frame has none), and clicks
# placed in it stay relative to it, wherever the frame is.
main_window() {
  local w ours
  ours=" $(xdotool search --onlyvisible --classname "^$(basename "$sorvel")\$" 2>/dev/null | tr '\n' ' ') "
  for w in $(xdotool search --onlyvisible --name '^Sorvel$' 2>/dev/null); do
    [[ "$ours" == *" $w "* && "$(xdotool getwindowname "$w" 2>/dev/null)" == Sorvel ]] && { echo "$w"; return 0; }
  done
  return 1
}

# Under SORVEL_TEST_WM, when set (see shell_lib.sh), started before the app.
if [[ -n "${SORVEL_TEST_WM:-}" ]]; then
  start_test_wm || fail "the window manager $SORVEL_TEST_WM did not start"
  log "running under $SORVEL_TEST_WM"
fi

start_app() {
  data="$1"
  # The update check finds nothing listening, at once.
  SORVEL_DATA_DIR="$data" SORVEL_UPDATE_URL=http://127.0.0.1:9/latest.json NO_AT_BRIDGE=1 \
    "$sorvel" >/dev/null 2>"$work/err" &
  pid=$!
  win=""
  local deadline=$((SECONDS + LIMIT_S))
  until win="$(main_window)"; do
    ((SECONDS < deadline)) || fail "no window"
    alive || fail "sorvel ended before its window showed"
    sleep 0.05
  done
  # The workspace starts in compact form; the page's first save writes it in the backend's
  # pretty form, with at least one tab.
  await_json "the page booted and saved its workspace" "$data/workspace.json" \
    'd.open_tabs.length > 0 && t.includes("\n")' true
  port=""
  until port="$(listening_port "$pid")"; do alive || fail "sorvel ended before it listened"; done
  base="http://127.0.0.1:$port"
  token="$(page_token "$base")"
  [[ -n "$token" ]] || fail "no token in the page"
}

await_exit() {
  local what="$1" status=0 deadline=$((SECONDS + LIMIT_S))
  while alive; do
    ((SECONDS < deadline)) || fail "$what: sorvel still runs"
    sleep 0.05
  done
  wait "$pid" || status=$?
  pid=""
  [[ "$status" == 0 ]] || fail "$what: exit status $status"
  log "$what: exited with status 0"
}

tab() { echo "d.open_tabs[$1].request"; }
