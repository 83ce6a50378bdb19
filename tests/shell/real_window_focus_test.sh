#!/usr/bin/env bash
# The real window under Xvfb, driven with xdotool: keys stay with the field they were typed in
# while something else happens in the page. One key every 200 ms into a header value and into
# the body editor while a send's reply, held by a local server, comes in; a dozen Tabs, typing
# and Enter in the environments dialog, which must reach neither the URL field behind it nor
# send; Escape in the command palette, after which typing goes on in the field that had the
# focus; a WebSocket message typed into its box and Ctrl+Q, which a restart shows again; keys
# typed right after Ctrl+S while a slow save runs, which leave the tab unsaved; an environment
# value typed as a send's reply lands, which its file must hold; a click on a parameter row
# right after typing in the URL; an emptied WebSocket message box and Ctrl+S; Ctrl+Enter right
# after typing an environment value, whose send must go with it and whose capture the file must
# keep; an environment save that fails once, then Ctrl+Q, after which the file holds it. Each
# step starts the app on a data folder of its own and waits for the states its files show; a
# failing step names itself and saves a screenshot, and the steps after it still run. A step
# named more than once runs that many times, each run on folders and a server of its own.
#   real_window_focus_test.sh SORVEL SHELL_PROBE FAILURE.png [STEP...]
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
sorvel="$1" probe="$2" failure_base="$3"
shift 3
here="$(dirname "$0")"
source "$here/shell_lib.sh"
source "$here/window_driver.sh"
work="$(mktemp -d)"
pid=""
server=""
trap 'rm -rf "$work"' EXIT

WS_MESSAGE_BOX=(516 380)
# The URL field's line of text (Y), and the span (X1 X2) its text may take.
URL_TEXT=(133 360 1190)

# The local server whose /held/NAME replies wait for the test, one for each run of a step: the
# paths it logs were asked for by that run's app alone.
start_server() {
  served="$work/served.log"
  : > "$served"
  node "$here/held_reply_server.js" "$served" > "$work/server-port" &
  server=$!
  until [[ -s "$work/server-port" ]]; do
    kill -0 "$server" 2>/dev/null || fail "the held-reply server did not start"
    sleep 0.05
  done
  fixture="http://127.0.0.1:$(head -n1 "$work/server-port")"
}

# One key every 200 ms, a person typing slowly.
slow_type() { xdotool type --delay 200 "$1"; }

# Waits until the server has been asked for PATH COUNT times.
await_served() {
  local what="$1" path="$2" count="$3" deadline=$((SECONDS + LIMIT_S))
  until [[ "$(grep -cxF "$path" "$served")" -ge "$count" ]]; do
    ((SECONDS < deadline)) || fail "$what: the server was asked for $path $(grep -cxF "$path" "$served") times"
    sleep 0.05
  done
  log "$what"
}
release() { curl -sf "$fixture/release/$1" >/dev/null || fail "the server did not release $1"; }

# A fresh data folder for STEP (with the environment's variables VARIABLE_COUNT, one by
# default), the app started on it, and a click on an empty spot.
fresh_app() {
  data="$work/data-$1"
  seed "$data"
  node -e '
    const fs = require("fs"), file = process.argv[1], env = JSON.parse(fs.readFileSync(file, "utf8"));
    for (let i = 1; i < Number(process.argv[2]); i++) env.variables.push({ enabled: true, key: "v" + i, value: "x", secret: false });
    fs.writeFileSync(file, JSON.stringify(env));' "$data/environments/dev-0b6f3a52.json" "${2:-1}"
  ws="$data/workspace.json"
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
}

