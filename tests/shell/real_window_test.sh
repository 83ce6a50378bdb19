#!/usr/bin/env bash
# The desktop app in a real window under Xvfb, driven with xdotool as a person would: a click
# on an empty spot and typing, typing into the URL, a header row, the body editor and an
# environment value, modifiers alone and the editing keys in a field, each shortcut of the
# page and of the menu bar once, the Edit menu and the right-click menu on a large body, a
# right-click on an empty spot, and closing right after typing (Ctrl+Q, Ctrl+W on the last
# tab, the window's close button). Everything is checked in the data folder's files, the
# clipboard through the app's own calls, and the app's CPU time once all is done. Each step
# waits for the state it expects.
set -euo pipefail
if [[ "${1:-}" != --inner ]]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" --inner "$@"
fi
shift
sorvel="$1" probe="$2" failure_png="$3"
source "$(dirname "$0")/shell_lib.sh"
work="$(mktemp -d)"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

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

# Prints what a JavaScript expression over the parsed JSON file `d` gives (strings as they are,
# anything else as JSON), or "(missing)" while the file is absent or half-read.
json() {
  node -e '
    let d;
    try { d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch (e) { console.log("(missing)"); process.exit(0); }
    const v = (new Function("d", "return (" + process.argv[2] + ");"))(d);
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

start_app() {
  data="$1"
  # The update check finds nothing listening, at once.
  SORVEL_DATA_DIR="$data" SORVEL_UPDATE_URL=http://127.0.0.1:9/latest.json NO_AT_BRIDGE=1 \
    "$sorvel" >/dev/null 2>"$work/err" &
  pid=$!
  win="$(timeout "$LIMIT_S" xdotool search --sync --name '^Sorvel$' | head -n1)" || fail "no window"
  await_json "the page booted and saved its workspace" "$data/workspace.json" 'd.open_tabs.length' 1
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

# A process's /proc stat fields after its name (which may hold spaces): state, ppid, ...;
# utime and stime are the 12th and 13th of them.
stat_fields() {
  local s
  s="$(< "/proc/$1/stat")" 2>/dev/null || return 1
  read -r -a fields <<< "${s##*) }"
}

# CPU time (ticks) of the app and the processes it started (WebKit's).
tree_ticks() {
  local all=" $1 " grew=1 p total=0 fields
  while ((grew)); do
    grew=0
    for p in /proc/[0-9]*; do
      p="${p#/proc/}"
      [[ "$all" == *" $p "* ]] && continue
      stat_fields "$p" 2>/dev/null || continue
      [[ "$all" == *" ${fields[1]} "* ]] && { all+="$p "; grew=1; }
    done
  done
  for p in $all; do
    stat_fields "$p" 2>/dev/null && total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

# Idle: some three-second span, out of five, in which the app and its web processes use at
# most a tenth of a core. A key going round between WebKit and the window uses half of one.
await_idle() {
  local hz a b used=""
  hz="$(getconf CLK_TCK)"
  for _ in 1 2 3 4 5; do
    a="$(tree_ticks "$pid")"
    sleep 3
    b="$(tree_ticks "$pid")"
    used="$used $((b - a))"
    ((b - a <= hz * 3 / 10)) && { log "idle: CPU ticks per 3 s:$used"; return 0; }
  done
  fail "the app is not idle: CPU ticks per 3 s (at $hz a second):$used"
}

tab() { echo "d.open_tabs[$1].request"; }

# ---- The first run: typing, shortcuts, the Edit menu ----
data="$work/data"
seed "$data"
ws="$data/workspace.json"
start_app "$data"

# Keys with no field to take them, then modifiers alone: nothing of them may land in the new
# tab's URL, which Ctrl+T focuses.
click "${EMPTY_SPOT[@]}"
type_text hello
keys shift ctrl alt
keys ctrl+t
type_text ZZ
await_json "Ctrl+T opened one tab" "$ws" 'd.open_tabs.length' 2
await_json "the new tab's URL holds what was typed" "$ws" "$(tab 1).url" ZZ

# The URL through the editing keys: select all and cut, paste twice, undo the second paste.
target="$base/nope"
keys ctrl+l
type_text "$target"
keys ctrl+a ctrl+x
await_json "Ctrl+X emptied the URL" "$ws" "$(tab 1).url" ''
keys ctrl+v ctrl+v
await_json "Ctrl+V pasted once each time" "$ws" "$(tab 1).url" "$target$target"
keys ctrl+z
await_json "Ctrl+Z undid one paste" "$ws" "$(tab 1).url" "$target"
keys Return
await_json "Enter in the URL sent once" "$data/history.json" 'd.length' 1
keys ctrl+Return
await_json "Ctrl+Enter sent once" "$data/history.json" 'd.length' 2

# A right-click on an empty spot shows no menu (it held Back, Forward, Stop and Reload): the
# click on Send after it reaches the page, where a menu would have taken it.
click "${EMPTY_SPOT[@]}" 3
click "${SEND_BUTTON[@]}"
await_json "the Send click after a right-click on an empty spot sent once" "$data/history.json" 'd.length' 3
[[ -z "$(popups)" ]] || fail "a right-click on an empty spot showed a menu"

# A header row.
click "${HEADER_SUBTAB[@]}"
focus_at "${HEADER_NEW_KEY[@]}"
type_text X-Trace
keys Tab
type_text 't-1 2'
await_json "the header row holds what was typed" "$ws" \
  "$(tab 1).headers.filter((h) => h.key !== 'Accept').map((h) => h.key + '=' + h.value).join()" 'X-Trace=t-1 2'

# The body editor, which pairs brackets and quotes as they are typed.
click "${BODY_SUBTAB[@]}"
click "${BODY_JSON[@]}"
focus_at "${BODY_EDITOR[@]}"
type_text '{"a":[1,"b"]}'
await_json "the body holds what was typed" "$ws" "$(tab 1).body.raw" '{"a":[1,"b"]}'

# A large body pasted, then the Edit menu on it.
big="$work/big.json"
node -e 'const l = ["["]; for (let i = 0; i < 2000; i++) l.push("  {\"id\": " + i + ", \"name\": \"item " + i + "\"}" + (i < 1999 ? "," : "")); l.push("]"); process.stdout.write(l.join("\n"))' > "$big"
[[ "$(lines < "$big")" == 2002 ]] || fail "the large body is not 2,002 lines"
set_clipboard "$big"
keys ctrl+a ctrl+v
await_json "the large body was pasted" "$ws" "$(tab 1).body.raw.length" "$(wc -c < "$big")"
printf 'other text' > "$work/other"
set_clipboard "$work/other"
await_clipboard "the clipboard holds other text" "$work/other"
edit_menu a
edit_menu c
await_clipboard "Edit > Select All, Edit > Copy copied the whole body" "$big"
set_clipboard "$work/other"
await_clipboard "the clipboard holds other text again" "$work/other"
edit_menu t
await_json "Edit > Cut took the whole body" "$ws" "$(tab 1).body.raw" ''
await_clipboard "Edit > Cut put the whole body on the clipboard" "$big"
edit_menu u
await_json "Edit > Undo brought the whole body back" "$ws" "$(tab 1).body.raw.length" "$(wc -c < "$big")"
await_json "... as it was" "$ws" "$(tab 1).body.raw === require('fs').readFileSync('$big', 'utf8')" true
# The right-click menu: Select All, then Delete.
context_menu a
context_menu d
await_json "right-click Select All and Delete emptied the body" "$ws" "$(tab 1).body.raw" ''
keys ctrl+z
await_json "Ctrl+Z brought the body back" "$ws" "$(tab 1).body.raw.length" "$(wc -c < "$big")"

# An environment value; Escape closes the dialog.
click "${VARIABLES_BUTTON[@]}"
focus_at "${ENV_FIRST_VALUE[@]}"
type_text "$base/v1"
keys Escape
await_json "the variable holds what was typed" "$data/environments/dev-0b6f3a52.json" 'd.variables[0].value' "$base/v1"

# Ctrl+K opens the palette, whose first entry sends; Escape closes it again, so the same
# click then sends nothing.
keys ctrl+k
settle_keys
click "${PALETTE_FIRST_ROW[@]}"
await_json "Ctrl+K opened the palette, its first entry sent" "$data/history.json" 'd.length' 4
keys ctrl+k Escape
settle_keys
click "${PALETTE_FIRST_ROW[@]}"

# Ctrl+T then Ctrl+W: one tab more, then one less.
keys ctrl+t
await_json "Ctrl+T opened one tab" "$ws" 'd.open_tabs.length' 3
keys ctrl+w
await_json "Ctrl+W closed one tab" "$ws" 'd.open_tabs.length' 2

# Ctrl+S: the save dialog, and the collection it offers.
keys ctrl+s
settle_keys
click "${SAVE_FIRST_COLLECTION[@]}"
await_json "Ctrl+S saved the request into the collection" "$data/collections/api-6a0d1c9e.json" \
  'd.requests.map((r) => r.url).join()' "$target"

await_idle
await_json "the palette's closed row sent nothing; each send ran once" "$data/history.json" 'd.length' 4

# Closing right after typing: what was typed is saved first.
keys ctrl+l End
type_text '&q=7'
keys ctrl+q
await_exit "Ctrl+Q"
await_json "Ctrl+Q kept what was typed just before" "$ws" "$(tab 1).url" "$target&q=7"

# ---- Ctrl+W on the last tab, and the window's close button, right after typing ----
for how in ctrl+w close; do
  data="$work/data-$how"
  seed "$data"
  ws="$data/workspace.json"
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
  keys ctrl+l
  type_text "http://example.test/$how"
  if [[ "$how" == close ]]; then
    # A close request does not wait behind keys the page has not had yet, as a shortcut does.
    settle_keys
    close_until_ended "$probe" "$pid"
  else
    keys "$how"
  fi
  await_exit "$how"
  await_json "$how kept what was typed just before" "$ws" "$(tab 0).url" "http://example.test/$how"
done

echo "every key acted once, everything typed was saved, the Edit menu took the whole body"
