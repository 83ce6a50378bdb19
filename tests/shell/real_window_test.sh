#!/usr/bin/env bash
# The desktop app in a real window under Xvfb, driven with xdotool as a person would: a click
# on an empty spot and typing, typing into the URL, a header row, the body editor and an
# environment value, modifiers alone and the editing keys in a field, each shortcut of the
# page and of the menu bar once, the Edit menu and the right-click menu on a large body, a
# right-click on an empty spot, and closing right after typing (Ctrl+Q, Ctrl+W on the last
# tab, and the window's close button 0.3 s after keys typed at 15 a second, also while the page
# is busy). Everything is checked in the data folder's files, the clipboard through the app's
# own calls, and the app's CPU time once all is done. Each step waits for the state it expects.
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
sorvel="$1" probe="$2" failure_png="$3"
source "$(dirname "$0")/shell_lib.sh"
source "$(dirname "$0")/window_driver.sh"
work="$(mktemp -d)"
pid=""
web=""
trap '[[ -n "$web" ]] && kill -CONT "$web"; [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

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
await_send_ready "the page has the reply"
keys ctrl+Return
await_json "Ctrl+Enter sent once" "$data/history.json" 'd.length' 2
await_send_ready "the page has the reply"

# A right-click on an empty spot shows no menu (it held Back, Forward, Stop and Reload): the
# click on Send after it reaches the page, where a menu would have taken it.
click "${EMPTY_SPOT[@]}" 3
click "${SEND_BUTTON[@]}"
await_json "the Send click after a right-click on an empty spot sent once" "$data/history.json" 'd.length' 3
await_send_ready "the page has the reply"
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

# ---- Ctrl+W on the last tab right after typing ----
data="$work/data-ctrl-w"
seed "$data"
ws="$data/workspace.json"
start_app "$data"
click "${EMPTY_SPOT[@]}"
keys ctrl+l
type_text "http://example.test/ctrl-w"
keys ctrl+w
await_exit "Ctrl+W"
await_json "Ctrl+W kept what was typed just before" "$ws" "$(tab 0).url" "http://example.test/ctrl-w"

# The app's web process (its child named so; the name is cut to 15 characters).
web_process() {
  local p fields
  for p in /proc/[0-9]*; do
    p="${p#/proc/}"
    stat_fields "$p" 2>/dev/null || continue
    [[ "${fields[1]}" == "$1" && "$(< "/proc/$p/comm")" == WebKitWebProces ]] && { echo "$p"; return 0; }
  done
  return 1
}

# ---- The window's close button 0.3 s after the last of keys typed at 15 a second ----
# The close request does not travel behind the keys as a shortcut does: the app still has to
# keep every key it was given before it. The second time the page is busy (its web process
# paused) while the last keys come, as on a loaded machine: they are still queued for the
# page when the request comes.
for round in idle busy; do
  data="$work/data-close-$round"
  seed "$data"
  ws="$data/workspace.json"
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
  keys ctrl+l
  url="http://example.test/closed/$round"
  if [[ "$round" == busy ]]; then
    xdotool type --delay 67 "${url%/*}/"
    web="$(web_process "$pid")" || fail "no web process"
    kill -STOP "$web"
    xdotool type --delay 67 "$round"
  else
    xdotool type --delay 67 "$url"
  fi
  sleep 0.3 # the user's pause between the last key and the close button, not a wait for a state
  "$probe" close Sorvel >/dev/null 2>&1 || true
  [[ -z "$web" ]] || kill -CONT "$web"
  web=""
  close_until_ended "$probe" "$pid"
  await_exit "the close request ($round)"
  await_json "the close request kept every key typed before it ($round)" "$ws" "$(tab 0).url" "$url"
done

echo "every key acted once, everything typed was saved, the Edit menu took the whole body"