# ---- Typing through a send's reply ----
step_reply() {
  fresh_app reply
  local url="$fixture/held/reply"
  keys ctrl+l
  type_text "$url"
  await_json "the URL holds the held server's address" "$ws" "$(tab 0).url" "$url"

  # A header value: its first keys before the reply, some while it comes in, the last after.
  click "${HEADER_SUBTAB[@]}"
  focus_at "${HEADER_NEW_KEY[@]}"
  type_text X-Slow
  keys Tab
  keys ctrl+Return
  await_served "the send waits for its reply" /held/reply 1
  slow_type 'before '
  release reply
  slow_type 'while the reply lands '
  await_json "the reply came" "$data/history.json" 'd.length' 1
  slow_type after
  await_json "the header value holds every key typed through the reply" "$ws" \
    "$(tab 0).headers.filter((h) => h.key === 'X-Slow').map((h) => h.value).join()" \
    'before while the reply lands after'

  # The body editor, the same way, once the page has the first reply.
  await_send_ready "the page has the reply"
  click "${BODY_SUBTAB[@]}"
  click "${BODY_JSON[@]}"
  focus_at "${BODY_EDITOR[@]}"
  keys ctrl+Return
  await_served "the second send waits for its reply" /held/reply 2
  slow_type 'before '
  release reply
  slow_type 'while the reply lands '
  await_json "the second reply came" "$data/history.json" 'd.length' 2
  slow_type after
  await_json "the body holds every key typed through the reply" "$ws" "$(tab 0).body.raw" \
    'before while the reply lands after'
}

# ---- A dozen Tabs in the environments dialog ----
step_dialog_tab() {
  # Variables enough that a dozen Tabs from the dialog's first field stay among their rows,
  # whichever field the dialog starts on.
  fresh_app dialog 9
  local url="$fixture/fast"
  keys ctrl+l
  type_text "$url"
  await_json "the URL holds the server's address" "$ws" "$(tab 0).url" "$url"
  click "${VARIABLES_BUTTON[@]}"
  await_backdrop "the environments dialog opened"
  keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
  type_text typed-in-the-dialog
  keys Return Escape
  # Then a send of its own from the URL, which must be the only one.
  keys ctrl+l End
  type_text /after-the-dialog
  keys ctrl+Return
  await_json "the send after the dialog came back" "$data/history.json" \
    "d.some((e) => e.request.url.endsWith('/after-the-dialog'))" true
  await_json "nothing typed in the dialog reached the URL behind it" "$ws" "$(tab 0).url" "$url/after-the-dialog"
  await_json "Enter in the dialog sent nothing" "$data/history.json" 'd.length' 1
}

# ---- Escape in the command palette ----
step_palette_escape() {
  fresh_app palette
  click "${HEADER_SUBTAB[@]}"
  focus_at "${HEADER_NEW_KEY[@]}"
  type_text X-Palette
  keys Tab
  type_text ab
  keys ctrl+k
  settle_keys
  keys Escape
  type_text cd
  await_json "typing after Escape in the palette went on in the header value" "$ws" \
    "$(tab 0).headers.filter((h) => h.key === 'X-Palette').map((h) => h.value).join()" abcd
}

# ---- A WebSocket message, Ctrl+Q and a restart ----
step_ws_message() {
  fresh_app ws
  local message='hello from the message box'
  keys ctrl+l
  type_text "ws://127.0.0.1:9/socket"
  await_json "the tab is a WebSocket one" "$ws" "$(tab 0).method" WS
  click "${BODY_SUBTAB[@]}"
  focus_at "${WS_MESSAGE_BOX[@]}"
  keys ctrl+a
  type_text "$message"
  keys ctrl+q
  await_exit "Ctrl+Q"
  await_json "the saved workspace holds the message" "$ws" "t.includes('$message')" true

  # Started again, on the same folder (whose workspace the page rewrites once booted), the box
  # shows it: the Edit menu copies all of it.
  node -e 'const fs = require("fs"), f = process.argv[1]; fs.writeFileSync(f, JSON.stringify(JSON.parse(fs.readFileSync(f, "utf8"))));' "$ws"
  start_app "$data"
  click "${BODY_SUBTAB[@]}"
  focus_at "${WS_MESSAGE_BOX[@]}"
  printf '%s' "$message" > "$work/message"
  printf 'other text' > "$work/other"
  set_clipboard "$work/other"
  await_clipboard "the clipboard holds other text" "$work/other"
  edit_menu a
  edit_menu c
  await_clipboard "after a restart the message box holds the message" "$work/message"
  keys ctrl+q
  await_exit "Ctrl+Q after the restart"
}

# ---- Ctrl+S with a slow save, keys typed after it ----
# Where the toast shows (bottom right): dark while one is up.
TOAST_SPOT=(1290 796)

# Waits until a toast shows: the page has dealt with the reply that told it.
await_toast() {
  "$probe" wait-dark Sorvel "${TOAST_SPOT[@]}" "$LIMIT_S" >/dev/null 2>&1 || fail "$1: no toast"
  log "$1"
}

step_save_typing() {
  data="$work/data-save"
  seed "$data"
  # 4,000 requests in the collection: its save takes long enough for keys typed after Ctrl+S
  # to reach the page first. Two tabs open, the first on the collection's first request.
  node -e '
    const fs = require("fs"), dir = process.argv[1];
    const colFile = dir + "/collections/api-6a0d1c9e.json", col = JSON.parse(fs.readFileSync(colFile, "utf8"));
    const req = (i) => ({ id: "00000000-0000-4000-8000-" + String(i).padStart(12, "0"), name: "Request " + i, method: "GET",
      url: "https://api.test/r" + i, params: [], headers: [{ enabled: true, key: "Accept", value: "application/json", description: "" }],
      auth: { type: "none" }, body: { body_type: "none", raw: "", url_encoded: [], multipart: [] } });
    for (let i = 0; i < 4000; i++) col.requests.push(req(i));
    fs.writeFileSync(colFile, JSON.stringify(col));
    const blank = Object.assign(req(9999), { name: "", url: "" });
    fs.writeFileSync(dir + "/workspace.json", JSON.stringify({ active_env_id: null, active_tab_idx: 0, open_tabs: [
      { request: col.requests[0], collection_id: col.id, dirty: false },
      { request: blank, collection_id: null, dirty: false }] }));' "$data"
  ws="$data/workspace.json"
  local col="$data/collections/api-6a0d1c9e.json" url=https://api.test/r0
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
  keys ctrl+l End
  type_text abc
  keys ctrl+s d e f
  await_json "the collection holds the request as it was at Ctrl+S" "$col" "d.requests[0].url" "${url}abc"
  await_toast "the page has the save's reply"
  # Still unsaved: closing it asks.
  keys ctrl+w
  await_backdrop "Ctrl+W asks before closing the tab"
  keys Escape
  await_json "the tab holds every key, marked unsaved" "$ws" \
    "[d.open_tabs.length, d.open_tabs[0].request.url, d.open_tabs[0].dirty].join()" "2,${url}abcdef,true"
}

# ---- A click on a parameter row right after typing in the URL ----
# "z=0&" typed right after the "?" of a URL whose rows are drawn (b, then c), and, once the
# field shows every key and before typing pauses (the rows are drawn anew 150 ms after the
# last key), a click at X Y, on a control of row 1, the one that shows b: the saved rows are
# WANT (disabled ones marked "-"). Keys and clicks reach the page in two queues (see
# settle_keys): a click sent right after the keys overtook some of them on a loaded machine.
# So the click waits for the field's text to reach as far as all four keys make it, read from
# the window every 2 ms, and then goes at once to an xdotool that already runs, with the
# pointer already on the row. Should the click still overtake keys, it acts on row 1 with only
# the keys before it in the URL, and the rest are lost. Such a try, whose rows are OVERTAKEN
# with %s standing for the keys that came first, shows nothing of a click in the pause; nor
# does one whose rows are LATE: on a loaded machine the click can come after the pause, and
# act on z=0, which row 1 then shows. Either is made again with a fresh app. So is one whose
# rows still lack the z=0 typed when the wait ends: the click came between keys that change
# which row the URL's text makes ("z=" before "b=2" reads as one row z=b=2) and found its row
# gone.
#   row_click_after_typing NAME X Y WANT OVERTAKEN LATE
row_click_after_typing() {
  local name="$1" x="$2" y="$3" want="$4" overtaken="$5" late="$6" try got deadline i first last width saved
  local url="$fixture/p?b=2&c=3" prefix="$fixture/p?" typed='z=0&' overtakes=()
  for ((i = 0; i < ${#typed}; i++)); do overtakes+=("$(printf -- "$overtaken" "${typed:0:i}")"); done
  overtakes+=("$late")
  overtook() {
    local o
    for o in "${overtakes[@]}"; do [[ "$1" == "$o" ]] && return 0; done
    return 1
  }
  local rows="$(tab 0).params.filter((p) => p.key).map((p) => (p.enabled ? '' : '-') + p.key + '=' + p.value).join('&')"
  for try in 1 2 3 4 5; do
    fresh_app "$name-$try"
    keys ctrl+l
    type_text "$url"
    await_json "the URL holds two parameters" "$ws" "$(tab 0).params.filter((p) => p.key).length" 2
    keys Home
    xdotool key --delay 5 --repeat "${#prefix}" Right
    # The URL's text in its monospaced font: where it ends, and one character's width (in
    # hundredths of a pixel). The typed keys move its end by as many characters.
    read -r first last < <("$probe" ink-extent Sorvel "${URL_TEXT[@]}") || fail "no text in the URL field"
    width=$(((last - first) * 100 / (${#url} - 1)))
    # Rows are read from the workspace written after the keys: LATE may be what it held before.
    saved="$(stat -c '%i %y' "$ws")"
    got=""
    # Ink from half a character before where the end of the text goes with every key typed.
    {
      printf 'mousemove --window %s %s %s\n' "$win" "$x" "$y"
      "$probe" wait-ink Sorvel "${URL_TEXT[0]}" $((last + (${#typed} * 100 - 50) * width / 10000)) \
        $((last + (${#typed} * 100 + 50) * width / 10000)) "$LIMIT_S" 'click 1' 2> /dev/null || :
    } | xdotool - &
    xdotool type --delay 40 "$typed"
    wait $! || fail "the click after the keys went wrong"
    deadline=$((SECONDS + LIMIT_S))
    until [[ "$(stat -c '%i %y' "$ws" 2>/dev/null)" != "$saved" ]] && got="$(json "$ws" "$rows")" &&
      { [[ "$got" == "$want" ]] || overtook "$got"; }; do
      if ((SECONDS >= deadline)); then
        [[ "&$got&" != *"&z=0&"* ]] && break
        fail "the click on row 1 acted on b, the row it showed: $rows is $(printf '%q' "$got"), expected $(printf '%q' "$want")"
      fi
      alive || fail "sorvel ended after the click"
      sleep 0.05
    done
    [[ "$got" == "$want" ]] && break
    log "the click overtook keys or came after the pause (try $try, rows $got): again"
    kill "$pid"
    wait "$pid" || true
    pid=""
  done
  [[ "$got" == "$want" ]] || fail "the click overtook the keys, or came after the pause, in every try"
  log "the click on row 1 acted on b, the row it showed"
  keys ctrl+Return
  await_json "the send went with the rows the tab holds" "$data/history.json" "d.length && d[0].request.url" "$fixture/p"
  await_served "the server was asked for what the URL field shows" "/p?z=0&c=3" 1
}
step_row_remove() {
  # Row 1's remove button.
  row_click_after_typing row_remove 753 294 'z=0&c=3' 'c=3' 'b=2&c=3'
}
step_row_check() {
  # Row 1's check box.
  row_click_after_typing row_check 279 294 'z=0&-b=2&c=3' '-%sb=2&c=3' '-z=0&b=2&c=3'
}

# ---- An emptied WebSocket message box and Ctrl+S ----
step_ws_emptied() {
  fresh_app ws_emptied
  keys ctrl+l
  type_text "ws://127.0.0.1:9/socket"
  await_json "the tab is a WebSocket one" "$ws" "$(tab 0).method" WS
  keys ctrl+s
  settle_keys
  click "${SAVE_FIRST_COLLECTION[@]}"
  local col="$data/collections/api-6a0d1c9e.json"
  await_json "Ctrl+S saved the request into the collection" "$col" 'd.requests.length' 1
  click "${BODY_SUBTAB[@]}"
  focus_at "${WS_MESSAGE_BOX[@]}"
  keys ctrl+a BackSpace
  await_json "the message box is empty" "$ws" "$(tab 0).body.raw" ''
  keys ctrl+s
  await_json "Ctrl+S saved the empty message" "$col" 'd.requests[0].body.raw' ''
  type_text hello
  await_json "the message is what was typed after Ctrl+S" "$ws" "$(tab 0).body.raw" hello
}

# ---- An environment value typed as a send's reply lands ----
step_env_reply() {
  fresh_app env
  local url="$fixture/held/env" file="$data/environments/dev-0b6f3a52.json"
  keys ctrl+l
  type_text "$url"
  await_json "the URL holds the held server's address" "$ws" "$(tab 0).url" "$url"
  keys ctrl+Return
  await_served "the send waits for its reply" /held/env 1
  click "${VARIABLES_BUTTON[@]}"
  await_backdrop "the environments dialog opened"
  focus_at "${ENV_FIRST_VALUE[@]}"
  type_text abc
  # The reply lands within the 220 ms before the value is saved.
  release env
  await_json "the reply came" "$data/history.json" 'd.length' 1
  await_json "the environment's file holds the value typed as the reply landed" "$file" \
    "d.variables.find((v) => v.key === 'base').value" abc
  keys Escape ctrl+q
  await_exit "Ctrl+Q"
  await_json "after Ctrl+Q the file still holds it" "$file" "d.variables.find((v) => v.key === 'base').value" abc
}

# ---- Ctrl+Enter right after typing an environment value ----
# The open tab sends {{base}}/q?stage={{QUOTED}} and captures its reply's path into cap, both
# variables of the active environment. Q1 typed at the end of QUOTED's value and Ctrl+Enter
# from the same xdotool script, before the value's own save would go: the send goes with the
# value typed, and what it captured stays in the file through the page's saves after it.
step_env_send() {
  data="$work/data-env_send"
  seed "$data"
  node -e '
    const fs = require("fs"), [dir, fixture] = process.argv.slice(1);
    const envFile = dir + "/environments/dev-0b6f3a52.json", env = JSON.parse(fs.readFileSync(envFile, "utf8"));
    const v = (key, value) => ({ enabled: true, key, value, secret: false });
    env.variables = [v("QUOTED", "one"), v("base", fixture), v("cap", "old")];
    fs.writeFileSync(envFile, JSON.stringify(env));
    const request = { id: "00000000-0000-4000-8000-000000000001", name: "Quoted", method: "GET",
      url: "{{base}}/q?stage={{QUOTED}}", params: [{ enabled: true, key: "stage", value: "{{QUOTED}}", description: "" }],
      headers: [], auth: { type: "none" }, body: { body_type: "none", raw: "", url_encoded: [], multipart: [] },
      extractors: [{ enabled: true, source: "body", path: "$.path", variable: "cap", secret: false }] };
    fs.writeFileSync(dir + "/workspace.json", JSON.stringify({ active_env_id: env.id, active_tab_idx: 0,
      open_tabs: [{ request, collection_id: null, dirty: false }] }));' "$data" "$fixture"
  ws="$data/workspace.json"
  local file="$data/environments/dev-0b6f3a52.json" want='/q?stage=oneQ1' sent deadline
  start_app "$data"
  click "${EMPTY_SPOT[@]}"
  click "${VARIABLES_BUTTON[@]}"
  await_backdrop "the environments dialog opened"
  focus_at "${ENV_FIRST_VALUE[@]}"
  printf 'key End\ntype --delay 40 Q1\nkey ctrl+Return\n' | xdotool -
  deadline=$((SECONDS + LIMIT_S))
  until sent="$(grep -m1 '^/q' "$served")"; do
    ((SECONDS < deadline)) || fail "the server was never asked for /q"
    alive || fail "sorvel ended before the send"
    sleep 0.05
  done
  [[ "$sent" == "$want" ]] || fail "the send went with QUOTED as it was before the keys: the server was asked for $sent, expected $want"
  log "the send went with the value typed right before Ctrl+Enter"
  await_json "the send is in the history" "$data/history.json" 'd.length' 1
  keys Escape
  await_send_ready "the page has the send's reply"
  keys ctrl+q
  await_exit "Ctrl+Q"
  expect_json "the file holds the value typed and the value the send captured" "$file" \
    "['QUOTED', 'cap'].map((k) => d.variables.find((v) => v.key === k).value).join()" "oneQ1,$want"
}

# ---- An environment save failing once, then Ctrl+Q ----
# A directory, not empty, where the environment's file is written makes its saves fail: the
# backend keeps the value in memory and answers that it could not write it. Once it holds the
# value typed, the directory goes and Ctrl+Q comes at once: the save made before quitting (or
# the page's own new try, should it come first) stores the value.
step_env_failed_save() {
  fresh_app env_failed_save
  local file="$data/environments/dev-0b6f3a52.json" deadline
  # Read when the app started; in the way from now on.
  block_file "$file"
  click "${VARIABLES_BUTTON[@]}"
  await_backdrop "the environments dialog opened"
  focus_at "${ENV_FIRST_VALUE[@]}"
  type_text LAST
  deadline=$((SECONDS + LIMIT_S))
  until call "$base/rpc/bootstrap" > "$work/bootstrap.json" &&
    [[ "$(json "$work/bootstrap.json" "d.environments[0].variables[0].value")" == LAST ]]; do
    ((SECONDS < deadline)) || fail "the backend never held the value typed"
    alive || fail "sorvel ended before the save"
    sleep 0.05
  done
  [[ -d "$file" ]] || fail "the environment's file was written past the directory in its way"
  log "the backend holds the value typed, not written to its file"
  rm -r "$file"
  keys ctrl+q
  await_exit "Ctrl+Q"
  expect_json "after Ctrl+Q the file holds the value whose save failed" "$file" \
    "d.variables.find((v) => v.key === 'base').value" LAST
}

steps=("$@")
((${#steps[@]})) || steps=(reply dialog_tab palette_escape ws_message save_typing env_reply row_remove row_check ws_emptied
  env_send env_failed_save)
failed=()
declare -A runs=()
for step in "${steps[@]}"; do
  # A step's second run is called step-2, and so on.
  runs[$step]=$((${runs[$step]:-0} + 1))
  name="$step"
  ((runs[$step] == 1)) || name="$step-${runs[$step]}"
  log "---- $name"
  # Each run in a subshell of its own: a failure ends the run, its app and its server, not the
  # test. Its work folder is its own (data folders, the app's errors, the server's log), so a
  # run never reads what an earlier run of its step left.
  if ! (
    failure_png="${failure_base%.png}-$name.png"
    work="$work/$name"
    mkdir "$work"
    trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; [[ -n "$server" ]] && kill "$server" 2>/dev/null; true' EXIT
    start_server
    "step_$step"
  ); then
    failed+=("$name")
  fi
done
if ((${#failed[@]})); then
  echo "FAILED steps: ${failed[*]}"
  exit 1
fi
echo "keys stayed with their field through a reply, a dialog, the palette, a restart and a save"
